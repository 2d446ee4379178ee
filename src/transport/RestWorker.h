// The worker thread that sends light requests, so that the host's audio path
// never waits for the bridge, and the synchronous sends of the host's GUI
// thread. It knows requests only, never the light model.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport/BridgeRequest.h"
#include "transport/BridgeScheme.h"
#include "transport/CurlExchange.h"
#include "transport/CurlLibrary.h"
#include "transport/HttpExchange.h"
#include "transport/Log.h"
#include "transport/RunningMedian.h"
#include "transport/Scheduler.h"

class RestWorker {
 public:
  using Clock = std::chrono::steady_clock;

  // Requests waiting for the worker; past this the oldest are dropped, since a
  // beat flash from seconds ago is worth less than the current one.
  static constexpr size_t kThreadQueueBound = 256;
  // Everything one host call (Start, ADDON_Stop) sends shares this much time:
  // the host's GUI thread is never held longer by a bridge, whatever it does.
  static constexpr Clock::duration kHostCallLimit = std::chrono::milliseconds(3500);
  // How long a stop lets the worker's request in flight be answered: a bridge
  // on the local network answers in milliseconds, a dead one costs this much.
  static constexpr Clock::duration kStopGrace = std::chrono::milliseconds(50);

  explicit RestWorker(Logger log = {});
  ~RestWorker();
  RestWorker(const RestWorker&) = delete;
  RestWorker& operator=(const RestWorker&) = delete;

  // Sees how every exchange ended, the host's and the worker's, on the thread
  // that made it: where the faults the user hears of are found. Set before
  // the first exchange.
  void WatchExchangesWith(std::function<void(const HttpExchange&)> watch) {
    m_watch = std::move(watch);
  }

  // One synchronous exchange on the host's own connection, ended by
  // `deadline`, logged with the user name masked.
  HttpExchange ExchangeNow(const BridgeRequest& request, Clock::time_point deadline,
                           std::size_t replyCap = CurlExchange::kReplyCap);
  // The same within one exchange's limit from now.
  HttpExchange ExchangeNow(const BridgeRequest& request);

  // Host side: the bridge every later exchange must reach, the host's at once
  // and the worker's from its next request on. Not while a host exchange is
  // in flight.
  void SetIdentity(const BridgeIdentity& identity);
  // Host side: asks the bridge on the host's connection whether it speaks
  // HTTPS at all (see BridgeScheme.h).
  BridgeScheme AskScheme(const std::string& host, const std::string& bridgeId,
                         Clock::time_point deadline) {
    return AskBridgeScheme(m_hostExchange, host, bridgeId, deadline);
  }
  // What the host's exchanges found the bridge to be: the identity given,
  // with the bridge id and pin taken at first contact, or HTTPS off for a
  // bridge found to have none.
  const BridgeIdentity& HostIdentity() const { return m_hostExchange.Identity(); }
  // Why the host's last exchange was refused at the bridge's certificate, or
  // empty when it was not.
  const std::string& HostRefusal() const { return m_hostRefusal; }

  // From any thread: the host thread's exchange in flight ends at once, and
  // every later one returns without sending, until ResumeHostExchanges(): a
  // stop scene cut short by a new start sends nothing more.
  void InterruptHostExchanges() { m_hostExchange.Interrupt(); }
  void ResumeHostExchanges() { m_hostExchange.Resume(); }

  // Host side: sends `pending` on the calling thread by `deadline` and leaves
  // it empty. Once one exchange finds the bridge down (any time-out counts),
  // the rest are skipped and counted in one debug line. `bridgeDown` carries
  // that state in from an earlier exchange of the same entry point. Returns
  // whether the bridge was found down.
  bool SendNow(std::deque<BridgeRequest>& pending, Clock::time_point deadline,
               bool bridgeDown = false);
  // The same within one host call's limit from now.
  bool SendNow(std::deque<BridgeRequest>& pending, bool bridgeDown = false);

  // Audio side: stamps `records` with the hand-over time, moves them to the
  // worker's queue (leaving `records` empty) and wakes the worker, starting it
  // with a budget of `maxCommandsPerSecond` if there is none, unless a stop
  // is joining it just then; a running worker takes a changed budget before
  // its next send. Stopped, it drops them. Allocates nothing when the worker
  // has kept up.
  void HandOver(std::deque<BridgeRequest>& records, int maxCommandsPerSecond = 10);

  // Any thread: the audio handed over up to now will not be heard after
  // `unheardAfter` (the host stopped or flushed it). Every effect handed over
  // and due later goes, whether it still waits for the worker or already in
  // its scheduler; the worker drops those before it sends anything else.
  // Scenes stay. Never waits for an exchange.
  void DropEffectsDueAfter(Clock::time_point unheardAfter);

