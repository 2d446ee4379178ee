// The lights follow the drawing: the host's frames and audio blocks, on a
// clock of the test's own, and the pauses and resumes they make.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "Waiting.h"
#include "kodi20/DrawingWatch.h"
#include "kodi20/PlaybackLights.h"

namespace {

using Ms = std::chrono::milliseconds;
constexpr Ms kLimit{2000};

enum class Call { Drew, Heard, Started };

struct Step {
  Call call;
  Ms at;
};

struct WatchCase {
  const char* name;
  std::vector<Step> steps;
  // What the watch did, in order: 'p' a pause, 'r' a resume.
  std::string actions;
};

class DrawingWatchTest : public testing::TestWithParam<WatchCase> {};

TEST_P(DrawingWatchTest, PausesAndResumesWithTheFrames) {
  std::string actions;
  DrawingWatch watch(kLimit, {[&] { actions += 'p'; }, [&] { actions += 'r'; }});
  const auto origin = DrawingWatch::Clock::now();
  for (const Step& step : GetParam().steps) {
    const auto at = origin + step.at;
    if (step.call == Call::Drew) watch.Drew(at);
    if (step.call == Call::Heard) watch.Heard(at);
    if (step.call == Call::Started) watch.Started(at);
  }
  EXPECT_EQ(actions, GetParam().actions);
  EXPECT_EQ(watch.Paused(), !actions.empty() && actions.back() == 'p');
}

INSTANTIATE_TEST_SUITE_P(
    Watch, DrawingWatchTest,
    testing::Values(
        WatchCase{"DrawnThroughout",
                  {{Call::Drew, Ms(0)},
                   {Call::Heard, Ms(1000)},
                   {Call::Drew, Ms(1900)},
                   {Call::Heard, Ms(3800)}},
                  ""},
        WatchCase{"NeverDrawnIsNotWatched", {{Call::Started, Ms(0)}, {Call::Heard, Ms(60000)}}, ""},
        WatchCase{"JustAtTheLimitGoesOn", {{Call::Drew, Ms(0)}, {Call::Heard, kLimit}}, ""},
        WatchCase{"PastTheLimitPausesOnce",
                  {{Call::Drew, Ms(0)}, {Call::Heard, Ms(2100)}, {Call::Heard, Ms(5000)}},
                  "p"},
        WatchCase{"TheNextFrameResumes",
                  {{Call::Drew, Ms(0)},
                   {Call::Heard, Ms(2100)},
                   {Call::Drew, Ms(9000)},
                   {Call::Drew, Ms(9016)},
                   {Call::Heard, Ms(9100)}},
                  "pr"},
        WatchCase{"PausesAgainWhenTheFramesStopAgain",
                  {{Call::Drew, Ms(0)},
                   {Call::Heard, Ms(2100)},
                   {Call::Drew, Ms(3000)},
                   {Call::Heard, Ms(5100)}},
                  "prp"},
        WatchCase{"AStartGivesTheFirstFrameItsTime",
                  {{Call::Drew, Ms(0)}, {Call::Started, Ms(10000)}, {Call::Heard, Ms(11000)}},
                  ""},
        WatchCase{"AStartDuringAPauseKeepsIt",
                  {{Call::Drew, Ms(0)},
                   {Call::Heard, Ms(2100)},
                   {Call::Started, Ms(3000)},
                   {Call::Heard, Ms(3100)}},
                  "p"}),
    CaseName());

// The frames and the audio on their own threads, the audio always finding the
// last frame too old: pauses and resumes still alternate, never two of one
// kind in a row, and a last frame leaves the watch unpaused.
TEST(DrawingWatchThreads, PausesAndResumesAlternate) {
  std::mutex lock;
  std::string actions;
  auto note = [&](char action) {
    std::lock_guard<std::mutex> guard(lock);
    actions += action;
  };
  DrawingWatch watch(kLimit, {[&] { note('p'); }, [&] { note('r'); }});
  const auto origin = DrawingWatch::Clock::now();
  watch.Drew(origin);
  constexpr int kRounds = 20000;
  std::thread audio([&] {
    for (int i = 0; i < kRounds; ++i) watch.Heard(origin + std::chrono::hours(1));
  });
  for (int i = 0; i < kRounds; ++i) watch.Drew(origin + Ms(i % 100));
  audio.join();
  watch.Drew(origin);
  EXPECT_FALSE(watch.Paused());
  ASSERT_FALSE(actions.empty()) << "the audio never found the frames late";
  for (std::size_t i = 0; i < actions.size(); ++i)
    ASSERT_EQ(actions[i], i % 2 == 0 ? 'p' : 'r') << "at " << i << " of " << actions.size();
  EXPECT_EQ(actions.back(), 'r');
}

// A pause's stop scene does not wait out the grace of a window switch: the
// watch has waited already.
TEST(PlaybackLightsDrawing, AStopOfTheDrawingPlaysTheStopSceneAtOnce) {
  std::atomic<int> starts{0}, stops{0};
  PlaybackLights lights([&] { ++starts; }, [&] { ++stops; }, std::chrono::hours(1));
  int instance = 0;
  lights.InstanceStarted(&instance);
  ASSERT_TRUE(WaitUntil([&] { return starts.load() == 1; }));
  lights.InstanceStoppedDrawing(&instance);
  EXPECT_FALSE(lights.IsFeeding(&instance));
  ASSERT_TRUE(WaitUntil([&] { return stops.load() == 1; })) << "the stop waited for the grace";
  lights.InstanceStarted(&instance);
  EXPECT_TRUE(WaitUntil([&] { return starts.load() == 2; })) << "the drawing's return";
}

}  // namespace
