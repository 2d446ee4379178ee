// The host-side settings declaration against the plug-in: every key of the
// settings table is declared once, with a control that makes the host
// pass the value type the plug-in reads, and with the plug-in's own default;
// nothing else is declared; every label has its text.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "PackageFiles.h"
#include "lights/LightModel.h"
#include "session/Settings.h"

namespace {

// Parses settings.xml on first use and keeps it for the whole run, so a read or parse failure is
// recorded once, in whichever test asks first. Later tests then see whatever was parsed.
const SettingsFile& Declared() {
  static const SettingsFile file = [] {
    SettingsFile parsed;
    std::string error;
    const std::string text = ReadWholeFile(SettingsXmlPath());
    if (text.empty() || !ParseSettingsXml(text, &parsed, &error)) {
      ADD_FAILURE() << SettingsXmlPath() << ": " << (text.empty() ? "empty or missing" : error);
    }
    return parsed;
  }();
  return file;
}

// Returns all matches rather than the first, so that callers can assert that there is exactly one.
// The pointers go into the static object of Declared() and stay valid after the call.
std::vector<const DeclaredSetting*> DeclarationsOf(const std::string& key) {
  std::vector<const DeclaredSetting*> found;
  for (const DeclaredSetting& setting : Declared().settings) {
    if (setting.id == key) found.push_back(&setting);
  }
  return found;
}

// Copies the plug-in's table, given as a pointer and a count, into a container that ValuesIn() and
// range loops can take.
std::vector<SettingRow> TableRows() {
  size_t count = 0;
  const SettingRow* rows = SettingsTable(&count);
  return std::vector<SettingRow>(rows, rows + count);
}

// Used for failure messages only. The switch has no default, so a compiler can warn when a new
// SettingType is not handled.
const char* TypeName(SettingType type) {
  switch (type) {
    case SettingType::Bool: return "bool";
    case SettingType::Int: return "int";
    case SettingType::Float: return "float";
    case SettingType::Text: return "text";
    case SettingType::NotRead: return "not read";
  }
  return "?";
}

// The value the host passes for `type`'s keys; NotRead keys take no value.
std::optional<HostValue> ReadsAs(SettingType type) {
  // The empty result for NotRead is what sends both DeclaredKey tests down their short branch.
  switch (type) {
    case SettingType::Bool: return HostValue::Byte;
    case SettingType::Int: return HostValue::Int32;
    case SettingType::Float: return HostValue::Float32;
    case SettingType::Text: return HostValue::Text;
    case SettingType::NotRead: return std::nullopt;
  }
  return std::nullopt;
}

// A model as the host finds it when the saved settings start to arrive: just
// constructed, with the light lists that ADDON_Create appends.
std::unique_ptr<LightModel> SeededModel() {
  auto model = std::make_unique<LightModel>();
  model->Groups().SeedDefaultLists();
  return model;
}

// Every field a setting can reach, so that two models compare by what the
// settings did to them.
struct SettingFields {
  bool useWaveForm, priorState, cuboxHDMIFix, debug;
  std::string hueBridgeIP, hueBridgeUser;
  float beatThreshold;
  int maxBri, currentHue, otherHue, targetHue;
  int brightnessGain;
  std::vector<std::string> activeLights, dimmedLights, afterLights;
  int activeCount, dimmedCount, afterCount;
  int beatAnalysis;
  int dimmedBri, dimmedSat, dimmedHue, afterBri, afterSat, afterHue;
  bool useStreaming;
  std::string entertainmentArea, bridgeClientKey;
  int lightDelayMs;
  std::string bridgeId, bridgeCertificate;
  int maxCommandsPerSecond;

