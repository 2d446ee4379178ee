// Frame time: the clock advances once per rendered frame, and the brightness
// target follows the last 128 frames of the mid band.
#pragma once

#include <ctime>

using FrameClockFn = void (*)(timespec* reading);

// Reads CLOCK_MONOTONIC.
void ReadMonotonicClock(timespec* reading);

// Frame time counts from the first reading after a reset, not from boot: a
// float of the time since boot loses resolution with uptime (a 60 Hz frame is
// below it after about three days, and the cycle interval after half a year),
// and media players stay up for months.
class FrameClock {
 public:
  // Seconds of frame time without a light change before the timed cycle runs.
  static constexpr float kCycleInterval = 1.5f;

  // Reads the clock once and advances the frame time by what passed since the
  // last reading.
  void Tick();
  // The next reading starts frame time again.
  void Reset();
  // The timed cycle is due: no light change for kCycleInterval, or the first
  // frame since the reset. That frame used to count the whole uptime, so it
  // always ran the cycle at once, and it still does.
  bool CycleDue() const { return firstFrame || totalTime - lastCycleTime > kCycleInterval; }
  // A light change happened now.
  void MarkCycle() { MarkCycleAt(totalTime); }
  // A light change happens at `time` in frame time.
  void MarkCycleAt(float time) {
    lastCycleTime = time;
    firstFrame = false;
  }

  // Tests replace it to run frames at exact times.
  FrameClockFn read = ReadMonotonicClock;
  timespec clockReading = {};
  // The first reading since the reset; frame time is measured from it.
  timespec startReading = {};
  bool started = false;
  bool firstFrame = false;
  float deltaTime = 0, totalTime = 0, lastTime = 0, lastCycleTime = 0;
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
