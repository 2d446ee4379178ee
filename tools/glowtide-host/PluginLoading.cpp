/*
 * Checks that the module file is there, then brings the plug-in up in a fixed order and takes it
 * down again. The helper library comes first because the module binds to it, then the module, the
 * GL context and ADDON_Create, and last the settings. A failed step prints its reason and returns
 * at once, leaving in the LoadedPlugin what was loaded so far.
 */
#include "PluginLoading.h"

#include <unistd.h>

int CheckModule(const RunOptions& options, std::string* path) {
  *path = options.modulePath.empty() ? BuiltModulePath() : options.modulePath;
  if (access(path->c_str(), F_OK) != 0) {
    return Fail("the plug-in module " + *path + " is missing (build it first: cmake --build)");
  }
  if (access(path->c_str(), R_OK) != 0) {
    return Fail("the plug-in module " + *path + " cannot be read");
  }
  return 0;
}

int LoadPlugin(const RunOptions& options, const std::string& modulePath, const std::string& logPath,
               const std::string& bridgeAddress, const std::string& bridgeUser,
               const std::vector<TypedSetting>& settings, LoadedPlugin* plugin) {
  HelperStub& helper = plugin->helper;
  if (!helper.Load(HostBaseDir())) {
    return Fail("the helper library stand-in is missing under " + HostBaseDir() +
                " (build it first: cmake --build)");
  }
  helper.Reset();
  helper.Echo(options.verbose);
  helper.LogFile(logPath.c_str());

  HostModule& module = plugin->module;
  std::string loadError;
  if (!module.Load(modulePath, &loadError)) {
    return Fail("cannot load the plug-in module " + modulePath + ": " + loadError);
  }

  std::string glError;
  plugin->gl = GlContext::Create(options.width, options.height, &glError);
  if (!plugin->gl) return Fail("cannot make an OpenGL ES 2.0 context: " + glError);

  ADDON_STATUS created = module.Create(HostBaseDir());
  // ADDON_STATUS_NEED_SAVEDSETTINGS is the 5 of the message: the plug-in exists and waits for its
  // settings. Another answer ends the load after destroying it.
  if (created != ADDON_STATUS_NEED_SAVEDSETTINGS) {
    module.ADDON_Destroy();
    return Fail("ADDON_Create answered " + std::to_string(static_cast<int>(created)) +
                " instead of 5 (see " + logPath + ")");
  }
  module.SetText("hueBridgeIP", bridgeAddress);
  module.SetText("hueBridgeUser", bridgeUser);
  for (const TypedSetting& s : settings) {
    ADDON_STATUS status = ADDON_STATUS_OK;
    switch (s.type) {
      case SettingType::Bool: status = module.SetBool(s.key.c_str(), s.boolValue); break;
      case SettingType::Int: status = module.SetInt(s.key.c_str(), s.intValue); break;
      case SettingType::Float: status = module.SetFloat(s.key.c_str(), s.floatValue); break;
      case SettingType::Text:
      case SettingType::NotRead: status = module.SetText(s.key.c_str(), s.text); break;
    }
    // A refused setting is counted and the load goes on; the two bridge settings above are not
    // counted.
    if (status != ADDON_STATUS_OK) ++plugin->refusedSettings;
  }
  return 0;
}

void UnloadPlugin(LoadedPlugin* plugin) {
  // ADDON_Destroy needs the module's code still loaded, and the context still exists while it
  // runs. The log closes last, so lines from the teardown can still reach it.
  plugin->module.ADDON_Destroy();
  plugin->gl.reset();
  plugin->module.Unload();
  plugin->helper.LogFile(nullptr);
}
