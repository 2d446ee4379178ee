// The worker thread that sends light requests, so that the host's audio path
// never waits for the bridge, and the synchronous sends of the host's GUI
// thread. It knows requests only, never the light model.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "transport/HttpExchange.h"
#include "transport/Log.h"
#include "transport/SocketData.h"

class Glowtide_Thread {
 public:
  // Requests waiting for the worker; past this the oldest are dropped, since a
  // beat flash from seconds ago is worth less than the current one.
  static constexpr size_t kThreadQueueBound = 256;

  explicit Glowtide_Thread(LogFn log = {});
  ~Glowtide_Thread();
  Glowtide_Thread(const Glowtide_Thread&) = delete;
  Glowtide_Thread& operator=(const Glowtide_Thread&) = delete;

  // One synchronous exchange, logged with the user name masked. `cancel`, when
  // given, interrupts the transfer as soon as it reads false (the worker
  // passes `running`).
  HttpExchange HTTPRequest(SocketData request, const std::atomic<bool>* cancel = nullptr);

  // Host side: sends `pending` on the calling thread and leaves it empty. Once
  // one exchange finds the bridge unreachable, the rest are skipped and
  // counted in one debug line. `bridgeDown` carries that state in from an
  // earlier exchange of the same entry point. Returns whether the bridge was
  // found unreachable.
  bool SendNow(std::deque<SocketData>& pending, bool bridgeDown = false);
  // Audio side: moves `records` to threadQueue (leaving it empty) and wakes
  // the worker, starting it if there is none, unless a stop is joining it just
  // then. Allocates nothing when the worker has kept up.
  void HandOver(std::deque<SocketData>& records);
  void WorkerThread();
  // Clears `running`, wakes the worker and joins it. Safe with no worker.
  void StopWorker();

  void SendDebug(const std::string& text) const;

  LogFn log;
  // Starting and joining the worker: the audio thread starts it while the GUI
  // thread may be stopping it. Taken before queueMutex, never after it; the
  // audio thread only tries it, never waits for it.
  std::mutex workerMutex;
  std::thread worker;
  std::atomic<bool> running{false};
  // Guards threadQueue only; never held while sending or logging.
  std::mutex queueMutex;
  std::condition_variable queueCondition;
  std::deque<SocketData> threadQueue;
};
