// One lights session per playback: the scenes on the playback's own thread,
// in the host's order, and the failures that lose a playback without reaching
// the host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "Waiting.h"
#include "kodi20/PlaybackLights.h"

namespace {

struct SceneLog {
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
};

constexpr std::chrono::milliseconds kGrace{150};

bool WaitForStarts(const SceneLog& log, int count) {
  return WaitUntil([&] { return log.starts.load() >= count; });
}

bool WaitForStops(const SceneLog& log, int count) {
  return WaitUntil([&] { return log.stops.load() >= count; });
}

struct PlaybackLightsTest : testing::Test {
  SceneLog log;
  PlaybackLights lights{[this] { ++log.starts; }, [this] { ++log.stops; }, kGrace};
  int hidden = 0, unstarted = 0, visible = 0;
};

// The host's switch from the home screen to the visualisation window.
TEST_F(PlaybackLightsTest, WindowSwitchKeepsOneSession) {
  lights.InstanceStarted(&hidden);
  lights.InstanceStopped(&hidden);
  lights.InstanceStopped(&unstarted);  // made and destroyed without a start
  lights.InstanceStarted(&visible);
  EXPECT_TRUE(lights.IsFeeding(&visible));
  ASSERT_TRUE(WaitForStarts(log, 1));
  std::this_thread::sleep_for(2 * kGrace);
  EXPECT_EQ(log.starts, 1);
  EXPECT_EQ(log.stops, 0);

  lights.InstanceStopped(&visible);
  ASSERT_TRUE(WaitForStops(log, 1));
  EXPECT_EQ(log.starts, 1);
  EXPECT_FALSE(lights.Playing());
  EXPECT_FALSE(lights.IsFeeding(&visible));
}

TEST_F(PlaybackLightsTest, OnlyTheLatestStartedInstanceFeeds) {
  lights.InstanceStarted(&hidden);
  lights.InstanceStarted(&visible);
  EXPECT_TRUE(lights.IsFeeding(&visible));
  EXPECT_FALSE(lights.IsFeeding(&hidden));
  lights.InstanceStopped(&visible);
  EXPECT_TRUE(lights.IsFeeding(&hidden));
  ASSERT_TRUE(WaitForStarts(log, 1));
  std::this_thread::sleep_for(2 * kGrace);
  EXPECT_EQ(log.stops, 0) << "an instance is still started";
  EXPECT_EQ(log.starts, 1);
}

TEST_F(PlaybackLightsTest, NextSongAfterTheGraceStartsAgain) {
  lights.InstanceStarted(&visible);
  lights.InstanceStopped(&visible);
  ASSERT_TRUE(WaitForStops(log, 1));
  lights.InstanceStarted(&visible);
  ASSERT_TRUE(WaitForStarts(log, 2));
  EXPECT_EQ(log.starts, 2);
}

TEST(PlaybackLights, UnloadPlaysAPendingStopAtOnce) {
  SceneLog log;
  int instance = 0;
  {
    PlaybackLights lights([&] { ++log.starts; }, [&] { ++log.stops; }, std::chrono::hours(1));
    lights.InstanceStarted(&instance);
    ASSERT_TRUE(WaitForStarts(log, 1));
    lights.InstanceStopped(&instance);
  }
  EXPECT_EQ(log.starts, 1);
  EXPECT_EQ(log.stops, 1);
}

TEST(PlaybackLights, NothingPlaysWithoutAStart) {
  SceneLog log;
  int instance = 0;
  {
    PlaybackLights lights([&] { ++log.starts; }, [&] { ++log.stops; }, kGrace);
    lights.InstanceStopped(&instance);
  }
  EXPECT_EQ(log.starts, 0);
  EXPECT_EQ(log.stops, 0);
}

// The scenes wait for the bridge; the host's calls must not. The start scene
// holds until the host's calls have returned: were they to wait for it, the
// gate would give up instead.
TEST(PlaybackLights, HostCallsReturnWhileAStartSceneWaitsForTheBridge) {
  Gate bridge;
  std::atomic<bool> reachedBridge{false};
  SceneLog log;
  int hidden = 0, visible = 0;
  PlaybackLights lights(
      [&] {
        reachedBridge = bridge.Wait();
        ++log.starts;
      },
      [&] { ++log.stops; }, kGrace);
  lights.InstanceStarted(&hidden);
  lights.InstanceStopped(&hidden);
  lights.InstanceStarted(&visible);
  EXPECT_TRUE(lights.IsFeeding(&visible));
  EXPECT_EQ(log.starts, 0) << "the scene ran on the host's thread";
  bridge.Open();
  ASSERT_TRUE(WaitForStarts(log, 1));
  EXPECT_TRUE(reachedBridge) << "a host call waited for the start scene";
  lights.InstanceStopped(&visible);
  ASSERT_TRUE(WaitForStops(log, 1));
}

// The order of the scenes is the host's, whatever each one waits for, and one
// never overlaps another: the session's Start and Stop share its connection.
TEST(PlaybackLights, ScenesKeepTheHostsOrderAndNeverOverlap) {
  std::mutex orderLock;
  std::vector<std::string> order;
  std::atomic<int> inScene{0};
  std::atomic<bool> overlapped{false};
  auto scene = [&](const char* name) {
    return [&, name] {
      if (++inScene > 1) overlapped = true;
      {
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(name);
      }
      std::this_thread::yield();
      --inScene;
    };
  };
  int instance = 0;
  {
    PlaybackLights lights(scene("start"), scene("stop"), std::chrono::milliseconds(1));
    for (int playback = 0; playback < 20; ++playback) {
      lights.InstanceStarted(&instance);
      lights.InstanceStopped(&instance);
      // Half the next starts come once the stop scene has played, the others
      // while it is due or being sent.
      if (playback % 2 == 0) {
        ASSERT_TRUE(WaitUntil([&] { return !lights.Playing() && lights.Idle(); }));
      }
    }
  }
  EXPECT_FALSE(overlapped);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "start");
  EXPECT_EQ(order.back(), "stop");
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_NE(order[i], order[i - 1]) << "scene " << i << " repeats " << order[i];
}

