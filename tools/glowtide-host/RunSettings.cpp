#include "RunSettings.h"

#include <string>

#include "session/Settings.h"

namespace {

// The add-on's settings declaration, as installed beside the module.
const char* const kAddonSettingsDeclaration = GLOWTIDE_ADDON_SETTINGS_XML;

const char* const kDemoChoices[] = {"hueRangeUpper=46920", "hueRangeLower=0", "beatAnalysis=2"};

// The bridge is this host's choice (--bridge, --user), never a setting's.
bool IsBridgeKey(const std::string& key) { return key == "hueBridgeIP" || key == "hueBridgeUser"; }

}  // namespace

int ChooseSettings(const RunOptions& options, RunSettings* out) {
  // The settings, typed by the plug-in's own table.
  size_t rowCount = 0;
  const SettingRow* rows = SettingsTable(&rowCount);
  std::vector<TypedSetting>& settings = out->settings;
  std::vector<std::string>& unused = out->unused;
  // First what the media centre passes for settings never saved: the
  // defaults of the add-on's own declaration, typed by its controls. The
  // bridge is this host's choice, so its two keys are left out.
  {
    std::vector<TypedSetting> declared;
    std::string error;
    if (!ReadDeclaredDefaults(kAddonSettingsDeclaration, &declared, &error)) return Fail(error);
    for (const TypedSetting& s : declared) {
      if (!IsBridgeKey(s.key)) settings.push_back(s);
    }
  }
  // The plug-in's own defaults keep the lights on one hue (both ends of the
  // hue range 0); the demo shows what it does with a range,
  // and follows the beat as the add-on for today's media centre does (the
  // legacy module's default stays the block analysis).
  for (const char* choice : kDemoChoices) {
    TypedSetting s;
    std::string error;
    if (ParseSetArgument(rows, rowCount, choice, &s, &error)) settings.push_back(s);
  }
  if (!options.settingsFile.empty()) {
    std::vector<TypedSetting> fromFile;
    std::string error;
    if (!ReadSettingsFile(rows, rowCount, options.settingsFile, &fromFile, &error))
      return Fail(error);
    for (const TypedSetting& s : fromFile) {
      // The bridge is chosen with --bridge and --user, so that a settings file
      // taken from a media centre never sends the demo to a house's lights.
      if (IsBridgeKey(s.key)) {
        unused.push_back(s.key);
      } else {
        settings.push_back(s);
      }
    }
  }
  for (const std::string& argument : options.sets) {
    TypedSetting s;
    std::string error;
    if (!ParseSetArgument(rows, rowCount, argument, &s, &error)) return Usage(error);
    if (IsBridgeKey(s.key)) {
      return Usage("the bridge is chosen with --bridge ADDRESS --user NAME, not --set " + s.key);
    }
    settings.push_back(s);
  }

  return 0;
}
