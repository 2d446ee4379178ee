// What the analysis makes the light model do: a beat past the hold-off
// flashes the active lights and steps the hue, and frame time runs the timed
// cycle and moves the brightness target. Frames run at exact times on a
// replaced clock; the spectra are set directly.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "CaseName.h"
#include "lights/StreamFades.h"
#include "tests/analysis/ScriptedClock.h"
#include "tests/lights/LightsFixture.h"

namespace {

using lights_test::LightsFixture;
using lights_test::Queue;

class BeatEffects : public LightsFixture {
 protected:
  BeatEffects() {
    model.Reaction().ReadFrameTimeWith(analysis_test::ScriptedClock);
    SetIds(LightGroup::Active, {"1"});
    SetCount(LightGroup::Active, 1);
    model.Reaction().SetMaxBri(200);
  }

  FrameTimes Times() const { return model.Reaction().FrameTime(); }

  // One block whose spectra are `level` in every bin; returns whether the
  // lights reacted, and checks that a reaction is a light change now: one
  // flash and one fade per active light.
  bool Block(float level) {
    for (int ch = 0; ch < 2; ++ch) {
      for (int j = 0; j < BeatDetector::kBins; ++j) spectrum[ch][j] = level;
    }
    const float before = Times().lastCycleSeconds;
    const size_t queued = model.Requests().Size();
    model.Reaction().HearWindow(spectrum, 0);
    const bool reacted = Times().lastCycleSeconds != before || model.Requests().Size() != queued;
    if (reacted) {
      EXPECT_EQ(Times().lastCycleSeconds, Times().frameSeconds);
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
    const float lastCycle = Times().lastCycleSeconds;
    model.Reaction().AdvanceFrame();
    const bool cycled = model.Requests().Size() != queued;
    // A cycle marks the frame time it ran at; no cycle leaves the mark alone.
    if (cycled) {
      EXPECT_EQ(Times().lastCycleSeconds, Times().frameSeconds);
    } else {
      EXPECT_EQ(Times().lastCycleSeconds, lastCycle);
    }
    return cycled;
  }

  // Past the hold-off of the first frame's cycle, so that every beat found
  // reacts; the cycle's request is cleared, and the hue and brightness are
  // set after this.
  void Release() {
    EXPECT_TRUE(FrameAt(1000.0));
    EXPECT_FALSE(FrameAt(1001.0));
    model.Requests().Clear();
  }

  float spectrum[2][BeatDetector::kBins] = {};
  float beatLevel = 1.0f;
};

TEST_F(BeatEffects, ReactionFlashesThenStepsTheHue) {
  model.Reaction().SetThreshold(0.0f);
  Release();
  SetCurrentHue(20000);
  SetTargetHue(0);
  SetOtherHue(20000);
  SetCurrentBri(100);
  SetTargetBri(100);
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
  EXPECT_GT(model.Reaction().Bands().bassLevel, 0.9f) << "the beats were found";
  EXPECT_EQ(model.Reaction().CurrentHue(), hue);
  EXPECT_TRUE(Queued().empty());
}

// Every block of a rising sound beats at threshold 0; only those more than
// 0.3 s of frame time after the last light change react.
TEST_F(BeatEffects, HoldOffDropsBeatsWithinThreeTenthsOfASecond) {
  model.Reaction().SetThreshold(0.0f);
  EXPECT_TRUE(FrameAt(100.0)) << "the first frame's cycle: a light change at 0";
  EXPECT_FALSE(FrameAt(101.0));
  EXPECT_TRUE(Block(1.0f));
  EXPECT_EQ(Times().lastCycleSeconds, 1.0f);
  EXPECT_FALSE(FrameAt(101.2));
  EXPECT_FALSE(Block(2.0f)) << "0.2 s after the first";
  EXPECT_EQ(Times().lastCycleSeconds, 1.0f) << "dropped, not deferred";
  EXPECT_FALSE(Block(4.0f));

  // Exactly 0.3 is not more than 0.3: frame time starts again, its first
  // frame's cycle a light change at 0.
  model.Reaction().ResetFrameTime();
  EXPECT_TRUE(FrameAt(200.0));
  EXPECT_FALSE(FrameAt(200.3));
  ASSERT_EQ(Times().frameSeconds, 0.3f);
  EXPECT_FALSE(Block(8.0f));
  // 300000032 ns is the float after 0.3.
  EXPECT_FALSE(FrameAt(200.300000032));
  ASSERT_EQ(Times().frameSeconds, std::nextafter(0.3f, 1.0f));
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
  EXPECT_EQ(Times().lastCycleSeconds, 6.0f);
}

TEST_F(BeatEffects, BeatPostponesTheCycle) {
  EXPECT_TRUE(FrameAt(2000.0));
  EXPECT_FALSE(FrameAt(2001.0));
  ASSERT_TRUE(BeatBlock()) << "1 s after the cycle";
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

// A window whose mid band (bins 35 .. 133) is `mid` in every bin, and whose
// other bins are silent.
void MidWindow(BeatReaction& reaction, float mid) {
  float spectrum[2][BeatDetector::kBins] = {};
  for (int ch = 0; ch < 2; ++ch) {
    for (int j = 35; j <= 133; ++j) spectrum[ch][j] = mid;
  }
  reaction.HearWindow(spectrum, 0);
}

TEST_F(BeatEffects, CycleBodyUsesThePreviousFramesTarget) {
  model.Reaction().SetMaxBri(250);
  MidWindow(model.Reaction(), 1.0f);  // before the first frame: no reaction
  EXPECT_TRUE(FrameAt(99.0));         // its history: e far above 0.5
  model.Requests().Clear();
  SetCurrentHue(30000);
  SetTargetHue(0);
  SetOtherHue(30000);
  SetCurrentBri(40);
  SetTargetBri(40);
  EXPECT_TRUE(FrameAt(100.75));
  EXPECT_EQ(Queued(), (Queue{{"1", "{\"bri\":40,\"hue\":27000,\"transitiontime\":10}"}}));
  EXPECT_EQ(model.Reaction().TargetBri(), 250);
}

// Each frame records half the mid band's short average and takes the target
// the frames before it give, scaled to the model's maxBri: in the middle range
// 2 * maxBri * sum * 1000 / 15.
TEST_F(BeatEffects, TheTargetFollowsTheMidBand) {
  MidWindow(model.Reaction(), 0.01f);
  const float average = model.Reaction().Bands().bandAverage[BeatDetector::kMidBand];
  ASSERT_GT(0.5f * average * 1000.0f / 15.0f, 0.1f) << "in the middle range";
  ASSERT_LT(0.5f * average * 1000.0f / 15.0f, 0.5f) << "in the middle range";
  FrameAt(10.0);
  EXPECT_EQ(model.Reaction().TargetBri(), 20) << "all-zero history: a tenth of maxBri";
  FrameAt(10.0 + 1.0 / 60.0);
  EXPECT_EQ(model.Reaction().TargetBri(),
            static_cast<int>(((2.0f * 200.0f) * (0.5f * average) * 1000.0f) / 15.0f));
  MidWindow(model.Reaction(), 1.0f);
  FrameAt(10.0 + 2.0 / 60.0);
  FrameAt(10.0 + 3.0 / 60.0);
  EXPECT_EQ(model.Reaction().TargetBri(), 200) << "e over 0.5";
}

// Over REST every effect waits until its audio is heard: a beat's flash and
// fade for the window's place in its block plus the light delay, the timed
// cycle for the delay alone; both leave sooner by the transport's latency,
// but never before their hand-over. So do they for an active light outside
// an area that streams.
struct RestHoldCase {
  const char* name;
  int lightDelayMs;
  int latencyMs;
  int heldFrames;  // the window's middle after its block's hand-over, at 44.1 kHz
  int beatHoldMs;
  int cycleHoldMs;
  bool areaStreams = false;  // an area of another light streams meanwhile
};

class RestHold : public BeatEffects, public ::testing::WithParamInterface<RestHoldCase> {};

TEST_P(RestHold, IsTheDelayLessTheLatencyOnTopOfTheWindow) {
  const RestHoldCase& c = GetParam();
  StreamFades otherArea({{"9", 9}}, StreamColourSpace::kRgb, std::chrono::milliseconds(0));
  if (c.areaStreams) model.Requests().StreamTo(&otherArea);
  model.Reaction().SetLightDelay(c.lightDelayMs);
  model.Reaction().SetTransportLatency(std::chrono::milliseconds(c.latencyMs));
  model.Reaction().SetThreshold(0.0f);
  Release();
  for (int ch = 0; ch < 2; ++ch) {
    for (int j = 0; j < BeatDetector::kBins; ++j) spectrum[ch][j] = 1.0f;
  }
  model.Reaction().HearWindow(spectrum, c.heldFrames);
  ASSERT_EQ(model.Requests().Size(), 2u) << "a flash and its fade";
  for (const BridgeRequest& request : model.Requests().Queued()) {
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(request.hold).count(),
              c.beatHoldMs);
  }
  model.Requests().Clear();
  ASSERT_TRUE(FrameAt(1005.0));
  ASSERT_EQ(model.Requests().Size(), 1u) << "the timed cycle";
  EXPECT_EQ(
      std::chrono::duration_cast<std::chrono::milliseconds>(model.Requests().Queued().front().hold)
          .count(),
      c.cycleHoldMs);
  model.Requests().StreamTo(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestHold,
    ::testing::Values(RestHoldCase{"NoDelay", 0, 0, 0, 0, 0},
                      RestHoldCase{"TheWindowAlone", 0, 0, 4410, 100, 0},
                      RestHoldCase{"TheDelay", 400, 0, 0, 400, 400},
                      RestHoldCase{"LessTheLatency", 400, 30, 0, 370, 370},
                      RestHoldCase{"OnTopOfTheWindow", 400, 30, 4410, 470, 370},
                      RestHoldCase{"LatencyPastTheDelay", 100, 250, 4410, 100, 0},
                      RestHoldCase{"OutsideAStreamedArea", 400, 30, 4410, 470, 370, true}),
    CaseName());

}  // namespace
