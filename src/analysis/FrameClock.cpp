#include "analysis/FrameClock.h"

#include <cstring>

void ReadMonotonicClock(timespec* reading) { clock_gettime(CLOCK_MONOTONIC, reading); }

namespace {

constexpr float kLowLevel = 0.1f;
constexpr float kHighLevel = 0.5f;

// The product can round past the int range when maxBri is near its ends.
int SaturatedInt(float value) {
  if (value >= 2147483648.0f) return 2147483647;
  if (value < -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(value);
}

}  // namespace

void FrameClock::Reset() {
  deltaTime = 0.0f;
  totalTime = 0.0f;
  lastTime = 0.0f;
  lastCycleTime = 0.0f;
}

void FrameClock::Tick() {
  // A failed reading leaves clockReading as it was: a frame of no time.
  read(&clockReading);
  const float t =
      static_cast<float>(static_cast<double>(static_cast<float>(clockReading.tv_nsec)) / 1e9 +
                         static_cast<double>(static_cast<float>(clockReading.tv_sec)));
  deltaTime = t - lastTime;
  currentTime = t;
  lastTime = t;
  totalTime = totalTime + deltaTime;
}

int BrightnessTarget::Update(float midAverage, int maxBri, int current) {
  float sum = 0.0f;
  for (int k = 0; k < kHistoryLength; ++k) {
    sum += midHistory[k];
  }
  std::memmove(&midHistory[0], &midHistory[1], (kHistoryLength - 1) * sizeof(float));
  midHistory[kHistoryLength - 1] = 0.5f * midAverage;

  const float e = (sum * 1000.0f) / 15.0f;
  if (kLowLevel < e && e < kHighLevel) {
    // 2 * maxBri in single precision: the same value as the integer product
    // wherever that product fits an int, and no overflow where it does not.
    return SaturatedInt(((2.0f * static_cast<float>(maxBri)) * sum * 1000.0f) / 15.0f);
  }
  if (e > kHighLevel) return maxBri;
  if (e < kLowLevel) return static_cast<int>(static_cast<float>(maxBri) * kLowLevel);
  return current;
}
