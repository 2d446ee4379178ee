// What the analysis tests share: the state of a beat detector in the order the
// golden files store it, spectra with chosen band levels, and a frame clock
// that reads what the test sets.
#pragma once

#include <cmath>
#include <ctime>

#include "GoldenFiles.h"
#include "analysis/BeatDetector.h"
#include "analysis/FrameClock.h"

namespace analysis_test {

using Spectra = float[2][BeatDetector::kBins];

inline golden::AnalysisState StateOf(const BeatDetector& d) {
  golden::AnalysisState s;
  for (int b = 0; b < BeatDetector::kBands; ++b) {
    s.bandEnergy[b] = d.bandEnergy[b];
    s.bandAverage[b] = d.bandAverage[b];
    s.bandLongAverage[b] = d.bandLongAverage[b];
  }
  s.bassLevel = d.bassLevel;
  s.prevBassLevel = d.prevBassLevel;
  s.midLevel = d.midLevel;
  s.prevMidLevel = d.prevMidLevel;
  return s;
}

inline void SetState(BeatDetector& d, const golden::AnalysisState& s) {
  for (int b = 0; b < BeatDetector::kBands; ++b) {
    d.bandEnergy[b] = s.bandEnergy[b];
    d.bandAverage[b] = s.bandAverage[b];
    d.bandLongAverage[b] = s.bandLongAverage[b];
  }
  d.bassLevel = s.bassLevel;
  d.prevBassLevel = s.prevBassLevel;
  d.midLevel = s.midLevel;
  d.prevMidLevel = s.prevMidLevel;
}

// Bins 9 .. 34 form the bass band and 35 .. 133 the mid band; the rest must
// take no part, so they get a value that would dominate any sum.
inline void FillBands(Spectra& spectrum, float bass, float mid) {
  for (int ch = 0; ch < 2; ++ch) {
    for (int j = 0; j < BeatDetector::kBins; ++j) {
      spectrum[ch][j] = (j >= 9 && j <= 34) ? bass : (j >= 35 && j <= 133) ? mid : 1.0e6f;
    }
  }
}

// The clock seam is a plain function, so what it reads lives here.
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
