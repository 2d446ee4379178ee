// What the analysis tests share: the state of a beat detector in the order the
// golden files store it, spectra with chosen band levels, the check of the
// waveform a block leaves, and a frame clock that reads what the test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "GoldenFiles.h"
#include "ScriptedClock.h"
#include "analysis/AudioIntake.h"
#include "analysis/BeatDetector.h"
#include "analysis/HostSamples.h"

namespace analysis_test {

using Spectra = float[2][BeatDetector::kBins];

// Between a detector's state and the golden files' record of one, either
// way: both name their fields alike.
template <typename From, typename To>
void CopyState(const From& from, To& to) {
  for (int b = 0; b < BeatDetector::kBands; ++b) {
    to.bandEnergy[b] = from.bandEnergy[b];
    to.bandAverage[b] = from.bandAverage[b];
    to.bandLongAverage[b] = from.bandLongAverage[b];
  }
  to.bassLevel = from.bassLevel;
  to.prevBassLevel = from.prevBassLevel;
  to.midLevel = from.midLevel;
  to.prevMidLevel = from.prevMidLevel;
}

inline golden::AnalysisState StateOf(const BeatDetector& d) {
  golden::AnalysisState s;
  CopyState(d.State(), s);
  return s;
}

// A detector that carries on from a recorded state, as the recording did.
inline BeatDetector DetectorFrom(const golden::AnalysisState& s) {
  BeatState state;
  CopyState(s, state);
  return BeatDetector(state);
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

// The waveform on screen shows the block's first frames as the analysis takes
// them, repeated when the block is shorter, in both beat analyses.
inline ::testing::AssertionResult WaveformIsTheBlocksStart(
    const float waveform[2][AudioIntake::kWaveformLength], const std::vector<float>& samples) {
  const size_t frames = samples.size() / 2;
  for (int i = 0; i < AudioIntake::kWaveformLength; ++i) {
    const size_t f = static_cast<size_t>(i) % frames;
    for (int ch = 0; ch < 2; ++ch) {
      if (!golden::SameFloat(waveform[ch][i], CleanSample(samples[2 * f + ch]))) {
        return ::testing::AssertionFailure() << (ch == 0 ? "left" : "right") << " column " << i;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace analysis_test
