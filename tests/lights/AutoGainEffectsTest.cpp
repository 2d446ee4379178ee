// The flash and the rest of the automatic gain ("brightnessGain" 1, the
// default): the flash peaks at the gain's share of "maxBri", the fade falls
// to a fifth of it within 200 ms, and the timed cycle keeps the light there.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "CaseName.h"
#include "LightsFixture.h"

namespace lights_test {
namespace {

struct AutoCase {
  const char* name;
  int maxBri;
  int wantFlash, wantRest;
};
void PrintTo(const AutoCase& c, std::ostream* out) { *out << c.name; }

class AutoGainFlash : public LightsFixture, public ::testing::WithParamInterface<AutoCase> {
 protected:
  void SetUp() override {
    model.Reaction().SetBrightnessGain(kAutoGainBrightness);
    model.Reaction().SetMaxBri(GetParam().maxBri);
    SetIds(LightGroup::Active, {"3", "7"});
    SetCount(LightGroup::Active, 2);
    SetCurrentHue(46000);
    SetTargetHue(0);
    SetOtherHue(65280);
  }
};

// Before any music the gain is full.
TEST_P(AutoGainFlash, FlashesToTheGainsPeakThenFallsToTheRest) {
  const AutoCase& c = GetParam();
  const int walkBefore = model.Reaction().CurrentBri();
  model.Reaction().FastBeatLights();
  const std::string flash =
      "{\"bri\":" + std::to_string(c.wantFlash) + ",\"hue\":46000,\"transitiontime\":0}";
  const std::string fade =
      "{\"bri\":" + std::to_string(c.wantRest) + ",\"hue\":46000,\"transitiontime\":2}";
  EXPECT_EQ(Queued(), (Queue{{"3", flash}, {"7", flash}, {"3", fade}, {"7", fade}}));
  EXPECT_EQ(model.Reaction().CurrentBri(), walkBefore) << "the earlier walk is not taken";
}

TEST_P(AutoGainFlash, TheCycleKeepsTheLightAtRest) {
  const AutoCase& c = GetParam();
  model.Reaction().CycleLights();
  const std::string body =
      "{\"bri\":" + std::to_string(c.wantRest) + ",\"hue\":43000,\"transitiontime\":10}";
  EXPECT_EQ(Queued(), (Queue{{"3", body}, {"7", body}}));
  EXPECT_EQ(model.Reaction().RestingBri(), c.wantRest);
}

INSTANTIATE_TEST_SUITE_P(Table, AutoGainFlash,
                         ::testing::Values(AutoCase{"FullScale", 255, 255, 51},
                                           AutoCase{"Lower", 200, 200, 40},
                                           AutoCase{"Dark", 0, 0, 0},
                                           AutoCase{"NegativeIsDark", -7, 0, 0},
                                           AutoCase{"PastFullIsFull", INT_MAX, 255, 51}),
                         CaseName());

class BrightnessGainSetting : public LightsFixture {};

TEST_F(BrightnessGainSetting, AnyOtherValueIsTheEarlierBrightness) {
  for (int value : {0, 2, -1, INT_MAX}) {
    model.Reaction().SetBrightnessGain(value);
    EXPECT_EQ(model.Reaction().BrightnessGain(), kLevelBrightness) << value;
  }
  model.Reaction().SetBrightnessGain(kAutoGainBrightness);
  EXPECT_EQ(model.Reaction().BrightnessGain(), kAutoGainBrightness);
}

}  // namespace
}  // namespace lights_test
