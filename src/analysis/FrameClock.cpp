#include "analysis/FrameClock.h"

#include <cstdint>
#include <cstring>

void ReadMonotonicClock(timespec* reading) { clock_gettime(CLOCK_MONOTONIC, reading); }

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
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
  m_started = false;
  m_firstFrame = false;
  m_times = FrameTimes();
}

void FrameClock::Tick() {
  // A failed reading leaves the reading as it was: a frame of no time. A
  // failed first reading leaves it at zero, and frame time counts from boot.
  m_read(&m_reading);
  if (!m_started) {
    m_startReading = m_reading;
    m_started = true;
    m_firstFrame = true;
  }
  // Subtracted in integers, before anything becomes a float; 64 bits, since a
  // 32-bit time_t difference can overflow.
  int64_t seconds =
      static_cast<int64_t>(m_reading.tv_sec) - static_cast<int64_t>(m_startReading.tv_sec);
  int64_t nanoseconds =
      static_cast<int64_t>(m_reading.tv_nsec) - static_cast<int64_t>(m_startReading.tv_nsec);
  if (nanoseconds < 0) {
    nanoseconds += kNanosecondsPerSecond;
    seconds -= 1;
  }
  // From here on the arithmetic of the absolute reading: both fields through
  // single precision, the division and the sum in double.
  const float t = static_cast<float>(static_cast<double>(static_cast<float>(nanoseconds)) / 1e9 +
                                     static_cast<double>(static_cast<float>(seconds)));
  m_times.deltaSeconds = t - m_times.readingSeconds;
  m_times.readingSeconds = t;
  m_times.frameSeconds = m_times.frameSeconds + m_times.deltaSeconds;
}

int BrightnessTarget::Update(float midAverage, int maxBri, int current) {
  float sum = 0.0f;
  for (int k = 0; k < kHistoryLength; ++k) {
    sum += m_midHistory[k];
  }
  std::memmove(&m_midHistory[0], &m_midHistory[1], (kHistoryLength - 1) * sizeof(float));
  m_midHistory[kHistoryLength - 1] = 0.5f * midAverage;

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
