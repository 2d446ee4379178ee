// A loopback HTTP server that keeps connections open between requests and
// counts them, or stalls right after its status line: the two bridges the
// exchange must tell apart that neither bridge double plays.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

class ScriptedBridge {
 public:
  enum class Mode {
    Answer,                // 200 with the reply, connection kept open
    StallAfterStatusLine,  // "HTTP/1.1 200 OK", then nothing
  };

  explicit ScriptedBridge(Mode mode, std::string reply = "[]");
  // Stops serving and closes every connection.
  ~ScriptedBridge();
  ScriptedBridge(const ScriptedBridge&) = delete;
  ScriptedBridge& operator=(const ScriptedBridge&) = delete;

  bool Listening() const { return m_port > 0; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::size_t Connections() const;
  std::size_t Requests() const;

 private:
  void Serve();
  // Answers every complete request in `buffer`; false when the peer is gone.
  bool AnswerRequests(int fd, std::string* buffer);

  const Mode m_mode;
  const std::string m_reply;
  int m_listener = -1;
  int m_port = -1;
  int m_stopPipe[2] = {-1, -1};
  std::thread m_server;
  mutable std::mutex m_lock;
  std::size_t m_connections = 0;
  std::size_t m_requests = 0;
};
