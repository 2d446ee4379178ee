// The session as the Kodi 20 add-on plays it, against a bridge on loopback:
// its scenes on the playback's thread while the host's threads feed and draw.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "CapturedLog.h"
#include "GeneratedMusic.h"
#include "MisbehavingBridge.h"
#include "Waiting.h"
#include "kodi20/SessionPlayback.h"
#include "kodi20/SettingValues.h"
#include "session/Session.h"

namespace {

struct SessionPlaybackTest : testing::Test {
  explicit SessionPlaybackTest(MisbehavingBridge::Mode mode = MisbehavingBridge::Mode::Healthy)
      : bridge(mode) {
    session.SeedDefaultLightLists();
    session.SetSetting("hueBridgeIP", bridge.Address().c_str());
    session.SetSetting("hueBridgeUser", "glowtideuser");
  }

  MisbehavingBridge bridge;
  CapturedLog log;
  Session session{log.Sink()};
  int first = 0, second = 0;
};

// The first beats come while the start scene is still on its way to a bridge
// that does not answer: the host's audio thread hands them to the session,
// which analyses them and returns, without waiting for the scene.
struct SilentBridgeTest : SessionPlaybackTest {
  SilentBridgeTest() : SessionPlaybackTest(MisbehavingBridge::Mode::NeverAnswer) {}
};

TEST_F(SilentBridgeTest, AudioDuringTheStartSceneReachesTheAnalysis) {
  SessionPlayback playback(session, std::chrono::milliseconds(10));
  PlaybackLights& lights = playback.Lights();
  lights.InstanceStarted(&first);
  ASSERT_TRUE(lights.IsFeeding(&first));
  // The light list's request is read and held: the start scene waits on it.
  ASSERT_TRUE(WaitUntil([&] { return bridge.RequestCount() >= 1; }));

  std::vector<float> block(2 * 1024);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
  EXPECT_TRUE(session.AudioData(block.data(), static_cast<int>(block.size())));
  const FrameSnapshot frame = session.Snapshot();
  EXPECT_FALSE(lights.Idle()) << "the start scene was over before the audio came";
  float loudest = 0.0f;
  for (float sample : frame.samples[0]) loudest = std::max(loudest, std::fabs(sample));
  EXPECT_GT(loudest, 0.1f) << "the block did not reach the analysis' waveform";
  // Whatever the bridge says after this, the stop scene goes to a new connection.
  bridge.SetMode(MisbehavingBridge::Mode::Healthy);
}

// The host feeds audio from the instance's start on, while the start scene is
// still waiting for the bridge: the beats found then must not reach the bridge
// ahead of the scene (nor take the scene to the worker), however many come.
TEST_F(SilentBridgeTest, NoBeatOvertakesTheStartScene) {
  SessionPlayback playback(session, std::chrono::milliseconds(10));
  PlaybackLights& lights = playback.Lights();
  lights.InstanceStarted(&first);
  ASSERT_TRUE(WaitUntil([&] { return bridge.RequestCount() >= 1; }));
  session.SetSetting("beatAnalysis", &kBeatTrackingBeatAnalysis);
  // At the music's own pace, a frame drawn after each block: the frame time
  // spaces the flashes.
  GeneratedMusic music;
  const auto blockTime = std::chrono::duration<double>(GeneratedMusic::BlockSeconds());
  const int blocks = static_cast<int>(1.5 / GeneratedMusic::BlockSeconds());
  for (int i = 0; i < blocks; ++i) {
    const std::vector<float>& block = music.NextBlock();
    session.AudioData(block.data(), static_cast<int>(block.size()));
    session.Render(nullptr);
    std::this_thread::sleep_for(blockTime);
  }
  ASSERT_FALSE(lights.Idle()) << "the start scene was over before the music came";
  // This bridge (of the first generation) was asked whether it has HTTPS
  // first, on a connection of its own.
  EXPECT_EQ(bridge.Connections(), 2u)
      << "something besides the bridge's model and the light list went out";
  bridge.SetMode(MisbehavingBridge::Mode::Healthy);
}

// A stop scene cut short for a new playback leaves its connection
// interrupted; the new start scene must still reach the bridge.
TEST_F(SessionPlaybackTest, AStartAfterACutShortStopReachesTheBridge) {
  SessionPlayback playback(session, std::chrono::milliseconds(1));
  PlaybackLights& lights = playback.Lights();
  lights.InstanceStarted(&first);
  ASSERT_TRUE(WaitUntil([&] { return lights.Idle(); }));
  ASSERT_GT(bridge.RequestCount(), 1u) << "the light list and the start scene";

  bridge.SetMode(MisbehavingBridge::Mode::NeverAnswer);
  const std::size_t beforeStop = bridge.RequestCount();
  lights.InstanceStopped(&first);
  // The stop scene's first command is read and held.
  ASSERT_TRUE(WaitUntil([&] { return bridge.RequestCount() > beforeStop; }));
  bridge.SetMode(MisbehavingBridge::Mode::Healthy);
  const std::size_t beforeStart = bridge.RequestCount();
  lights.InstanceStarted(&second);
  ASSERT_TRUE(WaitUntil([&] { return lights.Idle(); }));
  EXPECT_GT(bridge.RequestCount(), beforeStart) << "the new start scene never left";
}

}  // namespace
