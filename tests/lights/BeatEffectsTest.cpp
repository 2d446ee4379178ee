// What the analysis makes the light model do: a beat past the hold-off
// flashes the active lights and steps the hue, and frame time runs the timed
// cycle and moves the brightness target. Frames run at exact times on a
// replaced clock; the spectra are set directly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CaseName.h"
#include "tests/analysis/ScriptedClock.h"
#include "tests/lights/LightsFixture.h"

namespace {

using lights_test::LightsFixture;
using lights_test::Queue;

class BeatEffects : public LightsFixture {
 protected:
  BeatEffects() {
    model.Reaction().Clock().read = analysis_test::ScriptedClock;
    SetIds(LightGroup::Active, {"1"});
    SetCount(LightGroup::Active, 1);
    model.Reaction().SetMaxBri(200);
  }

  // One block whose spectra are `level` in every bin; returns whether the
  // lights reacted, and checks that a reaction is a light change now: one
  // flash and one fade per active light.
  bool Block(float level) {
    for (int ch = 0; ch < 2; ++ch) {
      for (int j = 0; j < BeatDetector::kBins; ++j) spectrum[ch][j] = level;
    }
    const float before = model.Reaction().Clock().lastCycleTime;
    const size_t queued = model.Requests().Size();
    model.Reaction().HearWindow(spectrum, 0);
    const bool reacted =
        model.Reaction().Clock().lastCycleTime != before || model.Requests().Size() != queued;
    if (reacted) {
      EXPECT_EQ(model.Reaction().Clock().lastCycleTime, model.Reaction().Clock().totalTime);
      EXPECT_EQ(model.Requests().Size(), queued + 2 * static_cast<size_t>(Active().numLights));
    }
    return reacted;
  }

  // A block that beats: threshold 0 and a sound that keeps rising.
  bool BeatBlock() {
    model.Reaction().SetThreshold(0.0f);
    beatLevel *= 2.0f;
    return Block(beatLevel);
  }

  // One frame at `seconds` on the clock; returns whether the timed cycle ran.
  bool FrameAt(double seconds) {
    analysis_test::SetClock(seconds);
    const size_t queued = model.Requests().Size();
    const float lastCycle = model.Reaction().Clock().lastCycleTime;
    model.Reaction().AdvanceFrame();
    const bool cycled = model.Requests().Size() != queued;
    // A cycle marks the frame time it ran at; no cycle leaves the mark alone.
    if (cycled) {
      EXPECT_EQ(model.Reaction().Clock().lastCycleTime, model.Reaction().Clock().totalTime);
    } else {
      EXPECT_EQ(model.Reaction().Clock().lastCycleTime, lastCycle);
    }
    return cycled;
  }

  // Far past any light change, so that every beat found reacts.
  void Release() {
    model.Reaction().Clock().totalTime = 50.0f;
    model.Reaction().Clock().lastCycleTime = 40.0f;
  }

  float spectrum[2][BeatDetector::kBins] = {};
  float beatLevel = 1.0f;
};

TEST_F(BeatEffects, ReactionFlashesThenStepsTheHue) {
  model.Reaction().SetThreshold(0.0f);
  SetCurrentHue(20000);
  SetTargetHue(0);
  SetOtherHue(20000);
  SetCurrentBri(100);
  SetTargetBri(100);
  Release();
  ASSERT_TRUE(Block(1.0f));
  EXPECT_EQ(model.Reaction().CurrentHue(), 18500);
  EXPECT_EQ(Queued(), (Queue{{"1", "{\"bri\":150,\"hue\":20000,\"transitiontime\":0}"},
                             {"1", "{\"bri\":5,\"hue\":20000,\"transitiontime\":10}"}}));
}

// The model's own threshold decides: a fresh model's first steady block
// raises the levels by exactly 0.5, and only a rise above it reacts.
struct ThresholdCase {
  const char* name;
  float threshold;
  bool reacts;
};

class BeatThreshold : public BeatEffects, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(BeatThreshold, IsTheModels) {
  model.Reaction().SetThreshold(GetParam().threshold);
  Release();
  EXPECT_EQ(Block(1.0f), GetParam().reacts);
}

INSTANTIATE_TEST_SUITE_P(Table, BeatThreshold,
                         ::testing::Values(ThresholdCase{"JustBelowTheRise",
                                                         std::nextafter(0.5f, 0.0f), true},
                                           ThresholdCase{"EqualToTheRise", 0.5f, false}),
                         CaseName());

TEST_F(BeatEffects, NoReactionBeforeTheFirstFrame) {
  model.Reaction().SetThreshold(0.0f);
  const int hue = model.Reaction().CurrentHue();
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(Block(1.0f + static_cast<float>(i)));
  }
  EXPECT_GT(model.Reaction().Beats().bassLevel, 0.9f) << "the beats were found";
  EXPECT_EQ(model.Reaction().CurrentHue(), hue);
  EXPECT_TRUE(Queued().empty());
}

