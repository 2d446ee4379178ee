// "beatAnalysis" 2 through the session: drums in 100-ms blocks, handed over
// as each starts to play between video frames at 60 Hz. Every beat from the
// fourth second on must flash, none elsewhere, each flash held for the beat's
// own time plus "lightDelayMs" (over REST the session applies the delay
// itself). A flash is read off the beat reaction's cycle clock, which a
// flash moves to when its flash is due; the timed cycle moves it only in
// Render.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BridgeDouble.h"
#include "CaseName.h"
#include "DrumMusic.h"
#include "ScriptedClock.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

using drum_music::Drums;
using drum_music::kRate;
using drum_music::Music;

constexpr int kBlockFrames = 4410;
constexpr double kToleranceSeconds = 0.020;
constexpr double kFromSeconds = 4.0;

struct DelayCase {
  const char* name;
  int lightDelayMs;
  double bpm;
};

const DelayCase kCases[] = {
    {"OnTheBeat", 0, 120},
    {"HeldForTheSpeakers", 250, 132},
};

class FollowTheBeat : public ::testing::TestWithParam<DelayCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bridge.Listening());
    session.ReadFrameTimeWith(analysis_test::ScriptedClock);
    // The bridge first: nothing may ever go to the default LAN address.
    SetText("hueBridgeIP", bridge.Address());
    SetText("hueBridgeUser", "tester");
    SetText("activeLights", "1");
    const int follow = 2;
    ASSERT_EQ(session.SetSetting("beatAnalysis", &follow), SettingStatus::Ok);
    const int delay = GetParam().lightDelayMs;
    ASSERT_EQ(session.SetSetting("lightDelayMs", &delay), SettingStatus::Ok);
  }
  void TearDown() override { session.Stop(); }
  void SetText(const char* key, const std::string& text) {
    ASSERT_EQ(session.SetSetting(key, text.c_str()), SettingStatus::Ok);
  }
  // The cycle clock's last mark and its frame time now.
  void Cycle(float* last, float* now) {
    session.Inspect([&](const LightModel& model) {
      *last = model.Reaction().FrameTime().lastCycleSeconds;
      *now = model.Reaction().FrameTime().frameSeconds;
    });
  }

  BridgeDouble bridge;
  Session session;
};

TEST_P(FollowTheBeat, EveryBeatFlashesWhenItsFlashIsDue) {
  const DelayCase& c = GetParam();
  Music music(12);
  const std::vector<std::int64_t> beats = Drums(&music, c.bpm, 0.2, 12);
  session.Start();
  std::vector<double> flashes;
  std::int64_t frame = 0;
  const int blocks = static_cast<int>(music.Frames()) / kBlockFrames;
  for (int b = 0; b < blocks; ++b) {
    const double handOver = static_cast<double>(b) * kBlockFrames / kRate;
    while (static_cast<double>(frame) / 60.0 <= handOver) {
      analysis_test::SetClock(1000.0 + static_cast<double>(frame++) / 60.0);
      session.Render(nullptr);
    }
    float lastBefore, now;
    Cycle(&lastBefore, &now);
    session.AudioData(music.samples.data() + 2 * static_cast<size_t>(b) * kBlockFrames,
                      2 * kBlockFrames);
    float last, ignored;
    Cycle(&last, &ignored);
    if (last != lastBefore) flashes.push_back(handOver + static_cast<double>(last - now));
  }
  const double delay = c.lightDelayMs / 1000.0;
  const double end = static_cast<double>(blocks) * kBlockFrames / kRate;
  auto near = [](double a, double b) { return std::abs(a - b) <= kToleranceSeconds; };
  for (std::int64_t beat : beats) {
    const double due = static_cast<double>(beat) / kRate + delay;
    if (due < kFromSeconds || due > end - 0.3) continue;
    bool flashed = false;
    for (double f : flashes) flashed = flashed || near(f, due);
    EXPECT_TRUE(flashed) << "no flash due for the beat at " << due - delay << " s";
  }
  for (double f : flashes) {
    if (f < kFromSeconds) continue;
    bool onBeat = false;
    for (std::int64_t beat : beats)
      onBeat = onBeat || near(f, static_cast<double>(beat) / kRate + delay);
    EXPECT_TRUE(onBeat) << "a flash at " << f << " s is due on no beat";
  }
}

INSTANTIATE_TEST_SUITE_P(Delays, FollowTheBeat, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