  explicit SettingFields(const LightModel& m)
      : useWaveForm(m.Waveform().Shown()),
        priorState(m.Prior().RestoresAtStop()),
        cuboxHDMIFix(m.Waveform().FewerPoints()),
        debug(m.Delivery().debug),
        hueBridgeIP(m.Requests().Bridge()),
        hueBridgeUser(m.Requests().User()),
        beatThreshold(m.Reaction().Threshold()),
        maxBri(m.Reaction().MaxBri()),
        currentHue(m.Reaction().CurrentHue()),
        otherHue(m.Reaction().OtherHue()),
        targetHue(m.Reaction().TargetHue()),
        brightnessGain(m.Reaction().BrightnessGain()),
        activeLights(m.Groups().Of(LightGroup::Active).lights),
        dimmedLights(m.Groups().Of(LightGroup::Dimmed).lights),
        afterLights(m.Groups().Of(LightGroup::After).lights),
        activeCount(m.Groups().Of(LightGroup::Active).numLights),
        dimmedCount(m.Groups().Of(LightGroup::Dimmed).numLights),
        afterCount(m.Groups().Of(LightGroup::After).numLights),
        beatAnalysis(m.Reaction().Analysis()),
        dimmedBri(m.Groups().Of(LightGroup::Dimmed).bri),
        dimmedSat(m.Groups().Of(LightGroup::Dimmed).sat),
        dimmedHue(m.Groups().Of(LightGroup::Dimmed).hue),
        afterBri(m.Groups().Of(LightGroup::After).bri),
        afterSat(m.Groups().Of(LightGroup::After).sat),
        afterHue(m.Groups().Of(LightGroup::After).hue),
        useStreaming(m.Delivery().useStreaming),
        entertainmentArea(m.Delivery().entertainmentArea),
        bridgeClientKey(m.Delivery().bridgeClientKey),
        lightDelayMs(m.Delivery().lightDelayMs),
        bridgeId(m.Delivery().bridgeId),
        bridgeCertificate(m.Delivery().bridgeCertificate),
        maxCommandsPerSecond(m.Delivery().maxCommandsPerSecond) {}

