// Beat detection on spectra set directly: the threshold, the not-a-number
// rules after silence, the hold-off and its shared clock with the periodic
// cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ModelFixture.h"
#include "lights/Glowtide.h"

namespace {

using analysis_test::FreshModel;
using analysis_test::SetActiveLights;

// Bins 9 .. 34 form the bass band and 35 .. 133 the mid band; the rest must
// take no part, so they get a value that would dominate any sum.
void SetSpectrum(Glowtide& m, float bass, float mid) {
  for (int ch = 0; ch < 2; ++ch) {
    for (int j = 0; j < 512; ++j) {
      m.spectrum[ch][j] = (j >= 9 && j <= 34) ? bass : (j >= 35 && j <= 133) ? mid : 1.0e6f;
    }
  }
}

// One block of analysis; returns whether the lights reacted.
bool Block(Glowtide& m, float bass, float mid) {
  SetSpectrum(m, bass, mid);
  const float before = m.lastCycleTime;
  const size_t queued = m.mainQueue.size();
  m.AnalyzeSound();
  const bool reacted = m.lastCycleTime != before || m.mainQueue.size() != queued;
  if (reacted) {
    EXPECT_EQ(m.lastCycleTime, m.totalTime);
    EXPECT_EQ(m.mainQueue.size(), queued + 2 * static_cast<size_t>(m.activeHueData.numLights));
  }
  return reacted;
}

class BeatDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    m = FreshModel();
    SetActiveLights(*m, {"1"});
    m->totalTime = 50.0f;  // far past any light change
  }
  // Lets every beat found react.
  void Release() { m->lastCycleTime = m->totalTime - 10.0f; }
  std::unique_ptr<Glowtide> m;
};

// The mean over both channels' bins, over the band's normaliser.
TEST_F(BeatDetection, BandEnergyIsTheNormalisedMeanOfItsBinsOnly) {
  SetSpectrum(*m, 1.0f, 3.0f);
  m->spectrum[0][8] = m->spectrum[1][134] = 1.0e30f;
  m->AnalyzeSound();
  EXPECT_EQ(m->bandEnergy[0], 1.0f / 0.32678157f);
  EXPECT_EQ(m->bandEnergy[1], 3.0f / 0.38087377f);
}

// From a fresh model a steady sound takes the level to 0.5, then 0.75: a
// rise of exactly 0.25.
TEST_F(BeatDetection, RiseEqualToTheThresholdIsNoBeat) {
  m->beatThreshold = 0.25f;
  Release();
  EXPECT_TRUE(Block(*m, 1.0f, 1.0f));
  Release();
  EXPECT_FALSE(Block(*m, 1.0f, 1.0f));
  EXPECT_EQ(m->bassLevel - m->prevBassLevel, 0.25f);
  EXPECT_EQ(m->midLevel - m->prevMidLevel, 0.25f);

  auto just = FreshModel();
  SetActiveLights(*just, {"1"});
  just->totalTime = 50.0f;
  just->beatThreshold = std::nextafter(0.25f, 0.0f);
  EXPECT_TRUE(Block(*just, 1.0f, 1.0f));
  just->lastCycleTime = 0.0f;
  EXPECT_TRUE(Block(*just, 1.0f, 1.0f));
}

TEST_F(BeatDetection, ThresholdOfOneOrMoreNeverBeats) {
  for (float threshold : {1.0f, 1.5f}) {
    auto quiet = FreshModel();
    SetActiveLights(*quiet, {"1"});
    quiet->totalTime = 50.0f;
    quiet->beatThreshold = threshold;
    int reactions = 0;
    for (int i = 0; i < 300; ++i) {
      quiet->lastCycleTime = 0.0f;
      const float level = (i % 7 == 0)    ? 50.0f
                          : (i % 11 == 0) ? 0.0f
                                          : 0.01f * static_cast<float>(i % 5);
      reactions += Block(*quiet, level, (i % 3 == 0) ? 0.0f : level * 2.0f) ? 1 : 0;
      ASSERT_TRUE(std::isnan(quiet->bassLevel) ||
                  (quiet->bassLevel >= 0.0f && quiet->bassLevel <= 1.0f));
      ASSERT_TRUE(std::isnan(quiet->midLevel) ||
                  (quiet->midLevel >= 0.0f && quiet->midLevel <= 1.0f));
    }
    EXPECT_EQ(reactions, 0) << "threshold " << threshold;
  }
  // The same music beats at a lower threshold.
  m->beatThreshold = 0.25f;
  int reactions = 0;
  for (int i = 0; i < 300; ++i) {
    Release();
    const float level = (i % 7 == 0)    ? 50.0f
                        : (i % 11 == 0) ? 0.0f
                                        : 0.01f * static_cast<float>(i % 5);
    reactions += Block(*m, level, (i % 3 == 0) ? 0.0f : level * 2.0f) ? 1 : 0;
  }
  EXPECT_GT(reactions, 10);
}

