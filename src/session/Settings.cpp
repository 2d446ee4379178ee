#include "session/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The host passes values through an untyped pointer that need not be aligned
// for the type, so every read is a byte copy.
bool ReadBool(const void* value) { return *static_cast<const unsigned char*>(value) != 0; }

int32_t ReadInt(const void* value) {
  int32_t result;
  std::memcpy(&result, value, sizeof result);
  return result;
}

float ReadFloat(const void* value) {
  float result;
  std::memcpy(&result, value, sizeof result);
  return result;
}

const char* ReadText(const void* value) { return static_cast<const char*>(value); }

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trimmed(const std::string& text, size_t begin, size_t end) {
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Looks no further than one past the bound, so a huge text costs nothing.
bool LongerThan(const char* text, size_t bound) { return strnlen(text, bound + 1) > bound; }

const char* RefuseLongBridgeText(const void* value) {
  return LongerThan(ReadText(value), kMaxBridgeTextLength)
             ? "Bridge setting refused: longer than 256 characters."
             : nullptr;
}

const char* RefuseLightList(const void* value) {
  const char* text = ReadText(value);
  // 64 ids of 32 characters with their commas and some white space: anything
  // longer cannot be a list to keep.
  constexpr size_t kLongestList = kMaxListedLights * (kMaxLightIdLength + 8);
  const char* const kRefusal =
      "Light list refused: more than 64 lights, or an id longer than 32 characters.";
  if (LongerThan(text, kLongestList)) return kRefusal;
  const std::string list(text);
  size_t ids = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const size_t end = comma == std::string::npos ? list.size() : comma;
    if (++ids > kMaxListedLights || Trimmed(list, start, end).size() > kMaxLightIdLength) {
      return kRefusal;
    }
    if (comma == std::string::npos) return nullptr;
    start = comma + 1;
  }
}

const char* RefuseNonFiniteThreshold(const void* value) {
  return std::isfinite(ReadFloat(value)) ? nullptr : "Beat threshold refused: not a finite number.";
}

constexpr int32_t kMaxLightDelayMs = 1000;

