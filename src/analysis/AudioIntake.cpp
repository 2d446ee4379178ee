#include "analysis/AudioIntake.h"

namespace {

// Host samples in -1 .. 1 scaled to the range the band normalisers expect:
// a multiplication by 2^-15 and then one by 255, as two roundings.
constexpr float kSampleUnit = 1.0f / 32768.0f;
constexpr float kSampleScale = 255.0f;

}  // namespace

AudioIntake::AudioIntake() { fft.Init(kWindowLength, kBins, 1, 1.0f); }

bool AudioIntake::Take(const float* samples, int length, float waveform[2][kWaveformLength]) {
  if (samples == nullptr || length < 2) {
    return false;
  }
  // An odd last float is half a frame: it is never read.
  const int usable = length - (length & 1);

  float leftWindow[kWindowLength];
  float rightWindow[kWindowLength];
  float* scaledLeft = scaledSamples[0];
  float* scaledRight = scaledSamples[1];

  // A block shorter than the window is read again from its start; a longer
  // one contributes only its first frames.
  int cursor = 0;
  for (int i = 0; i < kWindowLength; ++i) {
    const float left = samples[cursor];
    const float right = samples[cursor + 1];
    cursor += 2;
    if (cursor >= usable) {
      cursor = 0;
    }
    if (i < kWaveformLength) {
      waveform[0][i] = left;
      waveform[1][i] = right;
    }
    scaledLeft[i] = (left * kSampleUnit) * kSampleScale;
    scaledRight[i] = (right * kSampleUnit) * kSampleScale;
    // A light low-pass over consecutive window entries of this block only;
    // entry 0 has no predecessor and is averaged with itself.
    const int previous = (i > 0) ? i - 1 : 0;
    leftWindow[i] = (scaledLeft[i] + scaledLeft[previous]) * 0.5f;
    rightWindow[i] = (scaledRight[i] + scaledRight[previous]) * 0.5f;
  }

  fft.time_to_frequency_domain(leftWindow, spectrum[0]);
  fft.time_to_frequency_domain(rightWindow, spectrum[1]);
  return true;
}
