// The stand-in host's own parts: the demo track, audio files, typed settings
// and the pictures it draws.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AudioTrack.h"
#include "BridgeClient.h"
#include "BridgeRecord.h"
#include "CaseName.h"
#include "DemoMusic.h"
#include "FlashingBlocks.h"
#include "GivenStream.h"
#include "HostSettings.h"
#include "Picture.h"
#include "RunPictures.h"
#include "RunStats.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

// Calls the host's parts directly in one process and compares what they return with values worked
// out by hand or with the plug-in's own behaviour. Settings text goes through a small table here
// or the plug-in's real one, pictures are probed pixel by pixel, and recorded exchanges are
// reduced to beats, lags and error counts. The longest path cuts the demo track, lays out ideal
// play times and gives both to FlashingBlockTimes and to a real Session, whose flashes must agree.
// Tests share only constant tables and this output folder, so each file name must stay unique, and
// missing.flac and absent.xml must never be created.
std::string OutputPath(const std::string& name) {
  return std::string(GLOWTIDE_TEST_OUTPUT_DIR) + "/tools_host_parts_" + name;
}

// Mean square of one channel over [from, to) seconds.
double Power(const AudioTrack& track, int channel, double from, double to) {
  // A negative start is held to zero because converting a negative double to size_t is undefined.
  // The kick at 0.0 s asks for the range from -0.05 to 0.
  size_t a = static_cast<size_t>(std::max(0.0, from) * track.sampleRate);
  size_t b = std::min(track.Frames(), static_cast<size_t>(to * track.sampleRate));
  double sum = 0.0;
  for (size_t i = a; i < b; ++i)
    sum += double(track.samples[2 * i + channel]) * track.samples[2 * i + channel];
  // An empty range has power 0 instead of dividing by zero, so the kick at 0.0 s is only required
  // to be louder than silence.
  return b > a ? sum / (b - a) : 0.0;
}

// Length, level, stereo difference and repeatability are checked in one pass. Other tests here
// synthesise the track afresh and rely on it being the same each time.
TEST(DemoTrack, IsTwentySecondsOfStereoInRangeAndTheSameEveryTime) {
  AudioTrack track = SynthesizeDemoTrack();
  EXPECT_EQ(track.sampleRate, 44100);
  EXPECT_EQ(track.Frames(), 20u * 44100u);
  EXPECT_DOUBLE_EQ(music::DemoPlan::Seconds(), 20.0);
  float peak = 0.0f;
  bool channelsDiffer = false;
  for (size_t i = 0; i < track.Frames(); ++i) {
    // Both channels go into one peak, so the limits below hold for the louder of the two.
    peak = std::max({peak, std::fabs(track.samples[2 * i]), std::fabs(track.samples[2 * i + 1])});
    channelsDiffer = channelsDiffer || track.samples[2 * i] != track.samples[2 * i + 1];
  }
  EXPECT_LE(peak, 0.9f);
  EXPECT_GT(peak, 0.5f);
  EXPECT_TRUE(channelsDiffer);  // hats and pad are panned
  // The second synthesis must match sample for sample with no tolerance, so any unseeded
  // randomness in the generator would fail here.
  EXPECT_EQ(SynthesizeDemoTrack().samples, track.samples);
}

TEST(DemoTrack, KicksOnEveryBeatOutsideTheBreak) {
  AudioTrack track = SynthesizeDemoTrack();
  // 40 beats less the 8 of the two-bar break.
  ASSERT_EQ(track.beats.size(), 32u);
  for (double beat : track.beats) {
    // The remainder must be close to zero from above: a beat a hair under a multiple of 0.5 leaves
    // nearly 0.5 and fails. Beat times therefore must not drift downwards through rounding.
    EXPECT_NEAR(std::fmod(beat, 0.5), 0.0, 1e-9);
    EXPECT_FALSE(music::DemoPlan::InBreak(beat));
    // Each kick stands well out of what comes just before it.
    EXPECT_GT(Power(track, 0, beat, beat + 0.05), 4.0 * Power(track, 0, beat - 0.05, beat)) << beat;
  }
  // The break includes its start and excludes its end: 12.0 is in it and 16.0 is not. Those 4 s at
  // two beats a second are the 8 beats missing from the count above.
  EXPECT_TRUE(music::DemoPlan::InBreak(12.0));
  EXPECT_TRUE(music::DemoPlan::InBreak(15.9));
  EXPECT_FALSE(music::DemoPlan::InBreak(16.0));
  // The break is quiet but not silent.
  double full = Power(track, 0, 4.0, 8.0), quiet = Power(track, 0, 12.0, 16.0);
  // Both stretches last 4 s, so their mean squares compare like with like. A tenth of the power is
  // a little under a third of the amplitude.
  EXPECT_LT(quiet, full / 10.0);
  EXPECT_GT(quiet, 0.0);
}

TEST(DemoTrack, CutKeepsTheStartAndItsBeats) {
  AudioTrack track = SynthesizeDemoTrack();
  // 3.2 s at 44100 frames a second is 141120 frames. Beats past the new end must go too, or later
  // code would expect kicks that are no longer in the samples.
  track.Cut(3.2);
  EXPECT_EQ(track.Frames(), static_cast<size_t>(3.2 * 44100));
  EXPECT_EQ(track.beats.size(), 7u);  // 0.0 .. 3.0
  // Cutting beyond the end must neither pad the track nor bring anything back.
  track.Cut(30.0);
  EXPECT_EQ(track.Frames(), static_cast<size_t>(3.2 * 44100));
}

