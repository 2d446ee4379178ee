// What a run leaves behind: the lights' timeline and the contact sheet, the
// record of the bridge (bridge.json), and the summary on standard output.
#pragma once

#include <string>

#include "AudioTrack.h"
#include "BridgeChoice.h"
#include "Playing.h"
#include "PluginLoading.h"
#include "RunOptions.h"
#include "RunSettings.h"

struct RunPaths {
  std::string log, sheet, timeline, record, video;
};
RunPaths PathsIn(const std::string& outDir);

// Writes the pictures and the record and prints the summary. Returns the
// exit status: 1 when the timeline could not be written.
int Report(const RunOptions& options, const AudioTrack& track, ChosenBridge& bridge,
           const RunSettings& settings, const LoadedPlugin& plugin, const PlayResult& play,
           const RunPaths& paths, int logLines);
