// Settings changed while the music plays take effect with the next block: a
// budget raised from one command a second lets two lights' flashes of the
// next beat go at once, where the old budget had room for none.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CapturedLog.h"
#include "HueEmulator.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

constexpr auto kHang = std::chrono::seconds(10);

bool IsFlash(const hue::Request& request) {
  return request.method == "PUT" && request.body.find("\"on\"") == std::string::npos &&
         request.body.find("\"transitiontime\":0") != std::string::npos;
}

std::string LightOf(const std::string& path) {
  const std::size_t end = path.rfind("/state");
  const std::size_t begin = path.rfind('/', end - 1) + 1;
  return path.substr(begin, end - begin);
}

class SessionLiveSettings : public ::testing::Test {
 protected:
  SessionLiveSettings() {
    EXPECT_TRUE(bridge.Start());
    session.SeedDefaultLightLists();
    session.SetSetting("hueBridgeIP", SettingValue::Text(bridge.Address()));
    session.SetSetting("hueBridgeUser", SettingValue::Text(bridge.User()));
  }

  void Beat() {
    session.Step([](LightModel& model) { model.Reaction().FastBeatLights(); });
    const std::vector<float> silence(2 * 4410, 0.0f);
    session.AudioData(silence.data(), static_cast<int>(silence.size()));
  }

  // The lights flashed from request `from` on, once `count` of them have been
  // or the wait gives up.
  std::set<std::string> FlashedFrom(std::size_t from, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    for (;;) {
      std::set<std::string> lights;
      const std::vector<hue::Request> requests = bridge.Requests();
      for (std::size_t i = from; i < requests.size(); ++i)
        if (IsFlash(requests[i])) lights.insert(LightOf(requests[i].path));
      if (lights.size() >= count || std::chrono::steady_clock::now() > deadline) return lights;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  hue::HueEmulator bridge;
  CapturedLog log;
  Session session{log.Sink()};
};

TEST_F(SessionLiveSettings, ARaisedBudgetHoldsFromTheNextBeat) {
  session.SetSetting("maxCommandsPerSecond", SettingValue::Int(1));
  session.Start();
  // A quiet block starts the worker, at one command a second: no flash and
  // its fade fit in that.
  const std::vector<float> silence(2 * 4410, 0.0f);
  session.AudioData(silence.data(), static_cast<int>(silence.size()));
  ASSERT_TRUE(session.HasWorkerThread());

  session.SetSetting("maxCommandsPerSecond", SettingValue::Int(10));
  const std::size_t before = bridge.RequestCount();
  Beat();
  // Ten a second carry two lights' flash and fade on a beat.
  EXPECT_GE(FlashedFrom(before, 2).size(), 2u) << "the beat kept to the old budget";
  session.Stop();
}

}  // namespace
