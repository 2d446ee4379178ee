// The worker thread and the hand-over from the audio path, against a loopback
// bridge double.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BoundHostLog.h"
#include "BridgeDouble.h"
#include "addon/EntryPoints.h"
#include "transport/GlowtideThread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kUser = "tester";

class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bridge.Listening());
    ASSERT_TRUE(log.Bound());
    std::lock_guard<std::mutex> guard(wt.glowtide.modelLock);
    wt.glowtide.hueBridgeIP = bridge.Address();
    wt.glowtide.hueBridgeUser = kUser;
  }
  void TearDown() override {
    wt.StopWorker();
    {
      std::lock_guard<std::mutex> guard(wt.queueMutex);
      wt.threadQueue.clear();
    }
    std::lock_guard<std::mutex> guard(wt.glowtide.modelLock);
    wt.glowtide.mainQueue.clear();
  }

  // Queues a request for light `id` the way the light commands do.
  void Queue(int id) {
    SocketData record;
    std::lock_guard<std::mutex> guard(wt.glowtide.modelLock);
    record.host = wt.glowtide.hueBridgeIP;
    record.path = std::string("/api/") + kUser + "/lights/" + std::to_string(id) + "/state";
    record.body = "{\"bri\":" + std::to_string(id) + "}";
    wt.glowtide.mainQueue.push_back(record);
  }
  void QueueRange(int first, int last) {
    for (int id = first; id <= last; ++id) Queue(id);
  }

  // The light ids in the order the requests arrived.
  std::vector<int> ArrivedIds() const {
    std::vector<int> ids;
    for (const auto& r : bridge.Requests()) {
      size_t at = r.target.find("/lights/");
      ids.push_back(at == std::string::npos ? -1 : std::stoi(r.target.substr(at + 8)));
    }
    return ids;
  }

  size_t WaitingInThreadQueue() {
    std::lock_guard<std::mutex> guard(wt.queueMutex);
    return wt.threadQueue.size();
  }

  BridgeDouble bridge;
  BoundHostLog log;
  HelperStub& helper = log.stub;
};

std::vector<int> Range(int first, int last) {
  std::vector<int> ids;
  for (int id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

}  // namespace

TEST_F(Worker, FirstAudioBlockStartsOneWorkerEvenWithNothingQueued) {
  ASSERT_FALSE(wt.worker.joinable());
  std::vector<float> silence(1024, 0.0f);
  AudioData(silence.data(), static_cast<int>(silence.size()), nullptr, 0);
  ASSERT_TRUE(wt.worker.joinable());
  EXPECT_TRUE(wt.running.load());
  std::thread::id first = wt.worker.get_id();
  AudioData(silence.data(), static_cast<int>(silence.size()), nullptr, 0);
  EXPECT_EQ(wt.worker.get_id(), first);
}

TEST_F(Worker, RequestsKeepTheirOrderAcrossBlocks) {
  QueueRange(1, 5);
  wt.TransferQueueToThread();
  QueueRange(6, 12);
  wt.TransferQueueToThread();
  ASSERT_TRUE(bridge.WaitForRequests(12, 10s));
  EXPECT_EQ(ArrivedIds(), Range(1, 12));
  for (const auto& r : bridge.Requests()) EXPECT_EQ(r.method, "PUT");
}

// Idle, the worker sleeps: a hand-over is what wakes it, however long after.
TEST_F(Worker, WakesForAHandOverAfterIdling) {
  wt.TransferQueueToThread();
  std::this_thread::sleep_for(50ms);  // let it settle into its wait
  Queue(7);
  wt.TransferQueueToThread();
  ASSERT_TRUE(bridge.WaitForRequests(1, 10s));
  EXPECT_EQ(ArrivedIds(), std::vector<int>{7});
}

// As a hand-over whose thread could not be started leaves it: running, no worker.
TEST_F(Worker, StopWithoutAWorkerLeavesItStopped) {
  ASSERT_FALSE(wt.worker.joinable());
  wt.running.store(true);
  wt.StopWorker();
  EXPECT_FALSE(wt.running.load());
}

// Stopped right after a hand-over, nothing is lost or repeated: what the
// worker had not sent waits in front and goes out first next time; only an
// exchange interrupted in flight may be missing.
TEST_F(Worker, StopRightAfterHandOverKeepsTheRestInOrder) {
  QueueRange(1, 40);
  wt.TransferQueueToThread();
  wt.StopWorker();
  EXPECT_FALSE(wt.worker.joinable());
  QueueRange(41, 45);
  wt.TransferQueueToThread();
  ASSERT_TRUE(bridge.WaitForRequests(44, 20s));
  bridge.WaitForRequests(45, 3s);  // 45 unless one was interrupted in flight
  std::vector<int> ids = ArrivedIds();
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]) << "at " << i;
  EXPECT_EQ(ids.back(), 45);
}

