// glowtide-host: plays the media centre's part for the built plug-in. It loads
// the module as the host does, makes a GLES 2.0 context current, passes the
// settings with the host's value types, feeds the audio on an audio thread of
// its own at the audio's pace while it renders at 60 frames per second, and
// lets the plug-in drive an emulated bridge (or a real one). It leaves
// pictures of what the plug-in drew and what the lights did.
#include <signal.h>

#include <filesystem>
#include <string>

#include "AudioTrack.h"
#include "BridgeChoice.h"
#include "Playing.h"
#include "PluginLoading.h"
#include "RunOptions.h"
#include "RunReport.h"
#include "RunSettings.h"
#include "WireTap.h"

namespace {

namespace fs = std::filesystem;

int LoadAudio(const RunOptions& options, AudioTrack* track) {
  if (options.audioFile.empty()) {
    *track = SynthesizeDemoTrack();
  } else {
    std::string error;
    if (!LoadAudioFile(options.audioFile, track, &error)) return Fail(error);
  }
  if (options.duration > 0.0) track->Cut(options.duration);
  if (track->Frames() == 0) return Fail("nothing to play");
  return 0;
}

// The output directory, without what an earlier run left there.
int PrepareOutput(const RunOptions& options, const RunPaths& paths) {
  std::error_code fsError;
  fs::create_directories(options.outDir, fsError);
  if (fsError || !fs::is_directory(options.outDir)) {
    return Fail("cannot make the output directory " + options.outDir + ": " + fsError.message());
  }
  fs::remove(paths.log, fsError);
  fs::remove(paths.record, fsError);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RunOptions options;
  if (int status = ParseRunOptions(argc, argv, &options)) return status;
  signal(SIGPIPE, SIG_IGN);  // a video encoder that gives up must not end the run

  AudioTrack track;
  if (int status = LoadAudio(options, &track)) return status;
  RunSettings settings;
  if (int status = ChooseSettings(options, &settings)) return status;
  std::string modulePath;
  if (int status = CheckModule(options, &modulePath)) return status;
  const RunPaths paths = PathsIn(options.outDir);
  if (int status = PrepareOutput(options, paths)) return status;
  ChosenBridge bridge;
  if (int status = ChooseBridge(options, &settings, &bridge)) return status;

  LoadedPlugin plugin;
  if (int status = LoadPlugin(options, modulePath, paths.log, bridge.address, bridge.user,
                              settings.settings, &plugin)) {
    return status;
  }
  PlayResult play = Play(options, track, bridge, &plugin);
  UnloadPlugin(&plugin);
  wiretap::Disable();
  const int logLines = plugin.helper.LogCount();
  return Report(options, track, bridge, settings, plugin, play, paths, logLines);
}
