// Readers for the add-on's declaration files, as the media centre reads them:
// settings.xml (the category/setting form) and the strings.po catalogue.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The kind of value the media centre hands to ADDON_SetSetting for a control.
enum class HostValue {
  Byte,     // bool: one byte
  Int32,    // enum, integer, rangeofnum, slider with option="int"
  Float32,  // number, any other slider
  Text,     // text, ipaddress, action, ...: a NUL-terminated text
};

const char* HostValueName(HostValue value);

// What a control of `type` (with `option`) makes the host pass; empty for a
// type this package does not use.
std::optional<HostValue> HostValueOf(const std::string& type, const std::string& option);

// One <setting> element of settings.xml, attributes as written.
struct DeclaredSetting {
  std::string category;  // label id of the enclosing category
  std::string id;        // empty for separators
  std::string type;
  std::string label;
  std::string option;
  std::string range;
  std::optional<std::string> defaultValue;
  int line = 0;
};

struct SettingsFile {
  std::vector<std::string> categoryLabels;
  std::vector<DeclaredSetting> settings;
};

// Parses settings.xml; false with the parser's reason in `error`.
bool ParseSettingsXml(const std::string& text, SettingsFile* out, std::string* error);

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

std::string ReadWholeFile(const std::string& path);

std::string PackageDir();
std::string SettingsXmlPath();
std::string StringsPoPath();
