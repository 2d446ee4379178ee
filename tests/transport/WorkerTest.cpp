// The worker thread and the hand-over from the audio path, against a loopback
// bridge double.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/transport/TransferFixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using transport_test::kTestUser;
using transport_test::TransferFixture;

// Far more than any wait below takes; only a hang reaches it.
constexpr auto kHang = 20s;

std::vector<std::string> Range(int first, int last) {
  std::vector<std::string> ids;
  for (int id = first; id <= last; ++id) ids.push_back(std::to_string(id));
  return ids;
}

class Worker : public TransferFixture {
 protected:
  // Requests for lights first .. last, as the audio path hands them over.
  std::deque<BridgeRequest> Records(int first, int last) const {
    std::deque<BridgeRequest> records;
    for (int id = first; id <= last; ++id) {
      records.push_back(Put(std::to_string(id), "{\"bri\":" + std::to_string(id) + "}"));
    }
    return records;
  }
  // Effect records of one event, as the light model marks them.
  std::deque<BridgeRequest> Effects(const std::vector<int>& lights, std::uint64_t event) const {
    std::deque<BridgeRequest> records;
    for (int light : lights) {
      BridgeRequest record = Put(std::to_string(light), "{\"bri\":" + std::to_string(event) + "}");
      record.kind = BridgeRequest::Kind::Effect;
      record.event = event;
      record.light = std::to_string(light);
      records.push_back(record);
    }
    return records;
  }
  void HandOver(int first, int last) {
    std::deque<BridgeRequest> records = Records(first, last);
    transport.HandOver(records);
    EXPECT_TRUE(records.empty());
  }
};

TEST_F(Worker, FirstHandOverStartsOneWorkerEvenWithNothingToSend) {
  ASSERT_FALSE(transport.HasWorkerThread());
  std::deque<BridgeRequest> nothing;
  transport.HandOver(nothing);
  ASSERT_TRUE(transport.HasWorkerThread());
  EXPECT_TRUE(transport.Running());
  EXPECT_EQ(transport.WorkersStarted(), 1u);
  transport.HandOver(nothing);
  EXPECT_EQ(transport.WorkersStarted(), 1u);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(bridge.RequestCount(), 0u);
}

TEST_F(Worker, RequestsKeepTheirOrderAcrossHandOvers) {
  HandOver(1, 5);
  HandOver(6, 12);
  ASSERT_TRUE(bridge.WaitForRequests(12, kHang));
  EXPECT_EQ(ArrivedIds(), Range(1, 12));
  const std::vector<BridgeDouble::Request> requests = bridge.Requests();
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "PUT");
    EXPECT_EQ(requests[i].body, "{\"bri\":" + std::to_string(i + 1) + "}");
  }
}

// Idle, the worker sleeps: a hand-over is what wakes it, however long after.
TEST_F(Worker, WakesForAHandOverAfterIdling) {
  HandOver(6, 6);
  // The reply is the last line of the exchange: after it the worker, its
  // batch done, goes back to waiting.
  ASSERT_TRUE(WaitUntil([&] { return Lines().size() >= kLinesPerExchange; }, kHang));
  ASSERT_EQ(ArrivedIds(), Range(6, 6));
  HandOver(7, 7);
  ASSERT_TRUE(bridge.WaitForRequests(2, kHang));
  EXPECT_EQ(ArrivedIds(), Range(6, 7));
}

// With no worker to join (none started yet, or its thread could not be
// started), a stop still enters the stopped state.
TEST_F(Worker, StopWithoutAWorkerLeavesItStopped) {
  ASSERT_FALSE(transport.HasWorkerThread());
  transport.StopWorker();
  EXPECT_TRUE(transport.Stopped());
  EXPECT_FALSE(transport.Running());
  EXPECT_FALSE(transport.HasWorkerThread());
  EXPECT_EQ(transport.WorkersStarted(), 0u);
}

// Stopped, the worker is gone for good: no hand-over starts another or keeps
// its records, so nothing can follow the stop scene, until it is allowed.
TEST_F(Worker, HandOverWhileStoppedStartsNoWorkerAndKeepsNothing) {
  transport.StopWorker();
  EXPECT_TRUE(transport.Stopped());
  HandOver(1, 3);
  EXPECT_FALSE(transport.HasWorkerThread());
  EXPECT_FALSE(transport.Running());
  EXPECT_EQ(WaitingInThreadQueue(), 0u);

  transport.AllowWorker();
  HandOver(4, 4);
  ASSERT_TRUE(WaitForLight("4", kHang));
  EXPECT_EQ(ArrivedIds(), Range(4, 4));
}

