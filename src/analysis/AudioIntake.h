// Audio intake: every block the host plays becomes the waveform on screen and
// the two spectra that the beat detection listens to.
#pragma once

#include "analysis/FFT.h"
#include "analysis/WindowCutter.h"

class AudioIntake {
 public:
  static constexpr int kWindowLength = WindowCutter::kFrames;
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
    ReadFromStart(samples, length, kWaveformLength, waveform[0], waveform[1]);
    // The first window this block completes began PendingFrames() before it.
    int middle = WindowCutter::kFrames / 2 - m_cutter.PendingFrames();
    m_cutter.Feed(samples, length, [&](const float* left, const float* right) {
      Transform(left, right, m_lowPass);
      onWindow(middle > 0 ? middle : 0);
      middle += WindowCutter::kHop;
    });
    return true;
  }

  // The last window's samples as the transform took them, and its spectra,
  // row 0 left, row 1 right.
  const float (&ScaledSamples() const)[2][kWindowLength] { return m_scaledSamples; }
  const float (&Spectrum() const)[2][kBins] { return m_spectrum; }

 private:
  // The first `frames` frames of a block, cleaned, one channel into each of
  // `left` and `right`; a shorter block is read again from its start. An odd
  // last float is half a frame: it is never read.
  static void ReadFromStart(const float* samples, int length, int frames, float* left,
                            float* right);
  // One window of host samples per channel into the scaled samples and spectra,
  // each channel through its own low-pass. What the two beat analyses share.
  void Transform(const float* left, const float* right, WindowLowPass (&pass)[2]);

  float m_scaledSamples[2][kWindowLength] = {};
  float m_spectrum[2][kBins] = {};
  FFT m_fft;
  WindowCutter m_cutter;
  WindowLowPass m_lowPass[2];
};
