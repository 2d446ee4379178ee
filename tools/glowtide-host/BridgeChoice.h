// The bridge a run drives: the emulated one in this process, or one the user
// named, whose lights are read before the plug-in starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HueEmulator.h"
#include "RunOptions.h"
#include "RunSettings.h"

struct ChosenBridge {
  std::unique_ptr<hue::HueEmulator> emulator;  // none for a given bridge
  std::vector<hue::LightInfo> lights;          // with their state before the run
  std::string address;
  std::string user;
  std::string words;       // "emulated bridge at ..." or "bridge at ..."
  bool streaming = false;  // the settings turn "useStreaming" on
  // A given bridge's id and certificate pin as first contact found them;
  // empty over plain HTTP.
  std::string bridgeId;
  std::string pin;
};

// Returns 0 when the bridge is ready, else the exit status after saying why.
// A run that streams gets an emulated bridge on a loopback address of its
// own, whose stream port (fixed, as on a bridge) no other run holds, and the
// emulated user's client key unless the settings give one.
int ChooseBridge(const RunOptions& options, RunSettings* settings, ChosenBridge* out);
