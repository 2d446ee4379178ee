#include "session/Settings.h"

#include "lights/LightGroups.h"
#include "lights/LightModel.h"
#include "protocol/BridgeConfig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// 64 ids of 32 characters with their commas and some white space: anything
// longer cannot be a list to keep, nor any other text a setting.
constexpr size_t kLongestList = kMaxListedLights * (kMaxLightIdLength + 8);
static_assert(kLongestList > kMaxBridgeTextLength, "the longest text any row keeps");

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trimmed(const std::string& text, size_t begin, size_t end) {
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

const char* RefuseLongBridgeText(const SettingValue& value) {
  return value.text.size() > kMaxBridgeTextLength
             ? "Bridge setting refused: longer than 256 characters."
             : nullptr;
}

const char* RefuseLightList(const SettingValue& value) {
  const char* const kRefusal =
      "Light list refused: more than 64 lights, or an id longer than 32 characters.";
  if (value.text.size() > kLongestList) return kRefusal;
  const std::vector<std::string> ids = SplitLightList(value.text);
  if (ids.size() > kMaxListedLights) return kRefusal;
  for (const std::string& id : ids) {
    if (id.size() > kMaxLightIdLength) return kRefusal;
  }
  return nullptr;
}

const char* RefuseNonFiniteThreshold(const SettingValue& value) {
  return std::isfinite(value.floatValue) ? nullptr : "Beat threshold refused: not a finite number.";
}

constexpr int32_t kMaxLightDelayMs = 1000;

// Empty (not paired yet) or the bridge's 16 hexadecimal digits.
const char* RefuseBridgeId(const SettingValue& value) {
  return value.text.empty() || IsBridgeId(value.text)
             ? nullptr
             : "Bridge id refused: not 16 hexadecimal digits.";
}

bool IsBase64Digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Empty (nothing pinned) or "sha256//" and the base64 of 32 bytes: 43 digits
// and one "=".
const char* RefuseBridgeCertificate(const SettingValue& value) {
  const std::string& pin = value.text;
  const std::string prefix = "sha256//";
  constexpr size_t kDigits = 43;
  const bool isPin =
      pin.size() == prefix.size() + kDigits + 1 && pin.compare(0, prefix.size(), prefix) == 0 &&
      std::all_of(pin.begin() + prefix.size(), pin.end() - 1, IsBase64Digit) && pin.back() == '=';
  return pin.empty() || isPin
             ? nullptr
             : "Bridge certificate refused: not sha256// and the base64 of a SHA-256.";
}

const SettingRow kSettings[] = {
    {"useWaveForm", SettingType::Bool,
     [](LightModel& m, const SettingValue& v) { m.Waveform().SetShown(v.boolValue); }},
    {"hueBridgeIP", SettingType::Text,
     [](LightModel& m, const SettingValue& v) { m.Requests().SetBridge(v.text); },
     RefuseLongBridgeText},
    {"hueBridgeUser", SettingType::Text,
     [](LightModel& m, const SettingValue& v) { m.Requests().SetUser(v.text); },
     RefuseLongBridgeText},
    {"priorState", SettingType::Bool,
     [](LightModel& m, const SettingValue& v) { m.Prior().SetRestoreAtStop(v.boolValue); }},
    {"activeLights", SettingType::Text,
     [](LightModel& m, const SettingValue& v) {
       ApplyLightList(m.Groups(), LightGroup::Active, v.text, false);
     },
     RefuseLightList},
    // Outside its declared range a threshold means no beat ever or a beat in
    // every block: it is held to the range.
    {"beatThreshold", SettingType::Float,
     [](LightModel& m, const SettingValue& v) {
       m.Reaction().SetThreshold(std::clamp(v.floatValue, kMinBeatThreshold, kMaxBeatThreshold));
     },
     RefuseNonFiniteThreshold},
    {"maxBri", SettingType::Int,
     [](LightModel& m, const SettingValue& v) { m.Reaction().SetMaxBri(v.intValue); }},
    // 0: the flashes follow the mid band's level, as earlier versions had it;
    // 1: the automatic gain.
    {"brightnessGain", SettingType::Int,
     [](LightModel& m, const SettingValue& v) { m.Reaction().SetBrightnessGain(v.intValue); }},
    // The upper end is where the sweep starts, so it sets the current hue too.
    {"hueRangeUpper", SettingType::Int,
     [](LightModel& m, const SettingValue& v) { m.Reaction().SetHueRangeUpper(v.intValue); }},
    {"hueRangeLower", SettingType::Int,
     [](LightModel& m, const SettingValue& v) { m.Reaction().SetHueRangeLower(v.intValue); }},
    {"dimmedLights", SettingType::Text,
     [](LightModel& m, const SettingValue& v) {
       ApplyLightList(m.Groups(), LightGroup::Dimmed, v.text, true);
     },
     RefuseLightList},
    {"dimmedBri", SettingType::Int,
     [](LightModel& m, const SettingValue& v) {
       m.Groups().SetBri(LightGroup::Dimmed, v.intValue);
     }},
    {"dimmedSat", SettingType::Int,
     [](LightModel& m, const SettingValue& v) {
       m.Groups().SetSat(LightGroup::Dimmed, v.intValue);
     }},
    {"dimmedHue", SettingType::Int,
     [](LightModel& m, const SettingValue& v) {
       m.Groups().SetHue(LightGroup::Dimmed, v.intValue);
     }},
    {"afterLights", SettingType::Text,
     [](LightModel& m, const SettingValue& v) {
       ApplyLightList(m.Groups(), LightGroup::After, v.text, true);
     },
     RefuseLightList},
    {"afterBri", SettingType::Int,
     [](LightModel& m, const SettingValue& v) {
       m.Groups().SetBri(LightGroup::After, v.intValue);
     }},
    {"afterSat", SettingType::Int,
     [](LightModel& m, const SettingValue& v) {
       m.Groups().SetSat(LightGroup::After, v.intValue);
     }},
    {"afterHue", SettingType::Int,
     [](LightModel& m, const SettingValue& v) {
       m.Groups().SetHue(LightGroup::After, v.intValue);
     }},
    {"cuboxHDMIFix", SettingType::Bool,
     [](LightModel& m, const SettingValue& v) { m.Waveform().SetFewerPoints(v.boolValue); }},
    {"config", SettingType::NotRead, nullptr},
    {"reset_settings", SettingType::NotRead, nullptr},
    {"config_lights", SettingType::NotRead, nullptr},
    // Anything but the every-window mode and the beat tracker is the legacy
    // host's analysis.
    {"beatAnalysis", SettingType::Int,
     [](LightModel& m, const SettingValue& v) {
       m.Reaction().SetAnalysis(v.intValue == 1 || v.intValue == 2 ? v.intValue : 0);
     }},
    // 0 is no budget at all; a negative one cannot be kept, and is none either.
    {"maxCommandsPerSecond", SettingType::Int,
     [](LightModel& m, const SettingValue& v) {
       m.Delivery().maxCommandsPerSecond = std::max(0, v.intValue);
     }},
    {"debug", SettingType::Bool,
     [](LightModel& m, const SettingValue& v) { m.Delivery().debug = v.boolValue; }},
    {"useStreaming", SettingType::Bool,
     [](LightModel& m, const SettingValue& v) { m.Delivery().useStreaming = v.boolValue; }},
    {"entertainmentArea", SettingType::Text,
     [](LightModel& m, const SettingValue& v) { m.Delivery().entertainmentArea = v.text; },
     RefuseLongBridgeText},
    // A secret like the user name: the refusal never echoes it, and nothing
    // logs it.
    {"bridgeClientKey", SettingType::Text,
     [](LightModel& m, const SettingValue& v) { m.Delivery().bridgeClientKey = v.text; },
     RefuseLongBridgeText},
    // Held to its declared range, like the threshold: a delay past a second
    // is no longer the audio's, and a negative one cannot be waited.
    {"lightDelayMs", SettingType::Int,
     [](LightModel& m, const SettingValue& v) {
       m.Delivery().lightDelayMs = std::clamp(v.intValue, 0, kMaxLightDelayMs);
       m.Reaction().SetLightDelay(m.Delivery().lightDelayMs);
     }},
    // Not secrets, but what holds the session to the paired bridge: a value
    // of another form is refused rather than taken as "nothing pinned".
    {"bridgeId", SettingType::Text,
     [](LightModel& m, const SettingValue& v) { m.Delivery().bridgeId = v.text; }, RefuseBridgeId},
    {"bridgeCertificate", SettingType::Text,
     [](LightModel& m, const SettingValue& v) { m.Delivery().bridgeCertificate = v.text; },
     RefuseBridgeCertificate},
};

const char* const kSavedSettingsProbe = "###GetSavedSettings";

}  // namespace

