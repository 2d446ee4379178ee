// Settings as the host passes them: each value typed by the plug-in's own
// settings table, from `--set key=value` or a Kodi-style settings file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/SettingValue.h"
#include "session/Settings.h"

// A setting's key and its value, typed by the table; `text` is the value as
// written, what a Text setting passes.
struct TypedSetting : SettingValue {
  std::string key;
};

// The value as the host hands it to the plug-in's settings: a pointer to one
// byte for a bool, to a 32-bit int, to a float, or to the text's characters
// (also for a setting that is not read). Valid while both live.
class PassedValue {
 public:
  explicit PassedValue(const TypedSetting& setting)
      : m_bool(setting.boolValue ? 1 : 0), m_value(setting.text.c_str()) {
    if (setting.type == SettingType::Bool) m_value = &m_bool;
    if (setting.type == SettingType::Int) m_value = &setting.intValue;
    if (setting.type == SettingType::Float) m_value = &setting.floatValue;
  }
  PassedValue(const PassedValue&) = delete;
  PassedValue& operator=(const PassedValue&) = delete;

  const void* Get() const { return m_value; }

 private:
  unsigned char m_bool;
  const void* m_value;
};

// Turns key and value text into the value the host would pass, by the type the
// table gives the key. False, with the reason, for an unknown key or a value
// that does not read as its type.
bool TypeSetting(const SettingRow* table, size_t count, const std::string& key,
                 const std::string& value, TypedSetting* out, std::string* error);

// "key=value" as given on the command line.
bool ParseSetArgument(const SettingRow* table, size_t count, const std::string& argument,
                      TypedSetting* out, std::string* error);

// A Kodi user settings file: <settings> with <setting id="key" value="v"/>
// entries (older form) or <setting id="key">v</setting> (newer form), in file
// order.
bool ReadSettingsFile(const SettingRow* table, size_t count, const std::string& path,
                      std::vector<TypedSetting>* out, std::string* error);

// The add-on's own settings declaration (resources/settings.xml): every
// declared key with its default, typed as the host types a value by the
// control that edits it (bool: one byte; a slider with option="int", enum,
// integer, rangeofnum: a 32-bit int; any other slider and number: a float;
// text, ipaddress, action: text). This is what a host passes for settings a
// user never saved. False, with the reason, for a control of any other type.
bool ReadDeclaredDefaults(const std::string& path, std::vector<TypedSetting>* out,
                          std::string* error);

// The text a host shows for a value, for the run's log.
std::string DescribeSetting(const TypedSetting& setting);
