#include "transport/GlowtideThread.h"

#include <curl/curl.h>

#include <string>
#include <system_error>
#include <utility>

#include "transport/BridgeUrl.h"

Glowtide_Thread::Glowtide_Thread(LogFn logTo) : log(std::move(logTo)) {
  // Once, before any thread can transfer; libcurl counts inits and cleanups,
  // so a host that uses libcurl itself keeps its own.
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

Glowtide_Thread::~Glowtide_Thread() {
  // Taken down with a live worker: it stops at its next check, and an
  // exchange in flight is interrupted. What is left in threadQueue is dropped.
  StopWorker();
  curl_global_cleanup();
}

void Glowtide_Thread::SendDebug(const std::string& text) const {
  if (log) log(text);
}

HttpExchange Glowtide_Thread::HTTPRequest(SocketData request, const std::atomic<bool>* cancel) {
  if (!IsValidBridgeAddress(request.host)) {
    // Neither the address nor anything else of the record is logged: a
    // mistyped setting may well hold the user name.
    SendDebug("Bridge address is invalid: request not sent.");
    HttpExchange refused;
    refused.unreachable = true;
    return refused;
  }

  SendDebug("Initializing cURL.");
  SendDebug(
      MaskUserInText("http://" + request.host + MaskUserInPath(request.path), request.path));
  SendDebug(MaskUserInText(request.body, request.path));
  HttpExchange exchange = PerformExchange(request, cancel);
  SendDebug("cURL cleaned up.");
  SendDebug(MaskUserInText(exchange.reply, request.path));
  return exchange;
}

bool Glowtide_Thread::SendNow(std::deque<SocketData>& pending, bool bridgeDown) {
  size_t skipped = 0;
  for (SocketData& record : pending) {
    // Each unreachable exchange holds the host's thread for up to the whole
    // time-out; a stop scene of a dozen requests must not take half a minute.
    if (bridgeDown) {
      ++skipped;
      continue;
    }
    if (HTTPRequest(std::move(record)).unreachable) bridgeDown = true;
  }
  pending.clear();
  if (skipped > 0) {
    SendDebug("Bridge unreachable: skipped " + std::to_string(skipped) +
              (skipped == 1 ? " request." : " requests."));
  }
  return bridgeDown;
}

void Glowtide_Thread::HandOver(std::deque<SocketData>& records) {
  bool startFailed = false;
  {
    // A stop in progress holds workerMutex while it joins the worker, which
    // may take as long as an exchange takes to notice it was interrupted: the
    // audio thread does not wait for that. It neither starts a worker nor
    // marks one running then; the records wait in threadQueue and leave with
    // a later hand-over.
    std::unique_lock<std::mutex> guard(workerMutex, std::try_to_lock);
    if (guard.owns_lock()) {
      running.store(true);
      if (!worker.joinable()) {
        try {
          worker = std::thread(&Glowtide_Thread::WorkerThread, this);
        } catch (const std::system_error&) {
          // The records wait in threadQueue for the next hand-over's attempt.
          startFailed = true;
        }
      }
    }
  }

  // The records change hands by swapping deques, which allocates nothing: an
  // idle worker has left threadQueue empty, so usually no record is moved one
  // by one either.
  size_t dropped = 0;
  const bool handedSome = !records.empty();
  if (handedSome) {
    {
      std::lock_guard<std::mutex> guard(queueMutex);
      if (threadQueue.empty()) {
        threadQueue.swap(records);
      } else {
        for (SocketData& record : records) threadQueue.push_back(std::move(record));
      }
      // A bridge that cannot keep up must not make the queue grow without
      // end, nor make the lights replay beats long gone when it comes back.
      while (threadQueue.size() > kThreadQueueBound) {
        threadQueue.pop_front();
        ++dropped;
      }
    }
    records.clear();
    // The worker sleeps until there is work: a quiet block need not wake it.
    queueCondition.notify_one();
  }

  if (dropped > 0) {
    SendDebug("Bridge is not keeping up: dropped " + std::to_string(dropped) +
              " waiting requests.");
  }
  if (startFailed) SendDebug("Unable to start the worker thread.");
}

void Glowtide_Thread::WorkerThread() {
  std::deque<SocketData> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queueMutex);
      queueCondition.wait(lock, [this] { return !threadQueue.empty() || !running.load(); });
      // Whatever is still waiting goes out first after the next hand-over.
      if (!running.load()) return;
      batch.swap(threadQueue);
    }
    while (!batch.empty()) {
      if (!running.load()) {
        // Stopped mid-batch: put the unsent rest back in front, in order, so
        // that the join takes milliseconds instead of 3 s a record.
        std::lock_guard<std::mutex> guard(queueMutex);
        threadQueue.insert(threadQueue.begin(), std::make_move_iterator(batch.begin()),
                           std::make_move_iterator(batch.end()));
        return;
      }
      SocketData record = std::move(batch.front());
      batch.pop_front();
      // Interrupted when `running` is cleared: a light effect that the stop
      // scene replaces, so it is not repeated.
      HTTPRequest(std::move(record), &running);
    }
  }
}

void Glowtide_Thread::StopWorker() {
  std::lock_guard<std::mutex> guard(workerMutex);
  running.store(false);
  {
    // Taken so that a worker between its check and its wait cannot miss the
    // wake-up below.
    std::lock_guard<std::mutex> queueGuard(queueMutex);
  }
  queueCondition.notify_all();
  if (worker.joinable()) worker.join();
}
