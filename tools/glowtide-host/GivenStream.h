// What the host can tell of a stream to a given bridge, whose frames it cannot
// read (they are encrypted for the bridge alone): which lights streamed and
// when, from the plug-in's REST exchanges, and how many frames it sent, from
// its log.
#pragma once

#include <string>
#include <vector>

#include "RunStats.h"

struct GivenStream {
  std::vector<std::string> lights;  // the area's, as the bridge listed them
  double from = -1.0;               // the activation's answer, seconds of the run
  double to = -1.0;                 // the deactivation's request, or the end
  long frames = -1;                 // the plug-in's count at the stop; -1: none logged

  bool Streamed() const { return from >= 0.0; }
};

// The lights of the area the plug-in looked up and when the bridge let it
// stream to them; until `endTime` when no deactivation was seen.
GivenStream StreamOfExchanges(const std::vector<Exchange>& exchanges, double endTime);
// The frames of the last stream the plug-in's log says ended; -1 when none.
long StreamFramesOfLog(const std::string& logPath);