SettingValue ReadHostValue(SettingType type, const void* value) {
  SettingValue read;
  read.type = type;
  switch (type) {
    case SettingType::Bool: read.boolValue = *static_cast<const unsigned char*>(value) != 0; break;
    // Byte copies: the address need not be aligned for the type.
    case SettingType::Int: std::memcpy(&read.intValue, value, sizeof read.intValue); break;
    case SettingType::Float: std::memcpy(&read.floatValue, value, sizeof read.floatValue); break;
    case SettingType::Text: {
      const char* text = static_cast<const char*>(value);
      read.text.assign(text, strnlen(text, kLongestList + 1));
      break;
    }
    case SettingType::NotRead: break;
  }
  return read;
}

const SettingRow* SettingsTable(size_t* count) {
  *count = sizeof kSettings / sizeof kSettings[0];
  return kSettings;
}

std::vector<std::string> SplitLightList(const std::string& text) {
  std::vector<std::string> ids;
  size_t start = 0;
  for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
    ids.push_back(Trimmed(text, start, comma));
    start = comma + 1;
  }
  ids.push_back(Trimmed(text, start, text.size()));
  return ids;
}

void ApplyLightList(LightGroups& groups, LightGroup group, const std::string& text,
                    bool offWhenFirstEmpty) {
  std::vector<std::string> ids = SplitLightList(text);
  // An empty first id switches a dimmed or after group off; the active group
  // always counts every id.
  const bool off = offWhenFirstEmpty && ids.front().empty();
  const int count = off ? 0 : static_cast<int>(ids.size());
  groups.SetLights(group, std::move(ids), count);
}

const SettingRow* FindSetting(const char* key) {
  for (const SettingRow& row : kSettings) {
    if (std::strcmp(key, row.key) == 0) return &row;
  }
  return nullptr;
}

bool IsSavedSettingsProbe(const char* key) { return std::strcmp(key, kSavedSettingsProbe) == 0; }
