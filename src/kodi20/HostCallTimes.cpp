#include "kodi20/HostCallTimes.h"

#include <cstdio>

namespace {

constexpr const char* kCallNames[HostCallTimes::kCalls] = {
    "Create", "SetSetting", "CreateInstance", "Start",
    "Stop",   "AudioData",  "Render",         "DestroyInstance"};

std::string Milliseconds(std::int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
  return text;
}

}  // namespace

void HostCallTimes::Record(Call call, Clock::duration took) {
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
  std::atomic<std::int64_t>& slowest = m_slowestNs[static_cast<std::size_t>(call)];
  std::int64_t known = slowest.load(std::memory_order_relaxed);
  while (ns > known && !slowest.compare_exchange_weak(known, ns, std::memory_order_relaxed)) {
  }
}

std::string HostCallTimes::TakeSummary() {
  std::array<std::int64_t, kCalls> ns{};
  std::size_t slowest = 0;
  for (std::size_t i = 0; i < kCalls; ++i) {
    ns[i] = m_slowestNs[i].exchange(0, std::memory_order_relaxed);
    if (ns[i] > ns[slowest]) slowest = i;
  }
  std::string line = "slowest host calls (ms): ";
  line += std::string(kCallNames[slowest]) + " " + Milliseconds(ns[slowest]) + " the slowest;";
  for (std::size_t i = 0; i < kCalls; ++i) {
    if (ns[i] > 0) line += std::string(" ") + kCallNames[i] + " " + Milliseconds(ns[i]);
  }
  return line;
}
