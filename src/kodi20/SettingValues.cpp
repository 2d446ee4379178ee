#include "kodi20/SettingValues.h"

#include <kodi/AddonBase.h>

#include <string>

SettingValue ChangedSettingValue(const SettingRow& row, const kodi::addon::CSettingValue& value) {
  switch (row.type) {
    case SettingType::Bool: return SettingValue::Bool(value.GetBoolean());
    case SettingType::Int: return SettingValue::Int(value.GetInt());
    case SettingType::Float: return SettingValue::Float(value.GetFloat());
    case SettingType::Text:
    case SettingType::NotRead: break;
  }
  SettingValue text = SettingValue::Text(value.GetString());
  text.type = row.type;
  return text;
}

bool ReadSavedSetting(const SettingRow& row, SettingValue* value) {
  switch (row.type) {
    case SettingType::Bool: {
      bool saved = false;
      if (!kodi::addon::CheckSettingBoolean(row.key, saved)) return false;
      *value = SettingValue::Bool(saved);
      return true;
    }
    case SettingType::Int: {
      int saved = 0;
      if (!kodi::addon::CheckSettingInt(row.key, saved)) return false;
      *value = SettingValue::Int(saved);
      return true;
    }
    case SettingType::Float: {
      float saved = 0.0f;
      if (!kodi::addon::CheckSettingFloat(row.key, saved)) return false;
      *value = SettingValue::Float(saved);
      return true;
    }
    case SettingType::Text: {
      std::string saved;
      if (!kodi::addon::CheckSettingString(row.key, saved)) return false;
      *value = SettingValue::Text(saved);
      return true;
    }
    case SettingType::NotRead: break;
  }
  return false;
}
