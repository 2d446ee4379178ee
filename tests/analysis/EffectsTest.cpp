// The beat-driven light effects: hue walk, brightness walk, waveform colour,
// and the requests they queue.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "lights/Glowtide.h"

namespace {

using analysis_test::FreshModel;
using analysis_test::SetActiveLights;

// One conversion: hue, saturation and value go in, and the red, green and blue in the second row
// must come out. Hue is a fraction of the full circle, so 1 is the same red as 0, and it splits
// into six sextants of 1/6 each.
struct HsvCase {
  float h, s, v;
  float r, g, b;
};

class HsvToRgb : public ::testing::TestWithParam<HsvCase> {};

TEST_P(HsvToRgb, GivesTheSextantsColour) {
  const HsvCase& c = GetParam();
  // Starts outside the colour range, so a component the conversion failed to write would show up
  // as -9. The negative-hue rows rely on this: their zeros must have been written.
  float out[3] = {-9.0f, -9.0f, -9.0f};
  Glowtide::hsvToRgb(c.h, c.s, c.v, out);
  EXPECT_FLOAT_EQ(out[0], c.r);
  EXPECT_FLOAT_EQ(out[1], c.g);
  EXPECT_FLOAT_EQ(out[2], c.b);
}

// For hue 0.9375, six times the hue is 5.625: sextant 5, 0.625 of the way through. Red stays at
// the value 1, green is at the minimum 0, and blue has fallen to 1 - 0.625 = 0.375. A hue below
// zero is not wrapped round the circle: it gives black even at full value.
INSTANTIATE_TEST_SUITE_P(
    Table, HsvToRgb,
    ::testing::Values(HsvCase{0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},  // red
                      HsvCase{0.5f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},  // cyan
                      HsvCase{0.25f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f},
                      HsvCase{1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},  // the same as 0
                      HsvCase{1.0f / 3.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
                      HsvCase{2.0f / 3.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
                      HsvCase{0.75f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f},  // sextant 4
                      HsvCase{0.9375f, 1.0f, 1.0f, 1.0f, 0.0f, 0.375f},
                      HsvCase{0.5f, 0.5f, 0.8f, 0.4f, 0.8f, 0.8f},  // p = v(1 - s)
                      HsvCase{0.3f, 0.0f, 0.6f, 0.6f, 0.6f, 0.6f},  // grey
                      HsvCase{-1.0f / 6.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
                      HsvCase{-0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}));

// One hue step. While the distance to the target is more than the step, only the current hue
// moves. Otherwise the hue lands on the target, and target and other trade places, so the next
// step heads back.
struct HueStepCase {
  int current, target, other, step;
  int wantCurrent, wantTarget, wantOther;
};

class CycleHue : public ::testing::TestWithParam<HueStepCase> {};

TEST_P(CycleHue, StepsTowardTheTargetAndTurnsAtIt) {
  const HueStepCase& c = GetParam();
  auto m = FreshModel();
  m->currentHue = c.current;
  m->targetHue = c.target;
  m->otherHue = c.other;
  m->CycleHue(c.step);
  EXPECT_EQ(m->currentHue, c.wantCurrent);
  EXPECT_EQ(m->targetHue, c.wantTarget);
  EXPECT_EQ(m->otherHue, c.wantOther);
  float want[3];
  // The walk also keeps rgb in line with the new hue, scaled by 65535 and fully saturated. Exact
  // equality is fair because the expected colour comes from the same conversion with the same
  // input.
  Glowtide::hsvToRgb(static_cast<float>(c.wantCurrent) / 65535.0f, 1.0f, 1.0f, want);
  EXPECT_EQ(m->rgb[0], want[0]);
  EXPECT_EQ(m->rgb[1], want[1]);
  EXPECT_EQ(m->rgb[2], want[2]);
  // A hue step by itself sends nothing; requests come from CycleLights and FastBeatLights.
  EXPECT_TRUE(m->mainQueue.empty());
}

// From 1500 toward 0 a step of 3000 would overshoot, so the hue stops at 0 and the target becomes
// 65280. From 3001 it stops at 1 and does not turn yet. In the last two rows the target is INT_MIN
// and closer than the step, so subtracting the step before comparing would overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, CycleHue,
    ::testing::Values(
        HueStepCase{65280, 0, 65280, 3000, 62280, 0, 65280},
        HueStepCase{1500, 0, 65280, 3000, 0, 65280, 0},
        HueStepCase{3000, 0, 65280, 3000, 0, 65280, 0},  // distance equal to the step
        HueStepCase{3001, 0, 65280, 3000, 1, 0, 65280},
        HueStepCase{0, 65280, 0, 1500, 1500, 65280, 0},  // upward
        HueStepCase{64000, 65280, 0, 1500, 65280, 0, 65280},
        HueStepCase{30000, 30000, 30000, 1500, 30000, 30000, 30000},
        // The ends are any 32-bit settings: a full int range apart the
        // distance used to wrap, and the hue jumped to the far end.
        HueStepCase{INT_MAX, INT_MIN, INT_MAX, 1500, INT_MAX - 1500, INT_MIN, INT_MAX},
        HueStepCase{INT_MIN, INT_MAX, INT_MIN, 1500, INT_MIN + 1500, INT_MAX, INT_MIN},
        HueStepCase{-1, INT_MAX, -1, 1500, 1499, INT_MAX, -1},
        HueStepCase{INT_MIN + 1000, INT_MIN, INT_MIN + 1000, 1500, INT_MIN, INT_MIN + 1000,
                    INT_MIN},
        HueStepCase{INT_MIN + 10, INT_MIN, INT_MAX, 1500, INT_MIN, INT_MAX, INT_MIN}));

// With both ends equal each call lands and swaps two equal values, so neither step size may push
// the hue off 12000.
TEST(CycleHueWalk, EqualEndsNeverMoveTheHue) {
  auto m = FreshModel();
  m->currentHue = m->targetHue = m->otherHue = 12000;
  for (int i = 0; i < 20; ++i) {
    m->CycleHue(i % 2 ? 1500 : 3000);
    ASSERT_EQ(m->currentHue, 12000);
  }
}

// The 9000 between the ends is three steps of 3000: 10000, 7000, 4000, 1000, then a turn. Forty
// calls therefore give 13 turns, comfortably over the 10 asked for.
TEST(CycleHueWalk, SweepsBackAndForthWithoutPassingAnEnd) {
  auto m = FreshModel();
  m->currentHue = m->otherHue = 10000;
  m->targetHue = 1000;
  int turns = 0;
  for (int i = 0; i < 40; ++i) {
    // Taken before the call, because landing replaces the target with the other end.
    const int target = m->targetHue;
    m->CycleHue(3000);
    ASSERT_GE(m->currentHue, 1000);
    ASSERT_LE(m->currentHue, 10000);
    if (m->targetHue != target) {
      ++turns;
      ASSERT_EQ(m->currentHue, target) << "turns only on landing";
    }
  }
  EXPECT_GE(turns, 10);
}

// One brightness step: at most 7 either way, and exactly onto the target when the gap is 7 or
// less. From 75, a target of 82 is reached, while 83 leaves the brightness at 82.
struct BriCase {
  int current, target, want;
};

class AdjustBrightness : public ::testing::TestWithParam<BriCase> {};

TEST_P(AdjustBrightness, MovesAtMostSevenAndLandsExactly) {
  auto m = FreshModel();
  m->currentBri = GetParam().current;
  m->targetBri = GetParam().target;
  m->AdjustBrightness();
  EXPECT_EQ(m->currentBri, GetParam().want);
  EXPECT_TRUE(m->mainQueue.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, AdjustBrightness,
                         ::testing::Values(BriCase{75, 100, 82}, BriCase{75, 80, 80},
                                           BriCase{75, 60, 68}, BriCase{75, 68, 68},
                                           BriCase{75, 82, 82}, BriCase{75, 83, 82},
                                           BriCase{0, 255, 7}, BriCase{255, 0, 248},
                                           // A target of INT_MIN used to make the gap wrap, so
                                           // the brightness walked away from it.
                                           BriCase{75, INT_MIN, 68}, BriCase{-75, INT_MAX, -68}));

// Reads the queued requests in order without removing them, so a test can check bodies and paths
// from the same queue.
std::vector<std::string> Bodies(const Glowtide& m) {
  std::vector<std::string> bodies;
  for (const SocketData& r : m.mainQueue) bodies.push_back(r.body);
  return bodies;
}

std::vector<std::string> Paths(const Glowtide& m) {
  std::vector<std::string> paths;
  for (const SocketData& r : m.mainQueue) paths.push_back(r.path);
  return paths;
}

// The flash is one and a half times the adjusted brightness, rounded down and capped at 255. With
// 75 heading for 100, the adjustment gives 82 first and the flash is 123; 171 would give 256 and
// is held at 255.
struct FlashCase {
  int currentBri, targetBri;
  int wantBri;  // after the adjustment
  int wantFlash;
};

class FastBeatLights : public ::testing::TestWithParam<FlashCase> {};

TEST_P(FastBeatLights, FlashesEveryActiveLightThenFadesIt) {
  const FlashCase& c = GetParam();
  auto m = FreshModel();
  SetActiveLights(*m, {"3", "7"});
  m->activeHueData.sat = 255;  // the start scene's values stay with the record
  m->activeHueData.bri = 200;
  m->currentHue = 46000;
  m->targetHue = 0;
  m->otherHue = 65280;
  m->currentBri = c.currentBri;
  m->targetBri = c.targetBri;
  m->FastBeatLights();
  // The flash level exists only in the request: the model keeps the adjusted brightness, so
  // repeated beats do not build on each other's flashes.
  EXPECT_EQ(m->currentBri, c.wantBri);
  const std::string flash =
      "{\"bri\":" + std::to_string(c.wantFlash) + ",\"hue\":46000,\"transitiontime\":0}";
  const std::string fade = "{\"bri\":5,\"hue\":46000,\"transitiontime\":10}";
  // The flashes for all lights are queued before the first fade, and both use the same hue.
  // Grouping them by light would change this order.
  EXPECT_EQ(Bodies(*m), (std::vector<std::string>{flash, flash, fade, fade}));
  EXPECT_EQ(Paths(*m), (std::vector<std::string>{
                           "/api/testuser001/lights/3/state", "/api/testuser001/lights/7/state",
                           "/api/testuser001/lights/3/state", "/api/testuser001/lights/7/state"}));
  for (const SocketData& r : m->mainQueue) {
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.host, "127.0.0.1");
  }
  EXPECT_EQ(m->currentHue, 46000) << "the flash takes no hue step itself";
  EXPECT_EQ(m->activeHueData.sat, 255);
  EXPECT_EQ(m->activeHueData.bri, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FastBeatLights,
    ::testing::Values(FlashCase{75, 75, 75, 112}, FlashCase{200, 200, 200, 255},
                      FlashCase{75, 100, 82, 123}, FlashCase{171, 171, 171, 255},
                      FlashCase{169, 169, 169, 253}, FlashCase{1, 1, 1, 1}, FlashCase{0, 0, 0, 0}));

// Both walks run before the requests are built, so the body carries the new values: hue 65280 -
// 3000 = 62280 and brightness 75 + 7 = 82.
TEST(CycleLights, StepsTheHueAdjustsTheBrightnessAndSendsBoth) {
  auto m = FreshModel();
  SetActiveLights(*m, {"1", "2", "9"});
  m->currentHue = 65280;
  m->targetHue = 0;
  m->otherHue = 65280;
  m->currentBri = 75;
  m->targetBri = 200;
  m->CycleLights();
  EXPECT_EQ(m->currentHue, 62280);
  EXPECT_EQ(m->currentBri, 82);
  const std::string body = "{\"bri\":82,\"hue\":62280,\"transitiontime\":10}";
  EXPECT_EQ(Bodies(*m), (std::vector<std::string>{body, body, body}));
  EXPECT_EQ(Paths(*m), (std::vector<std::string>{"/api/testuser001/lights/1/state",
                                                 "/api/testuser001/lights/2/state",
                                                 "/api/testuser001/lights/9/state"}));
}

TEST(CycleLights, AddressesOnlyTheLeadingNumLightsIds) {
  auto m = FreshModel();
  // Set directly so that the list is longer than the count; light 6 must get no request.
  m->activeHueData.lights = {"4", "5", "6"};
  m->activeHueData.numLights = 2;
  m->CycleLights();
  EXPECT_EQ(Paths(*m), (std::vector<std::string>{"/api/testuser001/lights/4/state",
                                                 "/api/testuser001/lights/5/state"}));
}

// The walks belong to the model, not to the lights. Hue goes 40000, 37000, 35500, with no step
// from the flash, and brightness goes 75, 68, 61, one step each from CycleLights and
// FastBeatLights.
TEST(Effects, WithoutActiveLightsTheWalksGoOnAndNothingIsQueued) {
  auto m = FreshModel();
  SetActiveLights(*m, {});
  m->currentHue = 40000;
  m->targetHue = 10000;
  m->otherHue = 40000;
  m->currentBri = 75;
  m->targetBri = 10;
  m->CycleLights();
  EXPECT_EQ(m->currentHue, 37000);
  EXPECT_EQ(m->currentBri, 68);
  m->FastBeatLights();
  EXPECT_EQ(m->currentBri, 61);
  m->CycleHue(1500);
  EXPECT_EQ(m->currentHue, 35500);
  float want[3];
  Glowtide::hsvToRgb(35500.0f / 65535.0f, 1.0f, 1.0f, want);
  EXPECT_EQ(m->rgb[0], want[0]);
  EXPECT_EQ(m->rgb[1], want[1]);
  EXPECT_EQ(m->rgb[2], want[2]);
  EXPECT_TRUE(m->mainQueue.empty());
}

}  // namespace
