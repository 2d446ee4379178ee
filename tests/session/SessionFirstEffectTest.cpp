// The first effect each light receives after a start carries the start
// scene's saturation, even when the pacing drops the first ones made: six
// active lights at the default budget, a beat in every block.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CapturedLog.h"
#include "HueEmulator.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

constexpr char kSaturation[] = "\"sat\":255";

class SessionFirstEffect : public ::testing::Test {
 protected:
  void Set(const char* key, const std::string& text) {
    ASSERT_EQ(session.SetSetting(key, text.c_str()), SettingStatus::Ok) << key;
  }

  CapturedLog log;
  Session session{log.Sink()};
};

TEST_F(SessionFirstEffect, EveryLightsFirstReceivedEffectHasTheSaturation) {
  hue::HueEmulator::Options options;
  options.lights.resize(6);
  for (size_t i = 0; i < options.lights.size(); ++i) {
    options.lights[i].id = std::to_string(i + 1);
    options.lights[i].type = hue::LightTypeName(hue::LightType::ExtendedColor);
  }
  hue::HueEmulator bridge(options);
  ASSERT_TRUE(bridge.Start());
  Set("hueBridgeIP", bridge.Address());
  Set("hueBridgeUser", bridge.User());
  Set("activeLights", "1,2,3,4,5,6");
  Set("dimmedLights", "");
  Set("afterLights", "");

  session.Start();
  const size_t afterStart = bridge.RequestCount();
  std::map<std::string, std::string> first;  // each light's first effect body
  const std::vector<float> silence(4410, 0.0f);
  // A host's blocks of a tenth of a second, each with a beat, until every
  // light has had an effect (or ten seconds of music).
  for (int block = 0; block < 100 && first.size() < options.lights.size(); ++block) {
    session.Step([](LightModel& model) { model.Reaction().FastBeatLights(); });
    session.AudioData(silence.data(), static_cast<int>(silence.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<hue::Request> requests = bridge.Requests();
    for (size_t i = afterStart; i < requests.size(); ++i) {
      const std::string& path = requests[i].path;
      const size_t end = path.rfind("/state");
      const size_t begin = path.rfind('/', end - 1) + 1;
      first.emplace(path.substr(begin, end - begin), requests[i].body);
    }
  }
  session.Stop();

  ASSERT_EQ(first.size(), options.lights.size());
  for (const auto& [light, body] : first) {
    EXPECT_NE(body.find(kSaturation), std::string::npos) << "light " << light << ": " << body;
  }
}

}  // namespace
