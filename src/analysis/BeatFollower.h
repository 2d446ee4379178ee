// The beat tracker fed block by block as the host hands the blocks over: it
// counts the stream's frames, so that each predicted beat becomes a flash
// scheduled after the hand-over of the block in which it is handed out. A
// flash is due at the beat's own time, plus the light delay the user set, less
// what the lights take to show a command (the transport's latency); a beat is
// handed out as soon as its flash falls due before the next block's hand-over
// (the host hands a block over when it starts to play). Nothing allocates.
#pragma once

#include <chrono>
#include <cstdint>

#include "analysis/BeatTracker.h"

// One predicted beat, as the lights take it.
struct PredictedBeat {
  std::int64_t frame = 0;  // the frame of the stream at which the beat plays
  // When its flash is due, after the hand-over of the block that handed it
  // out; never negative: a beat handed out late flashes at once.
  std::chrono::nanoseconds flashHold{0};
};

class BeatFollower {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kBins = BeatTracker::kBins;

  // A block of `frames` frames starts; its windows follow.
  void BeginBlock(int frames);
  // Each window the block completes, in order.
  void Window(const float spectrum[2][kBins]) { m_tracker.Analyze(spectrum); }
  // The next beat whose flash falls due before the next block's hand-over.
  bool NextBeat(int lightDelayMs, std::chrono::nanoseconds latency, PredictedBeat* beat);
  void Reset();

  const BeatTracker& Tracker() const { return m_tracker; }

 private:
  BeatTracker m_tracker;
  std::int64_t m_blockFirst = 0;
  std::int64_t m_blockEnd = 0;
};