const SettingRow kSettings[] = {
    {"useWaveForm", SettingType::Bool,
     [](Glowtide& m, const void* v) { m.useWaveForm = ReadBool(v); }},
    {"hueBridgeIP", SettingType::Text,
     [](Glowtide& m, const void* v) { m.hueBridgeIP = ReadText(v); }, RefuseLongBridgeText},
    {"hueBridgeUser", SettingType::Text,
     [](Glowtide& m, const void* v) { m.hueBridgeUser = ReadText(v); }, RefuseLongBridgeText},
    {"priorState", SettingType::Bool,
     [](Glowtide& m, const void* v) { m.priorState = ReadBool(v); }},
    {"activeLights", SettingType::Text,
     [](Glowtide& m, const void* v) { ApplyLightList(m.activeHueData, ReadText(v), false); },
     RefuseLightList},
    // Outside its declared range a threshold means no beat ever or a beat in
    // every block: it is held to the range.
    {"beatThreshold", SettingType::Float,
     [](Glowtide& m, const void* v) {
       m.beatThreshold = std::clamp(ReadFloat(v), kMinBeatThreshold, kMaxBeatThreshold);
     },
     RefuseNonFiniteThreshold},
    {"maxBri", SettingType::Int, [](Glowtide& m, const void* v) { m.maxBri = ReadInt(v); }},
    // The upper end is where the sweep starts, so it sets the current hue too.
    {"hueRangeUpper", SettingType::Int,
     [](Glowtide& m, const void* v) { m.currentHue = m.otherHue = ReadInt(v); }},
    {"hueRangeLower", SettingType::Int,
     [](Glowtide& m, const void* v) { m.targetHue = ReadInt(v); }},
    {"dimmedLights", SettingType::Text,
     [](Glowtide& m, const void* v) { ApplyLightList(m.dimmedHueData, ReadText(v), true); },
     RefuseLightList},
    {"dimmedBri", SettingType::Int,
     [](Glowtide& m, const void* v) { m.dimmedHueData.bri = ReadInt(v); }},
    {"dimmedSat", SettingType::Int,
     [](Glowtide& m, const void* v) { m.dimmedHueData.sat = ReadInt(v); }},
    {"dimmedHue", SettingType::Int,
     [](Glowtide& m, const void* v) { m.dimmedHueData.hue = ReadInt(v); }},
    {"afterLights", SettingType::Text,
     [](Glowtide& m, const void* v) { ApplyLightList(m.afterHueData, ReadText(v), true); },
     RefuseLightList},
    {"afterBri", SettingType::Int,
     [](Glowtide& m, const void* v) { m.afterHueData.bri = ReadInt(v); }},
    {"afterSat", SettingType::Int,
     [](Glowtide& m, const void* v) { m.afterHueData.sat = ReadInt(v); }},
    {"afterHue", SettingType::Int,
     [](Glowtide& m, const void* v) { m.afterHueData.hue = ReadInt(v); }},
    {"cuboxHDMIFix", SettingType::Bool,
     [](Glowtide& m, const void* v) { m.fewerWaveformPoints = ReadBool(v); }},
    {"config", SettingType::NotRead, nullptr},
    {"reset_settings", SettingType::NotRead, nullptr},
    {"config_lights", SettingType::NotRead, nullptr},
    // Anything but the every-window mode is the legacy host's analysis.
    {"beatAnalysis", SettingType::Int,
     [](Glowtide& m, const void* v) { m.beatAnalysis = ReadInt(v) == 1 ? 1 : 0; }},
    // 0 is no budget at all; a negative one cannot be kept, and is none either.
    {"maxCommandsPerSecond", SettingType::Int,
     [](Glowtide& m, const void* v) { m.maxCommandsPerSecond = std::max(0, ReadInt(v)); }},
    {"debug", SettingType::Bool, [](Glowtide& m, const void* v) { m.debug = ReadBool(v); }},
    {"useStreaming", SettingType::Bool,
     [](Glowtide& m, const void* v) { m.useStreaming = ReadBool(v); }},
    {"entertainmentArea", SettingType::Text,
     [](Glowtide& m, const void* v) { m.entertainmentArea = ReadText(v); }, RefuseLongBridgeText},
    // A secret like the user name: the refusal never echoes it, and nothing
    // logs it.
    {"bridgeClientKey", SettingType::Text,
     [](Glowtide& m, const void* v) { m.bridgeClientKey = ReadText(v); }, RefuseLongBridgeText},
    // Held to its declared range, like the threshold: a delay past a second
    // is no longer the audio's, and a negative one cannot be waited.
    {"lightDelayMs", SettingType::Int,
     [](Glowtide& m, const void* v) {
       m.lightDelayMs = std::clamp(ReadInt(v), 0, kMaxLightDelayMs);
     }},
};

const char* const kSavedSettingsProbe = "###GetSavedSettings";

}  // namespace

const SettingRow* SettingsTable(size_t* count) {
  *count = sizeof kSettings / sizeof kSettings[0];
  return kSettings;
}

void ApplyLightList(LightCommand& data, const std::string& text, bool offWhenFirstEmpty) {
  data.lights.clear();
  size_t start = 0;
  for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
    data.lights.push_back(Trimmed(text, start, comma));
    start = comma + 1;
  }
  data.lights.push_back(Trimmed(text, start, text.size()));
  // An empty first id switches a dimmed or after group off; the active group
  // always counts every id.
  bool off = offWhenFirstEmpty && data.lights.front().empty();
  data.numLights = off ? 0 : static_cast<int>(data.lights.size());
}

const SettingRow* FindSetting(const char* key) {
  for (const SettingRow& row : kSettings) {
    if (std::strcmp(key, row.key) == 0) return &row;
  }
  return nullptr;
}

bool IsSavedSettingsProbe(const char* key) { return std::strcmp(key, kSavedSettingsProbe) == 0; }
