// The stream's watch against the emulated bridge: each way a stream dies is
// noticed once, said without the user, and tells whether the area is still
// ours to switch off; a stream that lives on is left alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "CaseName.h"
#include "HueEmulator.h"
#include "StreamBridgeDouble.h"
#include "protocol/BridgePaths.h"
#include "transport/CurlExchange.h"
#include "transport/CurlLibrary.h"
#include "transport/StreamWatch.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only to tell a hang from a slow machine.
constexpr auto kHangLimit = 10s;
const char* const kArea = "2";
const char* const kOtherUser = "another-streaming-program";

class Watched : public ::testing::Test {
 protected:
  void SetUp() override {
    hue::HueEmulator::Options options;
    options.host = OwnLoopbackAddress();
    options.anyUser = true;
    bridge = std::make_unique<hue::HueEmulator>(options);
    ASSERT_TRUE(bridge->Start());
    ASSERT_TRUE(SetStream(bridge->User(), true));
  }

  // What a program does to switch the area's stream.
  bool SetStream(const std::string& user, bool active) {
    BridgeRequest request;
    request.host = bridge->Address();
    request.path = GroupPath(user, kArea);
    request.body = std::string("{\"stream\":{\"active\":") + (active ? "true" : "false") + "}}";
    return other.Perform(request, Clock::now() + kHangLimit).completed;
  }

  void Watch(std::chrono::milliseconds checkPeriod = 100ms,
             std::chrono::milliseconds checkLimit = 500ms) {
    StreamWatchSettings settings;
    settings.check.host = bridge->Address();
    settings.check.path = GroupPath(bridge->User(), kArea);
    settings.user = bridge->User();
    settings.checkPeriod = checkPeriod;
    settings.checkLimit = checkLimit;
    settings.faultPeriod = 10ms;
    ASSERT_TRUE(watch.Start(
        settings,
        [this] {
          std::lock_guard<std::mutex> guard(mutex);
          return fault;
        },
        [this](const StreamDeath& death) {
          std::lock_guard<std::mutex> guard(mutex);
          ++deaths;
          found = death;
          changed.notify_all();
        }));
  }

  std::optional<StreamDeath> WaitForDeath() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, kHangLimit, [this] { return deaths > 0; });
    return found;
  }

  size_t Checks() const {
    size_t checks = 0;
    for (const hue::Request& request : bridge->Requests()) {
      if (request.method == "GET" && request.path == GroupPath(bridge->User(), kArea)) ++checks;
    }
    return checks;
  }

  CurlLibrary curl;
  CurlExchange other;
  std::unique_ptr<hue::HueEmulator> bridge;
  std::mutex mutex;
  std::condition_variable changed;
  std::string fault;
  int deaths = 0;
  std::optional<StreamDeath> found;
  StreamWatch watch;
};

enum class Ending { kStreamFault, kStreamFaultTakenOver, kFlagOff, kTakenOver, kBridgeSilent };

struct DeathCase {
  const char* name;
  Ending ending;
  const char* whyHas;
  bool areaStillOurs;
};

class StreamWatchDeath : public Watched, public ::testing::WithParamInterface<DeathCase> {};

TEST_P(StreamWatchDeath, IsSaidOnceWithWhatIsLeftToDo) {
  const DeathCase& c = GetParam();
  Watch();
  switch (c.ending) {
    case Ending::kStreamFault: {
      std::lock_guard<std::mutex> guard(mutex);
      fault = "the bridge's stream port no longer listens";
      break;
    }
    case Ending::kStreamFaultTakenOver: {
      ASSERT_TRUE(SetStream(kOtherUser, true));
      std::lock_guard<std::mutex> guard(mutex);
      fault = "the bridge's stream port no longer listens";
      break;
    }
    case Ending::kFlagOff: ASSERT_TRUE(SetStream(bridge->User(), false)); break;
    case Ending::kTakenOver: ASSERT_TRUE(SetStream(kOtherUser, true)); break;
    case Ending::kBridgeSilent: bridge->SetBehaviour(hue::Behaviour::NeverAnswer); break;
  }
  const std::optional<StreamDeath> death = WaitForDeath();
  ASSERT_TRUE(death.has_value());
  EXPECT_TRUE(watch.Died());
  EXPECT_NE(death->why.find(c.whyHas), std::string::npos) << death->why;
  EXPECT_EQ(death->why.find(bridge->User()), std::string::npos) << death->why;
  EXPECT_EQ(death->areaStillOurs, c.areaStillOurs);
  watch.Stop();
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(deaths, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamWatchDeath,
    ::testing::Values(DeathCase{"StreamPortGone", Ending::kStreamFault, "no longer listens", true},
                      DeathCase{"FlagSwitchedOff", Ending::kFlagOff, "no longer streams", false},
                      DeathCase{"AreaTakenOver", Ending::kTakenOver, "another program", false},
                      DeathCase{"BridgeStopsAnswering", Ending::kBridgeSilent, "did not answer",
                                true}),
    CaseName());

// A healthy stream is asked about now and then, and never declared dead.
TEST_F(Watched, LeavesALivingStreamAlone) {
  Watch(20ms);
  const auto deadline = Clock::now() + kHangLimit;
  while (Checks() < 5 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_GE(Checks(), 5u);
  EXPECT_FALSE(watch.Died());
  watch.Stop();
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(deaths, 0);
}

// A stop ends a check in flight at once and says nothing.
TEST_F(Watched, StopEndsACheckInFlightWithoutAWord) {
  bridge->SetBehaviour(hue::Behaviour::NeverAnswer);
  Watch(10ms, std::chrono::duration_cast<std::chrono::milliseconds>(kHangLimit));
  const auto deadline = Clock::now() + kHangLimit;
  while (Checks() < 1 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_GE(Checks(), 1u);
  watch.Stop();
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(deaths, 0);
}

}  // namespace
