// A frame clock that reads what the test sets, so that frames run at exact
// times: the seam is a plain function, so what it reads lives here.
#pragma once

#include <cmath>
#include <ctime>

namespace analysis_test {

inline timespec g_clockReading = {};
inline int g_clockReads = 0;

inline void ScriptedClock(timespec* reading) {
  *reading = g_clockReading;
  ++g_clockReads;
}

// A clock that fails: the reading is left as it was.
inline void FailingClock(timespec*) { ++g_clockReads; }

inline void SetClock(double seconds) {
  g_clockReading.tv_sec = static_cast<time_t>(std::floor(seconds));
  g_clockReading.tv_nsec = static_cast<long>(std::lround((seconds - std::floor(seconds)) * 1e9));
}

}  // namespace analysis_test
