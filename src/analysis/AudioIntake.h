// Audio intake: every block the host plays becomes the waveform on screen and
// the two spectra that the beat detection listens to.
#pragma once

#include "analysis/FFT.h"
#include "analysis/WindowCutter.h"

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

  // Every window: the block's frames join the stream of windows, and for each
  // window it completes the spectra are computed and onWindow(middle) runs,
  // `middle` being where the window's middle lies in this block, in frames
  // (0 when it lies in the block before). The waveform is the block's first
  // frames, as Take fills it.
  template <typename OnWindow>
  bool TakeEveryWindow(const float* samples, int length, float waveform[2][kWaveformLength],
                       OnWindow&& onWindow) {
    if (samples == nullptr || length < 2) return false;
    FillWaveform(samples, length, waveform);
    // The first window this block completes began PendingFrames() before it.
    int middle = WindowCutter::kFrames / 2 - cutter.PendingFrames();
    cutter.Feed(samples, length, [&](const float* left, const float* right) {
      float filtered[2][kWindowLength];
      lowPass[0].Apply(left, scaledSamples[0], filtered[0]);
      lowPass[1].Apply(right, scaledSamples[1], filtered[1]);
      fft.time_to_frequency_domain(filtered[0], spectrum[0]);
      fft.time_to_frequency_domain(filtered[1], spectrum[1]);
      onWindow(middle > 0 ? middle : 0);
      middle += WindowCutter::kHop;
    });
    return true;
  }

  float scaledSamples[2][kWindowLength] = {};
  float spectrum[2][kBins] = {};
  FFT fft;
  WindowCutter cutter;
  WindowLowPass lowPass[2];

 private:
  static void FillWaveform(const float* samples, int length, float waveform[2][kWaveformLength]);
};
