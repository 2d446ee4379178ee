// The start and stop scenes: which requests, in which order, with which bodies.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "tests/lights/LightsFixture.h"

namespace {

using lights_test::kOff;
using lights_test::kOn;
using lights_test::LightsFixture;
using lights_test::Queue;

// Runs the model's start, stop and effect methods on a fixed set of lights and compares the queue
// they leave, request by request, without sending anything. The scene tables vary how many lights
// of each list are addressed, while the lists stay the same. Later tests look at what a start
// leaves behind for the effects: the active command, a pending saturation and the waveform length.
// Those depend on the order of calls, so each test begins from a new model.
const std::string kActive = "{\"bri\":75,\"hue\":65280,\"sat\":255,\"transitiontime\":30}";
// Brightness 10 and the hue are the dimmed command's own. The current hue and brightness set in
// the fixture reach the active lights alone.
const std::string kDimmed = "{\"bri\":10,\"hue\":65280,\"sat\":255,\"transitiontime\":30}";
const std::string kAfter = "{\"bri\":25,\"hue\":65280,\"sat\":255,\"transitiontime\":30}";

class Scenes : public LightsFixture {
 protected:
  Scenes() {
    // The lists of the default settings, with two active lights.
    SetIds(LightGroup::Active, {"1", "2"});
    SetCount(LightGroup::Active, 2);
    SetIds(LightGroup::Dimmed, {"4", "5"});
    SetCount(LightGroup::Dimmed, 2);
    SetIds(LightGroup::After, {"4"});
    SetCount(LightGroup::After, 1);
    SetCurrentBri(75);
    SetCurrentHue(65280);
  }
};

// How many lights of each list a scene addresses (their lists stay as above).
struct SceneCase {
  const char* name;
  int active;
  int dimmed;
  int after;
  Queue queued;
  int transitionTimeAfter;  // of the list the case is about: dimmed for a start, after for a stop
};

// The case's name stands for it in test listings and failures.
void PrintTo(const SceneCase& c, std::ostream* out) { *out << c.name; }

class StartScene : public Scenes, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(StartScene, SwitchesOnThenColoursActiveThenDimmed) {
  const SceneCase& c = GetParam();
  SetCount(LightGroup::Active, c.active);
  SetCount(LightGroup::Dimmed, c.dimmed);
  SetCount(LightGroup::After, c.after);
  Start();
  EXPECT_EQ(Queued(), c.queued);
  EXPECT_EQ(Dimmed().transitionTime, c.transitionTimeAfter);
  EXPECT_TRUE(lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartScene,
    ::testing::Values(
        SceneCase{"ActiveAndDimmed",
                  2,
                  2,
                  1,
                  {{"1", kOn},
                   {"2", kOn},
                   {"1", kActive},
                   {"2", kActive},
                   {"4", kOn},
                   {"5", kOn},
                   {"4", kDimmed},
                   {"5", kDimmed}},
                  30},
        // The after lights take no part in a start.
        SceneCase{
            "NoAfterLights",
            2,
            1,
            0,
            {{"1", kOn}, {"2", kOn}, {"1", kActive}, {"2", kActive}, {"4", kOn}, {"4", kDimmed}},
            30},
        SceneCase{
            "NoDimmedLights", 2, 0, 1, {{"1", kOn}, {"2", kOn}, {"1", kActive}, {"2", kActive}}, 0},
        SceneCase{"OnlyDimmedLights",
                  0,
                  2,
                  1,
                  {{"4", kOn}, {"5", kOn}, {"4", kDimmed}, {"5", kDimmed}},
                  30},
        SceneCase{"NoLights", 0, 0, 0, {}, 0}),
    CaseName());

class StopScene : public Scenes, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(StopScene, SwitchesOffThenColoursTheAfterLights) {
  const SceneCase& c = GetParam();
  SetCount(LightGroup::Active, c.active);
  SetCount(LightGroup::Dimmed, c.dimmed);
  SetCount(LightGroup::After, c.after);
  Stop();
  EXPECT_EQ(Queued(), c.queued);
  EXPECT_EQ(After().transitionTime, c.transitionTimeAfter);
  EXPECT_TRUE(lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopScene,
    ::testing::Values(
        SceneCase{"ActiveDimmedAndAfter",
                  2,
                  2,
                  1,
                  {{"1", kOff}, {"2", kOff}, {"4", kOff}, {"5", kOff}, {"4", kOn}, {"4", kAfter}},
                  30},
        SceneCase{
            "NoAfterLights", 2, 2, 0, {{"1", kOff}, {"2", kOff}, {"4", kOff}, {"5", kOff}}, 0},
        SceneCase{
            "NoDimmedLights", 2, 0, 1, {{"1", kOff}, {"2", kOff}, {"4", kOn}, {"4", kAfter}}, 30},
        SceneCase{"OnlyActiveLights", 2, 0, 0, {{"1", kOff}, {"2", kOff}}, 0},
        SceneCase{"OnlyAfterLights", 0, 0, 1, {{"4", kOn}, {"4", kAfter}}, 30},
        SceneCase{"NoLights", 0, 0, 0, {}, 0}),
    CaseName());

TEST_F(Scenes, StartLeavesTheActiveCommandForTheEffectsToBuildOn) {
  Start();
  EXPECT_EQ(Active().bri, 75);
  EXPECT_EQ(Active().sat, 255);
  EXPECT_EQ(Active().hue, 65280);
  EXPECT_EQ(Active().transitionTime, 30);
  EXPECT_FALSE(Active().on);
  EXPECT_FALSE(Active().off);
  EXPECT_EQ(Dimmed().bri, 10);
  EXPECT_FALSE(Dimmed().on);
  EXPECT_FALSE(Dimmed().off);
}

TEST_F(Scenes, StartTakesTheCurrentHueAndBrightness) {
  SetCurrentBri(140);
  SetCurrentHue(12);
  model.Groups().SetSat(LightGroup::Dimmed, 0);
  Start();
  const Queue queued = Queued();
  ASSERT_EQ(queued.size(), 8u);
  EXPECT_EQ(queued[2].second, "{\"bri\":140,\"hue\":12,\"sat\":255,\"transitiontime\":30}");
  EXPECT_EQ(queued[6].second, "{\"bri\":10,\"hue\":65280,\"transitiontime\":30}");
}

// The start fades the active lights' saturation up over 3 s, and a bridge
// stops a fade where it is at the next command: the first effect command after
// each start gives the saturation too, and only that one.
enum class Step { Start, Stop, Cycle, Flash };

struct SaturationCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<bool> effectsWithSat;  // one per effect body to light 1, in order
};

void PrintTo(const SaturationCase& c, std::ostream* out) { *out << c.name; }

class StartSaturation : public Scenes, public ::testing::WithParamInterface<SaturationCase> {};

TEST_P(StartSaturation, ReachesTheLightsWithTheFirstEffect) {
  const SaturationCase& c = GetParam();
  std::vector<bool> withSat;
  for (Step step : c.steps) {
    switch (step) {
      case Step::Start: Start(); break;
      case Step::Stop: Stop(); break;
      case Step::Cycle: model.Reaction().CycleLights(); break;
      case Step::Flash: model.Reaction().FastBeatLights(); break;
    }
    // Read step by step: the queue is the worker's to thin out later.
    if (step == Step::Cycle || step == Step::Flash) {
      for (const auto& request : Queued()) {
        if (request.first == "1")
          withSat.push_back(request.second.find(",\"sat\":255,") != std::string::npos);
      }
    }
    model.Requests().Clear();
  }
  EXPECT_EQ(withSat, c.effectsWithSat);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartSaturation,
    ::testing::Values(
        SaturationCase{"FlashThenItsFade", {Step::Start, Step::Flash}, {true, false}},
        SaturationCase{
            "CycleThenFlash", {Step::Start, Step::Cycle, Step::Flash}, {true, false, false}},
        SaturationCase{"WithoutAStart", {Step::Cycle, Step::Flash}, {false, false, false}},
        SaturationCase{"EveryStartAgain",
                       {Step::Start, Step::Cycle, Step::Stop, Step::Start, Step::Cycle},
                       {true, true}}),
    CaseName());

TEST_F(Scenes, HdmiFixShortensTheWaveformForTheRestOfTheLoad) {
  Start();
  EXPECT_EQ(model.Waveform().Points(), 256);
  EXPECT_EQ(model.Waveform().LastIndex(), 255.0f);

  model.Waveform().SetFewerPoints(true);
  Start();
  EXPECT_EQ(model.Waveform().Points(), 180);
  EXPECT_EQ(model.Waveform().LastIndex(), 179.0f);

  model.Waveform().SetFewerPoints(false);
  Start();
  EXPECT_EQ(model.Waveform().Points(), 180);
  EXPECT_EQ(model.Waveform().LastIndex(), 179.0f);
}

}  // namespace
