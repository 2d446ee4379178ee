// The beat-driven light effects: hue walk, brightness walk, waveform colour,
// and the requests they queue.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "CaseName.h"
#include "lights/HsvColour.h"
#include "tests/lights/LightsFixture.h"

namespace {

using lights_test::LightsFixture;
using lights_test::Queue;

// Plain suite for the tests that set up their own state instead of taking a row from a table.
class Effects : public LightsFixture {};

// One conversion: h is a fraction of a full turn, so 0.5 is half way round, and r, g and b are the
// wanted outputs on a scale of 0 to 1.
struct HsvCase {
  const char* name;
  float h, s, v;
  float r, g, b;
};

class HsvToRgb : public ::testing::TestWithParam<HsvCase> {};

TEST_P(HsvToRgb, GivesTheSextantsColour) {
  const HsvCase& c = GetParam();
  float out[3] = {-9.0f, -9.0f, -9.0f};
  ::HsvToRgb(c.h, c.s, c.v, out);
  EXPECT_FLOAT_EQ(out[0], c.r);
  EXPECT_FLOAT_EQ(out[1], c.g);
  EXPECT_FLOAT_EQ(out[2], c.b);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HsvToRgb,
    ::testing::Values(HsvCase{"Red", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
                      HsvCase{"Cyan", 0.5f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
                      HsvCase{"Chartreuse", 0.25f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f},
                      HsvCase{"FullTurnIsRed", 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
                      HsvCase{"Green", 1.0f / 3.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
                      HsvCase{"Blue", 2.0f / 3.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
                      HsvCase{"Violet", 0.75f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f},
                      HsvCase{"LastSextant", 0.9375f, 1.0f, 1.0f, 1.0f, 0.0f, 0.375f},
                      HsvCase{"HalfSaturation", 0.5f, 0.5f, 0.8f, 0.4f, 0.8f, 0.8f},
                      HsvCase{"GreyWithoutSaturation", 0.3f, 0.0f, 0.6f, 0.6f, 0.6f, 0.6f},
                      HsvCase{"MinusASixthIsBlack", -1.0f / 6.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
                      HsvCase{"MinusAHalfIsBlack", -0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}),
    CaseName());

// One step of the hue walk. The walk runs between two ends: target is the end it is heading for,
// and other is the end it takes up once target is reached. The want fields hold the same three
// values after the step.
struct HueStepCase {
  const char* name;
  int current, target, other, step;
  int wantCurrent, wantTarget, wantOther;
};

class CycleHue : public LightsFixture, public ::testing::WithParamInterface<HueStepCase> {};

TEST_P(CycleHue, StepsTowardTheTargetAndTurnsAtIt) {
  const HueStepCase& c = GetParam();
  SetCurrentHue(c.current);
  SetTargetHue(c.target);
  SetOtherHue(c.other);
  model.Reaction().CycleHue(c.step);
  EXPECT_EQ(model.Reaction().CurrentHue(), c.wantCurrent);
  EXPECT_EQ(model.Reaction().TargetHue(), c.wantTarget);
  EXPECT_EQ(model.Reaction().OtherHue(), c.wantOther);
  EXPECT_TRUE(Queued().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CycleHue,
    ::testing::Values(
        HueStepCase{"StepsDown", 65280, 0, 65280, 3000, 62280, 0, 65280},
        HueStepCase{"LandsFromCloserThanAStep", 1500, 0, 65280, 3000, 0, 65280, 0},
        HueStepCase{"LandsFromExactlyAStep", 3000, 0, 65280, 3000, 0, 65280, 0},
        HueStepCase{"StepsFromJustOverAStep", 3001, 0, 65280, 3000, 1, 0, 65280},
        HueStepCase{"StepsUp", 0, 65280, 0, 1500, 1500, 65280, 0},
        HueStepCase{"LandsOnTheUpperEnd", 64000, 65280, 0, 1500, 65280, 0, 65280},
        HueStepCase{"StaysOnEqualEnds", 30000, 30000, 30000, 1500, 30000, 30000, 30000},
        // The ends are any 32-bit settings: a full int range apart the
        // distance used to wrap, and the hue jumped to the far end.
        HueStepCase{"FullRangeDownFromIntMax", INT_MAX, INT_MIN, INT_MAX, 1500, INT_MAX - 1500,
                    INT_MIN, INT_MAX},
        HueStepCase{"FullRangeUpFromIntMin", INT_MIN, INT_MAX, INT_MIN, 1500, INT_MIN + 1500,
                    INT_MAX, INT_MIN},
        HueStepCase{"UpFromMinusOneToIntMax", -1, INT_MAX, -1, 1500, 1499, INT_MAX, -1},
        HueStepCase{"LandsOnIntMin", INT_MIN + 1000, INT_MIN, INT_MIN + 1000, 1500, INT_MIN,
                    INT_MIN + 1000, INT_MIN},
        HueStepCase{"LandsOnIntMinAndTurnsToIntMax", INT_MIN + 10, INT_MIN, INT_MAX, 1500, INT_MIN,
                    INT_MAX, INT_MIN}),
    CaseName());

// The waveform is drawn in the colour of the hue the step arrived at, at full
// saturation and value.
struct ColourCase {
  // Start, target and step of one hue step, with the colour expected in model.rgb afterwards.
  const char* name;
  int current, target, step;
  float r, g, b;
};

class WaveformColour : public LightsFixture, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(WaveformColour, IsTheNewHue) {
  const ColourCase& c = GetParam();
  SetCurrentHue(c.current);
  SetOtherHue(c.current);
  SetTargetHue(c.target);
  model.Reaction().CycleHue(c.step);
  EXPECT_NEAR(model.Reaction().Colour()[0], c.r, 1e-4f);
  EXPECT_NEAR(model.Reaction().Colour()[1], c.g, 1e-4f);
  EXPECT_NEAR(model.Reaction().Colour()[2], c.b, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaveformColour,
    ::testing::Values(ColourCase{"RedOnLandingAtZero", 1500, 0, 3000, 1.0f, 0.0f, 0.0f},
                      ColourCase{"GreenAtAThird", 23345, 21845, 1500, 0.0f, 1.0f, 0.0f},
                      ColourCase{"BlueAtTwoThirds", 45190, 43690, 1500, 0.0f, 0.0f, 1.0f},
                      // 5461 of 65535: half way through the first sextant.
                      ColourCase{"OrangeAtATwelfth", 6961, 0, 1500, 1.0f, 0.49998f, 0.0f}),
    CaseName());

TEST_F(Effects, EqualHueEndsNeverMoveTheHue) {
  model.Reaction().SetHueWalk(12000, 12000, 12000);
  for (int i = 0; i < 20; ++i) {
    model.Reaction().CycleHue(i % 2 ? 1500 : 3000);
    ASSERT_EQ(model.Reaction().CurrentHue(), 12000);
  }
}

TEST_F(Effects, HueSweepsBackAndForthWithoutPassingAnEnd) {
  SetCurrentHue(10000);
  SetOtherHue(10000);
  SetTargetHue(1000);
  int turns = 0;
  for (int i = 0; i < 40; ++i) {
    const int target = model.Reaction().TargetHue();
    model.Reaction().CycleHue(3000);
    ASSERT_GE(model.Reaction().CurrentHue(), 1000);
    ASSERT_LE(model.Reaction().CurrentHue(), 10000);
    if (model.Reaction().TargetHue() != target) {
      ++turns;
      ASSERT_EQ(model.Reaction().CurrentHue(), target) << "turns only on landing";
    }
  }
  EXPECT_GE(turns, 10);
}

struct BriCase {
  const char* name;
  int current, target, want;
};

class AdjustBrightness : public LightsFixture, public ::testing::WithParamInterface<BriCase> {};

TEST_P(AdjustBrightness, MovesAtMostSevenAndLandsExactly) {
  SetCurrentBri(GetParam().current);
  SetTargetBri(GetParam().target);
  model.Reaction().AdjustBrightness();
  EXPECT_EQ(model.Reaction().CurrentBri(), GetParam().want);
  EXPECT_TRUE(Queued().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, AdjustBrightness,
                         ::testing::Values(BriCase{"StepsUp", 75, 100, 82},
                                           BriCase{"LandsFromBelow", 75, 80, 80},
                                           BriCase{"StepsDown", 75, 60, 68},
                                           BriCase{"LandsFromExactlySevenAbove", 75, 68, 68},
                                           BriCase{"LandsFromExactlySevenBelow", 75, 82, 82},
                                           BriCase{"StepsFromEightBelow", 75, 83, 82},
                                           BriCase{"FromZeroTowardsFull", 0, 255, 7},
                                           BriCase{"FromFullTowardsZero", 255, 0, 248},
                                           // A target of INT_MIN used to make the gap wrap, so
                                           // the brightness walked away from it.
                                           BriCase{"TowardsIntMin", 75, INT_MIN, 68},
                                           BriCase{"TowardsIntMax", -75, INT_MAX, -68}),
                         CaseName());

// The walk's brightness before the beat, and what it and the flash should be after it.
struct FlashCase {
  const char* name;
  int currentBri, targetBri;
  int wantBri;  // after the adjustment
  int wantFlash;
};

class FastBeatLights : public LightsFixture, public ::testing::WithParamInterface<FlashCase> {
 protected:
  void SetUp() override {
    SetIds(LightGroup::Active, {"3", "7"});
    SetCount(LightGroup::Active, 2);
  }
};

TEST_P(FastBeatLights, FlashesEveryActiveLightThenFadesIt) {
  const FlashCase& c = GetParam();
  model.Groups().SetSat(LightGroup::Active, 255);  // the start scene's values stay with the record
  model.Groups().SetBri(LightGroup::Active, 200);
  SetCurrentHue(46000);
  SetTargetHue(0);
  SetOtherHue(65280);
  SetCurrentBri(c.currentBri);
  SetTargetBri(c.targetBri);
  model.Reaction().FastBeatLights();
  EXPECT_EQ(model.Reaction().CurrentBri(), c.wantBri);
  const std::string flash =
      "{\"bri\":" + std::to_string(c.wantFlash) + ",\"hue\":46000,\"transitiontime\":0}";
  const std::string fade = "{\"bri\":5,\"hue\":46000,\"transitiontime\":10}";
  EXPECT_EQ(Queued(), (Queue{{"3", flash}, {"7", flash}, {"3", fade}, {"7", fade}}));
  EXPECT_EQ(model.Reaction().CurrentHue(), 46000) << "the flash takes no hue step itself";
  EXPECT_EQ(Active().sat, 255);
  EXPECT_EQ(Active().bri, 200);
}

INSTANTIATE_TEST_SUITE_P(Table, FastBeatLights,
                         ::testing::Values(FlashCase{"HalfAgainTruncated", 75, 75, 75, 112},
                                           FlashCase{"CappedAtFull", 200, 200, 200, 255},
                                           FlashCase{"OfTheAdjustedBrightness", 75, 100, 82, 123},
                                           FlashCase{"CappedJustAboveFull", 171, 171, 171, 255},
                                           FlashCase{"JustBelowFull", 169, 169, 169, 253},
                                           FlashCase{"One", 1, 1, 1, 1},
                                           FlashCase{"Zero", 0, 0, 0, 0}),
                         CaseName());

TEST_F(Effects, CycleLightsStepsTheHueAdjustsTheBrightnessAndSendsBoth) {
  SetIds(LightGroup::Active, {"1", "2", "9"});
  SetCount(LightGroup::Active, 3);
  SetCurrentHue(65280);
  SetTargetHue(0);
  SetOtherHue(65280);
  SetCurrentBri(75);
  SetTargetBri(200);
  model.Reaction().CycleLights();
  EXPECT_EQ(model.Reaction().CurrentHue(), 62280);
  EXPECT_EQ(model.Reaction().CurrentBri(), 82);
  const std::string body = "{\"bri\":82,\"hue\":62280,\"transitiontime\":10}";
  EXPECT_EQ(Queued(), (Queue{{"1", body}, {"2", body}, {"9", body}}));
}

TEST_F(Effects, CycleLightsAddressesOnlyTheLeadingNumLightsIds) {
  SetIds(LightGroup::Active, {"4", "5", "6"});
  SetCount(LightGroup::Active, 2);
  model.Reaction().CycleLights();
  std::vector<std::string> ids;
  for (const auto& queued : Queued()) ids.push_back(queued.first);
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "5"}));
}

TEST_F(Effects, WithoutActiveLightsTheWalksGoOnAndNothingIsQueued) {
  SetIds(LightGroup::Active, {});
  SetCount(LightGroup::Active, 0);
  SetCurrentHue(40000);
  SetTargetHue(10000);
  SetOtherHue(40000);
  SetCurrentBri(75);
  SetTargetBri(10);
  model.Reaction().CycleLights();
  EXPECT_EQ(model.Reaction().CurrentHue(), 37000);
  EXPECT_EQ(model.Reaction().CurrentBri(), 68);
  model.Reaction().FastBeatLights();
  EXPECT_EQ(model.Reaction().CurrentBri(), 61);
  model.Reaction().CycleHue(1500);
  EXPECT_EQ(model.Reaction().CurrentHue(), 35500);
  // 35500 of 65535 lies a quarter into the fourth sextant: from cyan to blue.
  EXPECT_NEAR(model.Reaction().Colour()[0], 0.0f, 1e-4f);
  EXPECT_NEAR(model.Reaction().Colour()[1], 0.74983f, 1e-4f);
  EXPECT_NEAR(model.Reaction().Colour()[2], 1.0f, 1e-4f);
  EXPECT_TRUE(Queued().empty());
}

}  // namespace
