#include "session/Settings.h"

#include "lights/LightGroups.h"
#include "lights/LightModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
  const std::vector<std::string> ids = SplitLightList(text);
  if (ids.size() > kMaxListedLights) return kRefusal;
  for (const std::string& id : ids) {
    if (id.size() > kMaxLightIdLength) return kRefusal;
  }
  return nullptr;
}

const char* RefuseNonFiniteThreshold(const void* value) {
  return std::isfinite(ReadFloat(value)) ? nullptr : "Beat threshold refused: not a finite number.";
}

constexpr int32_t kMaxLightDelayMs = 1000;

const SettingRow kSettings[] = {
    {"useWaveForm", SettingType::Bool,
     [](LightModel& m, const void* v) { m.Waveform().SetShown(ReadBool(v)); }},
    {"hueBridgeIP", SettingType::Text,
     [](LightModel& m, const void* v) { m.Requests().SetBridge(ReadText(v)); },
     RefuseLongBridgeText},
    {"hueBridgeUser", SettingType::Text,
     [](LightModel& m, const void* v) { m.Requests().SetUser(ReadText(v)); }, RefuseLongBridgeText},
    {"priorState", SettingType::Bool,
     [](LightModel& m, const void* v) { m.Prior().SetRestoreAtStop(ReadBool(v)); }},
    {"activeLights", SettingType::Text,
     [](LightModel& m, const void* v) {
       ApplyLightList(m.Groups(), LightGroup::Active, ReadText(v), false);
     },
     RefuseLightList},
    // Outside its declared range a threshold means no beat ever or a beat in
    // every block: it is held to the range.
    {"beatThreshold", SettingType::Float,
     [](LightModel& m, const void* v) {
       m.Reaction().SetThreshold(std::clamp(ReadFloat(v), kMinBeatThreshold, kMaxBeatThreshold));
     },
     RefuseNonFiniteThreshold},
    {"maxBri", SettingType::Int,
     [](LightModel& m, const void* v) { m.Reaction().SetMaxBri(ReadInt(v)); }},
    // The upper end is where the sweep starts, so it sets the current hue too.
    {"hueRangeUpper", SettingType::Int,
     [](LightModel& m, const void* v) { m.Reaction().SetHueRangeUpper(ReadInt(v)); }},
    {"hueRangeLower", SettingType::Int,
     [](LightModel& m, const void* v) { m.Reaction().SetHueRangeLower(ReadInt(v)); }},
    {"dimmedLights", SettingType::Text,
     [](LightModel& m, const void* v) {
       ApplyLightList(m.Groups(), LightGroup::Dimmed, ReadText(v), true);
     },
     RefuseLightList},
    {"dimmedBri", SettingType::Int,
     [](LightModel& m, const void* v) { m.Groups().SetBri(LightGroup::Dimmed, ReadInt(v)); }},
    {"dimmedSat", SettingType::Int,
     [](LightModel& m, const void* v) { m.Groups().SetSat(LightGroup::Dimmed, ReadInt(v)); }},
    {"dimmedHue", SettingType::Int,
     [](LightModel& m, const void* v) { m.Groups().SetHue(LightGroup::Dimmed, ReadInt(v)); }},
    {"afterLights", SettingType::Text,
     [](LightModel& m, const void* v) {
       ApplyLightList(m.Groups(), LightGroup::After, ReadText(v), true);
     },
     RefuseLightList},
    {"afterBri", SettingType::Int,
     [](LightModel& m, const void* v) { m.Groups().SetBri(LightGroup::After, ReadInt(v)); }},
    {"afterSat", SettingType::Int,
     [](LightModel& m, const void* v) { m.Groups().SetSat(LightGroup::After, ReadInt(v)); }},
    {"afterHue", SettingType::Int,
     [](LightModel& m, const void* v) { m.Groups().SetHue(LightGroup::After, ReadInt(v)); }},
    {"cuboxHDMIFix", SettingType::Bool,
     [](LightModel& m, const void* v) { m.Waveform().SetFewerPoints(ReadBool(v)); }},
    {"config", SettingType::NotRead, nullptr},
    {"reset_settings", SettingType::NotRead, nullptr},
    {"config_lights", SettingType::NotRead, nullptr},
    // Anything but the every-window mode is the legacy host's analysis.
    {"beatAnalysis", SettingType::Int,
     [](LightModel& m, const void* v) { m.Reaction().SetAnalysis(ReadInt(v) == 1 ? 1 : 0); }},
    // 0 is no budget at all; a negative one cannot be kept, and is none either.
    {"maxCommandsPerSecond", SettingType::Int,
     [](LightModel& m, const void* v) {
       m.Delivery().maxCommandsPerSecond = std::max(0, ReadInt(v));
     }},
    {"debug", SettingType::Bool,
     [](LightModel& m, const void* v) { m.Delivery().debug = ReadBool(v); }},
    {"useStreaming", SettingType::Bool,
     [](LightModel& m, const void* v) { m.Delivery().useStreaming = ReadBool(v); }},
    {"entertainmentArea", SettingType::Text,
     [](LightModel& m, const void* v) { m.Delivery().entertainmentArea = ReadText(v); },
     RefuseLongBridgeText},
    // A secret like the user name: the refusal never echoes it, and nothing
    // logs it.
    {"bridgeClientKey", SettingType::Text,
     [](LightModel& m, const void* v) { m.Delivery().bridgeClientKey = ReadText(v); },
     RefuseLongBridgeText},
    // Held to its declared range, like the threshold: a delay past a second
    // is no longer the audio's, and a negative one cannot be waited.
    {"lightDelayMs", SettingType::Int,
     [](LightModel& m, const void* v) {
       m.Delivery().lightDelayMs = std::clamp(ReadInt(v), 0, kMaxLightDelayMs);
     }},
};

const char* const kSavedSettingsProbe = "###GetSavedSettings";

}  // namespace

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
