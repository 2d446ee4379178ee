// What the analysis makes of the host's samples.
#pragma once

#include <cmath>

// The host's samples lie in -1 .. 1; far beyond that a value is a fault, and
// one that is not a number would stay in the band averages for good. Such a
// sample costs its own window, no more.
constexpr float kSampleLimit = 8.0f;

inline float CleanSample(float sample) {
  // One test for the samples a host sends; not a number fails it too.
  if (sample >= -kSampleLimit && sample <= kSampleLimit) return sample;
  if (!std::isfinite(sample)) return 0.0f;
  return sample > 0.0f ? kSampleLimit : -kSampleLimit;
}

// Host samples scaled to the range the band normalisers expect: a
// multiplication by 2^-15 and then one by 255, as two roundings.
inline float ScaleSample(float sample) {
  constexpr float kSampleUnit = 1.0f / 32768.0f;
  constexpr float kSampleScale = 255.0f;
  return (sample * kSampleUnit) * kSampleScale;
}
