// What a person with a remote sees of the settings in Kodi 20's dialog: a help
// text under every shown setting that says what it does and its default, a
// value on every slider as precise as its steps, and a bridge address that is
// typed as text (Kodi's IP pad takes neither a host name nor a port).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PackageFiles.h"

namespace {

const std::map<int, std::string>& Strings() {
  static const std::map<int, std::string> strings = [] {
    std::map<int, std::string> parsed;
    std::string error;
    if (!ParsePoStrings(ReadWholeFile(StringsPoPath()), &parsed, &error)) {
      ADD_FAILURE() << StringsPoPath() << ": " << error;
    }
    return parsed;
  }();
  return strings;
}

std::optional<std::string> StringOf(const std::string& id) {
  char* end = nullptr;
  const long number = std::strtol(id.c_str(), &end, 10);
  if (id.empty() || *end != '\0') return std::nullopt;
  const auto entry = Strings().find(static_cast<int>(number));
  if (entry == Strings().end()) return std::nullopt;
  return entry->second;
}

// A default as the dialog shows it: a toggle's state, a choice by its name
// (its label up to a colon, where one explains it), an empty text as
// "empty", a number as written.
std::string ShownDefault(const Kodi20Setting& setting) {
  const std::string value = setting.defaultValue.value_or("");
  if (setting.type == "boolean") return value == "true" ? "on" : "off";
  for (size_t i = 0; i < setting.optionValues.size() && i < setting.optionLabels.size(); ++i) {
    if (setting.optionValues[i] != value) continue;
    const std::string label = StringOf(setting.optionLabels[i]).value_or("?");
    return label.substr(0, label.find(':'));
  }
  if (value.empty()) return "empty";
  return value;
}

const Kodi20Setting* Find(const std::string& id) {
  for (const Kodi20Setting& setting : Kodi20Declared().settings) {
    if (setting.id == id) return &setting;
  }
  return nullptr;
}

TEST(SettingsDialog, EveryShownSettingHasAHelpTextNamingItsDefault) {
  ASSERT_FALSE(Kodi20Declared().settings.empty());
  int helped = 0;
  for (const Kodi20Setting& setting : Kodi20Declared().settings) {
    SCOPED_TRACE("line " + std::to_string(setting.line) + ": " + setting.id);
    if (setting.hidden) continue;  // never in the dialog, so never helped
    ASSERT_FALSE(setting.help.empty()) << "a shown setting without help=\"...\"";
    const std::optional<std::string> help = StringOf(setting.help);
    ASSERT_TRUE(help.has_value()) << "help " << setting.help << " has no entry in strings.po";
    EXPECT_GT(help->size(), 40u) << "\"" << *help << "\" says too little to help";
    // "Default: 10." or "Default: 65280 (red).": the default the file
    // declares, so that a changed default cannot leave its help behind.
    const std::string said = "Default: " + ShownDefault(setting);
    const size_t at = help->find(said);
    ASSERT_NE(at, std::string::npos) << "\"" << *help << "\" does not say \"" << said << "\"";
    const size_t after = at + said.size();
    EXPECT_TRUE(after < help->size() && ((*help)[after] == '.' || (*help)[after] == ' '))
        << "\"" << *help << "\" gives a default longer than \"" << said << "\"";
    ++helped;
  }
  EXPECT_GE(helped, 20);
}

// What a slider's value format shows of a value: how many decimals, or that
// it shows every digit; nullopt for a format Kodi would not apply to a value
// of this type (it throws the format away and falls back to its own).
struct Shown {
  bool everyDigit = false;
  int decimals = 0;
};
std::optional<Shown> ShownPrecision(const std::string& format, bool integerValue) {
  const size_t open = format.find('{');
  const size_t close = format.find('}', open);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  if (format.find('{', open + 1) != std::string::npos) return std::nullopt;  // one value only
  std::string field = format.substr(open + 1, close - open - 1);
  if (!field.empty() && field[0] == '0') field.erase(0, 1);  // "{0:d}": the first argument
  if (field.empty()) return Shown{true, 0};                  // "{}": the shortest exact form
  if (field[0] != ':') return std::nullopt;
  field.erase(0, 1);
  if (integerValue) {
    if (field == "d" || field.empty()) return Shown{true, 0};
    return std::nullopt;  // a precision or a float type for an int throws
  }
  if (field.size() >= 3 && field[0] == '.' && field.back() == 'f') {
    const std::string digits = field.substr(1, field.size() - 2);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
      return std::nullopt;
    }
    return Shown{false, std::atoi(digits.c_str())};
  }
  return std::nullopt;
}

