// CPU time of this process's threads, for the benchmarks that must tell the
// worker's cost apart from the host's threads.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <ctime>
#include <set>

// The kernel ids of this process's threads now.
inline std::set<int> ThreadIds() {
  std::set<int> ids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ids.insert(std::atoi(entry->d_name));
    }
    closedir(dir);
  }
  return ids;
}

// A thread of this process that was not among `before` (nor is `except`): the
// one the code run since then started. -1 when there is none.
inline int NewThreadId(const std::set<int>& before, int except = -1) {
  int found = -1;
  for (int id : ThreadIds()) {
    if (!before.count(id) && id != except) found = id;
  }
  return found;
}

// CPU time of one thread of this process, in seconds; -1 when the thread is
// gone. The thread's own CPU clock counts nanoseconds (its id is the kernel's
// encoding of a per-thread scheduler clock, as pthread_getcpuclockid builds it
// for threads we hold no handle of); /proc's stat counts only 10 ms ticks, too
// coarse for an idle thread.
inline double ThreadCpuSeconds(int tid) {
  const clockid_t threadClock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
  timespec reading{};
  if (clock_gettime(threadClock, &reading) != 0) return -1;
  return static_cast<double>(reading.tv_sec) + static_cast<double>(reading.tv_nsec) / 1e9;
}
