// How the flashes look on the light at the defaults: every beat's flash
// rises to most of full scale and well above where the light rested just
// before, on loud and quiet music alike, in every analysis, as the emulated
// bridge's light shows it over time. The first seconds are the start scene's:
// the light turns from whatever the room had into the scene, and a flash
// then rises from wherever that fade stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "DemoMusic.h"
#include "FlashReplay.h"
#include "GeneratedMusic.h"
#include "lights/LightModel.h"
#include "lights/Scenes.h"

namespace {

enum class Track { Demo, Kicks };

std::vector<float> Samples(Track track, float level) {
  std::vector<float> samples;
  if (track == Track::Demo) {
    samples = music::SynthesizeDemo().samples;
  } else {
    GeneratedMusic kicks;
    for (int n = 0; n < 20 * GeneratedMusic::kSampleRate / GeneratedMusic::kFramesPerBlock; ++n) {
      const std::vector<float>& block = kicks.NextBlock();
      samples.insert(samples.end(), block.begin(), block.end());
    }
  }
  for (float& sample : samples) sample *= level;
  return samples;
}

struct VisibilityCase {
  const char* name;
  Track track;
  float level;  // the music scaled by this
  int mode;     // "beatAnalysis"
  int blockFrames;
};
void PrintTo(const VisibilityCase& c, std::ostream* out) { *out << c.name; }

class FlashVisibility : public ::testing::TestWithParam<VisibilityCase> {};

constexpr int kFullScale = hue::kBridgeFullBrightness;

TEST_P(FlashVisibility, EveryFlashStandsOutAtTheDefaults) {
  const VisibilityCase& c = GetParam();
  const std::vector<hue::FlashLook> looks =
      ReplayFlashLooks(Samples(c.track, c.level), c.blockFrames, c.mode, [](LightModel&) {});
  const double sceneSeconds = kSceneTransitionTime / 10.0;
  ASSERT_GE(looks.size(), 10u) << "too few flashes to judge";
  for (const hue::FlashLook& look : looks) {
    if (look.seconds < sceneSeconds) continue;
    SCOPED_TRACE("flash at " + std::to_string(look.seconds) + " s: peak " +
                 std::to_string(look.peak) + ", rest " + std::to_string(look.rest));
    EXPECT_GE(look.peak, 0.6 * kFullScale);
    EXPECT_GE(look.peak, 3 * look.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, FlashVisibility,
    ::testing::Values(VisibilityCase{"DemoLoudFollowTheBeat", Track::Demo, 1.0f, 2, 4410},
                      VisibilityCase{"DemoQuietFollowTheBeat", Track::Demo, 0.03f, 2, 4410},
                      VisibilityCase{"DemoLoudEveryWindow", Track::Demo, 1.0f, 1, 2205},
                      VisibilityCase{"DemoQuietBlockStart", Track::Demo, 0.03f, 0, 512},
                      VisibilityCase{"KicksLoudBlockStart", Track::Kicks, 1.0f, 0, 512},
                      VisibilityCase{"KicksQuietEveryWindow", Track::Kicks, 0.03f, 1, 1024}),
    CaseName());

// The brightness of earlier versions is still there, as "brightnessGain" 0:
// with "maxBri" 0 it walks the flashes down to nothing, and every fade to 5
// leaves the light darker than a flash.
TEST(FlashVisibilityAsBefore, LevelBrightnessWalksTheFlashesDown) {
  const std::vector<hue::FlashLook> looks =
      ReplayFlashLooks(Samples(Track::Kicks, 1.0f), 512, 0, [](LightModel& model) {
        model.Reaction().SetBrightnessGain(kLevelBrightness);
        model.Reaction().SetMaxBri(0);
      });
  ASSERT_GE(looks.size(), 12u);
  EXPECT_LT(looks.front().peak, 0.6 * kFullScale);
  EXPECT_LE(looks.back().peak, 1) << "the tenth flash on is dark";
}

}  // namespace
