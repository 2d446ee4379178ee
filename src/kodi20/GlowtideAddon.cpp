#include "kodi20/GlowtideAddon.h"

#include <kodi/General.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kodi20/AddonPairing.h"
#include "kodi20/FailureBoundary.h"
#include "kodi20/GlowtideVisualization.h"
#include "kodi20/SceneSettings.h"
#include "kodi20/SessionPlayback.h"
#include "kodi20/SettingValues.h"
#include "kodi20/SsdpBridgeSearch.h"

namespace {

// Longer than the host's switch to the visualisation window (about a second
// from the hidden instance's stop to the visible one's start, the library
// unloaded and loaded again in between), short beside a pause between albums.
constexpr std::chrono::milliseconds kStopGrace{3000};

// How long before the sink plays it the host hands its audio to the
// visualisation, measured with PulseAudio: what "lightDelayMs" is until the
// saved settings say otherwise (the declared default is the same).
constexpr int kHostAudioLeadMs = 400;

// The host's log, while a loaded add-on object holds the host's interface.
// Recursive: saving a setting may call the add-on's SetSetting back, which
// logs, on the same thread.
std::recursive_mutex hostLogLock;
bool hostLogBound = false;
// Settings pairing saved while no add-on object held the host's interface
// (the host reloads the add-on as it switches windows): saved at the next load.
std::vector<std::function<void()>> pendingSaves;

void LogToHostAt(ADDON_LOG level, const std::string& text) {
  std::lock_guard<std::recursive_mutex> guard(hostLogLock);
  if (hostLogBound) kodi::Log(level, "%s", text.c_str());
}

void LogToHost(const std::string& text) { LogToHostAt(ADDON_LOG_DEBUG, text); }

void LogFailureToHost(const std::string& text) { LogToHostAt(ADDON_LOG_ERROR, text); }

void BindHostLog(bool bound) {
  std::lock_guard<std::recursive_mutex> guard(hostLogLock);
  hostLogBound = bound;
  if (!bound) return;
  for (const std::function<void()>& save : pendingSaves) save();
  pendingSaves.clear();
}

// Where the user looks: a notification, and the same words in the host's
// log at its default level. Said while the host's interface is bound only.
void NotifyHost(const std::string& text) {
  std::lock_guard<std::recursive_mutex> guard(hostLogLock);
  if (!hostLogBound) return;
  kodi::QueueNotification(QUEUE_INFO, "Glowtide", text);
  kodi::Log(ADDON_LOG_INFO, "Glowtide: %s", text.c_str());
}

void NotifyHostOfFault(const FaultNotice& notice) {
  std::lock_guard<std::recursive_mutex> guard(hostLogLock);
  if (!hostLogBound) return;
  kodi::QueueNotification(QUEUE_WARNING, "Glowtide", notice.text);
  kodi::Log(ADDON_LOG_WARNING, "Glowtide: %s", notice.text.c_str());
}

// Pairing as the media centre shows it: notifications, and the add-on's own
// settings file. The host hands each saved value back through SetSetting, at
// once or later; pairing gives the session the same value itself, so it is
// held first: its echo must not restage the lights pairing is about to start.
class KodiPairingHost : public PairingHost {
 public:
  explicit KodiPairingHost(SceneSettings& sceneSettings) : m_sceneSettings(sceneSettings) {}
  void Notify(const std::string& text) override { NotifyHost(text); }
  void Save(const std::string& key, const std::string& value) override {
    m_sceneSettings.Hold(key, SettingValue::Text(value));
    SaveWhenBound([key, value] { kodi::addon::SetSettingString(key, value); });
  }
  void SaveBool(const std::string& key, bool value) override {
    m_sceneSettings.Hold(key, SettingValue::Bool(value));
    SaveWhenBound([key, value] { kodi::addon::SetSettingBoolean(key, value); });
  }

 private:
  SceneSettings& m_sceneSettings;
  static void SaveWhenBound(std::function<void()> save) {
    std::lock_guard<std::recursive_mutex> guard(hostLogLock);
    if (hostLogBound) {
      save();
    } else {
      pendingSaves.push_back(std::move(save));
    }
  }
};

// How the add-on pairs: as the player names itself, and with the bridge found
// by SSDP on the player's network when no address reaches one.
AddonPairing::Options PairingOptions() {
  AddonPairing::Options options;
  char host[64] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
    options.deviceType = std::string("glowtide#") + host;
    options.deviceType.resize(std::min<std::size_t>(options.deviceType.size(), 40));
  }
  options.findBridge = [] {
    return SearchBridgeBySsdp(PlayerInterface(), std::chrono::milliseconds(4000), LogToHost);
  };
  return options;
}

}  // namespace

// One per process: it outlives the add-on objects of successive loads.
struct ProcessLights {
  Session session{LogToHost};
  SceneSettings sceneSettings;
  KodiPairingHost pairingHost{sceneSettings};
  AddonPairing pairing{session, pairingHost, PairingOptions()};
  SessionPlayback playback{session, kStopGrace, LogFailureToHost};

