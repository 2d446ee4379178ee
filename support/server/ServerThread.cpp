/*
 * Moves a server's blocking accept loop onto its own thread; stopping joins that thread before
 * clearing the server pointer, which the thread reads.
 */
#include "ServerThread.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>

ServerThread::~ServerThread() { Stop(); }

void ServerThread::Start(httplib::Server& server) {
  // Ends any earlier loop first, since assigning over a joinable std::thread terminates the
  // process.
  Stop();
  m_server = &server;
  m_loopEnded = false;
  m_thread = std::thread([this] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    m_server->listen_after_bind();
    m_loopEnded = true;
  });
  while (!m_server->is_running() && !m_loopEnded) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

void ServerThread::Stop() {
  if (!m_thread.joinable()) return;
  m_server->stop();
  m_thread.join();
  m_server = nullptr;
}
