#include "transport/RestWorker.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "transport/LoggedExchange.h"

namespace {

constexpr auto kExchangeLimit = std::chrono::seconds(kTransferTimeoutSeconds);

std::string Count(std::size_t n) { return std::to_string(n); }

}  // namespace

RestWorker::RestWorker(Logger log) : m_log(std::move(log)) {}

RestWorker::~RestWorker() {
  // Taken down with a live worker: its exchange in flight is interrupted and
  // what it had not sent is dropped.
  StopWorker();
}

void RestWorker::SetIdentity(const BridgeIdentity& identity) {
  m_hostExchange.SetIdentity(identity);
  m_hostRefusal.clear();
  std::lock_guard<std::mutex> guard(m_queueMutex);
  m_workerIdentity = identity;
  m_workerIdentityChanged = true;
}

HttpExchange RestWorker::ExchangeNow(const BridgeRequest& request, Clock::time_point deadline,
                                     std::size_t replyCap) {
  HttpExchange exchange = LoggedExchange(m_hostExchange, request, deadline, replyCap, m_log);
  m_hostRefusal = exchange.refusal;
  if (m_watch) m_watch(exchange);
  return exchange;
}

HttpExchange RestWorker::ExchangeNow(const BridgeRequest& request) {
  return ExchangeNow(request, Clock::now() + kExchangeLimit);
}

