// The beat tracker on music made in code, where every beat is known to the
// frame: it must find the tempo across 60 to 200 beats a minute, hand out each
// beat ahead of time and on it, light a first beat at once, keep the beat
// through a fill, stay dark on held chords, and go dark within two beats when
// the drums stop.
#include "analysis/BeatTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DrumMusic.h"
#include "analysis/AudioIntake.h"
#include "analysis/BeatFollower.h"

namespace {

using drum_music::Drums;
using drum_music::kRate;
using drum_music::Music;

constexpr std::int64_t kToleranceFrames = kRate * 20 / 1000;

// What the tracker hands out, in blocks of `blockFrames` handed over as they
// start to play: each beat's frame, and how many frames before that beat's
// own frame the analysis had reached when it handed the beat out.
struct Handed {
  std::vector<std::int64_t> beats;
  std::vector<std::int64_t> aheadFrames;
};

// `lookaheadFrames`: how far past the block's end a beat is wanted, as a
// transport that takes that long to reach the lights would want it.
Handed Track(const Music& music, int blockFrames, BeatTracker* tracker,
             std::int64_t lookaheadFrames = 0) {
  AudioIntake intake;
  float waveform[2][AudioIntake::kWaveformLength];
  Handed handed;
  const auto total = static_cast<std::int64_t>(music.Frames());
  for (std::int64_t first = 0; first < total; first += blockFrames) {
    const std::int64_t end = std::min<std::int64_t>(first + blockFrames, total);
    auto take = [&] {
      std::int64_t beat;
      while (tracker->TakeBeat(end + lookaheadFrames, &beat)) {
        handed.beats.push_back(beat);
        const std::int64_t heard =
            tracker->Windows() * BeatTracker::kHopFrames + BeatTracker::kWindowFrames;
        handed.aheadFrames.push_back(beat - heard);
      }
    };
    intake.TakeEveryWindow(&music.samples[2 * first], static_cast<int>(2 * (end - first)), waveform,
                           [&](int) {
                             tracker->Analyze(intake.Spectrum());
                             take();
                           });
    take();
  }
  return handed;
}

// The beats from `fromFrame` on that no handed-out beat lies near, and the
// handed-out beats from there on, to `toFrame`, that lie near no beat.
struct Misses {
  int missed = 0;
  int extra = 0;
};

Misses Compare(const std::vector<std::int64_t>& beats, const std::vector<std::int64_t>& handed,
               std::int64_t fromFrame, std::int64_t toFrame = INT64_MAX) {
  Misses m;
  auto near = [](const std::vector<std::int64_t>& set, std::int64_t frame) {
    for (std::int64_t f : set) {
      if (std::llabs(f - frame) <= kToleranceFrames) return true;
    }
    return false;
  };
  for (std::int64_t b : beats) {
    if (b >= fromFrame && !near(handed, b)) ++m.missed;
  }
  for (std::int64_t h : handed) {
    if (h >= fromFrame && h <= toFrame && !near(beats, h)) ++m.extra;
  }
  return m;
}

struct TempoCase {
  const char* name;
  double bpm;
  int blockFrames;
  double startSeconds;  // where the first beat falls
  // Hats on the eighths: at 60 a minute they would be the beat. A backbeat:
  // at 200 a minute the snare's half tempo is the one people tap.
  bool hats;
  bool backbeat;
};

const TempoCase kTempi[] = {
    {"At60In512FrameBlocks", 60, 512, 0.3, false, true},
    {"At90In4410FrameBlocks", 90, 4410, 0.25, true, true},
    {"At128In1024FrameBlocks", 128, 1024, 0.0, true, true},
    {"At150In2205FrameBlocks", 150, 2205, 0.41, true, true},
    {"At175In4410FrameBlocks", 175, 4410, 0.13, false, true},
    {"At195In512FrameBlocks", 195, 512, 0.07, false, false},
};

class TempoTest : public ::testing::TestWithParam<TempoCase> {};

TEST_P(TempoTest, FindsTheTempoAndLandsOnEveryBeatAfterTheFourthSecond) {
  const TempoCase& c = GetParam();
  Music music(14);
  const std::vector<std::int64_t> beats =
      Drums(&music, c.bpm, c.startSeconds, 14, c.hats, c.backbeat);
  BeatTracker tracker;
  const Handed handed = Track(music, c.blockFrames, &tracker);
  EXPECT_NEAR(tracker.BeatsPerMinute(), c.bpm, c.bpm * 0.02);
  const Misses m = Compare(beats, handed.beats, 4 * kRate);
  EXPECT_EQ(m.missed, 0);
  EXPECT_EQ(m.extra, 0);
}

INSTANTIATE_TEST_SUITE_P(Tempi, TempoTest, ::testing::ValuesIn(kTempi),
                         [](const ::testing::TestParamInfo<TempoCase>& info) {
                           return std::string(info.param.name);
                         });

// A bare pulse correlates as well at twice its period as at its period, and
// the weight towards where people tap then halves it: 200 kicks a minute are
// lit as 100, on every other kick, never between them.
TEST(BeatTrackerTest, ABarePulseAt200IsLitOnEveryOtherBeat) {
  Music music(14);
  const std::vector<std::int64_t> beats = Drums(&music, 200, 0.1, 14, false, false);
  BeatTracker tracker;
  const Handed handed = Track(music, 1024, &tracker);
  EXPECT_NEAR(tracker.BeatsPerMinute(), 100.0f, 2.0f);
  const Misses m = Compare(beats, handed.beats, 4 * kRate);
  EXPECT_EQ(m.extra, 0);
  const auto later =
      std::count_if(beats.begin(), beats.end(), [](std::int64_t b) { return b >= 4 * kRate; });
  EXPECT_LE(m.missed, later * 2 / 3);
}

TEST(BeatTrackerTest, HandsOutEachBeatBeforeItPlaysWhenAskedAhead) {
  Music music(12);
  const std::vector<std::int64_t> beats = Drums(&music, 120, 0.2, 12);
  BeatTracker tracker;
  // Blocks of one window each, beats wanted 100 ms ahead: a beat handed out
  // before the analysis has heard it can only be a prediction.
  const Handed handed = Track(music, 288, &tracker, kRate / 10);
  int ahead = 0, counted = 0;
  for (size_t i = 0; i < handed.beats.size(); ++i) {
    if (handed.beats[i] < 4 * kRate) continue;
    ++counted;
    if (handed.aheadFrames[i] > 0) ++ahead;
  }
  ASSERT_GT(counted, 10);
  EXPECT_EQ(ahead, counted);
  const Misses m = Compare(beats, handed.beats, 4 * kRate);
  EXPECT_EQ(m.missed, 0);
  EXPECT_EQ(m.extra, 0);
}

TEST(BeatTrackerTest, LightsASongsFirstBeatAtOnce) {
  Music music(3);
  const std::vector<std::int64_t> beats = Drums(&music, 100, 0.0, 3);
  BeatTracker tracker;
  const Handed handed = Track(music, 4410, &tracker);
  ASSERT_FALSE(handed.beats.empty());
  EXPECT_LE(std::llabs(handed.beats.front() - beats.front()), kToleranceFrames);
}

TEST(BeatTrackerTest, KeepsTheBeatThroughAFill) {
  Music music(16);
  // Eight seconds of the pattern, a bar of sixteenth-note snares, then the
  // pattern again.
  std::vector<std::int64_t> beats = Drums(&music, 120, 0.0, 8);
  std::uint32_t seed = 99;
  for (int i = 0; i < 16; ++i) {
    music.Noise(static_cast<size_t>((8.0 + i * 0.125) * kRate), kRate / 16, 0.2f, &seed);
  }
  for (int i = 0; i < 4; ++i) beats.push_back(static_cast<std::int64_t>((8.0 + i * 0.5) * kRate));
  const std::vector<std::int64_t> after = Drums(&music, 120, 10.0, 16);
  beats.insert(beats.end(), after.begin(), after.end());
  BeatTracker tracker;
  const Handed handed = Track(music, 2205, &tracker);
  // The beat predicted where the song ends is no fault.
  const Misses m = Compare(beats, handed.beats, 4 * kRate, beats.back() + kToleranceFrames);
  EXPECT_EQ(m.missed, 0);
  EXPECT_EQ(m.extra, 0);
}

TEST(BeatTrackerTest, KeepsTheBeatThroughABreakThatStillPlaysOnIt) {
  Music music(16);
  // Eight seconds of the pattern, a bar of chords struck on the beats alone,
  // then the pattern again.
  std::vector<std::int64_t> beats = Drums(&music, 120, 0.0, 8);
  for (int i = 0; i < 4; ++i) {
    music.Chord(8.0 + i * 0.5, 8.0 + i * 0.5 + 0.3, 0.1f);
    beats.push_back(static_cast<std::int64_t>((8.0 + i * 0.5) * kRate));
  }
  const std::vector<std::int64_t> after = Drums(&music, 120, 10.0, 16);
  beats.insert(beats.end(), after.begin(), after.end());
  BeatTracker tracker;
  const Handed handed = Track(music, 1024, &tracker);
  const Misses m = Compare(beats, handed.beats, 4 * kRate, beats.back() + kToleranceFrames);
  EXPECT_EQ(m.missed, 0);
  EXPECT_EQ(m.extra, 0);
}

TEST(BeatTrackerTest, HeldChordsFlashAtMostTheirFirstAttack) {
  Music music(30);
  for (int i = 0; i < 6; ++i) music.Chord(i * 5.0, i * 5.0 + 4.8, 0.08f);
  BeatTracker tracker;
  const Handed handed = Track(music, 1024, &tracker);
  EXPECT_LE(handed.beats.size(), 1u);
}

TEST(BeatTrackerTest, GoesDarkWithinTwoBeatsOfTheDrumsStopping) {
  Music music(20);
  const std::vector<std::int64_t> beats = Drums(&music, 120, 0.0, 10);
  music.Chord(0.0, 20.0, 0.05f);
  BeatTracker tracker;
  const Handed handed = Track(music, 1024, &tracker);
  const std::int64_t lastBeat = beats.back();
  int after = 0;
  for (std::int64_t h : handed.beats) after += h > lastBeat + kToleranceFrames;
  EXPECT_LE(after, 2);
  const Misses m = Compare(beats, handed.beats, 4 * kRate);
  EXPECT_EQ(m.missed, 0);
}

// The drums stop and the chords go on struck on every beat: a pulse, but no
// drums left to light; within a few seconds the lights stop too, while a bar
// of such chords keeps the beat (KeepsTheBeatThroughABreakThatStillPlaysOnIt).
TEST(BeatTrackerTest, GoesDarkWhenOnlyChordsOnTheBeatsAreLeft) {
  Music music(24);
  const std::vector<std::int64_t> beats = Drums(&music, 120, 0.0, 8);
  for (double t = 8.0; t < 24.0; t += 0.5) music.Chord(t, t + 0.3, 0.1f);
  BeatTracker tracker;
  const Handed handed = Track(music, 1024, &tracker);
  const auto late = std::count_if(handed.beats.begin(), handed.beats.end(),
                                  [](std::int64_t h) { return h > 13 * kRate; });
  EXPECT_EQ(late, 0);
  const Misses m = Compare(beats, handed.beats, 4 * kRate, beats.back() + kToleranceFrames);
  EXPECT_EQ(m.missed, 0);
}

// Kicks on the beats and snares as loud on the swung off-beats, two thirds of
// a beat on: either could be the beat the tracker locks to, and flashing on the
// wrong one would light every flash off the beat. It stays dark instead.
TEST(BeatTrackerTest, StaysDarkWhenTheOffBeatsAreAsLoudAsTheBeats) {
  Music music(16);
  std::uint32_t seed = 11;
  for (double t = 0.0; t < 16.0; t += 0.5) {
    music.Kick(static_cast<size_t>(t * kRate));
    music.Noise(static_cast<size_t>((t + 0.5 * 2.0 / 3.0) * kRate), kRate / 8, 0.25f, &seed);
  }
  BeatTracker tracker;
  const Handed handed = Track(music, 1024, &tracker);
  const auto late = std::count_if(handed.beats.begin(), handed.beats.end(),
                                  [](std::int64_t h) { return h > 4 * kRate; });
  EXPECT_LE(late, 2);
}

TEST(BeatTrackerTest, SilenceHandsOutNothing) {
  Music music(10);
  BeatTracker tracker;
  EXPECT_TRUE(Track(music, 4410, &tracker).beats.empty());
}

// Spectra the transform could never make (a fault upstream): the windows
// count as silence and the beat goes on from the next sound ones.
TEST(BeatTrackerTest, SpectraThatAreNotNumbersCostOnlyTheirWindows) {
  Music music(12);
  const std::vector<std::int64_t> beats = Drums(&music, 120, 0.0, 12);
  AudioIntake intake;
  BeatTracker tracker;
  float waveform[2][AudioIntake::kWaveformLength];
  std::vector<std::int64_t> handed;
  int window = 0;
  intake.TakeEveryWindow(music.samples.data(), static_cast<int>(music.samples.size()), waveform,
                         [&](int) {
                           float spectrum[2][BeatTracker::kBins];
                           std::memcpy(spectrum, intake.Spectrum(), sizeof spectrum);
                           if (window++ % 97 == 0) {
                             spectrum[0][3] = NAN;
                             spectrum[1][200] = INFINITY;
                           }
                           tracker.Analyze(spectrum);
                           std::int64_t beat;
                           const std::int64_t heard = tracker.Windows() * BeatTracker::kHopFrames;
                           while (tracker.TakeBeat(heard + BeatTracker::kWindowFrames, &beat)) {
                             handed.push_back(beat);
                           }
                         });
  EXPECT_TRUE(std::isfinite(tracker.Periodicity()));
  const Misses m = Compare(beats, handed, 4 * kRate);
  EXPECT_EQ(m.missed, 0);
  EXPECT_EQ(m.extra, 0);
}

// The follower schedules each flash for the beat's time plus the light delay
// less the transport's latency, after the hand-over of the block that hands
// the beat out: with 100-ms blocks and 150 ms of latency every flash is
// handed out a block or more ahead, and both ways every flash lands where it
// is due.
struct ScheduleCase {
  const char* name;
  int lightDelayMs;
  int latencyMs;
};

const ScheduleCase kSchedules[] = {
    {"OnTheBeat", 0, 0},
    {"DelayedForTheSpeakers", 200, 0},
    {"AheadOfASlowTransport", 0, 150},
    {"BothAtOnce", 120, 80},
};

class ScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleTest, EveryFlashIsDueAtItsBeatShiftedByDelayLessLatency) {
  const ScheduleCase& c = GetParam();
  Music music(12);
  const std::vector<std::int64_t> beats = Drums(&music, 120, 0.3, 12);
  AudioIntake intake;
  BeatFollower follower;
  float waveform[2][AudioIntake::kWaveformLength];
  const int block = 4410;
  const std::int64_t shift = std::int64_t{c.lightDelayMs - c.latencyMs} * kRate / 1000;
  std::vector<std::int64_t> due;
  int early = 0;
  for (size_t first = 0; first < music.Frames(); first += block) {
    const int frames = static_cast<int>(std::min<size_t>(block, music.Frames() - first));
    follower.BeginBlock(frames);
    intake.TakeEveryWindow(&music.samples[2 * first], 2 * frames, waveform,
                           [&](int) { follower.Window(intake.Spectrum()); });
    PredictedBeat beat;
    while (follower.NextBeat(c.lightDelayMs, std::chrono::milliseconds(c.latencyMs), &beat)) {
      const auto hold = static_cast<std::int64_t>(
          std::chrono::duration<double>(beat.flashHold).count() * kRate + 0.5);
      EXPECT_GE(hold, 0);
      EXPECT_LT(hold, block + 1);
      if (beat.frame >= static_cast<std::int64_t>(first + frames)) ++early;
      if (beat.frame < 4 * kRate) continue;
      EXPECT_LE(std::llabs(static_cast<std::int64_t>(first) + hold - (beat.frame + shift)), 1);
      due.push_back(beat.frame);
    }
  }
  const Misses m = Compare(beats, due, 4 * kRate);
  EXPECT_EQ(m.missed, 0);
  EXPECT_EQ(m.extra, 0);
  if (c.latencyMs > c.lightDelayMs + 100) {
    EXPECT_GT(early, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Schedules, ScheduleTest, ::testing::ValuesIn(kSchedules),
                         [](const ::testing::TestParamInfo<ScheduleCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(BeatTrackerTest, AResetForgetsTheSong) {
  Music music(10);
  Drums(&music, 120, 0.0, 10);
  BeatTracker tracker;
  Track(music, 1024, &tracker);
  ASSERT_GT(tracker.BeatsPerMinute(), 0.0f);
  tracker.Reset();
  EXPECT_EQ(tracker.BeatsPerMinute(), 0.0f);
  EXPECT_EQ(tracker.Windows(), -1);
  EXPECT_FALSE(tracker.Confident());
}

}  // namespace
