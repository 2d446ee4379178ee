#include "kodi/SettingValues.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const SettingKey kKeys[] = {
    {"hueBridgeIP", SettingForm::Text},       {"hueBridgeUser", SettingForm::Text},
    {"config", SettingForm::Button},          {"useStreaming", SettingForm::Bool},
    {"entertainmentArea", SettingForm::Text}, {"bridgeClientKey", SettingForm::Text},
    {"activeLights", SettingForm::Text},      {"dimmedLights", SettingForm::Text},
    {"dimmedBri", SettingForm::Int},          {"dimmedSat", SettingForm::Int},
    {"dimmedHue", SettingForm::Int},          {"afterLights", SettingForm::Text},
    {"afterBri", SettingForm::Int},           {"afterSat", SettingForm::Int},
    {"afterHue", SettingForm::Int},           {"priorState", SettingForm::Bool},
    {"config_lights", SettingForm::Button},   {"reset_settings", SettingForm::Button},
    {"beatThreshold", SettingForm::Float},    {"maxBri", SettingForm::Int},
    {"hueRangeUpper", SettingForm::Int},      {"hueRangeLower", SettingForm::Int},
    {"beatAnalysis", SettingForm::Int},       {"maxCommandsPerSecond", SettingForm::Int},
    {"lightDelayMs", SettingForm::Int},       {"useWaveForm", SettingForm::Bool},
    {"cuboxHDMIFix", SettingForm::Bool},      {"debug", SettingForm::Bool},
};

// The whole text must be the number: "12abc" is refused rather than read as 12.
template <typename Number>
bool ParseWhole(const std::string& text, Number* out) {
  // A refused text can still write to out: "12abc" leaves 12 there.
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, *out);
  return error == std::errc() && stop == end;
}

// Integer settings arrive as "%d"; a value saved by a float control ("12.000000")
// is rounded rather than refused.
bool ParseInt(const std::string& text, std::int32_t* out) {
  if (ParseWhole(text, out)) return true;
  float value = 0.0f;
  // "12.6" fails as an integer, since parsing stops at the point, then reads as a float and rounds
  // to 13.
  if (!ParseWhole(text, &value) || !std::isfinite(value)) return false;
  const float rounded = std::round(value);
  // The largest int32 becomes 2147483648 as a float, one too many, so the upper bound is exclusive
  // while the lower one is exact.
  if (rounded < static_cast<float>(std::numeric_limits<std::int32_t>::min()) ||
      rounded >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
    return false;
  *out = static_cast<std::int32_t>(rounded);
  return true;
}

bool ParseBool(const std::string& text, unsigned char* out) {
  if (text == "1" || text == "true") {
    *out = 1;
    return true;
  }
  if (text == "0" || text == "false") {
    *out = 0;
    return true;
  }
  return false;
}

}  // namespace

const SettingKey* SettingKeys(std::size_t* count) {
  *count = sizeof kKeys / sizeof kKeys[0];
  return kKeys;
}

bool FormOfSetting(const std::string& key, SettingForm* form) {
  for (const SettingKey& row : kKeys) {
    if (key == row.key) {
      *form = row.form;
      return true;
    }
  }
  return false;
}

bool EncodedSetting::Encode(SettingForm form, const std::string& text) {
  switch (form) {
    case SettingForm::Bool: {
      unsigned char value = 0;
      if (!ParseBool(text, &value)) return false;
      m_bool = value;
      break;
    }
    case SettingForm::Int: {
      std::int32_t value = 0;
      if (!ParseInt(text, &value)) return false;
      m_int = value;
      break;
    }
    case SettingForm::Float: {
      float value = 0.0f;
      if (!ParseWhole(text, &value) || !std::isfinite(value)) return false;
      m_float = value;
      break;
    }
    case SettingForm::Text:
    case SettingForm::Button: m_text = text; break;
  }
  m_form = form;
  return true;
}

const void* EncodedSetting::Data() const {
  switch (m_form) {
    case SettingForm::Bool: return &m_bool;
    case SettingForm::Int: return &m_int;
    case SettingForm::Float: return &m_float;
    case SettingForm::Text:
    case SettingForm::Button: break;
  }
  return m_text.c_str();
}
