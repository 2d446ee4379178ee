// What a run's entertainment stream adds up to: its frame rate, the frames
// that carried a beat's flash, and how long after the block with the beat
// was handed over the flash reached the bridge.
#pragma once

#include <chrono>
#include <vector>

#include "StreamBridgeDouble.h"

struct StreamSummary {
  size_t frames = 0;
  double framesPerSecond = 0.0;
  std::vector<double> flashes;  // arrival of each flash, seconds of the run
  std::vector<double> lagsMs;   // one per beat that a flash answered
  size_t beats = 0;             // beats of the music while it streamed
};

// A beat's flash is the first within this long of its block's hand-over.
constexpr double kLongestLag = 0.5;

// `blockStarts`: hand-over time of each audio block (seconds of the run),
// `blockSeconds` their length; `musicBeats` in seconds of the audio, which
// starts with the first block.
StreamSummary SummariseStream(const std::vector<StreamBridgeDouble::Message>& messages,
                              std::chrono::steady_clock::time_point t0,
                              const std::vector<double>& musicBeats, double blockSeconds);
