// The renderer on a simulated clock: each effect's commands become the shades
// the bridge would have shown frame by frame, in the stream's colour space.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "CaseName.h"
#include "lights/Glowtide.h"
#include "lights/LightRenderer.h"
#include "lights/StreamColour.h"

namespace {

using Clock = LightRenderer::Clock;
using std::chrono::milliseconds;

// Any fixed instant: the renderer reads no clock of its own.
const Clock::time_point kStart = Clock::time_point(std::chrono::hours(10));

// Turns the tables' milliseconds into a time on the simulated clock.
Clock::time_point At(int ms) { return kStart + milliseconds(ms); }

// A command given at atMs. With off set, the light is switched off and target is not used.
struct Step {
  int atMs;
  LightTarget target;
  bool off = false;
};

// The shade expected at one moment. The fields are floats because a moment within a fade can fall
// between whole values.
struct Probe {
  int atMs;
  float bri;
  float hue;
  float sat;
};

// The steps are all handed over before the first probe is read, so the renderer has to hold
// commands that lie ahead of the probed time.
struct RenderCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Probe> probes;  // in time order
};

class LightRendering : public ::testing::TestWithParam<RenderCase> {};

// Fades are linear in time. From 200 to 5 over 1000 ms, half way is 102.5. A new fade starts from
// the shade of that moment: at 500 ms the first one has reached 150, and the second runs from
// there to 50. Hue goes the shorter way round a circle of 65536: from 64000 to 2000 is 3536
// upwards, so a quarter gives 64884 and a half gives 65768 - 65536 = 232.
TEST_P(LightRendering, FollowsTheCommandsAsTheBridgeFadesThem) {
  LightRenderer renderer({{"1", 1}}, StreamColourSpace::kRgb);
  for (const Step& step : GetParam().steps) {
    if (step.off) {
      // Both calls return true for a light of the area; for other ids they return false.
      ASSERT_TRUE(renderer.SwitchOff("1", At(step.atMs)));
    } else {
      ASSERT_TRUE(renderer.Command("1", step.target, At(step.atMs)));
    }
  }
  for (const Probe& probe : GetParam().probes) {
    LightShade shade;
    ASSERT_TRUE(renderer.ShadeAt("1", At(probe.atMs), &shade));
    // The tolerances allow for rounding only; hue has the wider one because its scale runs to
    // 65535.
    EXPECT_NEAR(shade.bri, probe.bri, 0.01f) << "at " << probe.atMs << " ms";
    EXPECT_NEAR(shade.hue, probe.hue, 0.5f) << "at " << probe.atMs << " ms";
    EXPECT_NEAR(shade.sat, probe.sat, 0.01f) << "at " << probe.atMs << " ms";
  }
}

// Targets are {bri, hue, sat, transition in tenths}; sat 0 keeps the light's.
INSTANTIATE_TEST_SUITE_P(
    Table, LightRendering,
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
        RenderCase{"SwitchOffIsDarkAtOnce",
                   {{0, {200, 5000, 255, 0}}, {1000, {}, true}},
                   {{999, 200, 5000, 255}, {1000, 0, 5000, 255}}},
        RenderCase{"UncommandedLightIsDark", {}, {{0, 0, 0, 0}, {60000, 0, 0, 0}}}),
    CaseName());

// The delay moves commands in time but keeps their order and their fades. Both are due at 150 ms:
// the jump to 200 shows at that moment, and the fade to 5 starts there and ends at 1150 ms.
TEST(LightRenderer, HoldsEveryCommandBackByTheLightDelay) {
  LightRenderer renderer({{"1", 1}}, StreamColourSpace::kRgb, milliseconds(150));
  renderer.Command("1", {200, 0, 255, 0}, At(0));
  renderer.Command("1", {5, 0, 0, 10}, At(0));
  LightShade shade;
  renderer.ShadeAt("1", At(149), &shade);
  EXPECT_EQ(shade.bri, 0.0f);
  renderer.ShadeAt("1", At(150), &shade);
  EXPECT_EQ(shade.bri, 200.0f);
  renderer.ShadeAt("1", At(1150), &shade);
  EXPECT_EQ(shade.bri, 5.0f);
}

