#include "transport/RestWorker.h"

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "transport/BridgeUrl.h"

namespace {

constexpr auto kExchangeLimit = std::chrono::seconds(kTransferTimeoutSeconds);

std::string Count(std::size_t n) { return std::to_string(n); }

}  // namespace

RestWorker::RestWorker(Logger logTo) : log(std::move(logTo)) {}

RestWorker::~RestWorker() {
  // Taken down with a live worker: its exchange in flight is interrupted and
  // what it had not sent is dropped.
  StopWorker();
}

HttpExchange RestWorker::HTTPRequest(const BridgeRequest& request, CurlExchange& exchange,
                                     Clock::time_point deadline, std::size_t replyCap) {
  HttpExchange outcome;
  if (!IsValidBridgeAddress(request.host)) {
    // Neither the address nor anything else of the record is logged: a
    // mistyped setting may well hold the user name.
    log("Bridge address is invalid: request not sent.");
    outcome.unreachable = true;
    return outcome;
  }

  log("Initializing cURL.");
  log(MaskUserInText("http://" + request.host + MaskUserInPath(request.path), request.path));
  log(MaskUserInText(request.body, request.path));
  ExchangeResult result = exchange.Perform(request, deadline, replyCap);
  log("cURL cleaned up.");
  if (result.replyTooLarge) {
    // The answer itself is not logged: it is no bridge's, and may be huge.
    log("Bridge answer too large: more than " + Count(replyCap) + " bytes; the exchange failed.");
  } else {
    log(MaskUserInText(result.reply, request.path));
  }
  outcome.reply = std::move(result.reply);
  outcome.sent = result.sent;
  outcome.unreachable = result.bridgeDown;
  outcome.interrupted = result.interrupted;
  return outcome;
}

HttpExchange RestWorker::HTTPRequest(const BridgeRequest& request) {
  return HTTPRequest(request, hostExchange, Clock::now() + kExchangeLimit);
}

bool RestWorker::SendNow(std::deque<BridgeRequest>& pending, Clock::time_point deadline,
                         bool bridgeDown) {
  size_t skipped = 0;
  for (const BridgeRequest& record : pending) {
    // The host's thread waits for these: once the bridge is found down, or
    // the call's time is used up, a stop scene of a dozen requests must not
    // add one limit each.
    if (bridgeDown || Clock::now() >= deadline) {
      bridgeDown = true;
      ++skipped;
      continue;
    }
    if (HTTPRequest(record, hostExchange, deadline).unreachable) bridgeDown = true;
  }
  pending.clear();
  if (skipped > 0) {
    log("Bridge unreachable: skipped " + Count(skipped) +
        (skipped == 1 ? " request." : " requests."));
  }
  return bridgeDown;
}

bool RestWorker::SendNow(std::deque<BridgeRequest>& pending, bool bridgeDown) {
  return SendNow(pending, Clock::now() + kHostCallLimit, bridgeDown);
}

