// The add-on object the media centre creates on each load of the library. The
// host unloads the library whenever its last instance goes (on the switch from
// the home screen's hidden instance to the visualisation window, too), so the
// lights session cannot live in this object: it lives once per process (the
// library is linked to stay resident), and this object binds the host's log to
// it, hands it the settings and makes the instances, which only feed audio and
// draw. No exception leaves a call of the host's: when the session cannot be
// made, this load of the add-on goes without lights and says so once.
#pragma once

#include <kodi/AddonBase.h>

#include <string>

#include "kodi20/HostCallTimes.h"
#include "kodi20/PlaybackLights.h"
#include "session/Session.h"

struct ProcessLights;

class GlowtideAddon : public kodi::addon::CAddonBase {
 public:
  GlowtideAddon();
  // Unbinds the host's log: the host's interface goes with this object, while
  // the session's threads may still log.
  ~GlowtideAddon() override;

  ADDON_STATUS Create() override;
  ADDON_STATUS SetSetting(const std::string& settingName,
                          const kodi::addon::CSettingValue& settingValue) override;
  ADDON_STATUS CreateInstance(const kodi::addon::IInstanceInfo& instance,
                              KODI_ADDON_INSTANCE_HDL& hdl) override;

  // Whether the process's session could be made; the two below throw
  // without it.
  bool HasLights() const { return m_lights != nullptr; }
  // The process's one session and its playback bookkeeping.
  Session& LightsSession();
  PlaybackLights& Playback();
  // The playback goes on without its lights; `why` is logged once for it.
  void LosePlayback(const std::string& why);
  // The host calls' times, summed up in the log at each playback's end.
  static HostCallTimes& Times();

 private:
  void ReadSavedSettings();
  // Every value but the analysis mode, which the process sets once.
  void ApplySetting(const std::string& key, const SettingValue& value);

  ProcessLights* m_lights = nullptr;
};