// Writes the samples as 32-bit float, which can hold 1.5; an integer format could not carry a
// value beyond full scale to the loader. Returns false when the file cannot be opened.
bool WriteWav(const std::string& path, int channels, const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  // The count is in frames, not single values: six values in three channels are two frames.
  sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(file);
  return true;
}

// Whatever the channel count of the file, the loaded track is interleaved stereo, which the rest
// of the host's code indexes as 2 * i and 2 * i + 1.
TEST(AudioFile, MonoIsDuplicatedAndMoreChannelsAreMixed) {
  const std::string mono = OutputPath("mono.wav");
  ASSERT_TRUE(WriteWav(mono, 1, {0.25f, -0.5f, 1.5f}));
  AudioTrack track;
  std::string error;
  ASSERT_TRUE(LoadAudioFile(mono, &track, &error)) << error;
  // The file's own rate is kept: nothing is resampled to the demo's 44100.
  EXPECT_EQ(track.sampleRate, 22050);
  // Each mono value appears twice, and 1.5 comes back as 1.0 because the loader limits samples to
  // full scale.
  EXPECT_EQ(track.samples, (std::vector<float>{0.25f, 0.25f, -0.5f, -0.5f, 1.0f, 1.0f}));
  // Only the demo track knows its beats; a file gives none.
  EXPECT_TRUE(track.beats.empty());

  const std::string three = OutputPath("three.wav");
  ASSERT_TRUE(WriteWav(three, 3, {0.2f, 0.4f, 0.6f, -1.0f, 0.0f, 0.0f}));
  // The same track object is loaded a second time. Four samples afterwards show that the load
  // replaces the six from before and does not append to them.
  ASSERT_TRUE(LoadAudioFile(three, &track, &error)) << error;
  ASSERT_EQ(track.samples.size(), 4u);
  // Odd-numbered channels are averaged into the left side: (0.2 + 0.6) / 2 = 0.4.
  EXPECT_FLOAT_EQ(track.samples[0], 0.4f);  // channels 1 and 3
  EXPECT_FLOAT_EQ(track.samples[1], 0.4f);  // channel 2
  // Averaged, not summed: (-1.0 + 0.0) / 2 = -0.5.
  EXPECT_FLOAT_EQ(track.samples[2], -0.5f);
  EXPECT_FLOAT_EQ(track.samples[3], 0.0f);
}

