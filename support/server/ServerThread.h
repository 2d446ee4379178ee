// Runs the accept loop of a bound cpp-httplib server on a thread of its own.
#pragma once

#include <atomic>
#include <thread>

namespace httplib {
class Server;
}

class ServerThread {
 public:
  ServerThread() = default;
  // Stops and joins.
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Runs `server`'s listen_after_bind on a new thread, with SIGPIPE blocked
  // there and so in the server's own threads, which are started from it: the
  // library writes without MSG_NOSIGNAL, and a client that hangs up while it
  // writes must not kill the process. Returns once the loop runs (or has
  // already ended): a stop before that would be lost and leave the loop
  // running for ever. The socket listens from bind on, so clients may connect
  // before this returns.
  void Start(httplib::Server& server);
  // Stops the loop and joins its thread; nothing when not started.
  void Stop();

 private:
  httplib::Server* m_server = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_loopEnded{false};
};
