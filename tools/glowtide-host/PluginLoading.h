// Loading the plug-in as the media centre does: the helper library stand-in
// it binds, the module itself, a current GLES 2.0 context, ADDON_Create, and
// the settings passed with the host's value types.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GlContext.h"
#include "HostModule.h"
#include "HostSettings.h"
#include "RunOptions.h"

struct LoadedPlugin {
  HelperStub helper;  // the same loaded copy lets the host echo and keep the log
  HostModule module;
  std::unique_ptr<GlContext> gl;
  int refusedSettings = 0;
};

// The module the options name, or the one built beside this tool; 0 when it
// is there to load, else the exit status after saying why.
int CheckModule(const RunOptions& options, std::string* path);

// Loads and creates the plug-in and passes the bridge and then `settings`.
// Returns 0, else the exit status after saying why.
int LoadPlugin(const RunOptions& options, const std::string& modulePath, const std::string& logPath,
               const std::string& bridgeAddress, const std::string& bridgeUser,
               const std::vector<TypedSetting>& settings, LoadedPlugin* plugin);

// Stops, destroys and unloads the plug-in, and closes its log.
void UnloadPlugin(LoadedPlugin* plugin);
