// The emulated bridge's light over time: each applied state moves the light
// from wherever it stands, over its own transition time, and the flashes are
// told by what the light showed just before and at them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrightnessHistory.h"
#include "CaseName.h"
#include "LightModel.h"

namespace {

hue::LightState On(int bri) {
  hue::LightState state;
  state.on = true;
  state.bri = bri;
  return state;
}

// The changes a bridge applies to light "1" for these bodies at these times.
std::vector<hue::Change> Applied(const std::vector<std::pair<double, std::string>>& bodies) {
  hue::LightTrack track;
  track.from = track.to = On(100);
  std::vector<hue::Change> changes;
  for (const auto& [t, body] : bodies) {
    hue::StateAnswer answer = hue::ApplyStateBody(track, "1", body, t);
    EXPECT_TRUE(answer.changed) << body;
    changes.push_back(answer.change);
  }
  return changes;
}

struct InstantCase {
  const char* name;
  double seconds;
  int bri;
};
void PrintTo(const InstantCase& c, std::ostream* out) { *out << c.name; }

class BrightnessAtAnyInstant : public ::testing::TestWithParam<InstantCase> {};

// 100 until 1 s, a flash to 250 at once, a fade to 50 over 0.2 s from 1.01 s,
// interrupted at 1.11 s (at 150) by a fade to 10 over 1 s; another light's
// change in between counts for nothing.
TEST_P(BrightnessAtAnyInstant, FollowsEachTransition) {
  std::vector<hue::Change> changes = Applied({{1.0, R"({"bri":250,"transitiontime":0})"},
                                              {1.01, R"({"bri":50,"transitiontime":2})"},
                                              {1.11, R"({"bri":10,"transitiontime":10})"}});
  hue::Change other = changes.front();
  other.light = "2";
  other.time = 1.05;
  other.applied.bri = 1;
  changes.insert(changes.begin() + 1, other);
  const hue::BrightnessHistory history("1", On(100), changes);
  EXPECT_EQ(history.BrightnessAt(GetParam().seconds), GetParam().bri);
}

INSTANTIATE_TEST_SUITE_P(Table, BrightnessAtAnyInstant,
                         ::testing::Values(InstantCase{"BeforeAnyChange", 0.5, 100},
                                           InstantCase{"JustBeforeTheFlash", 0.999999, 100},
                                           InstantCase{"AtTheFlash", 1.0, 250},
                                           InstantCase{"FadeStarts", 1.01, 250},
                                           InstantCase{"AQuarterDown", 1.06, 200},
                                           InstantCase{"InterruptedWhereItStood", 1.11, 150},
                                           InstantCase{"OnTheWayToTen", 1.61, 80},
                                           InstantCase{"Settled", 3.0, 10}),
                         CaseName());

TEST(BrightnessHistory, AnOffLightShowsNothing) {
  const std::vector<hue::Change> changes = Applied({{1.0, R"({"on":false})"}});
  const hue::BrightnessHistory history("1", On(100), changes);
  EXPECT_EQ(history.BrightnessAt(0.5), 100);
  EXPECT_EQ(history.BrightnessAt(1.5), 0);
}

// A flash is judged against where the light stood just before it: a flash
// that comes while the last fade is still high is no contrast at all, one
// after the light came to rest is, and one to below the rest is counted.
TEST(BrightnessHistory, FlashesAreJudgedAgainstTheRestBeforeThem) {
  const std::vector<hue::Change> changes = Applied({{1.0, R"({"bri":254,"transitiontime":0})"},
                                                    {1.001, R"({"bri":50,"transitiontime":10})"},
                                                    {1.1, R"({"bri":254,"transitiontime":0})"},
                                                    {1.101, R"({"bri":50,"transitiontime":2})"},
                                                    {2.0, R"({"bri":200,"transitiontime":0})"},
                                                    {2.001, R"({"bri":50,"transitiontime":2})"},
                                                    {3.0, R"({"bri":20,"transitiontime":0})"}});
  const std::vector<hue::FlashLook> flashes =
      hue::FlashesOf(hue::BrightnessHistory("1", On(100), changes));
  ASSERT_EQ(flashes.size(), 4u);
  EXPECT_EQ(flashes[0].rest, 100);
  EXPECT_FALSE(hue::IsVisibleFlash(flashes[0])) << "2.5 times the rest";
  EXPECT_GT(flashes[1].rest, 230) << "the light had hardly begun to fall";
  EXPECT_FALSE(hue::IsVisibleFlash(flashes[1]));
  EXPECT_EQ(flashes[2].rest, 50);
  EXPECT_TRUE(hue::IsVisibleFlash(flashes[2])) << "79 % of full scale, four times the rest";
  EXPECT_EQ(flashes[3].peak, 20);
  const hue::FlashVisibility figures = hue::SummarizeFlashes(flashes);
  EXPECT_EQ(figures.flashes, 4u);
  EXPECT_EQ(figures.visible, 1u);
  EXPECT_EQ(figures.belowRest, 1u);
}

}  // namespace