void RestWorker::HandOver(std::deque<BridgeRequest>& records, int maxCommandsPerSecond) {
  // Stopped: what the lights did before the stop scene must not follow it,
  // and no worker may start that could outlive the host's helper.
  if (stopped.load()) {
    records.clear();
    return;
  }
  // Blocks are handed over as they start to play: this is when a beat of the
  // block's first window is heard; one found later in it carries its hold.
  const Clock::time_point now = Clock::now();
  for (BridgeRequest& record : records) record.made = now;

  bool startFailed = false;
  {
    // A stop in progress holds workerMutex while it joins the worker: the
    // audio thread does not wait for that. It neither starts a worker nor
    // marks one running then; the records wait in threadQueue for the worker
    // of a later hand-over, unless the stop drops them.
    std::unique_lock<std::mutex> guard(workerMutex, std::try_to_lock);
    if (guard.owns_lock() && !stopped.load()) {
      // A worker that ended on a failure is replaced.
      if (worker.joinable() && workerEnded.load()) worker.join();
      running.store(true);
      if (!worker.joinable()) {
        SendScheduler::Rules rules;
        rules.maxCommandsPerSecond = maxCommandsPerSecond;
        scheduler = SendScheduler(rules);
        workerExchange.Resume();
        workerEnded.store(false);
        try {
          worker = std::thread(&RestWorker::WorkerThread, this);
        } catch (const std::system_error&) {
          // The records wait in threadQueue for the next hand-over's attempt.
          startFailed = true;
        }
      }
    }
  }

  // The records change hands by swapping deques, which allocates nothing: the
  // worker takes every record as it comes, so threadQueue is usually empty.
  size_t dropped = 0;
  const bool handedSome = !records.empty();
  if (handedSome) {
    {
      std::lock_guard<std::mutex> guard(queueMutex);
      if (stopped.load()) {
        // A stop came in between; it has emptied threadQueue already.
      } else if (threadQueue.empty()) {
        threadQueue.swap(records);
      } else {
        for (BridgeRequest& record : records) threadQueue.push_back(std::move(record));
      }
      // A worker that cannot take them must not make the queue grow without end.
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
    log("Bridge is not keeping up: dropped " + Count(dropped) + " waiting requests.");
  }
  if (startFailed) log("Unable to start the worker thread.");
}

void RestWorker::WorkerThread() {
  // Nothing may leave the thread: an exception here would end the host.
  try {
    RunWorker();
  } catch (const std::exception& failure) {
    try {
      log(std::string("Light worker stopped: ") + failure.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      log("Light worker stopped by an unknown failure.");
    } catch (...) {
    }
  }
  workerEnded.store(true);
}

bool RestWorker::TakeHandedOver(std::deque<BridgeRequest>& taken) {
  {
    std::lock_guard<std::mutex> guard(queueMutex);
    if (!running.load()) return false;
    taken.swap(threadQueue);
  }
  // Outside queueMutex, which the audio thread's hand-over waits for: sorting
  // a full queue into the scheduler must not hold up a block.
  while (!taken.empty()) {
    scheduler.Add(std::move(taken.front()));
    taken.pop_front();
  }
  return true;
}

void RestWorker::SleepUntil(Clock::time_point due) {
  std::unique_lock<std::mutex> lock(queueMutex);
  // A hand-over or a stop that came while the scheduler was asked is not
  // slept through; one that comes later wakes it.
  if (!running.load() || !threadQueue.empty()) return;
  if (due == Clock::time_point::max()) {
    queueCondition.wait(lock);
  } else {
    queueCondition.wait_until(lock, due);
  }
}

void RestWorker::RunWorker() {
  // What each round takes from threadQueue. Swapped with it, so that neither
  // side allocates while the worker keeps up.
  std::deque<BridgeRequest> taken;
  for (;;) {
    if (!TakeHandedOver(taken)) return;
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = scheduler.NextDue(now);
    if (due > now) {
      SleepUntil(due);
      continue;
    }
    std::optional<BridgeRequest> record = scheduler.Next(now);
    if (!record) continue;
    // Interrupted when the worker is stopped: a light effect that the stop
    // scene replaces, so it is not repeated.
    HTTPRequest(*record, workerExchange, Clock::now() + kExchangeLimit);
  }
}

std::string RestWorker::PacingLine(std::size_t leftInQueue) const {
  const SendScheduler::Counts& counts = scheduler.counts();
  return "Light requests paced: " + Count(counts.sent) + " sent, " + Count(counts.superseded) +
         " superseded, " + Count(counts.expired) + " expired, " +
         Count(counts.dropped + leftInQueue) + " dropped at the stop.";
}

void RestWorker::StopWorker() {
  std::unique_lock<std::mutex> guard(workerMutex);
  {
    // Under queueMutex so that a worker between its check and its wait
    // cannot miss the wake-up below, and a hand-over that pushes after this
    // sees the stop.
    std::lock_guard<std::mutex> queueGuard(queueMutex);
    stopped.store(true);
    running.store(false);
  }
  queueCondition.notify_all();
  // The exchange in flight ends now, not at the time-out; a healthy bridge
  // still answers the request it is reading within the grace, so that no
  // effect it has on its way lands after the first command of the stop scene.
  workerExchange.Interrupt(kStopGrace);
  const bool joined = worker.joinable();
  if (joined) worker.join();
  size_t left = 0;
  {
    std::lock_guard<std::mutex> queueGuard(queueMutex);
    left = threadQueue.size();
    threadQueue.clear();
  }
  if (!joined) return;
  // The worker is gone: its scheduler is ours to read.
  scheduler.DropEffects();
  const std::string pacing = PacingLine(left);
  // Logged once workerMutex is free: the host's log may take its time.
  guard.unlock();
  log(pacing);
}

void RestWorker::AllowWorker() {
  std::lock_guard<std::mutex> guard(workerMutex);
  std::lock_guard<std::mutex> queueGuard(queueMutex);
  stopped.store(false);
}
