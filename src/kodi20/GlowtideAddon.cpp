#include "kodi20/GlowtideAddon.h"

#include <charconv>
#include <mutex>

#include "kodi20/GlowtideVisualization.h"
#include "kodi20/SettingValues.h"

namespace {

// Longer than the host's switch to the visualisation window (about a second
// from the hidden instance's stop to the visible one's start, the library
// unloaded and loaded again in between), short beside a pause between albums.
constexpr std::chrono::milliseconds kStopGrace{3000};

// The host's log, while a loaded add-on object holds the host's interface.
std::mutex hostLogLock;
bool hostLogBound = false;

void LogToHost(const std::string& text) {
  std::lock_guard<std::mutex> guard(hostLogLock);
  if (hostLogBound) kodi::Log(ADDON_LOG_DEBUG, "%s", text.c_str());
}

void BindHostLog(bool bound) {
  std::lock_guard<std::mutex> guard(hostLogLock);
  hostLogBound = bound;
}

// One per process: it outlives the add-on objects of successive loads.
struct ProcessLights {
  Session session{LogToHost};
  PlaybackLights playback{[this] { session.Start(); }, [this] { session.Stop(); }, kStopGrace};

  // The front-end feeds blocks of any length, so it always wants every window
  // analysed: set once here, and never from the host (ApplySetting), whatever
  // an old settings file says.
  ProcessLights() {
    session.SeedDefaultLightLists();
    session.SetSetting("beatAnalysis", &kEveryWindowBeatAnalysis);
  }
};

ProcessLights& Lights() {
  static ProcessLights lights;
  return lights;
}

std::string FloatText(float value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string();
}

// The saved value of one setting as text, as SetSetting would bring it; false
// when the host has none (the session keeps its own default then).
bool ReadSavedSetting(const SettingRow& row, std::string* text) {
  switch (row.type) {
    case SettingType::Bool: {
      bool value = false;
      if (!kodi::addon::CheckSettingBoolean(row.key, value)) return false;
      *text = value ? "1" : "0";
      return true;
    }
    case SettingType::Int: {
      int value = 0;
      if (!kodi::addon::CheckSettingInt(row.key, value)) return false;
      *text = std::to_string(value);
      return true;
    }
    case SettingType::Float: {
      float value = 0.0f;
      if (!kodi::addon::CheckSettingFloat(row.key, value)) return false;
      *text = FloatText(value);
      return true;
    }
    case SettingType::Text: return kodi::addon::CheckSettingString(row.key, *text);
    case SettingType::NotRead: break;
  }
  return false;
}

}  // namespace

GlowtideAddon::GlowtideAddon() {
  Lights();
  BindHostLog(true);
}

GlowtideAddon::~GlowtideAddon() { BindHostLog(false); }

Session& GlowtideAddon::LightsSession() { return Lights().session; }

PlaybackLights& GlowtideAddon::Playback() { return Lights().playback; }

// The host of this API does not pass the saved settings on its own: they are
// read here, on every load, and SetSetting brings the changes.
ADDON_STATUS GlowtideAddon::Create() {
  std::size_t count = 0;
  const SettingRow* rows = SettingsTable(&count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    if (ReadSavedSetting(rows[i], &text)) ApplySetting(rows[i].key, text);
  }
  return ADDON_STATUS_OK;
}

ADDON_STATUS GlowtideAddon::SetSetting(const std::string& settingName,
                                       const kodi::addon::CSettingValue& settingValue) {
  ApplySetting(settingName, settingValue.GetString());
  return ADDON_STATUS_OK;
}

void GlowtideAddon::ApplySetting(const std::string& key, const std::string& text) {
  const SettingRow* row = FindSetting(key.c_str());
  if (!row) {
    LogToHost("Got unknown setting " + key);
    return;
  }
  // Set once for the process (ProcessLights).
  if (key == "beatAnalysis") return;
  EncodedSetting encoded;
  if (!encoded.Encode(row->type, text)) {
    LogToHost("Ignored setting " + key + ": cannot read \"" + text + "\"");
    return;
  }
  LightsSession().SetSetting(key.c_str(), encoded.Data());
}

ADDON_STATUS GlowtideAddon::CreateInstance(const kodi::addon::IInstanceInfo& instance,
                                           KODI_ADDON_INSTANCE_HDL& hdl) {
  if (!instance.IsType(ADDON_INSTANCE_VISUALIZATION)) return ADDON_STATUS_NOT_IMPLEMENTED;
  hdl = new GlowtideVisualization(instance, *this);
  return ADDON_STATUS_OK;
}

ADDONCREATOR(GlowtideAddon)
