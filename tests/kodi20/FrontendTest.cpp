// The front-end's own pieces, without the host: the shipped settings, the
// channel mixdown and the rate conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "kodi20/RateConverter.h"
#include "kodi20/StereoMixdown.h"
#include "session/Settings.h"

namespace {

// The settings file the add-on ships must declare exactly the keys of the
// session's settings table, each with the host type that brings the text the
// row's type is read from.
TEST(SettingsTable, MatchesTheShippedSettingsFile) {
  std::ifstream file(GLOWTIDE_SOURCE_DIR "/package/kodi/resources/settings.xml");
  ASSERT_TRUE(file) << "package/kodi/resources/settings.xml";
  std::stringstream text;
  text << file.rdbuf();
  const std::string xml = text.str();
  std::map<std::string, std::string> declared;
  const std::regex setting("<setting id=\"([^\"]+)\" type=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), setting);
       it != std::sregex_iterator(); ++it)
    declared[(*it)[1]] = (*it)[2];

  const std::map<SettingType, std::string> hostType = {{SettingType::Bool, "boolean"},
                                                       {SettingType::Int, "integer"},
                                                       {SettingType::Float, "number"},
                                                       {SettingType::Text, "string"},
                                                       {SettingType::NotRead, "action"}};
  std::size_t count = 0;
  const SettingRow* rows = SettingsTable(&count);
  EXPECT_EQ(declared.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_TRUE(declared.count(rows[i].key)) << rows[i].key << " is not declared";
    EXPECT_EQ(declared[rows[i].key], hostType.at(rows[i].type)) << rows[i].key;
  }
}

// --- mixdown ------------------------------------------------------------------

struct MixCase {
  const char* name;
  int channels;
  std::vector<float> frame;  // one input frame
  float left, right;
};

class MixTest : public testing::TestWithParam<MixCase> {};

TEST_P(MixTest, GivesLeftAndRight) {
  const MixCase& c = GetParam();
  std::vector<float> input;
  for (int repeat = 0; repeat < 3; ++repeat)
    input.insert(input.end(), c.frame.begin(), c.frame.end());
  std::vector<float> stereo(6, -9.0f);
  MixToStereo(input.data(), 3, c.channels, stereo.data());
  for (int f = 0; f < 3; ++f) {
    EXPECT_FLOAT_EQ(stereo[2 * f], c.left) << "frame " << f;
    EXPECT_FLOAT_EQ(stereo[2 * f + 1], c.right) << "frame " << f;
  }
}

constexpr float kMinus3Db = 0.70710678f;

INSTANTIATE_TEST_SUITE_P(
    Layouts, MixTest,
    testing::Values(
        MixCase{"MonoToBothSides", 1, {0.5f}, 0.5f, 0.5f},
        MixCase{"StereoCopied", 2, {0.25f, -0.75f}, 0.25f, -0.75f},
        MixCase{"CentreAtMinus3DbToEachSide",
                3,
                {0.0f, 0.0f, 0.6f},
                0.6f * kMinus3Db,
                0.6f * kMinus3Db},
        MixCase{"FiveOneFullScaleStaysFullScale", 6, {1, 1, 1, 1, 1, 1}, 1.0f, 1.0f},
        MixCase{"FiveOneNegativeFullScaleClipped", 6, {-1, -1, -1, -1, -1, -1}, -1.0f, -1.0f},
        MixCase{"FiveOneFrontPairAtFullScale", 6, {1, -1, 0, 0, 0, 0}, 1.0f, -1.0f},
        MixCase{"SevenOneFrontPairAtFullScale", 8, {1, -1, 0, 0, 0, 0, 0, 0}, 1.0f, -1.0f},
        MixCase{"FiveOneLfeAtMinus3DbToEachSide",
                6,
                {0, 0, 0, 0.4f, 0, 0},
                0.4f * kMinus3Db,
                0.4f * kMinus3Db},
        MixCase{"FiveOneSurroundsToTheirOwnSide",
                6,
                {0, 0, 0, 0, 0.5f, -0.25f},
                0.5f * kMinus3Db,
                -0.25f * kMinus3Db},
        MixCase{"SevenOneSidePairToTheirOwnSide",
                8,
                {0, 0, 0, 0, 0, 0, -0.5f, 0.5f},
                -0.5f * kMinus3Db,
                0.5f * kMinus3Db},
        MixCase{"NoChannelsIsSilence", 0, {}, 0.0f, 0.0f}),
    CaseName());

// --- rate conversion ----------------------------------------------------------

std::vector<float> StereoSine(int rate, double hz, int frames) {
  std::vector<float> out(2 * static_cast<std::size_t>(frames));
  for (int n = 0; n < frames; ++n)
    out[2 * n] = out[2 * n + 1] = static_cast<float>(std::sin(2.0 * M_PI * hz * n / rate));
  return out;
}

std::vector<float> ConvertInBlocks(int rate, const std::vector<float>& input, std::size_t block) {
  RateConverter converter(rate);
  std::vector<float> out;
  const std::size_t frames = input.size() / 2;
  for (std::size_t at = 0; at < frames; at += block)
    converter.Convert(input.data() + 2 * at, std::min(block, frames - at), out);
  return out;
}

TEST(RateConverter, OutputDoesNotDependOnTheBlockLengths) {
  const std::vector<float> input = StereoSine(48000, 440.0, 48000);
  const std::vector<float> whole = ConvertInBlocks(48000, input, 48000);
  for (std::size_t block : {1u, 7u, 512u, 4800u}) {
    EXPECT_EQ(ConvertInBlocks(48000, input, block), whole) << "blocks of " << block;
  }
}

struct RateCase {
  const char* name;
  int rate;
};

class RateTest : public testing::TestWithParam<RateCase> {};
class UnbelievableRateTest : public testing::TestWithParam<RateCase> {};

// A second of input gives a second at 44.1 kHz, and a tone keeps its pitch: so
// the band edges, set for 44.1 kHz, cut the same frequencies.
TEST_P(RateTest, KeepsDurationAndPitch) {
  const int rate = GetParam().rate;
  const std::vector<float> out = ConvertInBlocks(rate, StereoSine(rate, 1000.0, rate), 4410);
  // Output between the last input frame and the next one waits for that next
  // frame: at most 44100 / rate frames short.
  ASSERT_NEAR(static_cast<double>(out.size() / 2), 44100.0, 44100.0 / rate + 1.0);
  int rising = 0;
  for (std::size_t f = 1; f < out.size() / 2; ++f)
    if (out[2 * (f - 1)] < 0.0f && out[2 * f] >= 0.0f) ++rising;
  EXPECT_NEAR(rising, 1000, 1);
}

INSTANTIATE_TEST_SUITE_P(Rates, RateTest,
                         testing::Values(RateCase{"At8000", 8000}, RateCase{"At22050", 22050},
                                         RateCase{"At44100", 44100}, RateCase{"At48000", 48000},
                                         RateCase{"At96000", 96000}, RateCase{"At384000", 384000}),
                         CaseName());

TEST(RateConverter, PassesTheAnalysisRateThroughUnchanged) {
  RateConverter converter(44100);
  const std::vector<float> input = StereoSine(44100, 300.0, 1000);
  std::vector<float> out;
  converter.Convert(input.data(), 1000, out);
  EXPECT_TRUE(converter.Bypassed());
  EXPECT_EQ(out, input);
}

// A rate no host delivers is taken as the analysis rate: one block gives as
// many frames as it holds, where converting from it would multiply it.
TEST_P(UnbelievableRateTest, PassesTheBlockThroughUnchanged) {
  RateConverter converter(GetParam().rate);
  const std::vector<float> input = StereoSine(44100, 300.0, 512);
  std::vector<float> out;
  converter.Convert(input.data(), 512, out);
  EXPECT_TRUE(converter.Bypassed());
  EXPECT_EQ(out, input);
}

INSTANTIATE_TEST_SUITE_P(Rates, UnbelievableRateTest,
                         testing::Values(RateCase{"Zero", 0}, RateCase{"OneHertz", 1},
                                         RateCase{"JustBelowTheLowest", 7999},
                                         RateCase{"JustAboveTheHighest", 384001},
                                         RateCase{"Largest", std::numeric_limits<int>::max()}),
                         CaseName());

// The most a block can grow: from the lowest rate a host plays.
TEST(RateConverter, GrowsABlockAtMostByTheLowestRatesRatio) {
  RateConverter converter(RateConverter::kLowestRate);
  const std::vector<float> input = StereoSine(RateConverter::kLowestRate, 300.0, 512);
  std::vector<float> out;
  converter.Convert(input.data(), 512, out);
  EXPECT_LE(out.size() / 2, 512u * 44100u / 8000u + 1u);
}

}  // namespace
