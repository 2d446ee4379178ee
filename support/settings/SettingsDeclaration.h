// The add-on's settings declaration (resources/settings.xml, the
// category/setting form) as the media centre reads it, and the kind of value
// the media centre passes for each control.
#pragma once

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

// The same, from the file at `path`.
bool LoadSettingsXml(const std::string& path, SettingsFile* out, std::string* error);
