// A setting's value, typed by its row of the settings table: what every
// front-end hands the session once it has read the host's own form, and the
// one reader of a value written as text (settings files, command lines).
#pragma once

#include <cstdint>
#include <string>

#include "session/SettingType.h"

// A plain value: the member of `type` is the one read.
struct SettingValue {
  SettingType type = SettingType::Text;
  bool boolValue = false;
  std::int32_t intValue = 0;
  float floatValue = 0.0f;
  std::string text;  // a Text value; also what a NotRead key was given

  static SettingValue Bool(bool value);
  static SettingValue Int(std::int32_t value);
  static SettingValue Float(float value);
  static SettingValue Text(std::string value);
};

// How a truth value may be written. The media centre's settings files say
// 1/0 or true/false; a person at the command line may also say yes/no or
// on/off, in any case.
enum class TruthWords { Saved, Spoken };

// Reads `text` as a value of `type`: false, leaving `out` alone, for a number
// that is not the whole text (or not finite), an int beyond 32 bits, or a
// truth value in words `words` does not allow. An int written as a decimal
// (as a float control saves it) is rounded.
bool ParseSettingText(SettingType type, const std::string& text, TruthWords words,
                      SettingValue* out);
