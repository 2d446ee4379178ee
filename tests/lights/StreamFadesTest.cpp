// The stream's fades on a simulated clock: each effect's commands become the
// shades the bridge would have shown frame by frame, in the stream's colour
// space.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "CaseName.h"
#include "lights/LightCommand.h"
#include "lights/StreamColour.h"
#include "lights/StreamFades.h"

namespace {

using Clock = StreamFades::Clock;
using std::chrono::milliseconds;

// Any fixed instant: the fades read no clock of their own.
const Clock::time_point kStart = Clock::time_point(std::chrono::hours(10));

Clock::time_point At(int ms) { return kStart + milliseconds(ms); }

// One effect command to light "1", as the light model hands it over.
void Command(StreamFades& fades, const LightTarget& target, Clock::time_point now) {
  LightCommand data;
  data.bri = target.bri;
  data.hue = target.hue;
  data.sat = target.sat;
  data.transitionTime = target.transitionTime;
  data.lights = {"1"};
  data.numLights = 1;
  ASSERT_EQ(fades.TakeStreamed(data, now), 1u);
}

// What a frame at `time` sends for the area's only light.
StreamChannel FrameOfOneLight(StreamFades& fades, Clock::time_point time) {
  StreamChannel frame[1];
  EXPECT_EQ(fades.Render(time, frame, 1), 1u);
  return frame[0];
}

// The frame's values are the shade's: within 0.01 of its brightness and
// half a step of its hue, in 16 bits, give or take rounding.
void ExpectShade(const StreamChannel& sent, float bri, float hue, float sat, int atMs) {
  LightShade expected;
  expected.bri = bri;
  expected.hue = hue;
  expected.sat = sat;
  uint16_t values[3];
  ShadeToStreamValues(expected, StreamColourSpace::kRgb, values);
  for (int v = 0; v < 3; ++v) {
    EXPECT_LE(std::abs(static_cast<int>(sent.values[v]) - static_cast<int>(values[v])), 3)
        << "value " << v << " at " << atMs << " ms";
  }
}

struct Step {
  int atMs;
  LightTarget target;
};

struct Probe {
  int atMs;
  float bri;
  float hue;
  float sat;
};

struct RenderCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Probe> probes;  // in time order
};

class LightFading : public ::testing::TestWithParam<RenderCase> {};

TEST_P(LightFading, FollowsTheCommandsAsTheBridgeFadesThem) {
  StreamFades fades({{"1", 1}}, StreamColourSpace::kRgb);
  for (const Step& step : GetParam().steps) Command(fades, step.target, At(step.atMs));
  for (const Probe& probe : GetParam().probes) {
    ExpectShade(FrameOfOneLight(fades, At(probe.atMs)), probe.bri, probe.hue, probe.sat,
                probe.atMs);
  }
}

// Targets are {bri, hue, sat, transition in tenths}; sat 0 keeps the light's.
INSTANTIATE_TEST_SUITE_P(
    Table, LightFading,
    ::testing::Values(
        RenderCase{"FlashJumpsThenFadesOverOneSecond",
                   {{0, {100, 1000, 255, 0}}, {1000, {200, 1000, 0, 0}}, {1000, {5, 1000, 0, 10}}},
                   {{999, 100, 1000, 255},
                    {1000, 200, 1000, 255},
                    {1500, 102.5f, 1000, 255},
                    {2000, 5, 1000, 255},
                    {3000, 5, 1000, 255}}},
        RenderCase{
            "FadeRestartsFromWhereTheLightIs",
            {{0, {100, 0, 255, 0}}, {0, {200, 0, 0, 10}}, {500, {50, 0, 0, 10}}},
            {{250, 125, 0, 255}, {500, 150, 0, 255}, {1000, 100, 0, 255}, {1500, 50, 0, 255}}},
        RenderCase{"HueCycleTakesTheShortWayRound",
                   {{0, {100, 64000, 255, 0}}, {0, {100, 2000, 0, 10}}},
                   {{250, 100, 64884, 255}, {500, 100, 232, 255}, {1000, 100, 2000, 255}}},
        RenderCase{"StartSceneFadesInFromDarkInItsColour",
                   {{0, {200, 30000, 255, 30}}},
                   {{0, 0, 30000, 255}, {1500, 100, 30000, 255}, {3000, 200, 30000, 255}}},
        RenderCase{"UncommandedLightIsDark", {}, {{0, 0, 0, 0}, {60000, 0, 0, 0}}}),
    CaseName());

