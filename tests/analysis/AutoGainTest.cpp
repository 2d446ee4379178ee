// The automatic gain: the music's level against its own recent range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CaseName.h"
#include "analysis/AutoGain.h"

namespace {

// `frames` frames at `level`.
struct Stretch {
  float level;
  int frames;
};

struct GainCase {
  const char* name;
  std::vector<Stretch> music;
  float least, most;  // where the gain ends
};
void PrintTo(const GainCase& c, std::ostream* out) { *out << c.name; }

class AutoGainFollows : public ::testing::TestWithParam<GainCase> {};

TEST_P(AutoGainFollows, TheLevelWithinItsRecentRange) {
  AutoGain gain;
  float last = gain.Gain();
  for (const Stretch& stretch : GetParam().music) {
    for (int i = 0; i < stretch.frames; ++i) last = gain.Update(stretch.level);
  }
  EXPECT_EQ(last, gain.Gain());
  EXPECT_GE(last, GetParam().least);
  EXPECT_LE(last, GetParam().most);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutoGainFollows,
    ::testing::Values(
        // However loud, steady music is at the top of its own range.
        GainCase{"QuietSteady", {{0.001f, 600}}, 1.0f, 1.0f},
        GainCase{"LoudSteady", {{0.5f, 600}}, 1.0f, 1.0f},
        GainCase{"Silence", {{0.0f, 600}}, 1.0f, 1.0f},
        // A quiet passage after a loud one is near the bottom...
        GainCase{"QuietAfterLoud", {{0.5f, 600}, {0.05f, 120}}, 0.0f, 0.2f},
        // ...the same at any overall level...
        GainCase{"QuietAfterLoudTenTimesSofter", {{0.05f, 600}, {0.005f, 120}}, 0.0f, 0.2f},
        // ...and back at the top once it has lasted long enough to be the
        // music's own level.
        GainCase{"LongQuietAfterLoud", {{0.5f, 600}, {0.05f, 4000}}, 0.9f, 1.0f},
        // A swell back up reaches the top at once.
        GainCase{"LoudAgain", {{0.5f, 600}, {0.05f, 300}, {0.5f, 120}}, 0.95f, 1.0f}),
    CaseName());

TEST(AutoGain, ValuesThatAreNoLevelChangeNothing) {
  AutoGain gain;
  for (int i = 0; i < 600; ++i) gain.Update(0.5f);
  for (int i = 0; i < 120; ++i) gain.Update(0.05f);
  const float before = gain.Gain();
  ASSERT_LT(before, 0.5f);
  for (float bad : {NAN, -1.0f, INFINITY, -INFINITY}) EXPECT_EQ(gain.Update(bad), before) << bad;
  EXPECT_EQ(gain.Update(0.05f) <= before, true) << "the range is as it was";
}

}  // namespace
