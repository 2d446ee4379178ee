#include "kodi20/SettingValues.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The whole text must be the number: "12abc" is refused rather than read as 12.
template <typename Number>
bool ParseWhole(const std::string& text, Number* out) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, *out);
  return error == std::errc() && stop == end;
}

// Integer settings arrive as "%d"; a value saved by a float control ("12.000000")
// is rounded rather than refused.
bool ParseInt(const std::string& text, std::int32_t* out) {
  if (ParseWhole(text, out)) return true;
  float value = 0.0f;
  if (!ParseWhole(text, &value) || !std::isfinite(value)) return false;
  const float rounded = std::round(value);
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

bool EncodedSetting::Encode(SettingType type, const std::string& text) {
  switch (type) {
    case SettingType::Bool: {
      unsigned char value = 0;
      if (!ParseBool(text, &value)) return false;
      m_bool = value;
      break;
    }
    case SettingType::Int: {
      std::int32_t value = 0;
      if (!ParseInt(text, &value)) return false;
      m_int = value;
      break;
    }
    case SettingType::Float: {
      float value = 0.0f;
      if (!ParseWhole(text, &value) || !std::isfinite(value)) return false;
      m_float = value;
      break;
    }
    case SettingType::Text:
    case SettingType::NotRead: m_text = text; break;
  }
  m_type = type;
  return true;
}

const void* EncodedSetting::Data() const {
  switch (m_type) {
    case SettingType::Bool: return &m_bool;
    case SettingType::Int: return &m_int;
    case SettingType::Float: return &m_float;
    case SettingType::Text:
    case SettingType::NotRead: break;
  }
  return m_text.c_str();
}
