// How long the add-on keeps the host in each of its calls: the host's GUI and
// audio threads must never wait for the bridge, and this is what shows that
// they do not. Each call keeps its slowest time since the last summary; the
// add-on logs the summary as the host unloads it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class HostCallTimes {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Call {
    Create,
    SetSetting,
    CreateInstance,
    Start,
    Stop,
    AudioData,
    Render,
    DestroyInstance
  };
  static constexpr std::size_t kCalls = 8;

  // From any thread, without a lock or an allocation.
  void Record(Call call, Clock::duration took);
  // "slowest host calls (ms): Start 0.041, Stop 0.012, ..." for the calls that
  // came since the last summary, the slowest first named; starts a new one.
  std::string TakeSummary();

 private:
  std::array<std::atomic<std::int64_t>, kCalls> m_slowestNs{};
};

// Times one host call from its construction to its destruction.
class HostCallTimer {
 public:
  HostCallTimer(HostCallTimes& times, HostCallTimes::Call call)
      : m_times(times), m_call(call), m_begin(HostCallTimes::Clock::now()) {}
  ~HostCallTimer() { m_times.Record(m_call, HostCallTimes::Clock::now() - m_begin); }
  HostCallTimer(const HostCallTimer&) = delete;
  HostCallTimer& operator=(const HostCallTimer&) = delete;

 private:
  HostCallTimes& m_times;
  HostCallTimes::Call m_call;
  HostCallTimes::Clock::time_point m_begin;
};