// A start scene sets every light anew, so a stop scene still being sent when
// the next playback starts is cut short: the new start does not wait for it.
TEST(PlaybackLights, ANewPlaybackCutsAStopSceneShort) {
  Gate stopExchange;
  std::atomic<bool> stopBegan{false};
  std::atomic<bool> stopCutShort{false};
  std::atomic<int> interruptions{0};
  SceneLog log;
  int first = 0, second = 0;
  PlaybackScenes scenes;
  scenes.start = [&] { ++log.starts; };
  scenes.stop = [&] {
    stopBegan = true;
    stopCutShort = stopExchange.Wait();
    ++log.stops;
  };
  scenes.interruptStop = [&] {
    ++interruptions;
    stopExchange.Open();
  };
  PlaybackLights lights(scenes, std::chrono::milliseconds(1));
  lights.InstanceStarted(&first);
  ASSERT_TRUE(WaitForStarts(log, 1));
  lights.InstanceStopped(&first);
  // Not merely due: a start within the grace would take the stop back instead.
  ASSERT_TRUE(WaitUntil([&] { return stopBegan.load(); })) << "the stop scene never began";
  lights.InstanceStarted(&second);
  EXPECT_TRUE(lights.IsFeeding(&second));
  ASSERT_TRUE(WaitForStarts(log, 2));
  EXPECT_TRUE(stopCutShort) << "the stop scene ran its course before the new start";
  EXPECT_EQ(interruptions, 1);
  EXPECT_EQ(log.stops, 1);
}

// A start while no stop scene is being sent interrupts nothing.
TEST(PlaybackLights, AStartInterruptsNoStopThatIsNotBeingSent) {
  std::atomic<int> interruptions{0};
  SceneLog log;
  int instance = 0;
  PlaybackScenes scenes{[&] { ++log.starts; }, [&] { ++log.stops; }, [&] { ++interruptions; }};
  PlaybackLights lights(scenes, std::chrono::milliseconds(1));
  lights.InstanceStarted(&instance);
  ASSERT_TRUE(WaitForStarts(log, 1));
  lights.InstanceStopped(&instance);
  ASSERT_TRUE(WaitForStops(log, 1));
  ASSERT_TRUE(WaitUntil([&] { return lights.Idle(); }));
  lights.InstanceStarted(&instance);
  ASSERT_TRUE(WaitForStarts(log, 2));
  EXPECT_EQ(interruptions, 0);
}

// --- failures stay in the add-on ---------------------------------------------

struct FailedPlayback : testing::Test {
  std::mutex linesLock;
  std::vector<std::string> lines;
  PlaybackLights::Log Log() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(linesLock);
      lines.push_back(line);
    };
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(linesLock);
    return lines;
  }
};

