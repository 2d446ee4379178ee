#include "session/SettingValue.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The whole text must be the number: "12abc" is refused rather than read as 12.
template <typename Number>
bool ParseWhole(const std::string& text, Number* out) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, *out);
  return error == std::errc() && stop == end;
}

bool ParseFloat(const std::string& text, float* out) {
  float value = 0.0f;
  if (!ParseWhole(text, &value) || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// A value saved by a float control ("12.000000") is rounded rather than
// refused.
bool ParseInt(const std::string& text, std::int32_t* out) {
  if (ParseWhole(text, out)) return true;
  float value = 0.0f;
  if (!ParseFloat(text, &value)) return false;
  const float rounded = std::round(value);
  if (rounded < static_cast<float>(std::numeric_limits<std::int32_t>::min()) ||
      rounded >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
    return false;
  *out = static_cast<std::int32_t>(rounded);
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool ParseTruth(const std::string& text, TruthWords words, bool* out) {
  const std::string word = words == TruthWords::Spoken ? Lower(text) : text;
  const bool spoken = words == TruthWords::Spoken;
  if (word == "1" || word == "true" || (spoken && (word == "yes" || word == "on"))) {
    *out = true;
    return true;
  }
  if (word == "0" || word == "false" || (spoken && (word == "no" || word == "off"))) {
    *out = false;
    return true;
  }
  return false;
}

}  // namespace

SettingValue SettingValue::Bool(bool value) {
  SettingValue v;
  v.type = SettingType::Bool;
  v.boolValue = value;
  return v;
}

SettingValue SettingValue::Int(std::int32_t value) {
  SettingValue v;
  v.type = SettingType::Int;
  v.intValue = value;
  return v;
}

SettingValue SettingValue::Float(float value) {
  SettingValue v;
  v.type = SettingType::Float;
  v.floatValue = value;
  return v;
}

SettingValue SettingValue::Text(std::string value) {
  SettingValue v;
  v.type = SettingType::Text;
  v.text = std::move(value);
  return v;
}

bool ParseSettingText(SettingType type, const std::string& text, TruthWords words,
                      SettingValue* out) {
  SettingValue value;
  value.type = type;
  switch (type) {
    case SettingType::Bool:
      if (!ParseTruth(text, words, &value.boolValue)) return false;
      break;
    case SettingType::Int:
      if (!ParseInt(text, &value.intValue)) return false;
      break;
    case SettingType::Float:
      if (!ParseFloat(text, &value.floatValue)) return false;
      break;
    case SettingType::Text:
    case SettingType::NotRead: break;
  }
  value.text = text;
  *out = std::move(value);
  return true;
}
