// A beat heard while Start is still sending its scene to a slow bridge: the
// scene goes first, then the beat's flash, soon enough to be seen on the beat;
// a stop before the scene is out drops it with the playback, as does the
// host's stop of the audio it was heard in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CapturedLog.h"
#include "HueEmulator.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

constexpr auto kHang = std::chrono::seconds(10);

bool IsFlashOfLightOne(const hue::Request& request) {
  return request.method == "PUT" && request.path.find("/lights/1/state") != std::string::npos &&
         request.body.find("\"on\"") == std::string::npos &&
         request.body.find("\"transitiontime\":0") != std::string::npos;
}

class SessionStartHold : public ::testing::Test {
 protected:
  SessionStartHold() : bridge(SlowBridge()) {
    EXPECT_TRUE(bridge.Start());
    session.SeedDefaultLightLists();
    session.SetSetting("hueBridgeIP", SettingValue::Text(bridge.Address()));
    session.SetSetting("hueBridgeUser", SettingValue::Text(bridge.User()));
  }

  static hue::HueEmulator::Options SlowBridge() {
    hue::HueEmulator::Options options;
    // Each of the scene's commands waits its turn: the scene takes a while.
    options.pace = std::chrono::milliseconds(40);
    return options;
  }

  // A block whose beat the light model is told of directly, once the start
  // scene's first command has reached the bridge.
  void BeatDuringTheScene() {
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (bridge.RequestCount() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    session.Step([](LightModel& model) { model.Reaction().FastBeatLights(); });
    const std::vector<float> silence(2 * 4410, 0.0f);
    session.AudioData(silence.data(), static_cast<int>(silence.size()));
  }

  // A beat whose flash carries `hue`, in a block of its own, on `light`
  // alone: the pacing would let a later flash of the same light replace it.
  void BeatAtHue(int hue, const char* light) {
    session.SetSetting("activeLights", SettingValue::Text(light));
    session.Step([hue](LightModel& model) {
      model.Reaction().SetHueWalk(hue, hue, hue);
      model.Reaction().FastBeatLights();
    });
    const std::vector<float> silence(2 * 4410, 0.0f);
    session.AudioData(silence.data(), static_cast<int>(silence.size()));
  }

  // Whether a flash (not the start scene, which takes the hue of the moment
  // too) of `hue` reached the bridge.
  bool Sent(int hue) const {
    for (const hue::Request& request : bridge.Requests()) {
      if (request.body.find("\"hue\":" + std::to_string(hue)) != std::string::npos &&
          request.body.find("\"transitiontime\":0") != std::string::npos)
        return true;
    }
    return false;
  }

  // Until the flash of `hue` reaches the bridge (or the hang limit).
  bool WaitForHue(int hue) const {
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (!Sent(hue) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Sent(hue);
  }

  std::size_t FlashIndex() const {
    const std::vector<hue::Request> requests = bridge.Requests();
    for (std::size_t i = 0; i < requests.size(); ++i)
      if (IsFlashOfLightOne(requests[i])) return i;
    return requests.size();
  }

  hue::HueEmulator bridge;
  CapturedLog log;
  Session session{log.Sink()};
};

TEST_F(SessionStartHold, TheBeatIsFlashedRightAfterTheScene) {
  std::thread start([this] { session.Start(); });
  BeatDuringTheScene();
  start.join();
  const std::size_t sceneEnd = bridge.RequestCount();
  const auto deadline = std::chrono::steady_clock::now() + kHang;
  while (FlashIndex() == bridge.Requests().size() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(FlashIndex(), sceneEnd) << "the flash went ahead of the scene";
  EXPECT_LT(FlashIndex(), bridge.RequestCount()) << "the beat heard during the scene was lost";
  session.Stop();
}

TEST_F(SessionStartHold, AStopDropsTheBeatHeldForTheStart) {
  session.ExpectStart();
  session.Step([](LightModel& model) { model.Reaction().FastBeatLights(); });
  const std::vector<float> silence(2 * 4410, 0.0f);
  session.AudioData(silence.data(), static_cast<int>(silence.size()));
  session.Stop();
  // The next start begins a playback of its own: the old beat is not in it.
  session.Start();
  session.Stop();
  EXPECT_EQ(FlashIndex(), bridge.Requests().size()) << "a beat of a stopped playback went out";
}

// The host stopped the audio it had handed over while the scene was on its
// way: the beat held for that audio is never flashed, and the next one is.
TEST_F(SessionStartHold, AudioTheHostWillNotPlayTakesItsHeldBeatAlong) {
  session.SetSetting("lightDelayMs", SettingValue::Int(400));
  session.ExpectStart();
  BeatAtHue(1000, "1");
  session.DropUnheardEffects();
  session.Start();
  BeatAtHue(3000, "2");
  EXPECT_TRUE(WaitForHue(3000)) << "the beat after the drop was lost";
  session.Stop();
  EXPECT_FALSE(Sent(1000)) << "a beat of audio never played was flashed";
}

// Pairing delays the start scene and then gives the user: a beat held from
// before was made for no user, and the bridge's refusal of it would stop
// every flash after.
TEST_F(SessionStartHold, ABeatHeldFromBeforeTheUserIsGivenIsNotSentWithoutOne) {
  session.SetSetting("hueBridgeUser", SettingValue::Text(""));
  session.ExpectStart();
  BeatAtHue(1000, "1");
  session.SetSetting("hueBridgeUser", SettingValue::Text(bridge.User()));
  session.Start();
  BeatAtHue(3000, "2");
  EXPECT_TRUE(WaitForHue(3000)) << "the flashes after pairing were lost";
  session.Stop();
  EXPECT_FALSE(Sent(1000)) << "a flash made for no user went out";
}

}  // namespace