// A stop joins the worker while holding workerMutex, for as long as the
// exchange in flight takes to notice it was interrupted. The audio thread's
// hand-over must not wait for that, nor start or revive a worker under it.
TEST_F(Worker, HandOverDuringAStopNeitherWaitsNorStartsAWorker) {
  Queue(3);
  std::atomic<bool> returned{false};
  std::thread audio;
  {
    std::lock_guard<std::mutex> stopping(wt.workerMutex);
    audio = std::thread([&] {
      wt.TransferQueueToThread();
      returned.store(true);
    });
    // Only a hang fails this wait.
    for (auto until = Clock::now() + 10s; !returned.load() && Clock::now() < until;) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(returned.load()) << "the hand-over waited for the stop";
    EXPECT_FALSE(wt.worker.joinable());
    EXPECT_FALSE(wt.running.load()) << "an interrupted exchange would go on";
  }
  audio.join();
  EXPECT_FALSE(wt.worker.joinable());
  EXPECT_EQ(WaitingInThreadQueue(), 1u);
}

TEST_F(Worker, RecordsLeftBehindGoOutFirstAfterTheNextHandOver) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  Queue(1);
  wt.TransferQueueToThread();
  ASSERT_TRUE(bridge.WaitForRequests(1, 10s));
  QueueRange(2, 5);
  wt.TransferQueueToThread();  // the worker is busy with 1: these wait
  wt.StopWorker();
  EXPECT_EQ(WaitingInThreadQueue(), 4u);

  bridge.SetBehaviour(BridgeDouble::Behaviour::Answer);
  QueueRange(6, 7);
  wt.TransferQueueToThread();
  ASSERT_TRUE(bridge.WaitForRequests(7, 10s));
  EXPECT_EQ(ArrivedIds(), Range(1, 7));  // 1 was interrupted, not repeated
}

// Thread ids may be reused once a thread is joined, so what is checked is that
// each cycle's stop leaves no worker and each hand-over brings one that sends.
TEST_F(Worker, TwoCyclesStartTwoWorkersInTurn) {
  for (int cycle = 1; cycle <= 2; ++cycle) {
    Queue(cycle);
    wt.TransferQueueToThread();
    ASSERT_TRUE(wt.worker.joinable());
    ASSERT_TRUE(bridge.WaitForRequests(static_cast<size_t>(cycle), 10s));
    wt.StopWorker();
    EXPECT_FALSE(wt.worker.joinable());
  }
  EXPECT_EQ(ArrivedIds(), Range(1, 2));
}

TEST_F(Worker, BoundDropsTheOldestWaitingAndLogsHowMany) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  Queue(0);
  wt.TransferQueueToThread();
  ASSERT_TRUE(bridge.WaitForRequests(1, 10s));  // the worker is held by request 0

  const int handed = static_cast<int>(Glowtide_Thread::kThreadQueueBound) + 44;
  QueueRange(1, handed);
  wt.TransferQueueToThread();
  {
    std::lock_guard<std::mutex> guard(wt.queueMutex);
    ASSERT_EQ(wt.threadQueue.size(), Glowtide_Thread::kThreadQueueBound);
    EXPECT_EQ(wt.threadQueue.front().path, std::string("/api/") + kUser + "/lights/45/state");
    EXPECT_EQ(wt.threadQueue.back().path,
              std::string("/api/") + kUser + "/lights/" + std::to_string(handed) + "/state");
  }
  EXPECT_TRUE(helper.Logged("dropped 44 waiting requests")) << "no drop line";
}

// With a bridge that accepts and never answers, the join must not wait out the
// batch (3 s a record): the exchange in flight is interrupted, the rest kept.
TEST_F(Worker, StopIsPromptWhileTheWorkerWaitsForADeadBridge) {
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  QueueRange(1, 10);
  wt.TransferQueueToThread();
  ASSERT_TRUE(bridge.WaitForRequests(1, 10s));
  auto began = Clock::now();
  wt.StopWorker();
  auto took = Clock::now() - began;
  EXPECT_LT(took, 2500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_EQ(WaitingInThreadQueue(), 9u);
}
