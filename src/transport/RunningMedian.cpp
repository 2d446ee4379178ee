#include "transport/RunningMedian.h"

#include <algorithm>

void RunningMedian::Add(Duration sample) {
  m_samples[m_next] = sample;
  m_next = (m_next + 1) % kSamples;
  if (m_count < kSamples) ++m_count;
}

RunningMedian::Duration RunningMedian::Median() const {
  if (m_count == 0) return Duration::zero();
  std::array<Duration, kSamples> sorted = m_samples;
  const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(m_count);
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(m_count / 2);
  std::nth_element(sorted.begin(), middle, end);
  if (m_count % 2 == 1) return *middle;
  // An even count: the mean of the two middle samples, the lower being the
  // largest of those before the middle.
  const Duration lower = *std::max_element(sorted.begin(), middle);
  return lower + (*middle - lower) / 2;
}