bool RestWorker::SendNow(std::deque<BridgeRequest>& pending, Clock::time_point deadline,
                         bool bridgeDown) {
  size_t skipped = 0;
  bool refused = false;
  for (const BridgeRequest& record : pending) {
    // A refused bridge refuses every request again: none is tried, and the
    // refusal is the one thing said about them.
    if (refused) continue;
    // The host's thread waits for these: once the bridge is found down, or
    // the call's time is used up, a stop scene of a dozen requests must not
    // add one limit each.
    if (bridgeDown || Clock::now() >= deadline) {
      bridgeDown = true;
      ++skipped;
      continue;
    }
    const HttpExchange sent = ExchangeNow(record, deadline);
    if (sent.unreachable) bridgeDown = true;
    if (!sent.refusal.empty()) refused = true;
  }
  pending.clear();
  if (skipped > 0) {
    m_log("Bridge unreachable: skipped " + Count(skipped) +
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
  if (m_stopped.load()) {
    records.clear();
    return;
  }
  // Blocks are handed over as they start to play: this is when a beat of the
  // block's first window is heard; one found later in it carries its hold.
  const Clock::time_point now = Clock::now();
  for (BridgeRequest& record : records) record.made = now;
  m_budget.store(maxCommandsPerSecond);

  bool startFailed = false;
  {
    // A stop in progress holds m_workerMutex while it joins the worker: the
    // audio thread does not wait for that. It neither starts a worker nor
    // marks one running then; the records wait in m_threadQueue for the worker
    // of a later hand-over, unless the stop drops them.
    std::unique_lock<std::mutex> guard(m_workerMutex, std::try_to_lock);
    if (guard.owns_lock() && !m_stopped.load()) {
      // A worker that ended on a failure is replaced.
      if (m_worker.joinable() && m_workerEnded.load()) {
        m_worker.join();
        m_hasThread.store(false);
      }
      m_running.store(true);
      if (!m_worker.joinable()) {
        SendScheduler::Rules rules;
        rules.maxCommandsPerSecond = maxCommandsPerSecond;
        m_scheduler = SendScheduler(rules);
        m_overflowed.store(0);
        m_behind.store(false);
        m_workerExchange.Resume();
        m_workerEnded.store(false);
        try {
          m_worker = std::thread(&RestWorker::WorkerThread, this);
          m_hasThread.store(true);
          m_workersStarted.fetch_add(1);
        } catch (const std::system_error&) {
          // The records wait in m_threadQueue for the next hand-over's attempt.
          startFailed = true;
        }
      }
    }
  }

  // The records change hands by swapping deques, which allocates nothing: the
  // worker takes every record as it comes, so m_threadQueue is usually empty.
  size_t dropped = 0;
  const bool handedSome = !records.empty();
  if (handedSome) {
    {
      std::lock_guard<std::mutex> guard(m_queueMutex);
      if (m_stopped.load()) {
        // A stop came in between; it has emptied m_threadQueue already.
      } else if (m_threadQueue.empty()) {
        m_threadQueue.swap(records);
      } else {
        for (BridgeRequest& record : records) m_threadQueue.push_back(std::move(record));
      }
      // A worker that cannot take them must not make the queue grow without end.
      while (m_threadQueue.size() > kThreadQueueBound) {
        m_threadQueue.pop_front();
        ++dropped;
      }
    }
    records.clear();
    // The worker sleeps until there is work: a quiet block need not wake it.
    m_queueCondition.notify_one();
  }

  FellBehind(dropped);
  if (startFailed) m_log("Unable to start the worker thread.");
}

void RestWorker::FellBehind(std::size_t dropped) {
  if (dropped == 0) return;
  m_overflowed.fetch_add(dropped);
  if (m_behind.exchange(true)) return;
  m_log("Bridge is not keeping up: dropped " + Count(dropped) + " waiting requests.");
}

void RestWorker::WorkerThread() {
  // Nothing may leave the thread: an exception here would end the host.
  try {
    RunWorker();
  } catch (const std::exception& failure) {
    try {
      m_log(std::string("Light worker stopped: ") + failure.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      m_log("Light worker stopped by an unknown failure.");
    } catch (...) {
    }
  }
  m_workerEnded.store(true);
}

bool RestWorker::TakeHandedOver(std::deque<BridgeRequest>& taken) {
  std::optional<Clock::time_point> dropDueAfter;
  {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    if (!m_running.load()) return false;
    taken.swap(m_threadQueue);
    if (m_workerIdentityChanged) {
      m_workerExchange.SetIdentity(m_workerIdentity);
      m_workerIdentityChanged = false;
    }
    dropDueAfter.swap(m_dropDueAfter);
  }
  // Before what was handed over since joins the scheduler: the drop is of
  // the audio handed over before it.
  if (dropDueAfter) m_scheduler.DropEffectsDueAfter(*dropDueAfter);
  // The user may change the budget while the music plays.
  m_scheduler.SetMaxCommandsPerSecond(m_budget.load());
  // Outside m_queueMutex, which the audio thread's hand-over waits for: sorting
  // a full queue into the scheduler must not hold up a block.
  const std::size_t overflowedBefore = m_scheduler.counts().overflowed;
  while (!taken.empty()) {
    m_scheduler.Add(std::move(taken.front()));
    taken.pop_front();
  }
  FellBehind(m_scheduler.counts().overflowed - overflowedBefore);
  return true;
}

void RestWorker::SleepUntil(Clock::time_point due) {
  std::unique_lock<std::mutex> lock(m_queueMutex);
  // A hand-over, a drop or a stop that came while the scheduler was asked is
  // not slept through; one that comes later wakes it.
  if (!m_running.load() || !m_threadQueue.empty() || m_dropDueAfter) return;
  if (due == Clock::time_point::max()) {
    // Nothing waits anywhere: the worker has caught up, and the next drop
    // begins a stretch of its own.
    m_behind.store(false);
    m_queueCondition.wait(lock);
  } else {
    m_queueCondition.wait_until(lock, due);
  }
}

void RestWorker::RunWorker() {
  // What each round takes from m_threadQueue. Swapped with it, so that neither
  // side allocates while the worker keeps up.
  std::deque<BridgeRequest> taken;
  for (;;) {
    if (!TakeHandedOver(taken)) return;
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = m_scheduler.NextDue(now);
    if (due > now) {
      SleepUntil(due);
      continue;
    }
    std::optional<BridgeRequest> record = m_scheduler.Next(now);
    if (!record) continue;
    // Interrupted when the worker is stopped: a light effect that the stop
    // scene replaces, so it is not repeated.
    const Clock::time_point began = Clock::now();
    const HttpExchange exchange = LoggedExchange(m_workerExchange, *record, began + kExchangeLimit,
                                                 CurlExchange::kReplyCap, m_log);
    // Only what the bridge answered says how long it takes to show a command.
    if (exchange.sent && !exchange.unreachable && !exchange.interrupted) {
      m_exchangeTimes.Add(Clock::now() - began);
      m_latencyNs.store(m_exchangeTimes.Median().count());
    }
    if (m_watch) m_watch(exchange);
  }
}

std::string RestWorker::PacingLine(std::size_t leftInQueue) const {
  const SendScheduler::Counts& counts = m_scheduler.counts();
  const std::size_t overflowed = m_overflowed.load();
  return "Light requests paced: " + Count(counts.sent) + " sent, " + Count(counts.superseded) +
         " superseded, " + Count(counts.expired) + " expired, " +
         (overflowed > 0 ? Count(overflowed) + " dropped behind the bridge, " : std::string()) +
         Count(counts.dropped + leftInQueue) + " dropped at the stop.";
}

void RestWorker::DropEffectsDueAfter(Clock::time_point unheardAfter) {
  {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    m_threadQueue.erase(std::remove_if(m_threadQueue.begin(), m_threadQueue.end(),
                                       [unheardAfter](const BridgeRequest& record) {
                                         return record.kind == BridgeRequest::Kind::Effect &&
                                                record.made + record.hold > unheardAfter;
                                       }),
                        m_threadQueue.end());
    // Two drops before the worker looks: what the earlier one found unheard
    // stays unheard.
    if (!m_dropDueAfter || unheardAfter < *m_dropDueAfter) m_dropDueAfter = unheardAfter;
  }
  m_queueCondition.notify_all();
}

void RestWorker::StopWorker() {
  std::unique_lock<std::mutex> guard(m_workerMutex);
  {
    // Under m_queueMutex so that a worker between its check and its wait
    // cannot miss the wake-up below, and a hand-over that pushes after this
    // sees the stop.
    std::lock_guard<std::mutex> queueGuard(m_queueMutex);
    m_stopped.store(true);
    m_running.store(false);
  }
  m_queueCondition.notify_all();
  // The exchange in flight ends now, not at the time-out; a healthy bridge
  // still answers the request it is reading within the grace, so that no
  // effect it has on its way lands after the first command of the stop scene.
  m_workerExchange.Interrupt(kStopGrace);
  const bool joined = m_worker.joinable();
  if (joined) {
    m_worker.join();
    m_hasThread.store(false);
  }
  size_t left = 0;
  {
    std::lock_guard<std::mutex> queueGuard(m_queueMutex);
    left = m_threadQueue.size();
    m_threadQueue.clear();
    m_dropDueAfter.reset();
  }
  if (!joined) return;
  // The worker is gone: its scheduler is ours to read.
  m_scheduler.DropEffects();
  const std::string pacing = PacingLine(left);
  // Logged once m_workerMutex is free: the host's log may take its time.
  guard.unlock();
  m_log(pacing);
}

void RestWorker::AllowWorker() {
  std::lock_guard<std::mutex> guard(m_workerMutex);
  std::lock_guard<std::mutex> queueGuard(m_queueMutex);
  m_stopped.store(false);
}

std::vector<BridgeRequest> RestWorker::Waiting() const {
  std::lock_guard<std::mutex> guard(m_queueMutex);
  return std::vector<BridgeRequest>(m_threadQueue.begin(), m_threadQueue.end());
}
