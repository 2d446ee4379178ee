// CPU time of this process's threads, read from /proc, for the benchmarks that
// must tell the worker's cost apart from the host's threads.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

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

// CPU time of one thread of this process, in seconds; -1 when the thread is
// gone. The thread's own CPU clock counts nanoseconds (its id is the kernel's
// encoding of a per-thread scheduler clock, as pthread_getcpuclockid builds it
// for threads we hold no handle of); /proc's stat counts only 10 ms ticks, too
// coarse for an idle thread, so it is the fallback.
inline double ThreadCpuSeconds(int tid) {
  const clockid_t threadClock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
  timespec reading{};
  if (clock_gettime(threadClock, &reading) == 0) {
    return static_cast<double>(reading.tv_sec) + static_cast<double>(reading.tv_nsec) / 1e9;
  }

  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (n == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
