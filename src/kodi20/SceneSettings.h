// The settings whose change during playback needs scenes of its own: the
// lights of the old bridge or lists are put back by a stop scene, the new
// ones set up by a start scene (PlaybackLights::Restage). Every other setting
// takes effect with the next block or frame as it is stored.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "session/SettingValue.h"

class SceneSettings {
 public:
  // Whether `key` is one of the settings the start scene is made from.
  static bool ShapesTheScenes(const std::string& key);

  // Notes `value` as the one `key` now has; returns whether it changes the
  // scenes: a key that shapes them, given or held before, and now a value
  // other than the one the running session holds.
  // The host hands over every setting again on each change and on each load,
  // and most of them are as they were. From any host thread: a script's
  // change comes on its own.
  bool Changes(const std::string& key, const SettingValue& value);
  // Notes `value` as the one the running session already holds for `key`,
  // given it by the add-on itself (pairing saves what it found and hands it to
  // the session at once): the host hands the saved value back, and that is
  // then no change.
  void Hold(const std::string& key, const SettingValue& value);

 private:
  std::mutex m_lock;
  std::map<std::string, SettingValue> m_values;
};
