// The worker thread and the hand-over from the audio path, against a loopback
// bridge double.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  std::deque<SocketData> Records(int first, int last) const {
    std::deque<SocketData> records;
    for (int id = first; id <= last; ++id) {
      records.push_back(Put(std::to_string(id), "{\"bri\":" + std::to_string(id) + "}"));
    }
    return records;
  }
  void HandOver(int first, int last) {
    std::deque<SocketData> records = Records(first, last);
    transport.HandOver(records);
    EXPECT_TRUE(records.empty());
  }
};

TEST_F(Worker, FirstHandOverStartsOneWorkerEvenWithNothingToSend) {
  ASSERT_FALSE(transport.worker.joinable());
  std::deque<SocketData> nothing;
  transport.HandOver(nothing);
  ASSERT_TRUE(transport.worker.joinable());
  EXPECT_TRUE(transport.running.load());
  const std::thread::id first = transport.worker.get_id();
  transport.HandOver(nothing);
  EXPECT_EQ(transport.worker.get_id(), first);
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
  ASSERT_TRUE(WaitUntil([&] { return Lines().size() >= 5; }, kHang));
  ASSERT_EQ(ArrivedIds(), Range(6, 6));
  HandOver(7, 7);
  ASSERT_TRUE(bridge.WaitForRequests(2, kHang));
  EXPECT_EQ(ArrivedIds(), Range(6, 7));
}

// As a hand-over whose thread could not be started leaves it: running, no worker.
TEST_F(Worker, StopWithoutAWorkerLeavesItStopped) {
  ASSERT_FALSE(transport.worker.joinable());
  transport.running.store(true);
  transport.StopWorker();
  EXPECT_FALSE(transport.running.load());
  EXPECT_FALSE(transport.worker.joinable());
}

// Stopped right after a hand-over, nothing is lost or repeated: what the
// worker had not sent waits in front and goes out first next time; only an
// exchange interrupted in flight may be missing.
TEST_F(Worker, StopRightAfterHandOverKeepsTheRestInOrder) {
  HandOver(1, 40);
  transport.StopWorker();
  EXPECT_FALSE(transport.worker.joinable());
  HandOver(41, 45);
  // 45 is handed over last, so once it is there every other request is too.
  ASSERT_TRUE(WaitForLight("45", kHang));
  std::vector<std::string> ids = ArrivedIds();
  ASSERT_GE(ids.size(), 44u);
  EXPECT_LE(ids.size(), 45u);
  for (size_t i = 1; i < ids.size(); ++i) {
    EXPECT_LT(std::stoi(ids[i - 1]), std::stoi(ids[i])) << "at " << i;
  }
  EXPECT_EQ(ids.back(), "45");
}

// A stop joins the worker while holding workerMutex, for as long as the
// exchange in flight takes to notice it was interrupted. The audio thread's
// hand-over must not wait for that, nor start or revive a worker under it.
TEST_F(Worker, HandOverDuringAStopNeitherWaitsNorStartsAWorker) {
  std::deque<SocketData> records = Records(3, 3);
  std::future<void> handOver;
  {
    std::lock_guard<std::mutex> stopping(transport.workerMutex);
    handOver = std::async(std::launch::async, [&] { transport.HandOver(records); });
    EXPECT_EQ(handOver.wait_for(kHang), std::future_status::ready)
        << "the hand-over waited for the stop";
    EXPECT_FALSE(transport.worker.joinable());
    EXPECT_FALSE(transport.running.load()) << "an interrupted exchange would go on";
  }
  handOver.get();
  EXPECT_FALSE(transport.worker.joinable());
  EXPECT_EQ(WaitingInThreadQueue(), 1u);
  EXPECT_TRUE(records.empty());

  // The record waits for the next hand-over, which starts a worker.
  HandOver(4, 4);
  ASSERT_TRUE(bridge.WaitForRequests(2, kHang));
  EXPECT_EQ(ArrivedIds(), Range(3, 4));
}

TEST_F(Worker, RecordsLeftBehindGoOutFirstAfterTheNextHandOver) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  HandOver(1, 1);
  ASSERT_TRUE(bridge.WaitForRequests(1, kHang));
  HandOver(2, 5);  // the worker is busy with 1: these wait
  transport.StopWorker();
  EXPECT_EQ(WaitingInThreadQueue(), 4u);

  bridge.SetBehaviour(BridgeDouble::Behaviour::Answer);
  HandOver(6, 7);
  ASSERT_TRUE(bridge.WaitForRequests(7, kHang));
  EXPECT_EQ(ArrivedIds(), Range(1, 7));  // 1 was interrupted, not repeated
}

// Thread ids may be reused once a thread is joined, so what is checked is that
// each cycle's stop leaves no worker and each hand-over brings one that sends.
TEST_F(Worker, TwoCyclesStartTwoWorkersInTurn) {
  for (int cycle = 1; cycle <= 2; ++cycle) {
    HandOver(cycle, cycle);
    ASSERT_TRUE(transport.worker.joinable());
    ASSERT_TRUE(bridge.WaitForRequests(static_cast<size_t>(cycle), kHang));
    transport.StopWorker();
    EXPECT_FALSE(transport.worker.joinable());
  }
  EXPECT_EQ(ArrivedIds(), Range(1, 2));
}

TEST_F(Worker, BoundDropsTheOldestWaitingAndLogsHowMany) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  HandOver(0, 0);
  ASSERT_TRUE(bridge.WaitForRequests(1, kHang));  // the worker is held by request 0

  const int handed = static_cast<int>(Glowtide_Thread::kThreadQueueBound) + 44;
  HandOver(1, handed);
  {
    std::lock_guard<std::mutex> guard(transport.queueMutex);
    ASSERT_EQ(transport.threadQueue.size(), Glowtide_Thread::kThreadQueueBound);
    EXPECT_EQ(transport.threadQueue.front().path, LightStatePath(kTestUser, "45"));
    EXPECT_EQ(transport.threadQueue.back().path, LightStatePath(kTestUser, std::to_string(handed)));
  }
  EXPECT_TRUE(Logged("Bridge is not keeping up: dropped 44 waiting requests."));
}

TEST_F(Worker, HandOverWithinTheBoundDropsNothing) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  HandOver(0, 0);
  ASSERT_TRUE(bridge.WaitForRequests(1, kHang));
  HandOver(1, static_cast<int>(Glowtide_Thread::kThreadQueueBound));
  EXPECT_EQ(WaitingInThreadQueue(), Glowtide_Thread::kThreadQueueBound);
  for (const std::string& line : Lines()) {
    EXPECT_EQ(line.find("dropped"), std::string::npos) << line;
  }
}

// With a bridge that accepts and never answers, the join must not wait out the
// batch (the time limit a record): the exchange in flight is interrupted and
// the rest kept.
TEST_F(Worker, StopDoesNotWaitOutTheBatchOfADeadBridge) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  HandOver(1, 10);
  ASSERT_TRUE(bridge.WaitForRequests(1, kHang));
  const Clock::time_point began = Clock::now();
  transport.StopWorker();
  const Clock::duration took = Clock::now() - began;
  EXPECT_EQ(WaitingInThreadQueue(), 9u);
  // Waiting out the batch would take nine more limits; this bound, two
  // limits, leaves room for a loaded machine.
  EXPECT_LT(took, 2 * std::chrono::seconds(kTransferTimeoutSeconds))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(ArrivedIds(), Range(1, 1));
}

}  // namespace
