// Natural logarithm and exponential from the basic operations alone, each
// rounded to single precision in the order written: the beat tracker must
// give the same numbers on every machine, and the C library's logf and expf
// may differ between builds in the last bit (a fused multiply-add in one and
// not the other). About six correct digits, which is all the tracker needs.
#pragma once

#include <cmath>

// ln x for x > 0; 0 or less gives a very negative number rather than a fault.
inline float StepLog(float x) {
  if (!(x > 0.0f)) return -1e30f;
  int exponent = 0;
  float m = std::frexp(x, &exponent);  // x = m 2^exponent, m in [0.5, 1): exact
  if (m < 0.70710678f) {
    m = m * 2.0f;  // exact
    exponent = exponent - 1;
  }
  // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172.
  const float s = (m - 1.0f) / (m + 1.0f);
  const float s2 = s * s;
  float series = 1.0f / 9.0f;
  series = series * s2 + 1.0f / 7.0f;
  series = series * s2 + 1.0f / 5.0f;
  series = series * s2 + 1.0f / 3.0f;
  series = series * s2 + 1.0f;
  const float lnM = 2.0f * s * series;
  return static_cast<float>(exponent) * 0.69314718f + lnM;
}

// e^x; far below zero it is 0, far above it is the largest float.
inline float StepExp(float x) {
  if (x < -87.0f) return 0.0f;
  if (x > 88.0f) return 3.4028235e38f;
  // x = k ln 2 + r, |r| <= ln 2 / 2; e^x = 2^k e^r.
  const float k = std::floor(x * 1.44269504f + 0.5f);
  // ln 2 in two parts, the first short enough that k times it is exact.
  const float r = (x - k * 0.693145751953125f) - k * 1.4286068e-6f;
  float p = 1.0f / 720.0f;
  p = p * r + 1.0f / 120.0f;
  p = p * r + 1.0f / 24.0f;
  p = p * r + 1.0f / 6.0f;
  p = p * r + 0.5f;
  p = p * r + 1.0f;
  p = p * r + 1.0f;
  return std::ldexp(p, static_cast<int>(k));  // exact
}
