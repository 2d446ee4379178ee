// Readers for the add-on's declaration files, as the media centre reads them:
// settings.xml (the category/setting form, read by the shared reader) and the
// strings.po catalogue.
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

std::string ReadWholeFile(const std::string& path);

std::string PackageDir();
std::string SettingsXmlPath();
std::string StringsPoPath();
