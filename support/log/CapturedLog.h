// What the code under test logs, kept for the test to read. The log function
// it hands out may be called from a worker's thread while the test reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/Log.h"

class CapturedLog {
 public:
  // The function to give the code under test; valid while this log lives.
  LogFn Sink() {
    return [this](const std::string& text) {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_held && std::this_thread::get_id() != m_holder) {
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
        --m_waiting;
      }
      m_lines.push_back(text);
    };
  }

  // While it lives, a line logged on any thread but the one that made it
  // waits until it ends: a worker is stopped at its next line, where the code
  // under test holds none of its locks, for as long as the test needs.
  class Hold {
   public:
    explicit Hold(CapturedLog& log) : m_log(&log) { m_log->Take(); }
    ~Hold() { m_log->Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    CapturedLog* m_log;
  };
  Hold HoldOtherThreads() { return Hold(*this); }
  // Whether a line of another thread waits on the hold within `limit`, which
  // only detects a hang.
  bool WaitUntilHolding(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_waiting > 0; });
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
  void Take() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_held = true;
    m_holder = std::this_thread::get_id();
  }
  void Release() {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_held = false;
    }
    m_changed.notify_all();
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_lines;
  bool m_held = false;
  std::thread::id m_holder;
  int m_waiting = 0;
};
