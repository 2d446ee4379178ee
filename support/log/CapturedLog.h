// What the code under test logs, kept for the test to read. The log function
// it hands out may be called from a worker's thread while the test reads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "transport/Log.h"

class CapturedLog {
 public:
  // The function to give the code under test; valid while this log lives.
  LogFn Sink() {
    return [this](const std::string& text) {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_lines.push_back(text);
    };
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
  }
  // The lines that hold `needle`, in order.
  std::vector<std::string> LinesWith(const std::string& needle) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      if (line.find(needle) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  bool Holds(const std::string& needle) const { return !LinesWith(needle).empty(); }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};
