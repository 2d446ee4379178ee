// Playing the audio through the loaded plug-in as the media centre does: the
// audio on a thread of its own at the audio's pace, Render at 60 frames per
// second meanwhile, pictures and video frames taken on the way, and the stop.
#pragma once

#include <chrono>
#include <utility>
#include <vector>

#include "AudioTrack.h"
#include "BridgeChoice.h"
#include "FlashingBlocks.h"
#include "GlContext.h"
#include "PluginLoading.h"
#include "RunOptions.h"

struct PlayResult {
  std::chrono::steady_clock::time_point t0;  // when Start was called: 0 s of the run
  double startSent = 0.0;                    // seconds of the run
  double stopCalled = 0.0;
  double stopSent = 0.0;
  long blocks = 0;
  long frames = 0;
  PlayedTimes times;  // when each block was handed over and each frame ended
  std::vector<std::pair<double, RgbaImage>> shots;  // for the contact sheet
  bool videoMade = false;                           // an encoder was started
  bool videoWritten = false;
};

// Plays `track` from Start to ADDON_Stop; the wire tap records from Start on.
PlayResult Play(const RunOptions& options, const AudioTrack& track, const ChosenBridge& bridge,
                LoadedPlugin* plugin);
