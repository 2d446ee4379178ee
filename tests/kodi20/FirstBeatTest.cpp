// The first beat of a song that begins at once: the host starts the instance
// and hands over the first block while the start scene is still on its way to
// the bridge. The beat's flash must follow the scene, not be lost to it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CapturedLog.h"
#include "HueEmulator.h"
#include "Waiting.h"
#include "kodi20/SessionPlayback.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

constexpr char kLightPath[] = "/lights/1/state";

bool IsFlash(const hue::Request& request) {
  return request.method == "PUT" && request.path.find(kLightPath) != std::string::npos &&
         request.body.find("\"on\"") == std::string::npos &&
         request.body.find("\"transitiontime\":0") != std::string::npos;
}

bool IsSwitchOn(const hue::Request& request) {
  return request.method == "PUT" && request.path.find(kLightPath) != std::string::npos &&
         request.body.find("\"on\":true") != std::string::npos;
}

struct FirstBeat : testing::Test {
  FirstBeat() {
    hue::HueEmulator::Options options;
    // The scene's commands take their turn at a slow bridge: the scene is
    // still on its way when the first block comes.
    options.pace = std::chrono::milliseconds(40);
    bridge = std::make_unique<hue::HueEmulator>(options);
    EXPECT_TRUE(bridge->Start());
    session.SeedDefaultLightLists();
    session.SetSetting("hueBridgeIP", SettingValue::Text(bridge->Address()));
    session.SetSetting("hueBridgeUser", SettingValue::Text(bridge->User()));
    session.SetSetting("priorState", SettingValue::Bool(false));
  }

  // One block whose beat the light model is told of directly.
  void BlockWithABeat() {
    session.Step([](LightModel& model) { model.Reaction().FastBeatLights(); });
    session.AudioData(silence.data(), static_cast<int>(silence.size()));
  }

  std::unique_ptr<hue::HueEmulator> bridge;
  CapturedLog log;
  Session session{log.Sink()};
  const std::vector<float> silence = std::vector<float>(2 * 4410, 0.0f);
  int instance = 0;
};

TEST_F(FirstBeat, ABeatHandedOverDuringTheStartSceneIsFlashedAfterIt) {
  SessionPlayback playback(session, std::chrono::milliseconds(10));
  playback.Lights().InstanceStarted(&instance);
  BlockWithABeat();
  ASSERT_FALSE(playback.Lights().Idle()) << "the start scene was out before the first block";
  ASSERT_TRUE(WaitUntil([&] { return playback.Lights().Idle(); }));

  ASSERT_TRUE(WaitUntil([&] {
    for (const hue::Request& request : bridge->Requests())
      if (IsFlash(request)) return true;
    return false;
  })) << "the first beat was never flashed";
  const std::vector<hue::Request> requests = bridge->Requests();
  std::size_t switchOn = requests.size(), flash = requests.size();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (IsSwitchOn(requests[i]) && switchOn == requests.size()) switchOn = i;
    if (IsFlash(requests[i]) && flash == requests.size()) flash = i;
  }
  EXPECT_LT(switchOn, flash) << "the flash went ahead of the start scene";
}

}  // namespace