  // Enters the stopped state, in which no hand-over starts a worker or keeps
  // its records: interrupts the exchange in flight, joins the worker and
  // drops every request it had not sent. When a worker was joined, logs what
  // its pacing superseded and let expire. Safe with no worker.
  void StopWorker();
  // Leaves the stopped state: the next hand-over starts a worker again.
  void AllowWorker();
  bool Stopped() const { return m_stopped.load(); }

  // What can be seen of the worker from outside, from any thread, without
  // waiting for a stop in progress.
  // Whether a worker thread exists (started and not yet joined).
  bool HasWorkerThread() const { return m_hasThread.load(); }
  // Whether the worker is meant to run: set by a hand-over, cleared by a stop.
  bool Running() const { return m_running.load(); }
  // Worker threads started over this object's life.
  std::size_t WorkersStarted() const { return m_workersStarted.load(); }
  // Whether a stretch of drops is on: the bridge did not keep up, and the
  // worker has not caught up since.
  bool FallingBehind() const { return m_behind.load(); }
  // Copies of the requests handed over that the worker has not taken yet,
  // oldest first.
  std::vector<BridgeRequest> Waiting() const;
  // What the worker's exchanges that the bridge answered usually take, from
  // sending to the answer (the running median; zero before the first): how
  // much earlier than its audio an effect must leave to be shown as it is
  // heard. Any thread.
  std::chrono::nanoseconds Latency() const { return std::chrono::nanoseconds(m_latencyNs.load()); }
  // New connections the worker's exchange opened to the bridge; its thread
  // counts them, so this is read once the worker is stopped.
  std::size_t WorkerConnectionsOpened() const { return m_workerExchange.ConnectionsOpened(); }

 private:
  // The worker thread's body: nothing may leave it.
  void WorkerThread();
  // Sends what the scheduler hands out until the worker is stopped.
  void RunWorker();
  // Moves what was handed over into the scheduler, through `taken`; false
  // once the worker is stopped.
  bool TakeHandedOver(std::deque<BridgeRequest>& taken);
  // Waits until `due`, a hand-over or a stop.
  void SleepUntil(Clock::time_point due);
  // The stopped worker's counts, and the records it never took.
  std::string PacingLine(std::size_t leftInQueue) const;
  // Says "not keeping up" for `dropped` requests when a stretch of drops
  // begins; the rest of the stretch is counted, not logged.
  void FellBehind(std::size_t dropped);

  // First, so that libcurl is ready before the exchanges below are made and
  // cleaned up only after they are gone.
  CurlLibrary m_curl;
  Logger m_log;
  std::function<void(const HttpExchange&)> m_watch;
  // Starting and joining the worker: the audio thread starts it while the GUI
  // thread may be stopping it. Taken before m_queueMutex, never after it; the
  // audio thread only tries it, never waits for it.
  std::mutex m_workerMutex;
  std::thread m_worker;
  // Mirrors m_worker.joinable(), written under m_workerMutex, so that it can
  // be read without it.
  std::atomic<bool> m_hasThread{false};
  std::atomic<std::size_t> m_workersStarted{0};
  std::atomic<bool> m_running{false};
  // Set when the worker's loop has returned, so that a worker ended by a
  // failure is replaced rather than waited for.
  std::atomic<bool> m_workerEnded{false};
  // Written under m_workerMutex and m_queueMutex both, so that whoever holds
  // either sees it settled.
  std::atomic<bool> m_stopped{false};
  // Guards m_threadQueue only; never held while sending or logging.
  mutable std::mutex m_queueMutex;
  std::condition_variable m_queueCondition;
  std::deque<BridgeRequest> m_threadQueue;
  // Set by DropEffectsDueAfter for the worker's scheduler, which only its
  // thread touches; taken with what was handed over.
  std::optional<Clock::time_point> m_dropDueAfter;
  // Set at the first drop of a stretch in which the bridge does not keep up,
  // cleared once the worker has caught up; drops of either queue count.
  std::atomic<bool> m_behind{false};
  std::atomic<std::size_t> m_overflowed{0};

  // The budget of the latest hand-over, for the worker to apply.
  std::atomic<int> m_budget{10};
  // The worker's alone while it runs; read after it is joined.
  SendScheduler m_scheduler;
  // The worker's alone: its answered exchanges' times; their median is
  // published in m_latencyNs for the audio thread.
  RunningMedian m_exchangeTimes;
  std::atomic<std::int64_t> m_latencyNs{0};
  // One connection to the bridge kept between the worker's requests; the
  // stop interrupts it from the GUI thread.
  CurlExchange m_workerExchange;
  // The host's GUI thread's exchanges (Start, Stop), on a connection of their own.
  CurlExchange m_hostExchange;
  std::string m_hostRefusal;
  // An identity for the worker's exchange, which only the worker's thread may
  // touch: it takes it before its next request. Guarded by m_queueMutex.
  BridgeIdentity m_workerIdentity;
  bool m_workerIdentityChanged = false;
};
