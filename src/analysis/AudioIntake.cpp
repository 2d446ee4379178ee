#include "analysis/AudioIntake.h"

#include "analysis/HostSamples.h"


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
    const float left = CleanSample(samples[cursor]);
    const float right = CleanSample(samples[cursor + 1]);
    cursor += 2;
    if (cursor >= usable) {
      cursor = 0;
    }
    if (i < kWaveformLength) {
      waveform[0][i] = left;
      waveform[1][i] = right;
    }
    scaledLeft[i] = ScaleSample(left);
    scaledRight[i] = ScaleSample(right);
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

void AudioIntake::FillWaveform(const float* samples, int length,
                               float waveform[2][kWaveformLength]) {
  const int usable = length - (length & 1);
  int cursor = 0;
  for (int i = 0; i < kWaveformLength; ++i) {
    waveform[0][i] = CleanSample(samples[cursor]);
    waveform[1][i] = CleanSample(samples[cursor + 1]);
    cursor += 2;
    if (cursor >= usable) cursor = 0;
  }
}
