// Owner of the light model and of the worker thread that sends light requests,
// so that the host's audio path never waits for the bridge.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "lights/Glowtide.h"
#include "transport/SocketData.h"

// How one exchange with the bridge ended.
struct HttpExchange {
  std::string reply;         // the reply body, NUL bytes kept
  bool sent = false;         // a transfer was attempted (the address was valid)
  bool unreachable = false;  // could not connect, or timed out without any reply
};

class Glowtide_Thread {
 public:
  // Requests waiting for the worker; past this the oldest are dropped, since a
  // beat flash from seconds ago is worth less than the current one.
  static constexpr size_t kThreadQueueBound = 256;
  // Limit of one whole exchange, in seconds.
  static constexpr long kTransferTimeoutSeconds = 3;

  Glowtide_Thread();
  ~Glowtide_Thread();
  Glowtide_Thread(const Glowtide_Thread&) = delete;
  Glowtide_Thread& operator=(const Glowtide_Thread&) = delete;

  // One synchronous exchange. `cancel`, when given, interrupts the transfer as
  // soon as it reads false (the worker passes `running`).
  HttpExchange HTTPRequest(SocketData request, const std::atomic<bool>* cancel = nullptr);
  static size_t WriteCallback(char* data, size_t size, size_t count, void* userp);

  // Host side: takes mainQueue out under the model lock and sends it on the
  // calling thread. Once one exchange finds the bridge unreachable, the rest
  // are skipped and counted in one debug line. `bridgeDown` carries that state
  // in from an earlier exchange of the same entry point. Returns whether the
  // bridge was found unreachable.
  bool TransferQueueToMain(bool bridgeDown = false);
  // Audio side: moves mainQueue to threadQueue and wakes the worker, starting
  // it if there is none, unless a stop is joining it just then.
  void TransferQueueToThread();
  void WorkerThread();
  // Clears `running`, wakes the worker and joins it. Safe with no worker.
  void StopWorker();

  // Reads the bridge's light list synchronously and keeps it. Returns whether
  // the bridge was found unreachable.
  bool GetPriorState();
  void PutPriorState();

  // Starting and joining the worker: the audio thread starts it while the GUI
  // thread may be stopping it. Taken before queueMutex, never after it; the
  // audio thread only tries it, never waits for it.
  std::mutex workerMutex;
  std::thread worker;
  std::atomic<bool> running{false};
  Glowtide glowtide;
  // Guards threadQueue only; never held while sending or logging.
  std::mutex queueMutex;
  std::condition_variable queueCondition;
  std::deque<SocketData> threadQueue;
  // The audio thread's own: mainQueue's records on their way to threadQueue,
  // kept between hand-overs so that none builds a deque of its own.
  std::deque<SocketData> handOver;
};

extern Glowtide_Thread wt;