// Every block of a rising sound beats at threshold 0; only those more than
// 0.3 s of frame time after the last light change react.
TEST_F(BeatEffects, HoldOffDropsBeatsWithinThreeTenthsOfASecond) {
  model.Reaction().SetThreshold(0.0f);
  model.Reaction().Clock().totalTime = 5.0f;
  model.Reaction().Clock().lastCycleTime = 0.0f;
  EXPECT_TRUE(Block(1.0f));
  EXPECT_EQ(model.Reaction().Clock().lastCycleTime, 5.0f);
  model.Reaction().Clock().totalTime = 5.2f;
  EXPECT_FALSE(Block(2.0f)) << "0.2 s after the first";
  EXPECT_EQ(model.Reaction().Clock().lastCycleTime, 5.0f) << "dropped, not deferred";
  EXPECT_FALSE(Block(4.0f));

  // Exactly 0.3 is not more than 0.3.
  model.Reaction().Clock().lastCycleTime = 0.0f;
  model.Reaction().Clock().totalTime = 0.3f;
  EXPECT_FALSE(Block(8.0f));
  model.Reaction().Clock().totalTime = std::nextafter(0.3f, 1.0f);
  EXPECT_TRUE(Block(16.0f));
}

TEST_F(BeatEffects, FramesOneSecondApartCycleEverySecondFrame) {
  // The first frame after construction always cycles; frame time counts from
  // its reading.
  EXPECT_TRUE(FrameAt(1000.0));
  const bool expected[] = {false, true, false, true, false, true};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(FrameAt(1001.0 + i), expected[i]) << "frame at " << 1001 + i;
  }
  EXPECT_EQ(model.Reaction().Clock().lastCycleTime, 6.0f);
}

TEST_F(BeatEffects, BeatPostponesTheCycle) {
  EXPECT_TRUE(FrameAt(2000.0));
  EXPECT_FALSE(FrameAt(2001.0));
  model.Reaction().Clock().lastCycleTime =
      model.Reaction().Clock().totalTime - 10.0f;  // let the beat react
  ASSERT_TRUE(BeatBlock());
  EXPECT_FALSE(FrameAt(2002.0)) << "would have cycled without the beat";
  EXPECT_FALSE(FrameAt(2002.5));
  EXPECT_TRUE(FrameAt(2002.75));
}

TEST_F(BeatEffects, BeatWithinThreeTenthsOfACycleIsDropped) {
  EXPECT_TRUE(FrameAt(3000.0));
  EXPECT_FALSE(FrameAt(3000.25));
  EXPECT_FALSE(BeatBlock()) << "0.25 s after the cycle";
  EXPECT_FALSE(FrameAt(3000.5));
  EXPECT_TRUE(BeatBlock()) << "0.5 s after the cycle";
}

TEST_F(BeatEffects, CycleBodyUsesThePreviousFramesTarget) {
  SetCurrentHue(30000);
  SetTargetHue(0);
  SetOtherHue(30000);
  SetCurrentBri(40);
  SetTargetBri(40);
  model.Reaction().SetMaxBri(250);
  for (float& v : model.Reaction().Brightness().midHistory) v = 1.0f;  // e far above 0.5
  EXPECT_TRUE(FrameAt(100.0));
  EXPECT_EQ(Queued(), (Queue{{"1", "{\"bri\":40,\"hue\":27000,\"transitiontime\":10}"}}));
  EXPECT_EQ(model.Reaction().TargetBri(), 250);
}

// Each frame records the mid band's short average and takes the target the
// frames before it give, scaled to the model's maxBri.
TEST_F(BeatEffects, TheTargetFollowsTheMidBand) {
  model.Reaction().Beats().bandAverage[1] = 0.25f;
  FrameAt(10.0);
  EXPECT_EQ(model.Reaction().TargetBri(), 20) << "all-zero history: a tenth of maxBri";
  EXPECT_EQ(model.Reaction().Brightness().midHistory[127], 0.125f);
  model.Reaction().Beats().bandAverage[1] = 0.5f;
  FrameAt(10.0 + 1.0 / 60.0);
  EXPECT_EQ(model.Reaction().Brightness().midHistory[127], 0.25f);
  EXPECT_EQ(model.Reaction().TargetBri(), 200) << "the sum 0.125 of the frame before: e over 0.5";
}

}  // namespace
