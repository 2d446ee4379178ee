// A frame clock for replaying the analysis away from the host: it reads the
// frame time the replay sets, so that a replay's hold-offs and fades count in
// the replayed music's time, not the machine's.
#pragma once

#include <cmath>
#include <ctime>

class ReplayedFrame {
 public:
  // The frame clock's reading function: the time of the frame being replayed.
  static void Read(timespec* reading) { *reading = Current(); }
  // The frame being replayed starts `seconds` into the music.
  static void Set(double seconds) {
    timespec reading{};
    const double whole = std::floor(seconds);
    reading.tv_sec = static_cast<time_t>(whole);
    reading.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    Current() = reading;
  }

 private:
  // One per thread, so that replays on two threads keep their own time.
  static timespec& Current() {
    thread_local timespec reading = {};
    return reading;
  }
};