TEST(SettingsDialog, ValueFormatReaderReadsKodisFormats) {
  struct Case {
    const char* name;
    const char* format;
    bool integerValue;
    std::optional<int> decimals;  // nullopt: not applied; -1: every digit
  };
  const Case cases[] = {
      {"kodiNumber", "{:.1f}", false, 1},
      {"twoDecimals", "{:.2f}", false, 2},
      {"kodiInteger", "{:d}", true, -1},
      {"withUnit", "{:d} ms", true, -1},
      {"firstArgument", "{0:d} %", true, -1},
      {"plain", "{} %", false, -1},
      {"precisionOnInt", "{:.2f}", true, std::nullopt},
      {"intTypeOnFloat", "{:d}", false, std::nullopt},
      {"twoValues", "{:d} of {:d}", true, std::nullopt},
      {"noValue", "ms", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Shown> shown = ShownPrecision(c.format, c.integerValue);
    ASSERT_EQ(shown.has_value(), c.decimals.has_value());
    if (!shown) continue;
    EXPECT_EQ(shown->everyDigit ? -1 : shown->decimals, *c.decimals);
  }
}

int DecimalsOf(const std::string& number) {
  const size_t point = number.find('.');
  if (point == std::string::npos) return 0;
  size_t last = number.find_last_not_of('0');
  return last > point ? static_cast<int>(last - point) : 0;
}

// Kodi's own format for each slider format="...", when no <formatlabel>
// gives one: a number shows one decimal.
std::optional<std::string> KodiSliderFormat(const std::string& controlFormat) {
  if (controlFormat == "integer") return "{:d}";
  if (controlFormat == "number") return "{:.1f}";
  if (controlFormat == "percentage") return "{} %";
  return std::nullopt;
}

TEST(SettingsDialog, EverySliderShowsItsValueToItsStep) {
  int sliders = 0;
  for (const Kodi20Setting& setting : Kodi20Declared().settings) {
    if (setting.controlType != "slider") continue;
    ++sliders;
    SCOPED_TRACE("line " + std::to_string(setting.line) + ": " + setting.id);
    std::optional<std::string> format = KodiSliderFormat(setting.controlFormat);
    ASSERT_TRUE(format.has_value()) << "format=\"" << setting.controlFormat << "\"";
    if (setting.formatLabel) {
      format = StringOf(*setting.formatLabel);
      ASSERT_TRUE(format.has_value())
          << "formatlabel " << *setting.formatLabel << " has no entry in strings.po";
    }
    const std::optional<Shown> shown = ShownPrecision(*format, setting.type == "integer");
    ASSERT_TRUE(shown.has_value())
        << "Kodi cannot show a " << setting.type << " value with \"" << *format << "\"";
    if (shown->everyDigit) continue;
    const int needed = std::max({DecimalsOf(setting.minimumText), DecimalsOf(setting.stepText),
                                 DecimalsOf(setting.defaultValue.value_or(""))});
    EXPECT_GE(shown->decimals, needed)
        << "\"" << *format << "\" shows the default " << setting.defaultValue.value_or("")
        << " (step " << setting.stepText << ") with " << shown->decimals << " decimals";
  }
  EXPECT_GE(sliders, 12);
}

// Every text setting is typed on Kodi's keyboard: an "ip" or "number" edit
// opens a pad that cannot hold a host name, a port or a light list.
TEST(SettingsDialog, TextSettingsAreTypedAsText) {
  int texts = 0;
  for (const Kodi20Setting& setting : Kodi20Declared().settings) {
    if (setting.type != "string" || setting.controlType != "edit") continue;
    ++texts;
    SCOPED_TRACE("line " + std::to_string(setting.line) + ": " + setting.id);
    EXPECT_EQ(setting.controlFormat, "string");
  }
  EXPECT_GE(texts, 6);
  const Kodi20Setting* address = Find("hueBridgeIP");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->type, "string");
  EXPECT_EQ(address->controlType, "edit");
  EXPECT_EQ(address->controlFormat, "string");
}

// The legacy host's form: an "ipaddress" setting opens the same kind of pad.
TEST(SettingsDialog, LegacyBridgeAddressIsAText) {
  SettingsFile legacy;
  std::string error;
  ASSERT_TRUE(ParseSettingsXml(ReadWholeFile(SettingsXmlPath()), &legacy, &error)) << error;
  int found = 0;
  for (const DeclaredSetting& setting : legacy.settings) {
    if (setting.id != "hueBridgeIP") continue;
    ++found;
    EXPECT_EQ(setting.type, "text") << "line " << setting.line;
  }
  EXPECT_EQ(found, 1);
}

}  // namespace
