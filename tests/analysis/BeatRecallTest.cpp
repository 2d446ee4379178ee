// Every window must not miss beats: generated music with a kick every 0.5 s
// goes through the session with "beatAnalysis" = 1, in blocks too long for
// the window at each block's start to see every kick, with the kicks at
// three places in the blocks. Every kick, the first ones too (but for one in
// the stream's first 50 ms), must flash the lights from a block that holds it
// (or that ends within 70 ms before it),
// and no block away from a kick may flash. The same holds for kicks 0.35 s
// apart in 100-ms blocks, where a hold-off counted from the blocks' arrival
// rather than from the beats would drop some, and for music after half a
// second of the hiss of 16-bit dither, which must not flash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BeatTrack.h"
#include "BridgeDouble.h"
#include "CaseName.h"
#include "ScriptedClock.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

constexpr int kSampleRate = 44100;
constexpr int kHalfSecond = kSampleRate / 2;
constexpr int kTrackFrames = 6 * kSampleRate;
constexpr int kToleranceFrames = kSampleRate * 70 / 1000;
constexpr float kMusicHiss = 0.02f;
// Video frames drawn before the music's first block, as a host draws while
// playback starts: the timed cycle of the first frame, and its hold-off, are
// over by then.
constexpr int kPreRollFrames = 24;
// A kick this close to the start of the stream has nothing before it to be
// heard against: the averages start with it.
constexpr int kFirstHeardFrames = kSampleRate / 20;
constexpr float kDitherHiss = 2.0f / 32768.0f;

struct RecallCase {
  const char* name;
  int blockFrames;
  int phaseFrames;   // hiss before the music: where the kicks fall in the blocks
  int beatFrames;    // from one kick to the next
  float leadInHiss;  // the hiss before the music
};

const RecallCase kCases[] = {
    {"Blocks2205OnTheBoundary", 2205, 0, kHalfSecond, kMusicHiss},
    {"Blocks2205At13ms", 2205, 576, kHalfSecond, kMusicHiss},
    {"Blocks2205At37ms", 2205, 1631, kHalfSecond, kMusicHiss},
    {"Blocks4410OnTheBoundary", 4410, 0, kHalfSecond, kMusicHiss},
    {"Blocks4410At41ms", 4410, 1808, kHalfSecond, kMusicHiss},
    {"Blocks4410At87ms", 4410, 3837, kHalfSecond, kMusicHiss},
    {"KicksEvery350msIn4410FrameBlocks", 4410, 300, 15435, kMusicHiss},
    {"AfterHalfASecondOfDither", 2205, kHalfSecond, kHalfSecond, kDitherHiss},
};

// Named in the test list, not as the struct's bytes.
void PrintTo(const RecallCase& c, std::ostream* out) { *out << c.name; }

// A beat the bands can hear: a 700 Hz tone that strikes and decays every
// `beatFrames`, from `phase` frames into the track, over a quiet seeded hiss.
std::vector<float> Track(const RecallCase& c) {
  std::vector<float> samples(2 * static_cast<size_t>(kTrackFrames));
  uint32_t noise = 12345;
  for (int f = 0; f < kTrackFrames; ++f) {
    noise = noise * 1664525u + 1013904223u;
    const float hiss = f < c.phaseFrames ? c.leadInHiss : kMusicHiss;
    float value = hiss * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
    if (f >= c.phaseFrames) {
      const float t = static_cast<float>((f - c.phaseFrames) % c.beatFrames) / kSampleRate;
      value += 0.6f * std::exp(-t * 25.0f) * std::sin(6.28318531f * 700.0f * t);
    }
    samples[2 * static_cast<size_t>(f)] = value;
    samples[2 * static_cast<size_t>(f) + 1] = value;
  }
  return samples;
}

// Video frame k at 60 Hz from 1000 s on the clock.
void SetFrameTime(int64_t k) { analysis_test::g_clockReading = beat_track::FrameTime(k); }

class BeatRecall : public ::testing::TestWithParam<RecallCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bridge.Listening());
    session.ReadFrameTimeWith(analysis_test::ScriptedClock);
    // The bridge first: nothing may ever go to the default LAN address.
    SetText("hueBridgeIP", bridge.Address());
    SetText("hueBridgeUser", "tester");
    SetText("activeLights", "1");
    const int everyWindow = 1;
    ASSERT_EQ(session.SetSetting("beatAnalysis", &everyWindow), SettingStatus::Ok);
  }
  void TearDown() override { session.Stop(); }
  void SetText(const char* key, const std::string& text) {
    ASSERT_EQ(session.SetSetting(key, text.c_str()), SettingStatus::Ok);
  }
  float LastCycleTime() {
    float time = 0.0f;
    session.Inspect(
        [&](const LightModel& model) { time = model.Reaction().FrameTime().lastCycleSeconds; });
    return time;
  }

  BridgeDouble bridge;
  Session session;
};

// A block flashed when the beat decision moved the cycle clock during its
// AudioData: the timed cycle moves it only in Render.
TEST_P(BeatRecall, EveryKickFlashesFromItsBlock) {
  const RecallCase& c = GetParam();
  const std::vector<float> track = Track(c);
  const int blocks = kTrackFrames / c.blockFrames;

  session.Start();
  std::vector<int> flashedBlocks;
  int64_t frame = 0;
  for (; frame < kPreRollFrames; ++frame) {
    SetFrameTime(frame);
    session.Render(nullptr);
  }
  for (int b = 0; b < blocks; ++b) {
    while ((frame - kPreRollFrames) * 735 <= static_cast<int64_t>(b) * c.blockFrames) {
      SetFrameTime(frame++);
      session.Render(nullptr);
    }
    const float cycleBefore = LastCycleTime();
    session.AudioData(track.data() + 2 * static_cast<size_t>(b) * c.blockFrames, 2 * c.blockFrames);
    if (LastCycleTime() != cycleBefore) flashedBlocks.push_back(b);
  }

  // A flash from block b is on a kick when the block holds the kick or ends
  // at most the tolerance before it.
  auto onKick = [&](int b, int kickFrame) {
    const int first = b * c.blockFrames;
    return first < kickFrame + kToleranceFrames && first + c.blockFrames > kickFrame;
  };
  for (int kick = c.phaseFrames; kick < blocks * c.blockFrames; kick += c.beatFrames) {
    if (kick < kFirstHeardFrames) continue;
    bool flashed = false;
    for (int b : flashedBlocks) flashed = flashed || onKick(b, kick);
    EXPECT_TRUE(flashed) << "no flash for the kick at " << kick << " frames";
  }
  for (int b : flashedBlocks) {
    bool near = false;
    for (int kick = c.phaseFrames; kick < kTrackFrames; kick += c.beatFrames) {
      near = near || onKick(b, kick);
    }
    EXPECT_TRUE(near) << "block " << b << " flashed away from every kick";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, BeatRecall, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
