// The median of the last few durations: what a bridge's exchanges usually
// take, steady against the one that waited for a new connection or a busy
// bridge. A plain value kept by one thread; nothing allocates.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

class RunningMedian {
 public:
  using Duration = std::chrono::nanoseconds;
  // Enough exchanges for one slow one in three to move nothing, few enough
  // that a bridge that turns slow is followed within a couple of seconds.
  static constexpr std::size_t kSamples = 15;

  void Add(Duration sample);
  // Zero until the first sample.
  Duration Median() const;
  std::size_t Count() const { return m_count; }

 private:
  std::array<Duration, kSamples> m_samples{};
  std::size_t m_next = 0;
  std::size_t m_count = 0;
};
