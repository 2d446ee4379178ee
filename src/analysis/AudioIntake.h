// Audio intake: every block the host plays becomes the waveform on screen and
// the two spectra that the beat detection listens to.
#pragma once

#include "analysis/FFT.h"

class AudioIntake {
 public:
  static constexpr int kWindowLength = 576;
  static constexpr int kWaveformLength = 512;
  static constexpr int kBins = 512;

  AudioIntake();

  // Fills `waveform` (row 0 left, row 1 right, as delivered), the scaled
  // samples and both spectra from one interleaved stereo block. Returns false,
  // touching nothing, for a block without a whole frame. Allocates nothing.
  bool Take(const float* samples, int length, float waveform[2][kWaveformLength]);

  float scaledSamples[2][kWindowLength] = {};
  float spectrum[2][kBins] = {};
  FFT fft;
};
