// Frame time: the clock advances once per rendered frame, and the brightness
// target follows the last 128 frames of the mid band.
#pragma once

#include <ctime>

using FrameClockFn = void (*)(timespec* reading);

// Reads CLOCK_MONOTONIC.
void ReadMonotonicClock(timespec* reading);

// Where frame time stands after a frame: a plain snapshot, in seconds.
struct FrameTimes {
  // What the last frame added, and the sum of the frames since the start.
  float deltaSeconds = 0;
  float frameSeconds = 0;
  // The last reading, counted from the first one.
  float readingSeconds = 0;
  // When the lights last changed, in frame time.
  float lastCycleSeconds = 0;
};

// Frame time counts from the first reading after a reset, not from boot: a
// float of the time since boot loses resolution with uptime (a 60 Hz frame is
// below it after about three days, and the cycle interval after half a year),
// and media players stay up for months.
class FrameClock {
 public:
  // Seconds of frame time without a light change before the timed cycle runs.
  static constexpr float kCycleInterval = 1.5f;

  // Frames read `read`: a host that plays recorded frame times, and tests,
  // set the frames' instants themselves.
  explicit FrameClock(FrameClockFn read = ReadMonotonicClock) : m_read(read) {}

  // Reads the clock once and advances the frame time by what passed since the
  // last reading.
  void Tick();
  // The next reading starts frame time again.
  void Reset();
  // Later readings go through `read`; frame time runs on from where it is.
  void ReadWith(FrameClockFn read) { m_read = read; }
  // The timed cycle is due: no light change for kCycleInterval, or the first
  // frame since the reset. That frame used to count the whole uptime, so it
  // always ran the cycle at once, and it still does.
  bool CycleDue() const {
    return m_firstFrame || m_times.frameSeconds - m_times.lastCycleSeconds > kCycleInterval;
  }
  // A light change happened now.
  void MarkCycle() { MarkCycleAt(m_times.frameSeconds); }
  // A light change happens at `seconds` in frame time.
  void MarkCycleAt(float seconds) {
    m_times.lastCycleSeconds = seconds;
    m_firstFrame = false;
  }

  const FrameTimes& Times() const { return m_times; }

 private:
  FrameClockFn m_read;
  timespec m_reading = {};
  // The first reading since the reset; frame time is measured from it.
  timespec m_startReading = {};
  bool m_started = false;
  bool m_firstFrame = false;
  FrameTimes m_times;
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

 private:
  // Half the mid band's average of each frame, newest last.
  float m_midHistory[kHistoryLength] = {};
};