TEST_F(BeatDetection, SilenceFromTheStartGivesNotANumberThenRecovers) {
  m->beatThreshold = 0.0f;  // any rise at all would be a beat
  for (int i = 0; i < 5; ++i) {
    Release();
    EXPECT_FALSE(Block(*m, 0.0f, 0.0f)) << "silent block " << i;
    EXPECT_TRUE(std::isnan(m->bassLevel));
    EXPECT_TRUE(std::isnan(m->midLevel));
    EXPECT_EQ(m->bandAverage[0], 0.0f);
    EXPECT_EQ(m->bandLongAverage[1], 0.0f);
  }
  // The first block with sound: levels are numbers again, but their previous
  // values are not, so no beat.
  Release();
  EXPECT_FALSE(Block(*m, 0.5f, 0.5f));
  EXPECT_EQ(m->bassLevel, 0.5f);
  EXPECT_EQ(m->midLevel, 0.5f);
  EXPECT_TRUE(std::isnan(m->prevBassLevel));
  EXPECT_TRUE(std::isnan(m->prevMidLevel));
  // The second can.
  m->beatThreshold = 0.1f;
  Release();
  EXPECT_TRUE(Block(*m, 0.5f, 0.5f));
  EXPECT_EQ(m->bassLevel, 0.75f);
}

// Sound in one band only: that band recovers, the silent one stays lost and
// never beats, and the other band's beats still come through.
TEST_F(BeatDetection, OneSilentBandDoesNotMaskTheOther) {
  m->beatThreshold = 0.1f;
  Release();
  EXPECT_FALSE(Block(*m, 0.0f, 0.0f));
  Release();
  EXPECT_FALSE(Block(*m, 0.0f, 1.0f));
  Release();
  EXPECT_TRUE(Block(*m, 0.0f, 1.0f));
  EXPECT_TRUE(std::isnan(m->bassLevel));
  EXPECT_EQ(m->midLevel, 0.75f);
}

// With only the long average at 0 the relative level is infinite and clamps.
TEST_F(BeatDetection, InfiniteRelativeLevelClampsToOne) {
  m->bandAverage[0] = 1.0f;
  m->bandLongAverage[0] = 0.0f;
  m->bandAverage[1] = 1.0f;
  m->bandLongAverage[1] = 0.0f;
  SetSpectrum(*m, 0.0f, 0.0f);
  m->AnalyzeSound();
  // The long average stays 0 with no energy: rel is +infinity.
  EXPECT_EQ(m->bandLongAverage[0], 0.0f);
  EXPECT_EQ(m->bassLevel, 0.5f);
  EXPECT_EQ(m->midLevel, 0.5f);
}

// A short-term average falling well below the long one raises the level.
TEST_F(BeatDetection, FastFallIsReportedAsABeat) {
  m->beatThreshold = 0.1f;
  for (int b = 0; b < 2; ++b) m->bandAverage[b] = m->bandLongAverage[b] = 1.0f;
  Release();
  EXPECT_TRUE(Block(*m, 0.0f, 0.0f));
  EXPECT_EQ(m->bandEnergy[0], 0.0f);
  EXPECT_LT(m->bandAverage[0], m->bandLongAverage[0]);
  EXPECT_GT(m->bassLevel, 0.1f);
  EXPECT_EQ(m->prevBassLevel, 0.0f);
}

TEST_F(BeatDetection, ReactionFlashesThenStepsTheHue) {
  m->beatThreshold = 0.0f;
  m->currentHue = 20000;
  m->targetHue = 0;
  m->otherHue = 20000;
  m->currentBri = 100;
  m->targetBri = 100;
  Release();
  ASSERT_TRUE(Block(*m, 1.0f, 1.0f));
  EXPECT_EQ(m->currentHue, 18500);
  ASSERT_EQ(m->mainQueue.size(), 2u);
  EXPECT_EQ(m->mainQueue[0].body, "{\"bri\":150,\"hue\":20000,\"transitiontime\":0}");
  EXPECT_EQ(m->mainQueue[1].body, "{\"bri\":5,\"hue\":20000,\"transitiontime\":10}");
}

TEST_F(BeatDetection, NoReactionBeforeTheFirstFrame) {
  m->totalTime = 0.0f;
  m->lastCycleTime = 0.0f;
  m->beatThreshold = 0.0f;
  const int hue = m->currentHue;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(Block(*m, 1.0f + static_cast<float>(i), 1.0f));
  }
  EXPECT_GT(m->bassLevel, 0.9f) << "the beats were found";
  EXPECT_EQ(m->currentHue, hue);
  EXPECT_TRUE(m->mainQueue.empty());
}

// Every block of a rising sound beats at threshold 0; only those more than
// 0.3 s of frame time after the last light change react.
TEST_F(BeatDetection, HoldOffDropsBeatsWithinThreeTenthsOfASecond) {
  m->beatThreshold = 0.0f;
  m->totalTime = 5.0f;
  m->lastCycleTime = 0.0f;
  EXPECT_TRUE(Block(*m, 1.0f, 1.0f));
  EXPECT_EQ(m->lastCycleTime, 5.0f);
  m->totalTime = 5.2f;
  EXPECT_FALSE(Block(*m, 2.0f, 2.0f)) << "0.2 s after the first";
  EXPECT_EQ(m->lastCycleTime, 5.0f) << "dropped, not deferred";
  EXPECT_FALSE(Block(*m, 4.0f, 4.0f));

  // Exactly 0.3 is not more than 0.3.
  m->lastCycleTime = 0.0f;
  m->totalTime = 0.3f;
  EXPECT_FALSE(Block(*m, 8.0f, 8.0f));
  m->totalTime = std::nextafter(0.3f, 1.0f);
  EXPECT_TRUE(Block(*m, 16.0f, 16.0f));
}

}  // namespace