TEST(LightRenderer, KeepsTheLatestCommandsWhenMoreWaitThanItHolds) {
  LightRenderer renderer({{"1", 1}}, StreamColourSpace::kRgb, milliseconds(1000));
  // Eight more than can wait for one light, so some have to give way before the first is due.
  const int commands = static_cast<int>(LightRenderer::kPendingPerLight) + 8;
  // Brightness i + 1 marks each command, so a shade tells which one was applied last.
  for (int i = 0; i < commands; ++i) renderer.Command("1", {i + 1, 0, 255, 0}, At(i));
  LightShade shade;
  // With the delay of 1000 ms, command i is due at 1000 + i. At 1020 the newest one due is number
  // 20, with brightness 21.
  renderer.ShadeAt("1", At(1020), &shade);
  EXPECT_EQ(shade.bri, 21.0f);
  // Long after the last one is due, the last command given must show, so the newest is not the one
  // dropped.
  renderer.ShadeAt("1", At(5000), &shade);
  EXPECT_EQ(shade.bri, static_cast<float>(commands));
}

// A light model command over the area "1", "2", "3": the area's lights of
// the addressed ones take it; the rest stay in the command, in order, for
// REST, and ids past the addressed count are left alone.
struct TakeCase {
  // lights and numLights are the command as given. taken is the number of lights the renderer
  // accepts, and left and leftCount are what the command should hold afterwards.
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
  LightRenderer renderer({{"1", 1}, {"2", 2}, {"3", 3}}, StreamColourSpace::kRgb);
  Glowtide::LightCommand data;
  data.bri = 200;
  data.hue = 1000;
  data.lights = row.lights;
  data.numLights = row.numLights;
  EXPECT_EQ(renderer.TakeStreamed(data, At(0)), row.taken);
  EXPECT_EQ(data.lights, row.left);
  EXPECT_EQ(data.numLights, row.leftCount);
  // Each light of the area that took it shows it; the others stay dark.
  for (const char* id : {"1", "2", "3"}) {
    bool addressed = false;
    for (int i = 0; i < row.numLights && i < static_cast<int>(row.lights.size()); ++i) {
      addressed = addressed || row.lights[i] == id;
    }
    LightShade shade;
    ASSERT_TRUE(renderer.ShadeAt(id, At(0), &shade));
    EXPECT_FLOAT_EQ(shade.bri, addressed ? 200.0f : 0.0f) << "light " << id;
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

// A frame has a channel for every light of the area, including those without a command, which are
// sent dark. A command for an id outside the area is refused and leaves no trace in the frame.
TEST(LightRenderer, RendersEveryLightOfTheAreaInOrderAndIgnoresOthers) {
  LightRenderer renderer({{"1", 1}, {"2", 2}, {"7", 7}}, StreamColourSpace::kRgb);
  EXPECT_TRUE(renderer.Command("2", {255, 0, 255, 0}, At(0)));
  EXPECT_FALSE(renderer.Command("3", {255, 0, 255, 0}, At(0)));
  EXPECT_FALSE(renderer.SwitchOff("3", At(0)));

  StreamChannel frame[kStreamMaxChannels];
  ASSERT_EQ(renderer.Render(At(20), frame, kStreamMaxChannels), 3u);
  // The ids are the numbers paired with the lights at construction, so they need not be
  // consecutive.
  const uint16_t expectedIds[] = {1, 2, 7};
  const uint16_t expectedRed[] = {0, 0xffff, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frame[i].id, expectedIds[i]);
    EXPECT_EQ(frame[i].values[0], expectedRed[i]);
    EXPECT_EQ(frame[i].values[1], 0);
    EXPECT_EQ(frame[i].values[2], 0);
  }
  // The last argument limits the channels written: with room for two of the three lights, two are
  // returned.
  EXPECT_EQ(renderer.Render(At(40), frame, 2), 2u);
}

// A shade with brightness and saturation up to 255, and the three 16-bit values it should give in
// the chosen colour space.
struct ColourCase {
  const char* name;
  LightShade shade;
  StreamColourSpace space;
  int expected[3];
  int tolerance;
};

class StreamColourValues : public ::testing::TestWithParam<ColourCase> {};

// In the RGB space brightness scales the colour: 127.5 / 255 * 65535 = 32767.5, expected as 32768.
// In the xy space the first two values are the colour and the third is the brightness, so a dark
// light keeps its x and y and only the third value falls to 0. Out-of-range shades are brought to
// the nearest limit first: 300 counts as 255 and a saturation of -5 as 0, which gives white.
TEST_P(StreamColourValues, MapsTheShadeToSixteenBits) {
  const ColourCase& c = GetParam();
  uint16_t values[3];
  ShadeToStreamValues(c.shade, c.space, values);
  // A tolerance of 130 is about 0.002 on the scale where 65535 is 1.0, which leaves room for the
  // rounding of the colour conversion. The subtraction is done in int, so a value below the
  // expected one does not wrap.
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
