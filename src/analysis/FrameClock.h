// Frame time: the clock advances once per rendered frame, and the brightness
// target follows the last 128 frames of the mid band.
#pragma once

#include <ctime>

using FrameClockFn = void (*)(timespec* reading);

// Reads CLOCK_MONOTONIC.
void ReadMonotonicClock(timespec* reading);

class FrameClock {
 public:
  // Seconds of frame time without a light change before the timed cycle runs.
  static constexpr float kCycleInterval = 1.5f;

  // Reads the clock once and advances the frame time by what passed since the
  // last reading.
  void Tick();
  void Reset();
  // The timed cycle is due: no light change for kCycleInterval.
  bool CycleDue() const { return totalTime - lastCycleTime > kCycleInterval; }
  // A light change happened now.
  void MarkCycle() { lastCycleTime = totalTime; }

  // Tests replace it to run frames at exact times.
  FrameClockFn read = ReadMonotonicClock;
  timespec clockReading = {};
  float currentTime = 0, deltaTime = 0, totalTime = 0, lastTime = 0, lastCycleTime = 0;
};

// The brightness the active lights move towards, from the mid band's recent
// average level.
class BrightnessTarget {
 public:
  static constexpr int kHistoryLength = 128;

  // One frame: returns the new target, or `current` where the recent level
  // gives none (exactly at a threshold, or not a number). The sum covers the
  // frames before this one.
  int Update(float midAverage, int maxBri, int current);

  float midHistory[kHistoryLength] = {};
};
