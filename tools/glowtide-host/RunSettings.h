// The plug-in's settings for a run, in the order the host passes them: the
// declaration's defaults, the demo's choices, a settings file, then --set.
#pragma once

#include <string>
#include <vector>

#include "HostSettings.h"
#include "RunOptions.h"

struct RunSettings {
  std::vector<TypedSetting> settings;
  // Keys of the settings file that the host does not pass (the bridge's).
  std::vector<std::string> unused;
};

// Returns 0 when chosen, else the exit status after saying why.
int ChooseSettings(const RunOptions& options, RunSettings* out);
