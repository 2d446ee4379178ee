// The settings a host passes: one table of keys, value types and targets.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "protocol/LightList.h"
#include "session/SettingType.h"
#include "session/SettingValue.h"

class LightGroups;
class LightModel;
enum class LightGroup;

struct SettingRow {
  const char* key;
  SettingType type;
  // Where the value, of the row's type, lands; null for keys that are not read.
  void (*store)(LightModel& model, const SettingValue& value);
  // Why the value is refused, or null when it may be stored; null for keys
  // that take any value. Reads only the value, so it runs outside the lock,
  // and what it returns never echoes the value.
  const char* (*refuse)(const SettingValue& value) = nullptr;
};

// The legacy host's form of a value of `type`: one byte for a bool, a 32-bit
// int or float, NUL-terminated text, at an address that need not be aligned.
// A text is read no further than any row could keep it, and one past that, so
// that a huge one costs nothing and is still refused. A NotRead value is never
// looked at.
SettingValue ReadHostValue(SettingType type, const void* value);

// The bounds of what the host may set: a light list is held to what a
// bridge's own list may hold; user names and addresses are far shorter than
// these.
constexpr size_t kMaxListedLights = LightList::kMaxLights;
constexpr size_t kMaxLightIdLength = LightList::kMaxIdLength;
constexpr size_t kMaxBridgeTextLength = 256;
constexpr float kMinBeatThreshold = 0.05f;
constexpr float kMaxBeatThreshold = 1.0f;

// Every key a host may set, in the order they are compared.
const SettingRow* SettingsTable(size_t* count);

// A comma-separated light list's ids, white space around each trimmed.
std::vector<std::string> SplitLightList(const std::string& text);
// Gives the group the list's ids, every one addressed, or none when
// `offWhenFirstEmpty` and the first id is empty.
void ApplyLightList(LightGroups& groups, LightGroup group, const std::string& text,
                    bool offWhenFirstEmpty);

enum class SettingStatus {
  Ok,
  Unknown,  // not a setting
  Refused,  // a setting, but a value it must not take: the previous one stays
};

// The row of `key`, or null for a key that is not a setting.
const SettingRow* FindSetting(const char* key);

// The legacy host's probe for saved settings: refused, but not worth a log line.
bool IsSavedSettingsProbe(const char* key);
