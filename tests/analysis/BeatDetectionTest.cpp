// Beat detection on spectra set directly: the band energies, the threshold,
// the not-a-number rules after silence, and the clamps of the relative level.
// What a beat does to the lights, and the hold-off, are the light model's.
#include "analysis/BeatDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AnalysisFixture.h"
#include "CaseName.h"

namespace {

using analysis_test::FillBands;

class BeatDetection : public ::testing::Test {
 protected:
  // One block with these band levels; returns whether it is a beat.
  bool Block(float bass, float mid, float threshold) {
    FillBands(spectrum, bass, mid);
    return detector.Analyze(spectrum, threshold, BlockRates());
  }
  const BeatState& Bands() const { return detector.State(); }
  BeatDetector detector;
  analysis_test::Spectra spectrum = {};
};

// The mean over both channels' bins, over the band's normaliser.
TEST_F(BeatDetection, BandEnergyIsTheNormalisedMeanOfItsBinsOnly) {
  FillBands(spectrum, 1.0f, 3.0f);
  spectrum[0][8] = spectrum[1][134] = 1.0e30f;
  detector.Analyze(spectrum, 0.25f, BlockRates());
  EXPECT_EQ(Bands().bandEnergy[0], 1.0f / 0.32678157f);
  EXPECT_EQ(Bands().bandEnergy[1], 3.0f / 0.38087377f);
}

// From a fresh detector a steady sound takes both levels to 0.5, then 0.75:
// rises of exactly 0.5 and 0.25. A rise is a beat only when it is more than
// the threshold.
struct RiseCase {
  const char* name;
  float threshold;
  bool firstBeats, secondBeats;
};

class RiseAgainstThreshold : public BeatDetection,
                             public ::testing::WithParamInterface<RiseCase> {};

TEST_P(RiseAgainstThreshold, OnlyARiseAboveTheThresholdBeats) {
  const RiseCase& c = GetParam();
  EXPECT_EQ(Block(1.0f, 1.0f, c.threshold), c.firstBeats);
  EXPECT_EQ(Bands().bassLevel - Bands().prevBassLevel, 0.5f);
  EXPECT_EQ(Block(1.0f, 1.0f, c.threshold), c.secondBeats);
  EXPECT_EQ(Bands().bassLevel - Bands().prevBassLevel, 0.25f);
  EXPECT_EQ(Bands().midLevel - Bands().prevMidLevel, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RiseAgainstThreshold,
    ::testing::Values(RiseCase{"JustBelowTheSecondRise", std::nextafter(0.25f, 0.0f), true, true},
                      RiseCase{"EqualToTheSecondRise", 0.25f, true, false},
                      RiseCase{"JustBelowTheFirstRise", std::nextafter(0.5f, 0.0f), true, false},
                      RiseCase{"EqualToTheFirstRise", 0.5f, false, false},
                      RiseCase{"Zero", 0.0f, true, true}),
    CaseName());

// Busy music with loud pulses and silent blocks, as band levels per block.
void MusicBlock(int i, float* bass, float* mid) {
  *bass = (i % 7 == 0) ? 50.0f : (i % 11 == 0) ? 0.0f : 0.01f * static_cast<float>(i % 5);
  *mid = (i % 3 == 0) ? 0.0f : *bass * 2.0f;
}

// The levels stay in 0 .. 1 (or are lost to 0/0), so no rise reaches 1.
TEST(BeatThreshold, OfOneOrMoreNeverBeats) {
  for (float threshold : {1.0f, 1.5f}) {
    BeatDetector detector;
    analysis_test::Spectra spectrum;
    int beats = 0;
    for (int i = 0; i < 300; ++i) {
      float bass, mid;
      MusicBlock(i, &bass, &mid);
      FillBands(spectrum, bass, mid);
      beats += detector.Analyze(spectrum, threshold, BlockRates()) ? 1 : 0;
      const BeatState& bands = detector.State();
      ASSERT_TRUE(std::isnan(bands.bassLevel) ||
                  (bands.bassLevel >= 0.0f && bands.bassLevel <= 1.0f));
      ASSERT_TRUE(std::isnan(bands.midLevel) || (bands.midLevel >= 0.0f && bands.midLevel <= 1.0f));
    }
    EXPECT_EQ(beats, 0) << "threshold " << threshold;
  }
}

TEST_F(BeatDetection, TheSameMusicBeatsAtALowerThreshold) {
  int beats = 0;
  for (int i = 0; i < 300; ++i) {
    float bass, mid;
    MusicBlock(i, &bass, &mid);
    beats += Block(bass, mid, 0.25f) ? 1 : 0;
  }
  EXPECT_GT(beats, 10);
}

TEST_F(BeatDetection, SilenceFromTheStartGivesNotANumberThenRecovers) {
  for (int i = 0; i < 5; ++i) {
    // At threshold 0 any rise at all would be a beat.
    EXPECT_FALSE(Block(0.0f, 0.0f, 0.0f)) << "silent block " << i;
    EXPECT_TRUE(std::isnan(Bands().bassLevel));
    EXPECT_TRUE(std::isnan(Bands().midLevel));
    EXPECT_EQ(Bands().bandAverage[0], 0.0f);
    EXPECT_EQ(Bands().bandLongAverage[1], 0.0f);
  }
  // The first block with sound: levels are numbers again, but their previous
  // values are not, so no beat.
  EXPECT_FALSE(Block(0.5f, 0.5f, 0.0f));
  EXPECT_EQ(Bands().bassLevel, 0.5f);
  EXPECT_EQ(Bands().midLevel, 0.5f);
  EXPECT_TRUE(std::isnan(Bands().prevBassLevel));
  EXPECT_TRUE(std::isnan(Bands().prevMidLevel));
  // The second can.
  EXPECT_TRUE(Block(0.5f, 0.5f, 0.1f));
  EXPECT_EQ(Bands().bassLevel, 0.75f);
}

// Sound in one band only: that band recovers, the silent one stays lost and
// never beats, and the other band's beats still come through.
TEST_F(BeatDetection, OneSilentBandDoesNotMaskTheOther) {
  EXPECT_FALSE(Block(0.0f, 0.0f, 0.1f));
  EXPECT_FALSE(Block(0.0f, 1.0f, 0.1f));
  EXPECT_TRUE(Block(0.0f, 1.0f, 0.1f));
  EXPECT_TRUE(std::isnan(Bands().bassLevel));
  EXPECT_EQ(Bands().midLevel, 0.75f);
}

// With only the long average at 0 the relative level is infinite and clamps.
TEST_F(BeatDetection, InfiniteRelativeLevelClampsToOne) {
  BeatState from;
  for (int b = 0; b < 2; ++b) {
    from.bandAverage[b] = 1.0f;
    from.bandLongAverage[b] = 0.0f;
  }
  detector = BeatDetector(from);
  Block(0.0f, 0.0f, 0.25f);
  // The long average stays 0 with no energy: the relative level is +infinity.
  EXPECT_EQ(Bands().bandLongAverage[0], 0.0f);
  EXPECT_EQ(Bands().bassLevel, 0.5f);
  EXPECT_EQ(Bands().midLevel, 0.5f);
}

// A short-term average falling well below the long one raises the level.
TEST_F(BeatDetection, FastFallIsReportedAsABeat) {
  BeatState from;
  for (int b = 0; b < 2; ++b) from.bandAverage[b] = from.bandLongAverage[b] = 1.0f;
  detector = BeatDetector(from);
  EXPECT_TRUE(Block(0.0f, 0.0f, 0.1f));
  EXPECT_EQ(Bands().bandEnergy[0], 0.0f);
  EXPECT_LT(Bands().bandAverage[0], Bands().bandLongAverage[0]);
  EXPECT_GT(Bands().bassLevel, 0.1f);
  EXPECT_EQ(Bands().prevBassLevel, 0.0f);
}

// A rate tuned per block at one block rate, applied at another, must decay
// by as much in the same time: a second of 60 blocks as a second of 14.
TEST(AdjustRateToFPS, KeepsTheDecayPerSecond) {
  for (float rate : {0.2f, 0.5f, 0.91f}) {
    const float adjusted = AdjustRateToFPS(rate, 14.0f, 60.0f);
    EXPECT_GT(adjusted, rate) << "more blocks a second, each decays less";
    EXPECT_NEAR(std::pow(adjusted, 60.0) / std::pow(rate, 14.0), 1.0, 1e-4) << "rate " << rate;
    EXPECT_NEAR(AdjustRateToFPS(rate, 60.0f, 60.0f), rate, 1e-6f) << "the same rate stays";
  }
}

}  // namespace
