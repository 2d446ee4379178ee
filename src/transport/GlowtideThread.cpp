// The worker thread and the hand-over of requests from the audio path.
#include "transport/GlowtideThread.h"

#include <curl/curl.h>

#include <string>
#include <system_error>
#include <utility>

Glowtide_Thread::Glowtide_Thread() {
  // Once, before any thread can transfer; libcurl counts inits and cleanups,
  // so a host that uses libcurl itself keeps its own.
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

Glowtide_Thread::~Glowtide_Thread() {
  // Unloaded with a live worker: it stops at its next check, and an exchange
  // in flight is interrupted. What is left in threadQueue is dropped.
  StopWorker();
  curl_global_cleanup();
}

void Glowtide_Thread::TransferQueueToThread() {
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
  bool handedSome = false;
  {
    std::unique_lock<std::mutex> model(glowtide.modelLock);
    if (!glowtide.mainQueue.empty()) {
      handOver.swap(glowtide.mainQueue);
      model.unlock();
      {
        std::lock_guard<std::mutex> guard(queueMutex);
        if (threadQueue.empty()) {
          threadQueue.swap(handOver);
        } else {
          for (SocketData& record : handOver) threadQueue.push_back(std::move(record));
        }
        // A bridge that cannot keep up must not make the queue grow without
        // end, nor make the lights replay beats long gone when it comes back.
        while (threadQueue.size() > kThreadQueueBound) {
          threadQueue.pop_front();
          ++dropped;
        }
      }
      handOver.clear();
      handedSome = true;
    }
  }
  // The worker sleeps until there is work: a quiet block need not wake it.
  if (handedSome) queueCondition.notify_one();

  if (dropped > 0) {
    glowtide.SendDebug("Bridge is not keeping up: dropped " + std::to_string(dropped) +
                       " waiting requests.");
  }
  if (startFailed) glowtide.SendDebug("Unable to start the worker thread.");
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