// Resource exhaustion: the system has no thread to give. The host's call
// returns, nothing feeds, one line says why, and the next playback tries again.
TEST_F(FailedPlayback, AThreadThatCannotBeMadeLosesThePlaybackOnly) {
  SceneLog log;
  std::atomic<int> refusals{1};
  int hidden = 0, visible = 0;
  PlaybackLights lights(
      PlaybackScenes{[&] { ++log.starts; }, [&] { ++log.stops; }, {}}, kGrace, Log(),
      [&](std::function<void()> body) {
        if (refusals.fetch_sub(1) > 0)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
      });
  EXPECT_NO_THROW(lights.InstanceStarted(&hidden));
  EXPECT_FALSE(lights.IsFeeding(&hidden));
  EXPECT_FALSE(lights.Playing());
  EXPECT_NO_THROW(lights.InstanceStopped(&hidden));
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_NE(Lines()[0].find("thread"), std::string::npos) << Lines()[0];
  EXPECT_NE(Lines()[0].find("Resource temporarily unavailable"), std::string::npos) << Lines()[0];

  lights.InstanceStarted(&visible);
  EXPECT_TRUE(lights.IsFeeding(&visible));
  ASSERT_TRUE(WaitForStarts(log, 1));
  lights.InstanceStopped(&visible);
  ASSERT_TRUE(WaitForStops(log, 1));
  EXPECT_EQ(Lines().size(), 1u);
}

struct ThrowingSceneCase {
  const char* name;
  bool startThrows;  // else the stop scene throws
  std::function<void()> fail;
  const char* logged;  // part of the one line
};

class ThrowingSceneTest : public FailedPlayback,
                          public testing::WithParamInterface<ThrowingSceneCase> {};

// The scenes run on the add-on's own thread, where an escaping exception would
// end the process: the thread goes on, the playback is lost with one line,
// its stop scene still plays, and the next playback has its lights.
TEST_P(ThrowingSceneTest, LosesThePlaybackAndTheThreadGoesOn) {
  const ThrowingSceneCase& c = GetParam();
  SceneLog log;
  std::atomic<bool> failedOnce{false};
  auto scene = [&](bool throws, std::atomic<int>& count) {
    return [&, throws] {
      ++count;
      if (throws && !failedOnce.exchange(true)) c.fail();
    };
  };
  int instance = 0;
  PlaybackLights lights(
      PlaybackScenes{scene(c.startThrows, log.starts), scene(!c.startThrows, log.stops), {}},
      std::chrono::milliseconds(1), Log());
  lights.InstanceStarted(&instance);
  ASSERT_TRUE(WaitForStarts(log, 1));
  ASSERT_TRUE(WaitUntil([&] { return lights.Idle(); }));
  EXPECT_EQ(lights.IsFeeding(&instance), !c.startThrows);
  lights.InstanceStopped(&instance);
  ASSERT_TRUE(WaitForStops(log, 1)) << "the stop scene did not play after a failed start";
  ASSERT_TRUE(WaitUntil([&] { return lights.Idle(); }));

  lights.InstanceStarted(&instance);
  EXPECT_TRUE(lights.IsFeeding(&instance)) << "the next playback is lost too";
  ASSERT_TRUE(WaitForStarts(log, 2));
  lights.InstanceStopped(&instance);
  ASSERT_TRUE(WaitForStops(log, 2));
  const std::vector<std::string> logged = Lines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ThrowingSceneTest,
    testing::Values(ThrowingSceneCase{"StartCannotMakeAThread", true,
                                      [] {
                                        throw std::system_error(std::make_error_code(
                                            std::errc::resource_unavailable_try_again));
                                      },
                                      "the start scene failed (Resource temporarily unavailable)"},
                    ThrowingSceneCase{"StartOutOfMemory", true, [] { throw std::bad_alloc(); },
                                      "the start scene failed (std::bad_alloc)"},
                    ThrowingSceneCase{"StartThrowsNoStandardException", true, [] { throw 7; },
                                      "the start scene failed (an unknown exception)"},
                    ThrowingSceneCase{"StopCannotMakeAThread", false,
                                      [] {
                                        throw std::system_error(std::make_error_code(
                                            std::errc::resource_unavailable_try_again));
                                      },
                                      "the stop scene failed (Resource temporarily unavailable)"}),
    CaseName());

// A host call that failed loses the playback once, whatever fails after it.
TEST_F(FailedPlayback, ALossIsSaidOncePerPlayback) {
  SceneLog log;
  int instance = 0;
  PlaybackLights lights(PlaybackScenes{[&] { ++log.starts; }, [&] { ++log.stops; }, {}},
                        std::chrono::milliseconds(1), Log());
  lights.InstanceStarted(&instance);
  lights.Lose("first");
  lights.Lose("second");
  EXPECT_FALSE(lights.IsFeeding(&instance));
  lights.InstanceStopped(&instance);
  ASSERT_TRUE(WaitForStops(log, 1));
  EXPECT_EQ(Lines(),
            std::vector<std::string>{"first: the lights sit the rest of this playback out"});
  lights.InstanceStarted(&instance);
  EXPECT_TRUE(lights.IsFeeding(&instance));
}

}  // namespace
