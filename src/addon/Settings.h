// The settings the host passes through ADDON_SetSetting: one table of keys,
// value types and targets.
#pragma once

#include <cstddef>
#include <string>

#include "addon/HostInterface.h"
#include "lights/Glowtide.h"

enum class SettingType {
  Bool,     // one byte, non-zero is true
  Int,      // signed 32-bit integer
  Float,    // 32-bit float
  Text,     // NUL-terminated text
  NotRead,  // accepted, value never looked at
};

struct SettingRow {
  const char* key;
  SettingType type;
  // Where the value lands; null for keys that are not read.
  void (*store)(Glowtide& model, const void* value);
};

// Every key ADDON_SetSetting accepts, in the order it compares them.
const SettingRow* SettingsTable(size_t* count);

// Splits a comma-separated light list into `data.lights` and sets `numLights`:
// the number of ids, or 0 when `offWhenFirstEmpty` and the first id is empty.
void ApplyLightList(Glowtide::HueData& data, const std::string& text, bool offWhenFirstEmpty);

// The dispatch behind ADDON_SetSetting, on a given model. Logs unknown keys
// after releasing the model lock.
ADDON_STATUS SetSetting(Glowtide& model, const char* key, const void* value);