// Red at full saturation: the red value is the brightness on 16 bits.
uint16_t RedOf(float bri) {
  uint16_t values[3];
  ShadeToStreamValues(LightShade{bri, 0.0f, 255.0f}, StreamColourSpace::kRgb, values);
  return values[0];
}

TEST(StreamFades, HoldEveryCommandBackByTheLightDelay) {
  StreamFades fades({{"1", 1}}, StreamColourSpace::kRgb, milliseconds(150));
  Command(fades, {200, 0, 255, 0}, At(0));
  Command(fades, {5, 0, 0, 10}, At(0));
  EXPECT_EQ(FrameOfOneLight(fades, At(149)).values[0], RedOf(0.0f));
  EXPECT_EQ(FrameOfOneLight(fades, At(150)).values[0], RedOf(200.0f));
  EXPECT_EQ(FrameOfOneLight(fades, At(1150)).values[0], RedOf(5.0f));
}

// Audio handed over at 0 and at 100 ms, the host stopping at 200 ms: the
// first flash's audio was heard by then and it shows; the second, held to
// 250 ms, never is, and the light fades on from the first.
TEST(StreamFades, DropTheCommandsOfAudioThatWillNotBeHeard) {
  StreamFades fades({{"1", 1}}, StreamColourSpace::kRgb, milliseconds(150));
  Command(fades, {200, 0, 255, 0}, At(0));
  Command(fades, {250, 0, 255, 0}, At(100));
  Command(fades, {5, 0, 0, 10}, At(100));
  EXPECT_EQ(fades.DropPendingAfter(At(200)), 2u);
  EXPECT_EQ(FrameOfOneLight(fades, At(150)).values[0], RedOf(200.0f));
  EXPECT_EQ(FrameOfOneLight(fades, At(2000)).values[0], RedOf(200.0f));
}

TEST(StreamFades, KeepTheLatestCommandsWhenMoreWaitThanTheyHold) {
  StreamFades fades({{"1", 1}}, StreamColourSpace::kRgb, milliseconds(1000));
  const int commands = static_cast<int>(StreamFades::kPendingPerLight) + 8;
  for (int i = 0; i < commands; ++i) Command(fades, {i + 1, 0, 255, 0}, At(i));
  EXPECT_EQ(FrameOfOneLight(fades, At(1020)).values[0], RedOf(21.0f));
  EXPECT_EQ(FrameOfOneLight(fades, At(5000)).values[0], RedOf(static_cast<float>(commands)));
}

// A light model command over the area "1", "2", "3": the area's lights of
// the addressed ones take it; the rest stay in the command, in order, for
// REST, and ids past the addressed count are left alone.
struct TakeCase {
  const char* name;
  std::vector<std::string> lights;
  int numLights;
  size_t taken;
  std::vector<std::string> left;
  int leftCount;
};