  // The front-end feeds blocks of any length, so it always wants every window
  // analysed, and the beat followed: set once here, and never from the host
  // (ApplySetting), whatever an old settings file says.
  ProcessLights() {
    session.SeedDefaultLightLists();
    session.SetSetting("beatAnalysis", SettingValue::Int(kBeatTrackingBeatAnalysis));
    session.NoticeFaultsWith(NotifyHostOfFault);
    playback.PrepareStartWith([this] { return pairing.PrepareStart(); });
    session.SetSetting("lightDelayMs", SettingValue::Int(kHostAudioLeadMs));
  }
  // A pairing still waiting for the button ends first: the playback's thread,
  // joined below, may be in it.
  ~ProcessLights() { pairing.Interrupt(); }
};

namespace {

// Made on the first load that can; a construction that throws is tried again
// on the next load.
ProcessLights& Lights() {
  static ProcessLights lights;
  return lights;
}

}  // namespace

GlowtideAddon::GlowtideAddon() {
  Contain(
      "loading the add-on",
      [this] {
        BindHostLog(true);
        m_lights = &Lights();
      },
      [](const std::string& line) { LogFailureToHost(line + ": this load goes without lights"); });
}

// The host unloads the add-on when its last instance goes: the end of each
// load is where its calls' times are told, while the log is still bound.
GlowtideAddon::~GlowtideAddon() {
  Contain(
      "unloading the add-on",
      [] {
        LogToHost("Glowtide: " + Times().TakeSummary());
        BindHostLog(false);
      },
      [](const std::string&) {});
}

Session& GlowtideAddon::LightsSession() {
  if (!m_lights) throw std::logic_error("the lights session was not made");
  return m_lights->session;
}

PlaybackLights& GlowtideAddon::Playback() {
  if (!m_lights) throw std::logic_error("the lights session was not made");
  return m_lights->playback.Lights();
}

void GlowtideAddon::LosePlayback(const std::string& why) {
  // Without a session there is no playback to lose: loading said so once.
  if (m_lights) m_lights->playback.Lights().Lose(why);
}

HostCallTimes& GlowtideAddon::Times() {
  static HostCallTimes times;
  return times;
}

// The host of this API does not pass the saved settings on its own: they are
// read here, on every load, and SetSetting brings the changes.
ADDON_STATUS GlowtideAddon::Create() {
  HostCallTimer timer(Times(), HostCallTimes::Call::Create);
  if (m_lights) {
    Contain(
        "Create", [this] { ReadSavedSettings(); }, LogFailureToHost);
  }
  return ADDON_STATUS_OK;
}

void GlowtideAddon::ReadSavedSettings() {
  std::size_t count = 0;
  const SettingRow* rows = SettingsTable(&count);
  for (std::size_t i = 0; i < count; ++i) {
    SettingValue saved;
    if (ReadSavedSetting(rows[i], &saved)) ApplySetting(rows[i].key, saved);
  }
}

ADDON_STATUS GlowtideAddon::SetSetting(const std::string& settingName,
                                       const kodi::addon::CSettingValue& settingValue) {
  HostCallTimer timer(Times(), HostCallTimes::Call::SetSetting);
  if (m_lights) {
    Contain(
        "SetSetting",
        [&] {
          const SettingRow* row = FindSetting(settingName.c_str());
          if (!row) {
            LogToHost("Got unknown setting " + settingName);
            return;
          }
          ApplySetting(settingName, ChangedSettingValue(*row, settingValue));
        },
        LogFailureToHost);
  }
  return ADDON_STATUS_OK;
}

void GlowtideAddon::ApplySetting(const std::string& key, const SettingValue& value) {
  // Set once for the process (ProcessLights).
  if (key == "beatAnalysis") return;
  Session& session = LightsSession();
  // Another bridge or other lists during playback: the old lights are put
  // back and the new ones set up, on the playback's thread.
  if (m_lights->sceneSettings.Changes(key, value) && Playback().Playing()) {
    Playback().Restage([&session, key, value] {
      session.SetSetting(key.c_str(), value);
      session.ForgetPriorState();
    });
    return;
  }
  session.SetSetting(key.c_str(), value);
}

ADDON_STATUS GlowtideAddon::CreateInstance(const kodi::addon::IInstanceInfo& instance,
                                           KODI_ADDON_INSTANCE_HDL& hdl) {
  HostCallTimer timer(Times(), HostCallTimes::Call::CreateInstance);
  ADDON_STATUS status = ADDON_STATUS_NOT_IMPLEMENTED;
  Contain(
      "CreateInstance",
      [&] {
        if (!instance.IsType(ADDON_INSTANCE_VISUALIZATION)) return;
        hdl = new GlowtideVisualization(instance, *this);
        status = ADDON_STATUS_OK;
      },
      [this](const std::string& why) { LosePlayback(why); });
  return status;
}

ADDONCREATOR(GlowtideAddon)
