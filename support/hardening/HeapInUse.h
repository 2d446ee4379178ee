// Bytes of heap in use by the whole process, module and helper included: the
// allocator's own count under the sanitizers, glibc's otherwise; and the most
// of it in use while a call runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GLOWTIDE_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GLOWTIDE_SANITIZED_HEAP 1
#endif

#ifdef GLOWTIDE_SANITIZED_HEAP
// Declared here: GCC ships the runtime but not its headers.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
inline size_t HeapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
#include <malloc.h>
inline size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
#endif

// Samples HeapInUse every millisecond on a thread of its own from construction
// until Stop, which returns the most seen. A reply held whole for even a few
// milliseconds shows; one that is dropped past a cap does not.
class HeapPeak {
 public:
  HeapPeak() : m_peak(HeapInUse()), m_sampler([this] { Sample(); }) {}
  ~HeapPeak() { Stop(); }
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;

  size_t Stop() {
    m_stop.store(true);
    if (m_sampler.joinable()) m_sampler.join();
    return std::max(m_peak.load(), HeapInUse());
  }

 private:
  void Sample() {
    while (!m_stop.load()) {
      const size_t now = HeapInUse();
      if (now > m_peak.load()) m_peak.store(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::atomic<size_t> m_peak;
  std::atomic<bool> m_stop{false};
  std::thread m_sampler;
};
