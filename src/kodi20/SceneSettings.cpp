#include "kodi20/SceneSettings.h"

#include <array>

namespace {

// The bridge (and the one it is held to), the lists and what the start scene
// sets the dimmed lights to.
// The after lights' colour and "priorState" are read at the stop itself.
constexpr std::array<const char*, 13> kSceneKeys = {
    "hueBridgeIP",     "hueBridgeUser", "activeLights",     "dimmedLights", "afterLights",
    "dimmedBri",       "dimmedSat",     "dimmedHue",        "useStreaming", "entertainmentArea",
    "bridgeClientKey", "bridgeId",      "bridgeCertificate"};

bool SameValue(const SettingValue& a, const SettingValue& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case SettingType::Bool: return a.boolValue == b.boolValue;
    case SettingType::Int: return a.intValue == b.intValue;
    case SettingType::Float: return a.floatValue == b.floatValue;
    default: return a.text == b.text;
  }
}

}  // namespace

bool SceneSettings::ShapesTheScenes(const std::string& key) {
  for (const char* sceneKey : kSceneKeys) {
    if (key == sceneKey) return true;
  }
  return false;
}

bool SceneSettings::Changes(const std::string& key, const SettingValue& value) {
  if (!ShapesTheScenes(key)) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  auto known = m_values.find(key);
  if (known == m_values.end()) {
    m_values.emplace(key, value);
    return false;
  }
  const bool changed = !SameValue(known->second, value);
  known->second = value;
  return changed;
}

void SceneSettings::Hold(const std::string& key, const SettingValue& value) {
  if (!ShapesTheScenes(key)) return;
  std::lock_guard<std::mutex> guard(m_lock);
  m_values.insert_or_assign(key, value);
}