class TakingCommands : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakingCommands, LeavesOnlyTheLightsOutsideTheArea) {
  const TakeCase& row = GetParam();
  StreamFades fades({{"1", 1}, {"2", 2}, {"3", 3}}, StreamColourSpace::kRgb);
  LightCommand data;
  data.bri = 200;
  data.hue = 1000;
  data.lights = row.lights;
  data.numLights = row.numLights;
  EXPECT_EQ(fades.TakeStreamed(data, At(0)), row.taken);
  EXPECT_EQ(data.lights, row.left);
  EXPECT_EQ(data.numLights, row.leftCount);
  // Each light of the area that took it shows it; the others stay dark.
  StreamChannel frame[3];
  ASSERT_EQ(fades.Render(At(0), frame, 3), 3u);
  const char* const ids[] = {"1", "2", "3"};
  for (int light = 0; light < 3; ++light) {
    bool addressed = false;
    for (int i = 0; i < row.numLights && i < static_cast<int>(row.lights.size()); ++i) {
      addressed = addressed || row.lights[i] == ids[light];
    }
    uint16_t values[3];
    ShadeToStreamValues(LightShade{addressed ? 200.0f : 0.0f, 1000.0f, 0.0f},
                        StreamColourSpace::kRgb, values);
    EXPECT_EQ(frame[light].values[0], values[0]) << "light " << ids[light];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TakingCommands,
    ::testing::Values(TakeCase{"AllInTheArea", {"1", "2", "3"}, 3, 3, {}, 0},
                      TakeCase{"NoneInTheArea", {"4", "5"}, 2, 0, {"4", "5"}, 2},
                      TakeCase{
                          "MixedKeepsOrder", {"4", "1", "5", "2", "6"}, 5, 2, {"4", "5", "6"}, 3},
                      TakeCase{"AreaLightFirst", {"3", "7"}, 2, 1, {"7"}, 1},
                      TakeCase{"TailPastTheCount", {"1", "4", "2", "3"}, 2, 1, {"4", "2", "3"}, 1},
                      TakeCase{"NothingAddressed", {"1", "2"}, 0, 0, {"1", "2"}, 0},
                      TakeCase{"CountPastTheList", {"2", "9"}, 5, 1, {"9"}, 1}),
    CaseName());

TEST(StreamFades, RenderEveryLightOfTheAreaInOrderAndIgnoreOthers) {
  StreamFades fades({{"1", 1}, {"2", 2}, {"7", 7}}, StreamColourSpace::kRgb);
  LightCommand data;
  data.bri = 255;
  data.sat = 255;
  data.lights = {"2", "3"};
  data.numLights = 2;
  EXPECT_EQ(fades.TakeStreamed(data, At(0)), 1u);
  EXPECT_EQ(data.lights, std::vector<std::string>{"3"}) << "not in the area: left for REST";

  StreamChannel frame[kStreamMaxChannels];
  ASSERT_EQ(fades.Render(At(20), frame, kStreamMaxChannels), 3u);
  const uint16_t expectedIds[] = {1, 2, 7};
  const uint16_t expectedRed[] = {0, 0xffff, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frame[i].id, expectedIds[i]);
    EXPECT_EQ(frame[i].values[0], expectedRed[i]);
    EXPECT_EQ(frame[i].values[1], 0);
    EXPECT_EQ(frame[i].values[2], 0);
  }
  EXPECT_EQ(fades.Render(At(40), frame, 2), 2u);
}

struct ColourCase {
  const char* name;
  LightShade shade;
  StreamColourSpace space;
  int expected[3];
  int tolerance;
};

class StreamColourValues : public ::testing::TestWithParam<ColourCase> {};

TEST_P(StreamColourValues, MapsTheShadeToSixteenBits) {
  const ColourCase& c = GetParam();
  uint16_t values[3];
  ShadeToStreamValues(c.shade, c.space, values);
  for (int v = 0; v < 3; ++v) EXPECT_LE(std::abs(values[v] - c.expected[v]), c.tolerance) << v;
}

// xy at 0xffff = 1.0: sRGB's red primary (0.640, 0.330) and D65 white
// (0.3127, 0.3290).
INSTANTIATE_TEST_SUITE_P(
    Table, StreamColourValues,
    ::testing::Values(
        ColourCase{"RgbRed", {255, 0, 255}, StreamColourSpace::kRgb, {65535, 0, 0}, 0},
        ColourCase{"RgbBlueAtHalfBrightness",
                   {127.5f, 43690, 255},
                   StreamColourSpace::kRgb,
                   {0, 0, 32768},
                   2},
        ColourCase{"RgbWhiteWithoutSaturation",
                   {255, 12345, 0},
                   StreamColourSpace::kRgb,
                   {65535, 65535, 65535},
                   0},
        ColourCase{"RgbClampsOutOfRangeShades",
                   {300, 70000, -5},
                   StreamColourSpace::kRgb,
                   {65535, 65535, 65535},
                   0},
        ColourCase{"RgbDark", {0, 20000, 255}, StreamColourSpace::kRgb, {0, 0, 0}, 0},
        ColourCase{
            "XyRed", {255, 0, 255}, StreamColourSpace::kXyBrightness, {41943, 21627, 65535}, 130},
        ColourCase{"XyWhite",
                   {127.5f, 0, 0},
                   StreamColourSpace::kXyBrightness,
                   {20493, 21561, 32768},
                   130},
        ColourCase{"XyDarkKeepsItsColour",
                   {0, 0, 255},
                   StreamColourSpace::kXyBrightness,
                   {41943, 21627, 0},
                   130}),
    CaseName());

}  // namespace