  bool operator==(const SettingFields& o) const {
    // Bitwise for the float: a default must arrive as exactly the same value.
    return useWaveForm == o.useWaveForm && priorState == o.priorState &&
           cuboxHDMIFix == o.cuboxHDMIFix && debug == o.debug && hueBridgeIP == o.hueBridgeIP &&
           hueBridgeUser == o.hueBridgeUser &&
           std::memcmp(&beatThreshold, &o.beatThreshold, sizeof beatThreshold) == 0 &&
           maxBri == o.maxBri && brightnessGain == o.brightnessGain && currentHue == o.currentHue &&
           otherHue == o.otherHue && targetHue == o.targetHue && activeLights == o.activeLights &&
           dimmedLights == o.dimmedLights && afterLights == o.afterLights &&
           activeCount == o.activeCount && dimmedCount == o.dimmedCount &&
           afterCount == o.afterCount && beatAnalysis == o.beatAnalysis &&
           dimmedBri == o.dimmedBri && dimmedSat == o.dimmedSat && dimmedHue == o.dimmedHue &&
           afterBri == o.afterBri && afterSat == o.afterSat && afterHue == o.afterHue &&
           useStreaming == o.useStreaming && entertainmentArea == o.entertainmentArea &&
           bridgeClientKey == o.bridgeClientKey && lightDelayMs == o.lightDelayMs &&
           bridgeId == o.bridgeId && bridgeCertificate == o.bridgeCertificate &&
           maxCommandsPerSecond == o.maxCommandsPerSecond;
  }
};

// Lets PrintTo() show a light list with its ids quoted, as in ["4","5"], so that an empty id or a
// stray blank is visible.
std::ostream& operator<<(std::ostream& out, const std::vector<std::string>& ids) {
  out << '[';
  for (size_t i = 0; i < ids.size(); ++i) out << (i ? "," : "") << '"' << ids[i] << '"';
  return out << ']';
}

void PrintTo(const SettingFields& f, std::ostream* out) {
  *out << "{useWaveForm " << f.useWaveForm << ", hueBridgeIP \"" << f.hueBridgeIP
       << "\", hueBridgeUser \"" << f.hueBridgeUser << "\", priorState " << f.priorState
       << ", active " << f.activeLights << "/" << f.activeCount << ", beatThreshold "
       << f.beatThreshold << ", maxBri " << f.maxBri << ", hue current/other/target "
       << f.currentHue << "/" << f.otherHue << "/" << f.targetHue << ", dimmed " << f.dimmedLights
       << "/" << f.dimmedCount << " bri " << f.dimmedBri << " sat " << f.dimmedSat << " hue "
       << f.dimmedHue << ", after " << f.afterLights << "/" << f.afterCount << " bri " << f.afterBri
       << " sat " << f.afterSat << " hue " << f.afterHue << ", beatAnalysis " << f.beatAnalysis
       << ", cuboxHDMIFix " << f.cuboxHDMIFix << ", debug " << f.debug << ", useStreaming "
       << f.useStreaming << ", entertainmentArea \"" << f.entertainmentArea
       << "\", bridgeClientKey \"" << f.bridgeClientKey << "\", lightDelayMs " << f.lightDelayMs
       << ", bridgeId \"" << f.bridgeId << "\", bridgeCertificate \"" << f.bridgeCertificate
       << "\", maxCommandsPerSecond " << f.maxCommandsPerSecond << ", brightnessGain "
       << f.brightnessGain << "}";
}

// A declared default as the bytes the host would pass for it.
struct HostBytes {
  std::vector<unsigned char> bytes;
  std::string problem;  // empty when the default is well formed
};

// Turns the text of a default into the raw memory that a row's store function receives. Text that
// does not fit the type sets problem and leaves bytes empty, so callers must check problem before
// they pass the data on.
HostBytes Encode(HostValue value, const std::string& text) {
  HostBytes out;
  switch (value) {
    case HostValue::Byte:
      // Only the two exact words pass; "True" or "1" is reported instead of being taken for false.
      if (text != "true" && text != "false") {
        out.problem = "a bool default must be \"true\" or \"false\", not \"" + text + "\"";
      } else {
        out.bytes.push_back(text == "true" ? 1 : 0);
      }
      break;
    case HostValue::Int32: {
      char* end = nullptr;
      const long parsed = std::strtol(text.c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so "12x" is caught by *end. The empty
      // text needs its own test, because there *end is already the terminator. The range check
      // comes before the cast below, which would otherwise cut a larger number down to 32 bits.
      if (text.empty() || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) {
        out.problem = "\"" + text + "\" is not a 32-bit integer";
        break;
      }
      const int32_t v = static_cast<int32_t>(parsed);
      out.bytes.resize(sizeof v);
      // Copies the number in the machine's own byte order and size, so the store function sees it
      // as it would an int in memory.
      std::memcpy(out.bytes.data(), &v, sizeof v);
      break;
    }
    case HostValue::Float32: {
      char* end = nullptr;
      const float v = std::strtof(text.c_str(), &end);
      if (text.empty() || *end != '\0') {
        out.problem = "\"" + text + "\" is not a number";
        break;
      }
      out.bytes.resize(sizeof v);
      std::memcpy(out.bytes.data(), &v, sizeof v);
      break;
    }
    case HostValue::Text:
      out.bytes.assign(text.begin(), text.end());
      // The store function gets a pointer without a length, so the text has to carry its
      // terminator.
      out.bytes.push_back('\0');
      break;
  }
  return out;
}

// Another value of the same kind, to see that the key reaches the model.
std::string OtherValue(HostValue value, const std::string& text) {
  // Gives a well-formed value that differs from the default: "5" becomes "6", "0.5" becomes
  // "1.000000", "abc" becomes "abc9". It takes no account of the slider's range, so the result can
  // lie outside it. The caller encodes it like a default, which also reports an integer pushed
  // past 32 bits.
  switch (value) {
    case HostValue::Byte: return text == "true" ? "false" : "true";
    case HostValue::Int32: return std::to_string(std::strtol(text.c_str(), nullptr, 10) + 1);
    case HostValue::Float32: return std::to_string(std::strtof(text.c_str(), nullptr) + 0.5f);
    case HostValue::Text: return text + "9";
  }
  return text;
}

}  // namespace

// Names the key in test output, rather than the row's bytes.
void PrintTo(const SettingRow& row, std::ostream* out) { *out << row.key; }

namespace {

// Each test of this fixture runs once per row of the plug-in's settings table, so a new row is
// covered without a change here.
class DeclaredKey : public ::testing::TestWithParam<SettingRow> {};

// Follows a key from both sides: the control's type and option tell what the host passes, the
// row's type tells what the plug-in reads, and the two must be the same HostValue. A mismatch
// would make the plug-in read the bytes as another type.
TEST_P(DeclaredKey, IsDeclaredOnceWithTheValueTypeThePluginReads) {
  const SettingRow row = GetParam();
  const auto found = DeclarationsOf(row.key);
  ASSERT_EQ(found.size(), 1u) << "\"" << row.key << "\" must be declared exactly once in "
                              << SettingsXmlPath();
  const DeclaredSetting& setting = *found.front();
  const std::optional<HostValue> passed = HostValueOf(setting.type, setting.option);
  // Fatal because passed is dereferenced further down; a control type that HostValueOf() does not
  // know stops here.
  ASSERT_TRUE(passed.has_value()) << "line " << setting.line << ": control type \"" << setting.type
                                  << "\" is not one this package knows the value type of";
  const std::optional<HostValue> reads = ReadsAs(row.type);
  if (!reads) {
    // The plug-in never looks at the value: a button, which stores nothing
    // the user must fill in.
    EXPECT_EQ(setting.type, "action")
        << "line " << setting.line << ": \"" << row.key << "\" is not read, so it is an action";
    return;
  }
  EXPECT_EQ(*passed, *reads) << "line " << setting.line << ": \"" << row.key << "\" (read as "
                             << TypeName(row.type) << ") is declared as type=\"" << setting.type
                             << "\" option=\"" << setting.option << "\", for which the host passes "
                             << HostValueName(*passed);
}

TEST_P(DeclaredKey, DefaultLeavesAFreshlySeededModelAsItIs) {
  const SettingRow row = GetParam();
  const auto found = DeclarationsOf(row.key);
  ASSERT_EQ(found.size(), 1u) << row.key;
  const DeclaredSetting& setting = *found.front();
  ASSERT_TRUE(setting.defaultValue.has_value())
      << "line " << setting.line << ": \"" << row.key << "\" has no default";
  const std::optional<HostValue> reads = ReadsAs(row.type);
  if (!reads) {
    EXPECT_EQ(*setting.defaultValue, "") << row.key;
    return;
  }

  const HostBytes declared = Encode(*reads, *setting.defaultValue);
  ASSERT_TRUE(declared.problem.empty()) << "line " << setting.line << ": " << declared.problem;
  const HostBytes other = Encode(*reads, OtherValue(*reads, *setting.defaultValue));
  ASSERT_TRUE(other.problem.empty()) << other.problem;

  auto model = SeededModel();
  const SettingFields fresh(*model);
  // First a different value, so that the default below has to put the field
  // back rather than merely leave it alone.
  ASSERT_NE(row.store, nullptr) << row.key;
  row.store(*model, ReadHostValue(row.type, other.bytes.data()));
  ASSERT_FALSE(SettingFields(*model) == fresh)
      << "setting \"" << row.key << "\" changed none of the fields this test compares";
  row.store(*model, ReadHostValue(row.type, declared.bytes.data()));
  EXPECT_EQ(SettingFields(*model), fresh)
      << "line " << setting.line << ": default \"" << *setting.defaultValue << "\" of \"" << row.key
      << "\" is not the plug-in's own";
}

// Builds the last part of the test name. GoogleTest accepts only letters, digits and underscores
// there, so "a-b" becomes "a_b". The names must also be unique, so two keys that differ only in
// such characters would clash.
std::string KeyName(const ::testing::TestParamInfo<SettingRow>& info) {
  std::string name;
  for (const char* c = info.param.key; *c; ++c) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold.
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(SettingsTable, DeclaredKey, ::testing::ValuesIn(TableRows()), KeyName);

// Every slider holds its default on one of its positions: the slider moves in
// whole steps from its minimum, so a default off them would jump at the first
// move.
TEST(SettingsDeclaration, SliderRangesHoldTheirDefaultsOnAStep) {
  // Counted so that the loop cannot pass by finding no slider at all.
  int sliders = 0;
  for (const DeclaredSetting& setting : Declared().settings) {
    if (setting.type != "slider") continue;
    ++sliders;
    SCOPED_TRACE("line " + std::to_string(setting.line) + ": " + setting.id);
    const std::optional<SliderRange> range = ParseRange(setting.range);
    // Fatal, since range is dereferenced below; one malformed range therefore ends the test before
    // the remaining sliders are looked at.
    ASSERT_TRUE(range.has_value()) << "range \"" << setting.range << "\" is not min,step,max";
    EXPECT_GT(range->step, 0.0);
    EXPECT_LT(range->min, range->max);
    ASSERT_TRUE(setting.defaultValue.has_value());
    const double value = std::strtod(setting.defaultValue->c_str(), nullptr);
    EXPECT_GE(value, range->min);
    EXPECT_LE(value, range->max);
    // The number of steps from the minimum to the default. With the range "0,5,255" a default of
    // 100 gives 20 and fits, while 102 gives 20.4 and fails.
    const double steps = (value - range->min) / range->step;
    // The tolerance is for decimal steps that binary numbers cannot hold exactly: (1.3 - 1) / 0.1
    // comes out near 3, not at 3.
    EXPECT_NEAR(steps, std::round(steps), 1e-6) << "default " << value;
  }
  // Has to be changed whenever a slider is added to or removed from settings.xml.
  EXPECT_EQ(sliders, 12);
}

// The ranges the host enforces for the int keys: the bridge's scales.
TEST(SettingsDeclaration, IntSlidersSpanTheBridgeScales) {
  struct Case {
    const char* key;
    double min, max;
  };
  // The two scales are the full ranges of 8 and 16 bits. Only the ends are checked here; the step
  // is left to the test above.
  const Case cases[] = {
      {"maxBri", 0, 255},     {"dimmedBri", 0, 255},       {"afterBri", 0, 255},
      {"dimmedSat", 0, 255},  {"afterSat", 0, 255},        {"dimmedHue", 0, 65535},
      {"afterHue", 0, 65535}, {"hueRangeUpper", 0, 65535}, {"hueRangeLower", 0, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto found = DeclarationsOf(c.key);
    ASSERT_EQ(found.size(), 1u);
    const std::optional<SliderRange> range = ParseRange(found.front()->range);
    ASSERT_TRUE(range.has_value()) << found.front()->range;
    // Exact comparison is fine, because whole numbers of this size have an exact double.
    EXPECT_EQ(range->min, c.min);
    EXPECT_EQ(range->max, c.max);
  }
}

// The counterpart of the DeclaredKey tests, which go from the table to the file. This one goes
// from the file to the table, and together they keep the two sets of keys equal.
TEST(SettingsDeclaration, DeclaresNoKeyThePluginDoesNotKnow) {
  std::set<std::string> known;
  for (const SettingRow& row : TableRows()) known.insert(row.key);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(Declared().settings.empty());
  for (const DeclaredSetting& setting : Declared().settings) {
    if (setting.id.empty()) {
      // Only separators go without an id.
      EXPECT_TRUE(setting.type == "lsep" || setting.type == "sep")
          << "line " << setting.line << ": a \"" << setting.type << "\" setting without an id";
      continue;
    }
    EXPECT_EQ(known.count(setting.id), 1u)
        << "line " << setting.line << ": \"" << setting.id << "\" is not a key of the plug-in";
  }
  // The host's probe for saved settings is not a user setting.
  EXPECT_TRUE(DeclarationsOf("###GetSavedSettings").empty());
}

TEST(SettingsDeclaration, GroupsTheSettingsInTheFourCategories) {
  std::map<int, std::string> strings;
  std::string error;
  ASSERT_TRUE(ParsePoStrings(ReadWholeFile(StringsPoPath()), &strings, &error)) << error;
  std::vector<std::string> titles;
  for (const std::string& label : Declared().categoryLabels) {
    // operator[] adds an empty string for an unknown id, so a category without an entry appears as
    // an empty title in the comparison. atoi gives 0 for a label that is no number, which ends the
    // same way unless the catalogue has an entry 0.
    titles.push_back(strings[std::atoi(label.c_str())]);
  }
  // Compares vectors, so the order of the categories counts as well as their titles.
  EXPECT_EQ(titles, (std::vector<std::string>{"Bridge", "Lights", "Music response", "Display"}));
}

TEST(SettingsDeclaration, EveryLabelResolvesInTheStrings) {
  std::map<int, std::string> strings;
  std::string error;
  ASSERT_TRUE(ParsePoStrings(ReadWholeFile(StringsPoPath()), &strings, &error))
      << StringsPoPath() << ": " << error;
  ASSERT_FALSE(strings.empty());

  std::set<int> used;
  auto check = [&](const std::string& where, const std::string& label) {
    char* end = nullptr;
    const long id = std::strtol(label.c_str(), &end, 10);
    ASSERT_TRUE(!label.empty() && *end == '\0')
        << where << ": label \"" << label << "\" is not a string id";
    // The ranges the host reserves for an add-on's own strings.
    EXPECT_TRUE((id >= 30000 && id <= 30999) || (id >= 32000 && id <= 32999))
        << where << ": " << id;
    const auto entry = strings.find(static_cast<int>(id));
    ASSERT_NE(entry, strings.end()) << where << ": label " << id << " has no entry in strings.po";
    EXPECT_FALSE(entry->second.empty()) << where << ": label " << id << " has an empty msgid";
    used.insert(static_cast<int>(id));
  };
  for (const std::string& label : Declared().categoryLabels) check("category", label);
  for (const DeclaredSetting& setting : Declared().settings) {
    check("line " + std::to_string(setting.line), setting.label);
  }
  // An enum's choices are labels too.
  for (const auto& [id, labels] : EnumValueLabels(ReadWholeFile(SettingsXmlPath()))) {
    EXPECT_FALSE(labels.empty()) << id << ": an enum without choices";
    for (const std::string& label : labels) check(id + " choice", label);
  }
  // The Kodi 20 add-on's labels come from the same catalogue.
  ASSERT_FALSE(Kodi20Declared().settings.empty());
  for (const std::string& label : Kodi20Declared().groupLabels) check("Kodi 20 group", label);
  for (const Kodi20Setting& setting : Kodi20Declared().settings) {
    const std::string where = "Kodi 20 line " + std::to_string(setting.line);
    check(where, setting.label);
    for (const std::string& label : setting.optionLabels) check(where + " option", label);
    if (!setting.help.empty()) check(where + " help", setting.help);
    if (setting.formatLabel) check(where + " format", *setting.formatLabel);
  }
  // A string nothing refers to is a label that lost its setting.
  for (const auto& entry : strings) {
    EXPECT_EQ(used.count(entry.first), 1u)
        << "strings.po #" << entry.first << " \"" << entry.second << "\" is used by no label";
  }
}

// The two declarations are written in two hosts' formats, so they are two
// files; what they say of each key must still be the same, but for the
// differences named here.
TEST(SettingsDeclaration, BothAddonsDeclareEveryKeyAlike) {
  struct Difference {
    const char* key;
    const char* why;
  };
  const Difference differences[] = {
      // The Kodi 20 add-on always reads every window and hides the choice.
      {"beatAnalysis", "default 1, hidden"},
      // Kodi 20's slider has no "no limit" at 0, so it has its own label too.
      {"maxCommandsPerSecond", "minimum 1, own label"},
      // The Kodi 20 add-on pairs by itself when it has no user name.
      {"hueBridgeUser", "no default"},
      // Kodi 20 hands the audio over well before it is heard; the legacy host
      // is taken to play it as it hands it over.
      {"lightDelayMs", "default the host's measured lead"},
  };
  auto differs = [&](const std::string& key) {
    for (const Difference& d : differences) {
      if (key == d.key) return true;
    }
    return false;
  };
  std::set<std::string> legacyKeys;
  for (const DeclaredSetting& setting : Declared().settings) {
    if (!setting.id.empty()) legacyKeys.insert(setting.id);
  }
  std::set<std::string> kodiKeys;
  ASSERT_FALSE(Kodi20Declared().settings.empty());
  for (const Kodi20Setting& kodi : Kodi20Declared().settings) {
    kodiKeys.insert(kodi.id);
    SCOPED_TRACE("Kodi 20 line " + std::to_string(kodi.line) + ": " + kodi.id);
    const auto found = DeclarationsOf(kodi.id);
    ASSERT_EQ(found.size(), 1u) << "declared for Kodi 20 but not once for the legacy host";
    if (differs(kodi.id)) continue;
    const DeclaredSetting& legacy = *found.front();
    EXPECT_EQ(kodi.label, legacy.label);
    EXPECT_EQ(kodi.defaultValue.value_or(""), legacy.defaultValue.value_or(""));
    const std::optional<SliderRange> legacyRange = ParseRange(legacy.range);
    EXPECT_EQ(kodi.range.has_value(), legacyRange.has_value())
        << "a range on one side only: \"" << legacy.range << "\"";
    if (kodi.range && legacyRange) {
      EXPECT_EQ(kodi.range->min, legacyRange->min);
      EXPECT_EQ(kodi.range->step, legacyRange->step);
      EXPECT_EQ(kodi.range->max, legacyRange->max);
    }
  }
  EXPECT_EQ(kodiKeys, legacyKeys);
  for (const Difference& d : differences) {
    EXPECT_EQ(kodiKeys.count(d.key), 1u) << d.key << " (" << d.why << ") is no longer declared";
  }
}

// Feeds the parser short literals and checks its verdict for each. The repeated id has no further
// msgctxt after it, so it also covers the store at the end of the text. The unterminated case
// fails because a string must close on its own line.
TEST(StringsPo, ReaderRejectsWhatTheHostWouldMisread) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"entry", "msgctxt \"#30000\"\nmsgid \"Bridge\"\nmsgstr \"\"\n", true},
      {"continued msgid", "msgctxt \"#30000\"\nmsgid \"\"\n\"Bri\"\n\"dge\"\nmsgstr \"\"\n", true},
      {"same id twice", "msgctxt \"#1\"\nmsgid \"a\"\nmsgstr \"\"\n\nmsgctxt \"#1\"\nmsgid \"b\"\n",
       false},
      {"context without #", "msgctxt \"30000\"\nmsgid \"a\"\n", false},
      {"unterminated", "msgctxt \"#30000\"\nmsgid \"Bridge\n", false},
      {"stray text", "msgctxt \"#30000\"\nBridge\n", false},
  };
  for (const Case& c : cases) {
    // A new map for each case is required: several cases use #30000, and one left over from an
    // earlier case would be reported as given twice.
    std::map<int, std::string> strings;
    std::string error;
    EXPECT_EQ(ParsePoStrings(c.text, &strings, &error), c.ok) << c.name << ": " << error;
  }
  std::map<int, std::string> strings;
  std::string error;
  // The loop above compares only success or failure, so the continued entry is parsed again to see
  // that its pieces "Bri" and "dge" are joined in order.
  ASSERT_TRUE(ParsePoStrings(cases[1].text, &strings, &error));
  EXPECT_EQ(strings[30000], "Bridge");
}

}  // namespace
