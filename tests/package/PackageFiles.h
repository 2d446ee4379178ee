// Readers for the add-ons' declaration files, as the media centres read them:
// the legacy settings.xml (the category/setting form, read by the shared
// reader), the Kodi 20 add-on's settings.xml (the "version 1" form) and the
// strings.po catalogue both take their labels from.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SettingsDeclaration.h"

// "min,step,max" of a slider.
struct SliderRange {
  double min = 0;
  double step = 0;
  double max = 0;
};
std::optional<SliderRange> ParseRange(const std::string& range);

// The entries of a strings.po: numeric id (from msgctxt "#N") to msgid.
// False with a reason for a malformed file or an id given twice.
bool ParsePoStrings(const std::string& text, std::map<int, std::string>* out, std::string* error);

// The value labels (lvalues="a|b|...") of every enum setting of a
// settings.xml text, by setting id; empty for a text that does not parse.
std::map<std::string, std::vector<std::string>> EnumValueLabels(const std::string& xmlText);

// One <setting> of the Kodi 20 add-on's settings.xml.
struct Kodi20Setting {
  std::string id;
  std::string type;
  std::string label;
  std::optional<std::string> defaultValue;
  std::optional<SliderRange> range;  // <constraints>' minimum, step and maximum
  std::vector<std::string> optionLabels;
  std::vector<std::string> optionValues;  // beside optionLabels
  int line = 0;
  std::string help;         // the help attribute: a string id, or empty
  bool hidden = false;      // <visible>false</visible>: never shown
  std::string controlType;  // <control type="...">
  std::string controlFormat;
  std::optional<std::string> formatLabel;  // the control's <formatlabel>
  // <minimum> and <step> as written, for the precision a slider must show.
  std::string minimumText, stepText;
};

struct Kodi20SettingsFile {
  std::vector<std::string> groupLabels;  // categories' and groups', in order
  std::vector<Kodi20Setting> settings;
};

// Parses the "version 1" form; false with a reason for a text that is not.
bool ParseKodi20SettingsXml(const std::string& text, Kodi20SettingsFile* out, std::string* error);

// The Kodi 20 add-on's declaration: another host's format, the same keys and
// the same string catalogue. Read once; a file that does not parse fails the
// test that asks.
const Kodi20SettingsFile& Kodi20Declared();

std::string ReadWholeFile(const std::string& path);

std::string PackageDir();
std::string SettingsXmlPath();
std::string Kodi20SettingsXmlPath();
std::string StringsPoPath();