// A stop joins the worker, for as long as the exchange in flight takes to
// notice it was interrupted; here the worker is held at its first log line,
// so the stop stays in its join. The audio thread's hand-over must not wait
// for that, nor start or revive a worker under it, nor keep what would follow
// the stop scene.
TEST_F(Worker, HandOverDuringAStopNeitherWaitsNorStartsAWorker) {
  std::future<void> stop;
  {
    const CapturedLog::Hold hold = log.HoldOtherThreads();
    HandOver(1, 1);
    ASSERT_TRUE(log.WaitUntilHolding(kHang)) << "the worker logged nothing";
    stop = std::async(std::launch::async, [&] { transport.StopWorker(); });
    ASSERT_TRUE(WaitUntil([&] { return transport.Stopped(); }, kHang));
    ASSERT_EQ(stop.wait_for(0ms), std::future_status::timeout) << "the stop joined nothing";

    std::deque<BridgeRequest> records = Records(3, 3);
    std::future<void> handOver =
        std::async(std::launch::async, [&] { transport.HandOver(records); });
    EXPECT_EQ(handOver.wait_for(kHang), std::future_status::ready)
        << "the hand-over waited for the stop";
    handOver.get();
    EXPECT_EQ(transport.WorkersStarted(), 1u);
    EXPECT_FALSE(transport.Running()) << "an interrupted exchange would go on";
    EXPECT_TRUE(records.empty());
  }
  stop.get();
  EXPECT_FALSE(transport.HasWorkerThread());
  EXPECT_EQ(WaitingInThreadQueue(), 0u);

  // Allowed again, the next hand-over starts a worker. Neither 1, whose
  // exchange the stop interrupted before it left, nor 3 is sent.
  transport.AllowWorker();
  HandOver(4, 4);
  ASSERT_TRUE(WaitForLight("4", kHang));
  EXPECT_EQ(ArrivedIds(), Range(4, 4));
  EXPECT_EQ(transport.WorkersStarted(), 2u);
}

// What a stop leaves unsent is dropped, not sent after the next start: the
// lights would replay the music before the stop over the stop scene.
TEST_F(Worker, RecordsLeftByAStopAreDropped) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  HandOver(1, 1);
  ASSERT_TRUE(bridge.WaitForRequests(1, kHang));
  HandOver(2, 5);  // the worker is busy with 1: these wait
  transport.StopWorker();
  EXPECT_EQ(WaitingInThreadQueue(), 0u);
  EXPECT_TRUE(
      Logged("Light requests paced: 1 sent, 0 superseded, 0 expired, 4 dropped at the stop."));

  transport.AllowWorker();
  bridge.SetBehaviour(BridgeDouble::Behaviour::Answer);
  HandOver(6, 7);
  ASSERT_TRUE(bridge.WaitForRequests(3, kHang));
  EXPECT_EQ(ArrivedIds(), (std::vector<std::string>{"1", "6", "7"}));  // 1 was not repeated
}

// Thread ids may be reused once a thread is joined, so what is checked is that
// each cycle's stop leaves no worker and each hand-over brings one that sends.
TEST_F(Worker, TwoCyclesStartTwoWorkersInTurn) {
  for (int cycle = 1; cycle <= 2; ++cycle) {
    HandOver(cycle, cycle);
    ASSERT_TRUE(transport.HasWorkerThread());
    ASSERT_TRUE(bridge.WaitForRequests(static_cast<size_t>(cycle), kHang));
    transport.StopWorker();
    EXPECT_FALSE(transport.HasWorkerThread());
    transport.AllowWorker();
  }
  EXPECT_EQ(ArrivedIds(), Range(1, 2));
}

TEST_F(Worker, BoundDropsTheOldestWaitingAndLogsHowMany) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  HandOver(0, 0);
  ASSERT_TRUE(bridge.WaitForRequests(1, kHang));  // the worker is held by request 0

  const int handed = static_cast<int>(RestWorker::kThreadQueueBound) + 44;
  HandOver(1, handed);
  const std::vector<BridgeRequest> waiting = transport.Waiting();
  ASSERT_EQ(waiting.size(), RestWorker::kThreadQueueBound);
  EXPECT_EQ(waiting.front().path, LightStatePath(kTestUser, "45"));
  EXPECT_EQ(waiting.back().path, LightStatePath(kTestUser, std::to_string(handed)));
  EXPECT_TRUE(Logged("Bridge is not keeping up: dropped 44 waiting requests."));
}

