// The media centre of today keeps every setting typed: its values are read
// with its own typed getters, by the type the session's settings table gives
// the key, and handed to the session as they are.
#pragma once

#include <cstdint>

#include "session/SettingValue.h"
#include "session/Settings.h"

namespace kodi {
namespace addon {
class CSettingValue;
}  // namespace addon
}  // namespace kodi

// A changed setting's value, read as the row's type.
SettingValue ChangedSettingValue(const SettingRow& row, const kodi::addon::CSettingValue& value);
// The saved value of one setting; false when the host has none (the session
// keeps its own default then) or the key is not read.
bool ReadSavedSetting(const SettingRow& row, SettingValue* value);

// The analysis mode the front-end always asks for: the beat tracker, which
// reads every window of every block, whatever the block length the host
// chooses, and flashes on the beats it predicts.
constexpr std::int32_t kBeatTrackingBeatAnalysis = 2;
