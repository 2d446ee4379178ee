// The stand-in host's command line: what to play, against which bridge, with
// which settings of the plug-in, and where the pictures go.
#pragma once

#include <string>
#include <vector>

struct RunOptions {
  std::string audioFile;
  std::string bridgeAddress;
  std::string bridgeUser;
  int bridgePaceMs = 0;  // the emulated bridge's pace; 0: as fast as it can
  // The emulated bridge keeps its entertainment area in the newer API only.
  bool newerApiAreas = false;
  std::vector<std::string> sets;
  std::string settingsFile;
  double duration = -1.0;
  int blockFrames = 2205;
  std::string outDir = "out";
  int sheetFrames = 12;
  int width = 640;
  int height = 360;
  std::string modulePath;
  bool video = true;
  bool verbose = false;
};

// Returns 0 when parsed, else the exit status (2 after a usage message; -h
// prints the usage and exits).
int ParseRunOptions(int argc, char** argv, RunOptions* options);

// "glowtide-host: <message>" on standard error; 1.
int Fail(const std::string& message);
// The message and the usage on standard error; 2.
int Usage(const std::string& message);