// A bridge that does not keep up is said once per stretch of drops, not once
// per drop; the stretch ends when the worker has caught up, and the stop
// counts every drop.
TEST_F(Worker, NotKeepingUpIsSaidOncePerStretch) {
  auto behindLines = [&] {
    size_t lines = 0;
    for (const std::string& line : Lines()) {
      if (line.find("not keeping up") != std::string::npos) ++lines;
    }
    return lines;
  };
  const int bound = static_cast<int>(RestWorker::kThreadQueueBound);
  bridge.SetDelay(200ms);
  HandOver(0, 0);
  ASSERT_TRUE(bridge.WaitForRequests(1, kHang));  // the worker is held by request 0
  HandOver(1, bound + 10);
  HandOver(1, bound + 10);
  EXPECT_EQ(behindLines(), 1u);

  bridge.SetDelay(0ms);
  ASSERT_TRUE(WaitUntil([&] { return !transport.FallingBehind(); }, kHang));
  HandOver(1, 2 * bound);
  EXPECT_EQ(behindLines(), 2u);
  transport.StopWorker();
  EXPECT_TRUE(Logged("Bridge is not keeping up: dropped 10 waiting requests."));
  bool counted = false;
  for (const std::string& line : Lines()) {
    if (line.rfind("Light requests paced:", 0) == 0) {
      counted = line.find(" dropped behind the bridge, ") != std::string::npos;
    }
  }
  EXPECT_TRUE(counted);
}

TEST_F(Worker, HandOverWithinTheBoundDropsNothing) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  HandOver(0, 0);
  ASSERT_TRUE(bridge.WaitForRequests(1, kHang));
  HandOver(1, static_cast<int>(RestWorker::kThreadQueueBound));
  EXPECT_EQ(WaitingInThreadQueue(), RestWorker::kThreadQueueBound);
  for (const std::string& line : Lines()) {
    EXPECT_EQ(line.find("dropped"), std::string::npos) << line;
  }
}

// With a bridge that accepts and never answers, the join must not wait out the
// exchange in flight, let alone the rest: it is interrupted at once and the
// rest dropped.
TEST_F(Worker, StopDoesNotWaitOutTheBatchOfADeadBridge) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  HandOver(1, 10);
  ASSERT_TRUE(bridge.WaitForRequests(1, kHang));
  const Clock::time_point began = Clock::now();
  transport.StopWorker();
  const Clock::duration took = Clock::now() - began;
  EXPECT_EQ(WaitingInThreadQueue(), 0u);
  // Waiting out the exchange would take its whole limit; this bound, the
  // same limit, only detects that, and leaves room for a loaded machine.
  EXPECT_LT(took, std::chrono::seconds(kTransferTimeoutSeconds))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(ArrivedIds(), Range(1, 1));
}

// Two events for one light handed over together: only the newer goes, and
// the stop says so.
TEST_F(Worker, NewerEffectSupersedesAWaitingOneAndTheStopCountsIt) {
  std::deque<BridgeRequest> records = Effects({1}, 1);
  std::deque<BridgeRequest> newer = Effects({1}, 2);
  records.push_back(newer.front());
  transport.HandOver(records);
  ASSERT_TRUE(WaitUntil([&] { return Lines().size() >= kLinesPerExchange; }, kHang));
  transport.StopWorker();
  ASSERT_EQ(bridge.RequestCount(), 1u);
  EXPECT_EQ(bridge.Requests()[0].body, "{\"bri\":2}");
  EXPECT_TRUE(
      Logged("Light requests paced: 1 sent, 1 superseded, 0 expired, 0 dropped at the stop."));
}

