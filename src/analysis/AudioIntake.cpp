#include "analysis/AudioIntake.h"

#include <cstring>

#include "analysis/HostSamples.h"

AudioIntake::AudioIntake() { m_fft.Init(kWindowLength, kBins, 1, 1.0f); }

bool AudioIntake::Take(const float* samples, int length, float waveform[2][kWaveformLength]) {
  if (samples == nullptr || length < 2) {
    return false;
  }
  // A block shorter than the window is read again from its start; a longer
  // one contributes only its first frames. The waveform is the window's start.
  float window[2][kWindowLength];
  ReadFromStart(samples, length, kWindowLength, window[0], window[1]);
  std::memcpy(waveform[0], window[0], sizeof waveform[0]);
  std::memcpy(waveform[1], window[1], sizeof waveform[1]);
  // Each block's window stands alone, as the first window of a stream does:
  // entry 0 has no predecessor and is averaged with itself.
  WindowLowPass standAlone[2];
  Transform(window[0], window[1], standAlone);
  return true;
}

void AudioIntake::ReadFromStart(const float* samples, int length, int frames, float* left,
                                float* right) {
  const int usable = length - (length & 1);
  int cursor = 0;
  for (int i = 0; i < frames; ++i) {
    left[i] = CleanSample(samples[cursor]);
    right[i] = CleanSample(samples[cursor + 1]);
    cursor += 2;
    if (cursor >= usable) cursor = 0;
  }
}

void AudioIntake::Transform(const float* left, const float* right, WindowLowPass (&pass)[2]) {
  float filtered[2][kWindowLength];
  pass[0].Apply(left, m_scaledSamples[0], filtered[0]);
  pass[1].Apply(right, m_scaledSamples[1], filtered[1]);
  m_fft.time_to_frequency_domain(filtered[0], m_spectrum[0]);
  m_fft.time_to_frequency_domain(filtered[1], m_spectrum[1]);
}