TEST(AudioFile, UnreadableFilesAreRefusedWithTheirName) {
  const std::string garbage = OutputPath("garbage.wav");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // loader opens the file.
  std::ofstream(garbage) << "this is not audio";
  for (const std::string& path : {garbage, OutputPath("missing.flac")}) {
    AudioTrack track;
    std::string error;
    EXPECT_FALSE(LoadAudioFile(path, &track, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

// A table of the tests' own with one row for each setting type used here, so the parsing cases do
// not change when the plug-in's settings do.
const SettingRow kTable[] = {
    {"useWaveForm", SettingType::Bool, nullptr},    {"hueBridgeIP", SettingType::Text, nullptr},
    {"beatThreshold", SettingType::Float, nullptr}, {"maxBri", SettingType::Int, nullptr},
    {"config", SettingType::NotRead, nullptr},
};
// Passed along with the table everywhere, since a bare pointer carries no length.
constexpr size_t kRows = sizeof kTable / sizeof kTable[0];

// One argument and the whole setting expected from it. For a refused argument only ok counts; the
// remaining columns are fillers that are not compared.
struct SetCase {
  const char* name;
  const char* argument;
  bool ok;
  SettingType type;
  bool b;
  int32_t i;
  float f;
  const char* text;
};

// GoogleTest finds this function by its argument type and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* out) { *out << c.name; }

class SetArgument : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetArgument, IsTypedByTheTable) {
  const SetCase& c = GetParam();
  TypedSetting setting;
  std::string error;
  // An assertion, because the checks after it make sense only when the outcome was the expected
  // one.
  ASSERT_EQ(ParseSetArgument(kTable, kRows, c.argument, &setting, &error), c.ok) << error;
  if (!c.ok) {
    EXPECT_FALSE(error.empty());
    // A refusal must come with a message; what it leaves in the setting is not checked.
    return;
  }
  EXPECT_EQ(setting.type, c.type);
  // All three value fields are compared in every accepted case, so the two that do not belong to
  // the type must stay at false or zero. For "maxBri=-7" that means intValue -7, boolValue false
  // and floatValue 0.
  EXPECT_EQ(setting.boolValue, c.b);
  EXPECT_EQ(setting.intValue, c.i);
  // Compared exactly: "0.4" has to give the same float as the literal 0.4f.
  EXPECT_EQ(setting.floatValue, c.f);
  EXPECT_EQ(setting.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SetArgument,
    ::testing::Values(
        SetCase{"boolFalse", "useWaveForm=false", true, SettingType::Bool, false, 0, 0.0f, "false"},
        SetCase{"boolAnyCase", "useWaveForm=On", true, SettingType::Bool, true, 0, 0.0f, "On"},
        SetCase{"boolNonsenseRefused", "useWaveForm=maybe", false, SettingType::Bool, false, 0,
                0.0f, ""},
        SetCase{"intNegative", "maxBri=-7", true, SettingType::Int, false, -7, 0.0f, "-7"},
        SetCase{"intOverflowRefused", "maxBri=2147483648", false, SettingType::Int, false, 0, 0.0f,
                ""},
        SetCase{"intTrailingTextRefused", "maxBri=12abc", false, SettingType::Int, false, 0, 0.0f,
                ""},
        SetCase{"intEmptyRefused", "maxBri=", false, SettingType::Int, false, 0, 0.0f, ""},
        SetCase{"floatPlain", "beatThreshold=0.4", true, SettingType::Float, false, 0, 0.4f, "0.4"},
        SetCase{"floatNotANumberRefused", "beatThreshold=nan", false, SettingType::Float, false, 0,
                0.0f, ""},
        SetCase{"textWithPort", "hueBridgeIP=127.0.0.1:8080", true, SettingType::Text, false, 0,
                0.0f, "127.0.0.1:8080"},
        SetCase{"textKeepsEquals", "hueBridgeIP=a=b", true, SettingType::Text, false, 0, 0.0f,
                "a=b"},
        SetCase{"textEmpty", "hueBridgeIP=", true, SettingType::Text, false, 0, 0.0f, ""},
        SetCase{"actionTakesAnything", "config=anything", true, SettingType::NotRead, false, 0,
                0.0f, "anything"},
        SetCase{"keyCaseMatters", "UseWaveForm=true", false, SettingType::Bool, false, 0, 0.0f, ""},
        SetCase{"emptyKeyRefused", "=true", false, SettingType::Bool, false, 0, 0.0f, ""},
        SetCase{"noEqualsRefused", "maxBri", false, SettingType::Bool, false, 0, 0.0f, ""}),
    CaseName());

TEST(SettingsFile, ReadsBothKodiFormsInFileOrder) {
  const std::string path = OutputPath("settings.xml");
  // Three shapes in one file: a value attribute, element text, and an element with neither. Their
  // order differs from the table's, so the indexes below prove that the file's order is kept.
  std::ofstream(path) << "<settings version=\"2\">\n"
                         "  <setting id=\"maxBri\" value=\"200\" />\n"
                         "  <setting id=\"useWaveForm\">false</setting>\n"
                         "  <setting id=\"hueBridgeIP\" default=\"true\" />\n"
                         "  <setting id=\"beatThreshold\">0.5</setting>\n"
                         "</settings>\n";
  std::vector<TypedSetting> settings;
  std::string error;
  ASSERT_TRUE(ReadSettingsFile(kTable, kRows, path, &settings, &error)) << error;
  ASSERT_EQ(settings.size(), 4u);
  EXPECT_EQ(settings[0].key, "maxBri");
  EXPECT_EQ(settings[0].intValue, 200);
  EXPECT_EQ(settings[1].key, "useWaveForm");
  EXPECT_FALSE(settings[1].boolValue);
  // The default attribute is not a value: an empty element gives empty text, not "true".
  EXPECT_EQ(settings[2].text, "");
  EXPECT_EQ(settings[3].floatValue, 0.5f);
}

// The host types what it passes by the declared control, not by what the
// plug-in reads; the two must agree for every key the plug-in reads.
TEST(SettingsDeclaration, DefaultsAreTypedByTheirControls) {
  // Here no table is passed to the reader: each type must come from the control's own attributes.
  const std::string path = OutputPath("declared.xml");
  std::ofstream(path)
      << "<settings><category label=\"1\">\n"
         "  <setting type=\"lsep\" label=\"2\"/>\n"
         "  <setting id=\"maxBri\" type=\"slider\" default=\"7\" range=\"0,1,255\" "
         "option=\"int\"/>\n"
         "  <setting id=\"beatThreshold\" type=\"slider\" default=\"0.25\" range=\"0,0.05,1\"/>\n"
         "  <setting id=\"useWaveForm\" type=\"bool\" default=\"true\"/>\n"
         "  <setting id=\"hueBridgeIP\" type=\"ipaddress\" default=\"10.0.0.1\"/>\n"
         "</category></settings>\n";
  std::vector<TypedSetting> declared;
  std::string error;
  ASSERT_TRUE(ReadDeclaredDefaults(path, &declared, &error)) << error;
  // Five setting elements give four results, as the separator has no id and is passed over.
  ASSERT_EQ(declared.size(), 4u);
  // The same slider control gives a whole number when its option is "int", and a fraction without
  // that option, as for the next entry.
  EXPECT_EQ(declared[0].type, SettingType::Int);
  EXPECT_EQ(declared[0].intValue, 7);
  EXPECT_EQ(declared[1].type, SettingType::Float);
  EXPECT_EQ(declared[1].floatValue, 0.25f);
  EXPECT_EQ(declared[2].type, SettingType::Bool);
  EXPECT_TRUE(declared[2].boolValue);
  EXPECT_EQ(declared[3].type, SettingType::Text);
  EXPECT_EQ(declared[3].text, "10.0.0.1");
}

// A control whose value type the host is not known to use cannot be typed:
// guessing text would hand the plug-in bytes it may read as a number.
TEST(SettingsDeclaration, AControlOfUnknownValueTypeIsAnError) {
  const std::string path = OutputPath("unknown-control.xml");
  std::ofstream(path) << "<settings><category label=\"1\">\n"
                         "  <setting id=\"useWaveForm\" type=\"bool\" default=\"true\"/>\n"
                         "  <setting id=\"maxBri\" type=\"spinner\" default=\"7\"/>\n"
                         "</category></settings>\n";
  std::vector<TypedSetting> declared;
  std::string error;
  // One untypable control fails the whole read, although the entry before it is valid.
  EXPECT_FALSE(ReadDeclaredDefaults(path, &declared, &error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  EXPECT_NE(error.find("spinner"), std::string::npos) << error;
}

// Ties the packaged settings.xml to the plug-in's table. A setting added to one and not to the
// other, or declared with a control of another type, fails here.
TEST(SettingsDeclaration, TheShippedDeclarationMatchesWhatThePluginReads) {
  std::vector<TypedSetting> declared;
  std::string error;
  ASSERT_TRUE(ReadDeclaredDefaults(
      std::string(GLOWTIDE_SOURCE_DIR) + "/package/resources/settings.xml", &declared, &error))
      << error;
  size_t count = 0;
  const SettingRow* table = SettingsTable(&count);
  // Equal counts together with the lookup of every declared key below mean that neither side has a
  // setting the other lacks, as long as no key is repeated.
  EXPECT_EQ(declared.size(), count);
  for (const TypedSetting& s : declared) {
    TypedSetting byTable;
    // Takes the declared default as text and types it by the plug-in's table, so a default that
    // the table's type cannot hold fails as well.
    ASSERT_TRUE(TypeSetting(table, count, s.key, s.text, &byTable, &error)) << error;
    // A row marked NotRead has no type on the plug-in's side, so its control may be of any known
    // type.
    if (byTable.type != SettingType::NotRead) {
      EXPECT_EQ(s.type, byTable.type) << s.key;
    }
  }
}

TEST(SettingsFile, NamesTheLineOfABadEntry) {
  struct {
    const char* name;
    const char* text;
    const char* needle;
  } cases[] = {
      {"bad-value.xml", "<settings>\n<setting id=\"maxBri\" value=\"lots\"/>\n</settings>",
       "line 2"},
      {"unknown.xml", "<settings>\n\n<setting id=\"colour\" value=\"1\"/>\n</settings>", "line 3"},
      {"no-id.xml", "<settings><setting value=\"1\"/></settings>", "no id"},
      {"not-settings.xml", "<config/>", "no <settings>"},
      {"broken.xml", "<settings><setting id=", "cannot read"},
  };
  for (const auto& c : cases) {
    const std::string path = OutputPath(c.name);
    std::ofstream(path) << c.text;
    std::vector<TypedSetting> settings;
    std::string error;
    EXPECT_FALSE(ReadSettingsFile(kTable, kRows, path, &settings, &error)) << c.name;
    // Only a fragment is looked for, which leaves the rest of the wording free to change.
    EXPECT_NE(error.find(c.needle), std::string::npos) << c.name << ": " << error;
  }
  std::vector<TypedSetting> settings;
  std::string error;
  // A file that does not exist is a failure, not an empty list of settings.
  EXPECT_FALSE(ReadSettingsFile(kTable, kRows, OutputPath("absent.xml"), &settings, &error));
}

TEST(Pictures, LightColoursFollowTheBridgeScales) {
  // The arguments are on, brightness, hue and saturation, with 254 as full scale for brightness
  // and saturation.
  Colour red = LightColour(true, 254, 0, 254);
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.g, 0);
  EXPECT_EQ(red.b, 0);
  Colour blue = LightHueColour(43690, 254);  // two thirds round the circle
  EXPECT_EQ(blue.r, 0);
  EXPECT_EQ(blue.b, 255);
  // With saturation 0 the hue of 12345 must have no effect, so all three channels are equal.
  // Brightness 127 of 254 is one half, about 128 of 255.
  Colour dimWhite = LightColour(true, 127, 12345, 0);
  EXPECT_EQ(dimWhite.r, dimWhite.g);
  EXPECT_EQ(dimWhite.g, dimWhite.b);
  EXPECT_NEAR(dimWhite.r, 128, 1);
  // Off wins over full brightness and saturation: the colour is black.
  Colour off = LightColour(false, 254, 0, 254);
  EXPECT_EQ(off.r + off.g + off.b, 0);
}

TEST(Pictures, TextAndShrunkCopiesLandWhereAsked) {
  RgbaImage image = MakeImage(40, 20, Colour{0, 0, 0, 255});
  DrawText(image, 2, 3, "I", Colour{255, 255, 255, 255});
  // Drawing at x = 2 puts column 2 of the glyph at x = 4.
  EXPECT_EQ(image.At(4, 3)[0], 255);  // the I's stem, column 2 of the glyph
  EXPECT_EQ(image.At(2, 5)[0], 0);
  EXPECT_EQ(TextWidth("abc"), 17);

  RgbaImage source = MakeImage(4, 4, Colour{200, 0, 0, 255});
  FillRect(source, 0, 0, 1, 1, Colour{0, 0, 0, 255});
  RgbaImage target = MakeImage(10, 10, Colour{0, 0, 255, 255});
  // Shrinking by 2 averages each 2 by 2 square, so the 4 by 4 source fills only pixels 6 and 7
  // each way. The corner square with the black pixel gives (0 + 3 * 200) / 4 = 150.
  Blit(target, source, 6, 6, 2);
  EXPECT_EQ(target.At(6, 6)[0], 150);  // three red and one black pixel
  EXPECT_EQ(target.At(7, 7)[0], 200);
  EXPECT_EQ(target.At(8, 8)[2], 255);  // outside the copy
}

TEST(Timeline, ShowsEachLightsColourAndBrightnessOverTime) {
  TimelineInput input;
  hue::LightInfo a;
  a.id = "1";
  a.name = "Ceiling";
  a.type = "Extended color light";
  a.initial = hue::LightState{false, 254, 0, 0};
  hue::LightInfo b = a;
  b.id = "2";
  b.initial = hue::LightState{true, 254, 21845, 254};  // green, full
  input.lights = {a, b};
  hue::Change on;
  on.time = 2.0;
  on.light = "1";
  on.applied = hue::LightState{true, 254, 0, 0};
  on.setOn = true;
  hue::Change red = on;
  red.time = 2.0;
  red.applied = hue::LightState{true, 254, 0, 254};
  red.setBri = red.setHue = red.setSat = true;
  red.transitionTime = 0;
  hue::Change fade = red;
  fade.time = 6.0;
  fade.applied.bri = 1;
  fade.transitionTime = 20;  // down to 1 by 8.0 s
  input.changes = {on, red, fade};
  input.endTime = 10.0;
  input.flashes = {5.0};
  input.musicBeats = {5.0, 5.5};
  input.title = "test";

  RgbaImage image = DrawTimeline(input);
  TimelineLayout layout;
  layout.endTime = 10.0;
  layout.lights = 2;
  ASSERT_EQ(image.width, TimelineLayout::kWidth);
  ASSERT_EQ(image.height, layout.Height());

  auto band = [&](int light, double t) {
    return image.At(layout.XOf(t) + 1, layout.RowTop(light) + 5);
  };
  auto level = [&](int light, double t, int fromBottom) {
    int bottom =
        layout.RowTop(light) + TimelineLayout::kBandHeight + 2 + TimelineLayout::kLevelHeight - 1;
    return image.At(layout.XOf(t) + 1, bottom - fromBottom);
  };
  // Light 1: off (grey band, no level) until 2 s, then red at full brightness,
  // then fading out between 6 and 8 s.
  EXPECT_EQ(band(0, 1.0)[0], band(0, 1.0)[1]);
  EXPECT_LT(band(0, 1.0)[0], 60);
  EXPECT_EQ(band(0, 3.0)[0], 255);
  EXPECT_EQ(band(0, 3.0)[1], 0);
  EXPECT_EQ(level(0, 3.0, 34)[0], 255);
  // Half-way down the fade (brightness 128) the lane is filled to sqrt(1/2).
  EXPECT_EQ(LevelHeight(128), 26);
  EXPECT_EQ(level(0, 7.0, 23)[0], 255);
  EXPECT_LT(level(0, 7.0, 27)[0], 60);
  EXPECT_EQ(band(0, 9.0)[0], 255);  // still red, though nearly dark
  EXPECT_EQ(LevelHeight(1), 2);
  EXPECT_LT(level(0, 9.0, 3)[0], 60);
  // Light 2 stays green.
  EXPECT_EQ(band(1, 9.0)[1], 255);
  EXPECT_EQ(band(1, 9.0)[0], 0);
  // Streamed to a bridge that shows nothing of it, light 2 is hatched while
  // it streams, not drawn frozen in its colour from before.
  input.unseenLights = {"2"};
  input.unseenFrom = 4.0;
  input.unseenTo = 8.0;
  const RgbaImage streamed = DrawTimeline(input);
  const uint8_t* during = streamed.At(layout.XOf(6.0) + 1, layout.RowTop(1) + 5);
  EXPECT_EQ(during[0], during[1]) << "grey, not green";
  EXPECT_LT(during[1], 100);
  EXPECT_EQ(streamed.At(layout.XOf(9.0) + 1, layout.RowTop(1) + 5)[1], 255) << "green again";
  // The flash tick and the beats lane.
  const uint8_t* tick = image.At(layout.XOf(5.0), layout.FlashLaneTop() + 8);
  EXPECT_EQ(tick[0], 255);
  EXPECT_EQ(tick[1], 150);
  const uint8_t* beat = image.At(layout.XOf(5.5), layout.MusicLaneTop() + 8);
  EXPECT_EQ(beat[2], 255);

  std::string error;
  EXPECT_TRUE(WritePng(OutputPath("timeline.png"), image, &error)) << error;
}

TEST(ContactSheet, PlacesShrunkFramesInAGrid) {
  std::vector<std::pair<double, RgbaImage>> frames;
  for (int i = 0; i < 5; ++i) {
    // The red value is 40 times the index, so a pixel of the sheet tells which frame was drawn
    // there.
    frames.emplace_back(i * 1.5,
                        MakeImage(64, 36, Colour{static_cast<uint8_t>(40 * i), 200, 0, 255}));
  }
  // Five frames in three columns need two rows; shrinking by 2 turns 64 by 36 into 32 by 18.
  RgbaImage sheet = DrawContactSheet(frames, 3, 2, "frames");
  // Three columns of 32 pixels with 12-pixel gaps; two rows.
  EXPECT_EQ(sheet.width, 12 + 3 * (32 + 12));
  EXPECT_EQ(sheet.height, 40 + 2 * (18 + 14 + 12) + 12);
  // The fifth frame has index 4, which is row 1, column 1. The probe at (61, 89) is 5 pixels
  // inside it, and 40 * 4 = 160 is its red.
  const uint8_t* fifth = sheet.At(12 + (32 + 12) + 5, 40 + (18 + 14 + 12) + 5);
  EXPECT_EQ(fifth[0], 160);
  EXPECT_EQ(fifth[1], 200);
}

}  // namespace

namespace {

// A recorded state change lasting one millisecond. The path stays empty, so the beat count must
// work from the method, the start and the body.
Exchange Put(double start, const std::string& body) {
  Exchange e;
  e.start = start;
  e.end = start + 0.001;
  e.method = "PUT";
  e.body = body;
  return e;
}

TEST(RunStats, CountsOneBeatPerRunOfFlashes) {
  EXPECT_TRUE(IsBeatFlash(R"({"bri":112,"hue":65280,"transitiontime":0})"));
  EXPECT_FALSE(IsBeatFlash(R"({"bri":5,"hue":65280,"transitiontime":10})"));
  EXPECT_FALSE(IsBeatFlash(R"({"on":true})"));
  EXPECT_FALSE(IsBeatFlash(R"({"bri":75,"hue":0,"sat":255,"transitiontime":30})"));
  EXPECT_FALSE(IsBeatFlash("not json"));

  const std::string flash = R"({"bri":112,"hue":100,"transitiontime":0})";
  const std::string fade = R"({"bri":5,"hue":100,"transitiontime":10})";
  std::vector<Exchange> exchanges = {Put(0.0, R"({"on":true})"),
                                     Put(1.0, flash),
                                     Put(1.01, flash),
                                     Put(1.02, flash),
                                     Put(1.03, fade),
                                     Put(1.04, fade),
                                     Put(1.5, flash),
                                     Put(1.51, fade),
                                     Put(2.0, flash)};
  exchanges.push_back(exchanges[1]);
  exchanges.back().method = "GET";  // not a state change
  EXPECT_EQ(BeatTimes(exchanges), (std::vector<double>{1.0, 1.5, 2.0}));
  // With "priorState" the stop gives a light that was off its colour at once,
  // then switches it off: that is no beat.
  EXPECT_EQ(BeforeTheStop(BeatTimes(exchanges), 1.9), (std::vector<double>{1.0, 1.5}));
  EXPECT_EQ(BeforeTheStop({0.5, 2.0, 2.5}, 2.0), (std::vector<double>{0.5}));
  // Each light's fade may follow its own flash before the next light's flash
  // goes: still one beat.
  const std::vector<Exchange> pairs = {Put(1.0, flash),  Put(1.001, fade), Put(1.003, flash),
                                       Put(1.004, fade), Put(1.5, flash),  Put(1.501, fade)};
  EXPECT_EQ(BeatTimes(pairs), (std::vector<double>{1.0, 1.5}));
}

// A given bridge's stream is not seen: which lights streamed, and when, come
// from the plug-in's exchanges, and its frames from its log.
TEST(GivenStream, FollowsTheAreasLookUpActivationAndDeactivation) {
  auto group = [](const std::string& method, double start, const std::string& body,
                  const std::string& reply) {
    Exchange e = Put(start, body);
    e.method = method;
    e.path = "/api/***/groups/2";
    e.reply = reply;
    return e;
  };
  const std::string area = R"({"type":"Entertainment","lights":["1","3"]})";
  const std::string done = R"([{"success":{"/groups/2/stream/active":true}}])";
  const std::string refused = R"([{"error":{"type":307,"description":"in use"}}])";
  const std::vector<Exchange> streamed = {
      group("GET", 0.1, "", area), group("PUT", 0.2, R"({"stream":{"active":true}})", done),
      Put(1.0, R"({"bri":112,"hue":100,"transitiontime":0})"),
      group("PUT", 9.0, R"({"stream":{"active":false}})", done)};
  GivenStream given = StreamOfExchanges(streamed, 12.0);
  ASSERT_TRUE(given.Streamed());
  EXPECT_EQ(given.lights, (std::vector<std::string>{"1", "3"}));
  EXPECT_DOUBLE_EQ(given.from, 0.201);
  EXPECT_DOUBLE_EQ(given.to, 9.0);
  // No deactivation seen: until the end of the picture.
  EXPECT_DOUBLE_EQ(StreamOfExchanges({streamed[0], streamed[1]}, 12.0).to, 12.0);
  // A refused activation streamed nothing.
  EXPECT_FALSE(StreamOfExchanges({streamed[0], group("PUT", 0.2, streamed[1].body, refused)}, 12.0)
                   .Streamed());

  const std::string log = ::testing::TempDir() + "/given-stream.log";
  std::ofstream(log) << "Streaming to entertainment area 2: 2 lights at 50 frames per second\n"
                        "Streaming to entertainment area 2 ended: 431 frames.\n";
  EXPECT_EQ(StreamFramesOfLog(log), 431);
  EXPECT_EQ(StreamFramesOfLog(::testing::TempDir() + "/no-such.log"), -1);
}

TEST(RunStats, PercentilesByNearestRank) {
  std::vector<double> values;
  // Filled from high to low, so Percentile has to sort for itself.
  for (int i = 100; i >= 1; --i) values.push_back(i);
  EXPECT_EQ(Percentile(values, 50), 50);
  EXPECT_EQ(Percentile(values, 99), 99);
  EXPECT_EQ(Percentile(values, 100), 100);
  EXPECT_EQ(Percentile({7.0}, 99), 7.0);
  // Rank 50% of 2 is 1, the lower value: nearest rank picks an existing value and does not average
  // to 2.0.
  EXPECT_EQ(Percentile({3.0, 1.0}, 50), 1.0);
  // No values give 0 instead of reading from an empty list.
  EXPECT_EQ(Percentile({}, 50), 0.0);
}

TEST(RunStats, ReadsPathsAndErrorAnswers) {
  EXPECT_EQ(PathOfUrl("http://127.0.0.1:8080/api/u/lights/3/state"), "/api/u/lights/3/state");
  EXPECT_EQ(PathOfUrl("http://127.0.0.1"), "");
  EXPECT_EQ(LightOfStatePath("/api/u/lights/3/state"), "3");
  EXPECT_EQ(LightOfStatePath("/api/u/lights/12/state"), "12");
  EXPECT_EQ(LightOfStatePath("/api/u/lights"), "");
  // An empty light id gives the same answer as a path that is not a state path.
  EXPECT_EQ(LightOfStatePath("/api/u/lights//state"), "");
  // The host counts an answer as an error answer by the bridge client's reading.
  bridge::BridgeError error;
  // The error comes second, after a success, so the whole list has to be searched.
  EXPECT_TRUE(bridge::FirstError(
      R"([{"success":{"/lights/1/state/on":true}},{"error":{"type":201}}])", &error));
  EXPECT_EQ(error.type, 201);
  EXPECT_FALSE(bridge::FirstError(R"([{"success":{"/lights/1/state/on":true}}])", &error));
  // A light list is an object and not a list of results, so it holds no error; an empty answer
  // counts as none too.
  EXPECT_FALSE(bridge::FirstError(R"({"1":{"state":{}}})", &error));
  EXPECT_FALSE(bridge::FirstError("", &error));
}

// Each flash is counted from the latest flashing block handed over before it
// arrived; seconds in, milliseconds out.
struct LagCase {
  const char* name;
  std::vector<double> causes;
  std::vector<double> arrivals;
  // Can be shorter than arrivals: a flash that came before the first block has no cause and is
  // left out.
  std::vector<double> lagsMs;
};

class FlashLags : public ::testing::TestWithParam<LagCase> {};

TEST_P(FlashLags, CountFromTheLatestFlashingBlock) {
  const LagCase& c = GetParam();
  const std::vector<double> lags = LagsBehindCauses(c.causes, c.arrivals);
  // An assertion, since the loop below indexes both lists by the same number.
  ASSERT_EQ(lags.size(), c.lagsMs.size());
  // A small tolerance is needed because a difference such as 1.010 - 1.0 is not exact in binary.
  for (size_t i = 0; i < lags.size(); ++i) EXPECT_NEAR(lags[i], c.lagsMs[i], 1e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Matches, FlashLags,
    ::testing::Values(
        LagCase{"EachLightBehindItsBlock", {1.0, 2.0}, {1.010, 1.030, 2.005}, {10.0, 30.0, 5.0}},
        LagCase{"ALaterBlockTakesOver", {1.0, 1.4}, {1.2, 1.5}, {200.0, 100.0}},
        LagCase{"AtTheHandOverItself", {1.0}, {1.0}, {0.0}},
        LagCase{"BeforeEveryBlockNone", {1.0}, {0.5, 1.25}, {250.0}},
        LagCase{"NoFlashingBlock", {}, {1.0}, {}}),
    CaseName());

// Sorted, the lags are 5, 10, 30 and 100. p50 is rank 2, so 10; p90 is rank 3.6 rounded up to 4,
// so 100. No lags give an empty text and not a line of zeros.
TEST(FlashLags, AreDescribedByNearestRank) {
  EXPECT_EQ(DescribeLags({30.0, 5.0, 100.0, 10.0}),
            "p50 10.0 ms, p90 100.0 ms, max 100.0 ms (4 flashes)");
  EXPECT_EQ(DescribeLags({}), "");
}

// The blocks of the demo's first seconds as the host plays them: each handed
// over as it starts to play, frames at 60 a second in between.
PlayedTimes IdealTimes(const AudioTrack& track, int blockFrames, bool withFrames) {
  PlayedTimes played;
  // Steps by whole blocks and includes a shorter last one when the track does not divide evenly.
  for (size_t first = 0; first < track.Frames(); first += static_cast<size_t>(blockFrames))
    played.blocks.push_back(static_cast<double>(first) / track.sampleRate);
  for (int frame = 0; withFrames && frame < track.Seconds() * 60.0; ++frame)
    played.frames.push_back(frame / 60.0 + 0.001);
  return played;
}

// Types the arguments by the plug-in's real table, not by kTable, because the results go to a real
// Session.
std::vector<TypedSetting> Settings(const std::vector<std::string>& arguments) {
  size_t count = 0;
  const SettingRow* table = SettingsTable(&count);
  std::vector<TypedSetting> settings;
  for (const std::string& argument : arguments) {
    TypedSetting setting;
    std::string error;
    EXPECT_TRUE(ParseSetArgument(table, count, argument, &setting, &error)) << error;
    settings.push_back(setting);
  }
  return settings;
}

// The module's own session, driven at the same times: which blocks' beat
// decisions flashed. Its worker is stopped, so nothing is sent.
std::vector<double> SessionFlashes(const AudioTrack& track, int blockFrames,
                                   const PlayedTimes& played,
                                   const std::vector<TypedSetting>& settings) {
  Session session;
  session.StopWorker();
  session.SetSetting("hueBridgeIP", "127.0.0.1:1");
  for (const TypedSetting& s : settings) session.SetSetting(s.key.c_str(), PassedValue(s).Get());
  // The frames' instants as recorded.
  static timespec s_reading;
  session.ReadFrameTimeWith([](timespec* reading) { *reading = s_reading; });
  const auto marked = [&session] {
    float time = 0.0f;
    session.Inspect(
        [&](const LightModel& model) { time = model.Reaction().FrameTime().lastCycleSeconds; });
    return time;
  };
  std::vector<double> flashing;
  size_t frame = 0;
  const size_t block = static_cast<size_t>(blockFrames);
  for (size_t b = 0; b < played.blocks.size(); ++b) {
    for (; frame < played.frames.size() && played.frames[frame] <= played.blocks[b]; ++frame) {
      const double t = played.frames[frame];
      s_reading.tv_sec = static_cast<time_t>(t);
      s_reading.tv_nsec = static_cast<long>((t - std::floor(t)) * 1e9);
      session.Render(nullptr);
    }
    // A flash marks the hold-off; nothing else in AudioData does.
    const float before = marked();
    const size_t first = b * block;
    session.AudioData(&track.samples[2 * first],
                      static_cast<int>(2 * std::min(block, track.Frames() - first)));
    if (marked() != before) flashing.push_back(played.blocks[b]);
  }
  return flashing;
}

// One set of settings and block size under which the host's analysis and the plug-in's session
// must agree.
struct MirrorCase {
  const char* name;
  std::vector<TypedSetting> settings;
  int blockFrames;
  bool withFrames;
  // Two empty lists would also be equal, so a minimum shows that there was something to compare.
  size_t leastFlashes;
};

TypedSetting Typed(const std::string& argument) { return Settings({argument}).front(); }

class FlashingBlocks : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(FlashingBlocks, AreTheOnesTheModulesSessionFlashes) {
  const MirrorCase& c = GetParam();
  AudioTrack track = SynthesizeDemoTrack();
  // Eight seconds hold 16 kicks and end before the break at 12 s.
  track.Cut(8.0);
  const PlayedTimes played = IdealTimes(track, c.blockFrames, c.withFrames);
  const std::vector<double> mirrored = FlashingBlockTimes(track, c.blockFrames, played, c.settings);
  // Compared without tolerance: SessionFlashes returns entries of played.blocks, so the mirror
  // must return the very same numbers.
  EXPECT_EQ(mirrored, SessionFlashes(track, c.blockFrames, played, c.settings));
  EXPECT_GE(mirrored.size(), c.leastFlashes);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FlashingBlocks,
    ::testing::Values(
        MirrorCase{"StartOfEachBlock", {}, 2205, true, 10},
        MirrorCase{"StartOfShortBlocks", {}, 512, true, 10},
        MirrorCase{"EveryWindow", {Typed("beatAnalysis=1")}, 2205, true, 10},
        MirrorCase{"EveryWindowOfLongBlocks", {Typed("beatAnalysis=1")}, 4410, true, 10},
        MirrorCase{"LowThreshold", {Typed("beatThreshold=0.05")}, 2205, true, 10},
        // Held to the range, where the demo's kicks no longer reach.
        MirrorCase{"ThresholdPastTheRange", {Typed("beatThreshold=5")}, 2205, true, 0},
        // Refused: the default stays.
        MirrorCase{"ThresholdNotANumber",
                   {[] {
                     TypedSetting nan;
                     nan.key = "beatThreshold";
                     nan.type = SettingType::Float;
                     nan.floatValue = NAN;
                     nan.text = "nan";
                     return nan;
                   }()},
                   2205,
                   true,
                   10},
        // The hold-off runs on frame time, which stands still without frames.
        MirrorCase{"NoFramesRendered", {}, 2205, false, 0}),
    CaseName());

// The colour text of "lights" names only what the light's type has.
struct ColourCase {
  const char* name;
  const char* state;  // the "state" object as a bridge lists it
  const char* text;
};

class ColourText : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourText, NamesOnlyWhatTheTypeHas) {
  const ColourCase& c = GetParam();
  std::vector<bridge::Light> lights;
  std::string error;
  // Wraps the state in the smallest light list: one light with id "1" and a name.
  ASSERT_TRUE(bridge::ParseLightList(std::string(R"({"1":{"name":"a","state":)") + c.state + "}}",
                                     &lights, &error))
      << error;
  ASSERT_EQ(lights.size(), 1u);
  EXPECT_EQ(bridge::DescribeColour(lights[0]), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ColourText,
    ::testing::Values(
        ColourCase{"Dimmable", R"({"on":true,"bri":254})", "white (bri 254)"},
        ColourCase{"Temperature", R"({"on":true,"bri":230,"ct":400,"colormode":"ct"})",
                   "warm white (bri 230, ct 400)"},
        ColourCase{"ExtendedInCtMode",
                   R"({"on":true,"bri":9,"hue":0,"sat":254,"ct":200,"colormode":"ct"})",
                   "cool white (bri 9, ct 200)"},
        ColourCase{"ExtendedInHsMode",
                   R"({"on":true,"bri":9,"hue":0,"sat":254,"ct":200,"colormode":"hs"})",
                   "red (bri 9, hue 0, sat 254)"},
        ColourCase{"NoBrightness", R"({"on":true})", "no colour"}),
    CaseName());

// The user name stands in both paths and also inside the second reply, so masking the path alone
// would not be enough.
TEST(BridgeRecord, CountsErrorsByTypeAndMasksTheUser) {
  Exchange a, b;
  a.path = b.path = "/api/secretUser/lights/7/state";
  a.body = R"({"hue":1})";
  a.reply = R"([{"error":{"type":6,"address":"/lights/7/state/hue","description":"x"}},)"
            R"({"error":{"type":201,"address":"/lights/7/state/bri","description":"y"}}])";
  b.reply = R"([{"error":{"type":6,"address":"/users/secretUser","description":"z"}}])";
  // The first reply holds two errors and both count: type 6 once in each exchange, type 201 once.
  std::map<int, int> counts = ErrorTypeCounts({a, b});
  EXPECT_EQ(counts, (std::map<int, int>{{6, 2}, {201, 1}}));
  EXPECT_EQ(DescribeErrorTypes(counts), "type 6 x2, type 201 x1");
  EXPECT_EQ(DescribeErrorTypes({}), "");
  Json::Value record = ExchangesJson({a, b});
  Json::StreamWriterBuilder builder;
  // Searches the whole written record, so a user name left in any field would be found.
  EXPECT_EQ(Json::writeString(builder, record).find("secretUser"), std::string::npos);
  EXPECT_EQ(record[0]["path"].asString(), "/api/***/lights/7/state");
  EXPECT_TRUE(record[1]["error"].asBool());
}

}  // namespace
