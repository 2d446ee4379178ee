// With more lights than a beat's share of the budget, the lights take turns
// by beat: on a simulated clock, beats at 120 a minute (and a few other
// tempos) for 3, 6 and 10 lights at budget 10, every flash with its fade, each sent the moment the
// scheduler allows to a bridge whose lights are the emulated bridge's, so
// that what counts is what the lights showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BrightnessHistory.h"
#include "CaseName.h"
#include "LightModel.h"
#include "transport/Scheduler.h"

namespace {

using namespace std::chrono_literals;
using Clock = SendScheduler::Clock;
using Ms = std::chrono::milliseconds;

constexpr int kBeats = 40;
// On its beat: no later than this after it.
constexpr double kOnBeatSeconds = 0.07;
const std::string kFlash = R"({"bri":254,"transitiontime":0})";
const std::string kFade = R"({"bri":51,"transitiontime":2})";

Clock::time_point At(Ms offset) { return Clock::time_point{} + offset; }
double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t - At(0ms)).count(); }

PacedRecord Effect(const std::string& light, std::uint64_t event, const std::string& body,
                   Ms made) {
  PacedRecord record;
  record.kind = PacedRecord::Kind::Effect;
  record.light = light;
  record.event = event;
  record.made = At(made);
  record.host = "127.0.0.1";
  record.path = "/api/u/lights/" + light + "/state";
  record.body = body;
  return record;
}

struct TurnsCase {
  const char* name;
  int lights;
  Ms pace;          // the bridge's time per command
  Ms beat = 500ms;  // 120 a minute
};
void PrintTo(const TurnsCase& c, std::ostream* out) { *out << c.name; }

class SchedulerTurns : public ::testing::TestWithParam<TurnsCase> {};

TEST_P(SchedulerTurns, SomeLightFlashesVisiblyOnEveryBeatAndEachInTurn) {
  const TurnsCase& c = GetParam();
  const Ms kBeat = c.beat;
  std::vector<std::string> lights;
  for (int id = 1; id <= c.lights; ++id) lights.push_back(std::to_string(id));
  SendScheduler scheduler;  // the default budget, 10 a second
  ASSERT_EQ(scheduler.rules().maxCommandsPerSecond, 10);

  // The light model queues a beat's flashes, then its fades.
  hue::LightState initial;
  initial.on = true;
  initial.bri = 51;
  std::vector<hue::Change> changes;
  std::map<std::string, hue::LightTrack> tracks;
  for (const std::string& light : lights) tracks[light].from = tracks[light].to = initial;
  Clock::time_point workerFree = At(0ms);
  for (int beat = 0; beat < kBeats; ++beat) {
    const Ms at = beat * kBeat;
    for (const std::string& light : lights) {
      scheduler.Add(Effect(light, static_cast<std::uint64_t>(beat + 1), kFlash, at));
    }
    for (const std::string& light : lights) {
      scheduler.Add(Effect(light, static_cast<std::uint64_t>(beat + 1), kFade, at));
    }
    const Clock::time_point nextBeat = At(at + kBeat);
    for (Clock::time_point now = std::max(workerFree, At(at)); now < nextBeat;) {
      const Clock::time_point due = scheduler.NextDue(now);
      if (due >= nextBeat) break;
      now = std::max(now, due);
      std::optional<PacedRecord> record = scheduler.Next(now);
      ASSERT_TRUE(record.has_value()) << "due but nothing handed out";
      hue::StateAnswer answer =
          hue::ApplyStateBody(tracks[record->light], record->light, record->body, Seconds(now));
      ASSERT_TRUE(answer.changed) << answer.json;
      changes.push_back(answer.change);
      // Even an instant bridge takes a moment per request.
      now += std::max(c.pace, Ms(1));
      workerFree = now;
    }
  }

  std::vector<int> visibleBeats(kBeats, 0);
  std::map<std::string, int> perLight;
  for (const std::string& light : lights) {
    for (const hue::FlashLook& look :
         hue::FlashesOf(hue::BrightnessHistory(light, initial, changes))) {
      const double beatSeconds = std::chrono::duration<double>(kBeat).count();
      // The beat it follows; a hair added, since 1.2 / 0.4 falls just short of 3.
      const int beat = static_cast<int>((look.seconds + 1e-6) / beatSeconds);
      ASSERT_LT(beat, kBeats);
      EXPECT_LE(look.seconds - beat * beatSeconds, kOnBeatSeconds) << "light " << light;
      if (!hue::IsVisibleFlash(look)) continue;
      ++visibleBeats[static_cast<size_t>(beat)];
      ++perLight[light];
    }
  }
  const int shown = static_cast<int>(
      std::count_if(visibleBeats.begin(), visibleBeats.end(), [](int n) { return n > 0; }));
  EXPECT_GE(shown, 9 * kBeats / 10) << "beats on which some light visibly flashed";
  // The turns are regular: no light gets far fewer beats than another.
  int least = kBeats, most = 0;
  for (const std::string& light : lights) {
    least = std::min(least, perLight[light]);
    most = std::max(most, perLight[light]);
  }
  EXPECT_GE(least, 1);
  EXPECT_LE(most - least, 1 + most / 4) << "least " << least << ", most " << most;
  // A beat less than half a second after the last gets one pair; one every
  // half second or slower gets two.
  const int pairsPerBeat = kBeat < 500ms ? 1 : 2;
  EXPECT_GE(least * c.lights, (kBeats - 1) * std::min(pairsPerBeat, c.lights) * 3 / 4)
      << "least " << least;
}

INSTANTIATE_TEST_SUITE_P(Budget10, SchedulerTurns,
                         ::testing::Values(TurnsCase{"ThreeLights", 3, 0ms},
                                           TurnsCase{"SixLights", 6, 0ms},
                                           TurnsCase{"TenLights", 10, 0ms},
                                           TurnsCase{"SixLightsBridgeAt30Ms", 6, 30ms},
                                           TurnsCase{"ThreeLightsAt150", 3, 0ms, 400ms},
                                           TurnsCase{"SixLightsAt180", 6, 0ms, 333ms},
                                           TurnsCase{"TenLightsAt90", 10, 0ms, 667ms}),
                         CaseName());

}  // namespace