// A flash that waited out a slow exchange would land off its beat: it is not
// sent, and the next one is.
TEST_F(Worker, EffectThatWaitedTooLongIsNotSent) {
  bridge.SetDelay(700ms);
  std::deque<BridgeRequest> records = Effects({1, 2}, 1);
  transport.HandOver(records);
  ASSERT_TRUE(WaitUntil([&] { return Lines().size() >= kLinesPerExchange; }, kHang));
  bridge.SetDelay(0ms);
  std::deque<BridgeRequest> fresh = Effects({3}, 2);
  transport.HandOver(fresh);
  ASSERT_TRUE(WaitForLight("3", kHang));
  transport.StopWorker();
  EXPECT_EQ(ArrivedIds(), (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(
      Logged("Light requests paced: 2 sent, 0 superseded, 1 expired, 0 dropped at the stop."));
}

// The host stopped the audio it had handed over: an effect held for that
// audio goes, from the scheduler as from the queue, and what comes after the
// drop is sent as ever.
TEST_F(Worker, EffectsOfAudioNeverHeardAreNotSent) {
  std::deque<BridgeRequest> held = Effects({1}, 1);
  held.front().hold = 400ms;
  transport.HandOver(held);
  ASSERT_TRUE(WaitUntil([&] { return transport.Waiting().empty(); }, kHang));
  std::deque<BridgeRequest> queued = Effects({2}, 2);
  queued.front().hold = 400ms;
  transport.HandOver(queued);
  transport.DropEffectsDueAfter(Clock::now());
  std::deque<BridgeRequest> later = Effects({3}, 3);
  later.front().hold = 600ms;
  transport.HandOver(later);
  ASSERT_TRUE(WaitForLight("3", kHang));
  transport.StopWorker();
  EXPECT_EQ(ArrivedIds(), (std::vector<std::string>{"3"}));
}

// What the answered exchanges took is what an effect leaves ahead by.
TEST_F(Worker, LatencyIsWhatTheAnsweredExchangesTake) {
  EXPECT_EQ(transport.Latency(), 0ns);
  bridge.SetDelay(40ms);
  HandOver(1, 3);
  ASSERT_TRUE(bridge.WaitForRequests(3, kHang));
  ASSERT_TRUE(WaitUntil([&] { return transport.Latency() >= 40ms; }, kHang));
  transport.StopWorker();
  EXPECT_LT(transport.Latency(), 1s);
}

// The budget is the user's to change while the music plays: the running
// worker takes the one each hand-over brings, and four lights waiting behind a
// budget of one a second all go at ten.
TEST_F(Worker, ARunningWorkerTakesTheBudgetOfTheLatestHandOver) {
  std::deque<BridgeRequest> first = Effects({1}, 1);
  transport.HandOver(first, 1);
  ASSERT_TRUE(WaitForLight("1", kHang));
  std::deque<BridgeRequest> next = Effects({2, 3, 4, 5}, 2);
  transport.HandOver(next, 10);
  ASSERT_TRUE(bridge.WaitForRequests(5, kHang)) << "the lights waited behind the old budget";
  transport.StopWorker();
  EXPECT_TRUE(
      Logged("Light requests paced: 5 sent, 0 superseded, 0 expired, 0 dropped at the stop."));
}

// The stop's pacing line goes to the host's log with the worker's lock free:
// a log that takes its time must not make the audio thread's hand-overs skip.
// AllowWorker takes that lock, so it returns at once only when it is free.
TEST_F(Worker, StopLogsItsPacingWithTheWorkerLockFree) {
  RestWorker* stopping = nullptr;
  int pacingLines = 0;
  bool lockWasFree = false;
  RestWorker own([&](const std::string& text) {
    if (text.rfind("Light requests paced:", 0) != 0) return;
    ++pacingLines;
    // From another thread: the stopping one would wait on a lock it holds.
    std::future<void> allow = std::async(std::launch::async, [&] { stopping->AllowWorker(); });
    lockWasFree = allow.wait_for(kHang) == std::future_status::ready;
  });
  stopping = &own;
  std::deque<BridgeRequest> records = Records(1, 1);
  own.HandOver(records);
  ASSERT_TRUE(bridge.WaitForRequests(1, kHang));
  own.StopWorker();
  EXPECT_EQ(pacingLines, 1);
  EXPECT_TRUE(lockWasFree);
}

// The worker keeps its connection to the bridge between requests.
TEST_F(Worker, SendsOverOneConnection) {
  hue::HueEmulator::Options options;
  options.anyUser = true;
  hue::HueEmulator keeping(options);
  ASSERT_TRUE(keeping.Start());
  std::deque<BridgeRequest> records = Records(1, 6);
  for (BridgeRequest& record : records) record.host = keeping.Address();
  transport.HandOver(records);
  ASSERT_TRUE(keeping.WaitForRequests(6, kHang));
  transport.StopWorker();
  EXPECT_EQ(keeping.ConnectionCount(), 1u);
  EXPECT_EQ(transport.WorkerConnectionsOpened(), 1u);
}

}  // namespace
