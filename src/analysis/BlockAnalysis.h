// One block of the host's audio through the beat analysis the settings chose:
// the one dispatch every caller shares, so that what is measured and replayed
// is what plays.
#pragma once

#include "analysis/AudioIntake.h"

// "beatAnalysis" 1: every window of the stream, whatever the block size.
// Anything else: the window at each block's start, as the legacy host has it.
constexpr int kEveryWindowAnalysis = 1;

// Fills `waveform` with the block's first frames and runs
// onWindow(heldFrames) for each window analysed, the intake's spectrum holding
// that window's spectra. `heldFrames` is how long after the block's hand-over
// the window's middle plays; 0 for the window at the block's start. Returns
// false, doing nothing, for a block without a whole frame. Allocates nothing.
template <typename OnWindow>
bool AnalyseBlock(AudioIntake& intake, int beatAnalysis, const float* samples, int length,
                  float waveform[2][AudioIntake::kWaveformLength], OnWindow&& onWindow) {
  if (beatAnalysis == kEveryWindowAnalysis) {
    return intake.TakeEveryWindow(samples, length, waveform, onWindow);
  }
  if (!intake.Take(samples, length, waveform)) return false;
  onWindow(0);
  return true;
}
