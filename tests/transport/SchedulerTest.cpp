// The send scheduler on a simulated clock: a worker that sends whatever the
// scheduler hands out, to a bridge that takes a fixed time per request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CaseName.h"
#include "transport/Scheduler.h"

namespace {

using namespace std::chrono_literals;
using Clock = SendScheduler::Clock;
using Kind = PacedRecord::Kind;
using Ms = std::chrono::milliseconds;

Clock::time_point At(Ms offset) { return Clock::time_point{} + offset; }

struct Input {
  Ms at;
  PacedRecord record;
};

// The request body carries a label, so a run reads as "flash1/A fade1/A".
PacedRecord Record(Kind kind, const std::string& label, const std::string& light,
                   std::uint64_t event, Ms made, Ms hold = 0ms) {
  PacedRecord record;
  record.kind = kind;
  record.light = light;
  record.event = event;
  record.made = At(made);
  record.hold = hold;
  record.host = "127.0.0.1";
  record.path = "/api/u/lights/" + light + "/state";
  record.body = label + "/" + light;
  return record;
}

// A run's input, written in the order the light model queues it.
class Script {
 public:
  // One beat: the flash for every light, then the fade for every light,
  // handed over at `at` and held for `hold`, the beat's place in its block.
  Script& Beat(Ms at, std::uint64_t event, const std::vector<std::string>& lights, Ms hold = 0ms) {
    for (const char* step : {"flash", "fade"}) {
      for (const std::string& light : lights) {
        Add(at, Record(Kind::Effect, step + std::to_string(event), light, event, at, hold));
      }
    }
    return *this;
  }
  Script& Cycle(Ms at, std::uint64_t event, const std::vector<std::string>& lights) {
    for (const std::string& light : lights) {
      Add(at, Record(Kind::Effect, "cycle" + std::to_string(event), light, event, at));
    }
    return *this;
  }
  Script& Scene(Ms at, const std::string& name, const std::vector<std::string>& lights) {
    for (const std::string& light : lights) Add(at, Record(Kind::Scene, name, light, 0, at));
    return *this;
  }
  const std::vector<Input>& inputs() const { return m_inputs; }

 private:
  void Add(Ms at, PacedRecord record) { m_inputs.push_back({at, std::move(record)}); }
  std::vector<Input> m_inputs;
};

struct Sent {
  Ms at;
  std::string label;
  Kind kind;
  Ms made;
};

// Feeds `inputs` (in time order) and sends what is due, each send keeping the
// worker busy for `pace`; the worker starts no earlier than `workerFrom`.
// `mostWaiting`, when given, ends up holding the most records that waited at once.
std::vector<Sent> Simulate(SendScheduler* scheduler, const std::vector<Input>& inputs, Ms pace,
                           Ms workerFrom = 0ms, size_t* mostWaiting = nullptr) {
  std::vector<Sent> sent;
  Clock::time_point now = At(0ms);
  Clock::time_point workerFree = At(workerFrom);
  size_t next = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    while (next < inputs.size() && At(inputs[next].at) <= now) {
      scheduler->Add(inputs[next++].record);
      if (mostWaiting) *mostWaiting = std::max(*mostWaiting, scheduler->Waiting());
    }
    const Clock::time_point nextInput =
        next < inputs.size() ? At(inputs[next].at) : Clock::time_point::max();
    if (now >= workerFree) {
      const Clock::time_point due = scheduler->NextDue(now);
      if (due <= now) {
        auto record = scheduler->Next(now);
        if (!record) {
          ADD_FAILURE() << "due but nothing handed out";
          return sent;
        }
        sent.push_back({std::chrono::duration_cast<Ms>(now - At(0ms)), record->body, record->kind,
                        std::chrono::duration_cast<Ms>(record->made - At(0ms))});
        workerFree = now + pace;
        if (pace == 0ms) continue;
        now = std::min(workerFree, nextInput);
        continue;
      }
      if (due == Clock::time_point::max() && nextInput == Clock::time_point::max()) return sent;
      now = std::min(due, nextInput);
    } else {
      now = std::min(workerFree, nextInput);
    }
  }
  ADD_FAILURE() << "the run did not settle";
  return sent;
}

std::string Labels(const std::vector<Sent>& sent) {
  std::string text;
  for (const Sent& one : sent) text += (text.empty() ? "" : " ") + one.label;
  return text;
}

std::string Timeline(const std::vector<Sent>& sent) {
  std::string text;
  for (const Sent& one : sent) {
    text += (text.empty() ? "" : " ") + one.label + "@" + std::to_string(one.at.count());
  }
  return text;
}

std::string InputLabels(const std::vector<Input>& inputs) {
  std::string text;
  for (const Input& input : inputs) text += (text.empty() ? "" : " ") + input.record.body;
  return text;
}

SendScheduler::Rules Budget(int perSecond) {
  SendScheduler::Rules rules;
  rules.maxCommandsPerSecond = perSecond;
  return rules;
}

const std::vector<std::string> kOne = {"A"};
const std::vector<std::string> kTwo = {"A", "B"};
const std::vector<std::string> kThree = {"A", "B", "C"};

struct TimelineCase {
  const char* name;
  int budget;
  Ms pace;
  Ms workerFrom;
  Script script;
  std::string expected;  // label@ms of every send
  size_t superseded;
  size_t expired;
};
void PrintTo(const TimelineCase& c, std::ostream* out) { *out << c.name; }

class SchedulerTimeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(SchedulerTimeline, SendsExactlyThis) {
  const TimelineCase& c = GetParam();
  SendScheduler scheduler(Budget(c.budget));
  const std::vector<Sent> sent = Simulate(&scheduler, c.script.inputs(), c.pace, c.workerFrom);
  EXPECT_EQ(Timeline(sent), c.expected);
  EXPECT_EQ(scheduler.counts().superseded, c.superseded);
  EXPECT_EQ(scheduler.counts().expired, c.expired);
  EXPECT_EQ(scheduler.Waiting(), 0u);
  EXPECT_EQ(scheduler.counts().sent, sent.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SchedulerTimeline,
    ::testing::Values(
        // No budget: every record in order however late, as before pacing.
        TimelineCase{"BudgetZeroSendsEverythingLate", 0, 400ms, 0ms,
                     Script().Beat(0ms, 1, kOne).Beat(300ms, 2, kOne),
                     "flash1/A@0 fade1/A@400 flash2/A@800 fade2/A@1200", 0, 0},
        // Demand within the budget at a bridge that keeps up: nothing changes.
        TimelineCase{"WithinBudgetKeepsArrivalOrder", 10, 0ms, 0ms,
                     Script().Beat(0ms, 1, kTwo).Beat(500ms, 2, kTwo),
                     "flash1/A@0 flash1/B@0 fade1/A@0 fade1/B@0 flash2/A@500 flash2/B@500 "
                     "fade2/A@500 fade2/B@500",
                     0, 0},
        // Five in any half second: a flash and its fade that do not both fit
        // the window on the beat go not at all.
        TimelineCase{"PairBeyondHalfASecondSkipsTheBeat", 10, 0ms, 0ms,
                     Script().Beat(0ms, 1, kThree), "flash1/A@0 flash1/B@0 fade1/A@0 fade1/B@0", 0,
                     2},
        // A fade is never left behind for the next beat to replace: the
        // pairs the window holds go whole, and a beat with no room for one
        // is skipped.
        TimelineCase{"NoFadeLeftForTheNextBeat", 10, 100ms, 0ms,
                     Script().Beat(0ms, 1, kThree).Beat(350ms, 2, kThree),
                     "flash1/A@0 flash1/B@100 fade1/A@200 fade1/B@300", 0, 8},
        // A flash too late to be on the beat is not sent, nor is its fade;
        // the light's fade whose flash went still goes.
        TimelineCase{"FadeNeverWithoutItsFlash", 1, 0ms, 0ms, Script().Beat(0ms, 1, kTwo),
                     "flash1/A@0 fade1/A@0", 0, 2},
        // A cycle is one event: what of it waits gives way to the beat. What
        // of it went holds the beat to one pair within its half second.
        TimelineCase{"BeatSupersedesTheRestOfACycle", 10, 100ms, 0ms,
                     Script().Cycle(0ms, 1, kThree).Beat(50ms, 2, kThree),
                     "cycle1/A@0 flash2/B@100 fade2/B@200", 2, 4},
        // A bridge held the worker for two seconds: the beats it missed are
        // not replayed, the stop scene is.
        TimelineCase{"StalledBridgeGetsNoStaleEffects", 10, 0ms, 2000ms,
                     Script()
                         .Beat(0ms, 1, kOne)
                         .Beat(500ms, 2, kOne)
                         .Beat(1000ms, 3, kOne)
                         .Beat(1500ms, 4, kOne)
                         .Scene(1900ms, "stop", kOne),
                     "stop/A@2000", 6, 2},
        // Scenes ignore the budget, and effects do not supersede them.
        TimelineCase{"ScenesBurstWhole", 1, 0ms, 0ms,
                     Script()
                         .Scene(0ms, "on", kThree)
                         .Scene(0ms, "start", kThree)
                         .Beat(0ms, 1, kOne)
                         .Scene(0ms, "stop", kThree),
                     "on/A@0 on/B@0 on/C@0 start/A@0 start/B@0 start/C@0 flash1/A@0 "
                     "fade1/A@0 stop/A@0 stop/B@0 stop/C@0",
                     0, 0},
        // A scene is never reordered before the effects queued ahead of it:
        // it goes once they have gone or grown too old.
        TimelineCase{"SceneKeepsItsPlaceBehindEffects", 1, 0ms, 0ms,
                     Script().Beat(0ms, 1, kTwo).Scene(10ms, "stop", kOne),
                     "flash1/A@0 fade1/A@0 stop/A@10", 0, 2},
        // A beat found late in its block goes when it plays, flash and fade.
        TimelineCase{"HeldBeatGoesWhenItPlays", 10, 0ms, 0ms, Script().Beat(0ms, 1, kTwo, 90ms),
                     "flash1/A@90 flash1/B@90 fade1/A@90 fade1/B@90", 0, 0},
        // The hold eats none of a flash's time: due at 200, it may still go
        // at 400, later than 250 ms after its hand-over...
        TimelineCase{"HeldFlashIsStaleFromWhenItIsDue", 10, 0ms, 400ms,
                     Script().Beat(0ms, 1, kOne, 200ms), "flash1/A@400 fade1/A@400", 0, 0},
        // ...but not later than 250 ms after its beat.
        TimelineCase{"HeldFlashStillSkipsABeatItMissed", 10, 0ms, 400ms,
                     Script().Beat(0ms, 1, kOne, 100ms), "", 0, 2},
        // Another light's effect is not held up by a held one.
        TimelineCase{"OthersGoAheadOfAHeldBeat", 10, 0ms, 0ms,
                     Script().Beat(0ms, 1, kOne, 80ms).Cycle(10ms, 2, {"B"}),
                     "cycle2/B@10 flash1/A@80 fade1/A@80", 0, 0},
        // A held flash still needs room in the budget, for its fade too.
        TimelineCase{"HeldBeatWaitsForTheBudget", 1, 0ms, 0ms,
                     Script().Cycle(0ms, 1, {"B"}).Beat(0ms, 2, kOne, 400ms), "cycle1/B@0", 0, 2},
        // A scene behind a held beat keeps its place.
        TimelineCase{"SceneWaitsBehindAHeldBeat", 10, 0ms, 0ms,
                     Script().Beat(0ms, 1, kOne, 60ms).Scene(10ms, "stop", kOne),
                     "flash1/A@60 fade1/A@60 stop/A@60", 0, 0},
        // No budget: still nothing before its beat, and still in order.
        TimelineCase{"BudgetZeroHoldsInOrder", 0, 0ms, 0ms,
                     Script().Beat(0ms, 1, kOne, 50ms).Cycle(10ms, 2, kOne),
                     "flash1/A@50 fade1/A@50 cycle2/A@50", 0, 0}),
    CaseName());

// The budget holds over every window, whatever the demand.
struct BudgetCase {
  const char* name;
  int budget;
  Ms pace;
  size_t lights;
};
void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

class SchedulerBudget : public ::testing::TestWithParam<BudgetCase> {};

size_t MostInAnyWindow(const std::vector<Sent>& sent, Ms window) {
  std::vector<Ms> times;
  for (const Sent& one : sent) {
    if (one.kind == Kind::Effect) times.push_back(one.at);
  }
  size_t most = 0;
  for (size_t first = 0; first < times.size(); ++first) {
    size_t last = first;
    while (last < times.size() && times[last] < times[first] + window) ++last;
    most = std::max(most, last - first);
  }
  return most;
}

TEST_P(SchedulerBudget, NeverExceededOverTwoSeconds) {
  const BudgetCase& c = GetParam();
  const std::vector<std::string> all = {"1", "2", "3", "4", "5", "6"};
  const std::vector<std::string> lights(all.begin(), all.begin() + c.lights);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> gap(300, 700);
  Script script;
  std::uint64_t event = 1;
  for (Ms at = 0ms; at < 20s; at += Ms(gap(random))) script.Beat(at, event++, lights);
  const std::vector<Input>& inputs = script.inputs();

  SendScheduler scheduler(Budget(c.budget));
  const std::vector<Sent> sent = Simulate(&scheduler, inputs, c.pace);
  EXPECT_LE(MostInAnyWindow(sent, 2s), static_cast<size_t>(2 * c.budget));
  EXPECT_LE(MostInAnyWindow(sent, 500ms), static_cast<size_t>((c.budget + 1) / 2));
  // Every record is accounted for.
  const auto& n = scheduler.counts();
  EXPECT_EQ(n.sent + n.superseded + n.expired + scheduler.Waiting(), inputs.size());

  // Every flash goes with its fade, none of them late, and no light is left
  // out: the lights take turns, each with about as many beats as the others,
  // and together they flash on most of the beats the budget has room for.
  std::map<std::string, size_t> flashes;
  size_t sentFlashes = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    const Sent& one = sent[i];
    if (one.label.rfind("flash", 0) != 0) continue;
    ++sentFlashes;
    ++flashes[one.label.substr(one.label.find('/') + 1)];
    EXPECT_LE(one.at - one.made, scheduler.rules().flashStaleAfter) << one.label;
    const std::string fade = "fade" + one.label.substr(5);
    EXPECT_TRUE(std::any_of(sent.begin() + static_cast<std::ptrdiff_t>(i), sent.end(),
                            [&](const Sent& later) { return later.label == fade; }))
        << one.label << " went without its fade";
  }
  const size_t beats = event - 1;
  size_t least = beats, most = 0;
  for (const std::string& light : lights) {
    least = std::min(least, flashes[light]);
    most = std::max(most, flashes[light]);
  }
  EXPECT_GE(least * 4, most * 3) << "least " << least << ", most " << most;
  // Some light flashes on seven in ten of the beats the budget has room for
  // (a pair each: half its commands over the run). Steady beats do better
  // (SchedulerTurnsTest); these come at random, and a beat that follows a
  // long gap with all the pairs the window holds leaves none for a beat that
  // comes sooner than that gap suggested.
  std::set<std::string> shownBeats;
  for (const Sent& one : sent) {
    if (one.label.rfind("flash", 0) == 0)
      shownBeats.insert(one.label.substr(0, one.label.find('/')));
  }
  const size_t room = std::min(beats, static_cast<size_t>(c.budget) * 20 / 2);
  EXPECT_GE(shownBeats.size() * 10, room * 7) << shownBeats.size() << " of " << beats << " beats";
  EXPECT_GT(sentFlashes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Demand, SchedulerBudget,
                         ::testing::Values(BudgetCase{"TenSixLightsInstantBridge", 10, 0ms, 6},
                                           BudgetCase{"TenSixLightsSlowBridge", 10, 100ms, 6},
                                           BudgetCase{"TenThreeLightsSlowBridge", 10, 100ms, 3},
                                           BudgetCase{"ThreeThreeLightsInstantBridge", 3, 0ms, 3},
                                           BudgetCase{"TwentyFiveSixLightsInstantBridge", 25, 0ms,
                                                      6}),
                         CaseName());

// With demand under the budget the wire sequence is the unpaced one.
struct SameSequenceCase {
  const char* name;
  size_t lights;
  int shortestGapMs;
};
void PrintTo(const SameSequenceCase& c, std::ostream* out) { *out << c.name; }

class SchedulerUnderBudget : public ::testing::TestWithParam<SameSequenceCase> {};

TEST_P(SchedulerUnderBudget, SendsWhatNoBudgetSends) {
  const SameSequenceCase& c = GetParam();
  const std::vector<std::string> all = {"A", "B", "C"};
  const std::vector<std::string> lights(all.begin(), all.begin() + c.lights);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> gap(c.shortestGapMs, 1600);
  Script script;
  std::uint64_t event = 1;
  for (Ms at = 0ms; at < 30s; at += Ms(gap(random))) {
    if (gap(random) > 1500) {
      script.Cycle(at, event++, lights);
    } else {
      script.Beat(at, event++, lights);
    }
  }
  const std::vector<Input>& inputs = script.inputs();

  SendScheduler paced(Budget(10));
  SendScheduler unpaced(Budget(0));
  const std::string pacedLabels = Labels(Simulate(&paced, inputs, 0ms));
  EXPECT_EQ(pacedLabels, Labels(Simulate(&unpaced, inputs, 0ms)));
  EXPECT_EQ(pacedLabels, InputLabels(inputs));
  EXPECT_EQ(paced.counts().superseded + paced.counts().expired, 0u);
}

INSTANTIATE_TEST_SUITE_P(Demand, SchedulerUnderBudget,
                         ::testing::Values(SameSequenceCase{"OneLightFastBeats", 1, 300},
                                           SameSequenceCase{"TwoLightsSteadyBeats", 2, 500}),
                         CaseName());

// A bridge far slower than the beats: whatever the budget, what waits stays
// within the bound, the oldest go first, and the drops are counted.
struct BoundCase {
  const char* name;
  int budget;
  Ms pace;
  size_t lights;
};
void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class SchedulerBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(SchedulerBound, KeepsTheNewestWithinTheBound) {
  const BoundCase& c = GetParam();
  std::vector<std::string> lights;
  for (size_t i = 1; i <= c.lights; ++i) lights.push_back(std::to_string(i));
  Script script;
  std::uint64_t event = 1;
  for (Ms at = 0ms; at < 60s; at += 500ms) script.Beat(at, event++, lights);
  const std::vector<Input>& inputs = script.inputs();

  SendScheduler scheduler(Budget(c.budget));
  size_t mostWaiting = 0;
  const std::vector<Sent> sent = Simulate(&scheduler, inputs, c.pace, 0ms, &mostWaiting);
  EXPECT_LE(mostWaiting, SendScheduler::kWaitingBound);
  const auto& n = scheduler.counts();
  EXPECT_EQ(n.sent + n.superseded + n.expired + n.overflowed + scheduler.Waiting(), inputs.size());
  if (c.budget == 0) {
    // Nothing else makes room there: the bound is what does.
    EXPECT_GT(n.overflowed, 0u);
    // The last send is of the last beats, not of the first minute's backlog.
    ASSERT_FALSE(sent.empty());
    EXPECT_GE(sent.back().made, 60s - 10s) << sent.back().label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SlowBridge, SchedulerBound,
    ::testing::Values(BoundCase{"UnpacedTwentyLightsTwoAndAHalfSecondsEach", 0, 2500ms, 20},
                      BoundCase{"UnpacedSixLightsHalfASecondEach", 0, 500ms, 6},
                      BoundCase{"PacedTwentyLightsTwoAndAHalfSecondsEach", 10, 2500ms, 20}),
    CaseName());

// Dropped at the bound: a light's whole event at a time, oldest first, so no
// fade waits whose flash is gone.
TEST(SchedulerBound, DropsWholeOldestEvents) {
  SendScheduler scheduler(Budget(0));
  Script script;
  const size_t perEvent = 2 * kThree.size();
  const std::uint64_t events = SendScheduler::kWaitingBound / perEvent + 3;
  for (std::uint64_t event = 1; event <= events; ++event) script.Beat(0ms, event, kThree);
  for (const Input& input : script.inputs()) scheduler.Add(input.record);
  EXPECT_LE(scheduler.Waiting(), SendScheduler::kWaitingBound);
  EXPECT_EQ(scheduler.counts().overflowed + scheduler.Waiting(), script.inputs().size());
  const std::vector<Sent> sent = Simulate(&scheduler, {}, 0ms);
  ASSERT_FALSE(sent.empty());
  // Every fade sent follows its own flash, and the newest event is all there.
  std::vector<std::string> flashes;
  for (const Sent& one : sent) {
    if (one.label.rfind("flash", 0) == 0) {
      flashes.push_back(one.label.substr(5));
    } else {
      EXPECT_NE(std::find(flashes.begin(), flashes.end(), one.label.substr(4)), flashes.end())
          << one.label;
    }
  }
  EXPECT_EQ(sent.size() % 2, 0u);
  EXPECT_EQ(sent.back().label, "fade" + std::to_string(events) + "/C");
}

// The send history is what the budget still needs: a long run at a large
// budget keeps no more than the budget's window of sends.
TEST(SchedulerHistory, KeepsOnlyTheBudgetWindow) {
  constexpr int kBudget = 1000000;
  SendScheduler scheduler(Budget(kBudget));
  size_t mostKept = 0;
  std::uint64_t event = 1;
  // One effect every millisecond for ten seconds: far under the budget, so
  // every one is sent, and only the last window's worth may be kept.
  for (Ms at = 0ms; at < 10s; at += 1ms) {
    scheduler.Add(Record(Kind::Effect, "flash", std::to_string(event % 7), event, at));
    ++event;
    ASSERT_TRUE(scheduler.Next(At(at)).has_value()) << at.count();
    mostKept = std::max(mostKept, scheduler.SendHistorySize());
  }
  const size_t perWindow =
      static_cast<size_t>(std::chrono::duration_cast<Ms>(SendScheduler::kBudgetWindow).count());
  EXPECT_LE(mostKept, perWindow + 1);
  EXPECT_GE(mostKept, perWindow - 1);
}

TEST(SchedulerStop, DropEffectsKeepsScenesAndCountsTheRest) {
  Script script;
  script.Beat(0ms, 1, kTwo).Scene(0ms, "stop", kTwo);
  SendScheduler scheduler(Budget(10));
  for (const Input& input : script.inputs()) scheduler.Add(input.record);

  EXPECT_EQ(scheduler.DropEffects(), 4u);
  EXPECT_EQ(scheduler.counts().dropped, 4u);
  EXPECT_EQ(Labels(Simulate(&scheduler, {}, 0ms)), "stop/A stop/B");
}

// The host stopped at 300 ms what it had handed over: a beat due by then was
// heard and goes; one held past it never will be, and does not.
TEST(SchedulerStop, DropsOnlyTheEffectsDueAfterTheAudioEnds) {
  Script script;
  script.Beat(0ms, 1, kTwo, 100ms).Beat(0ms, 2, {"C"}, 500ms).Scene(0ms, "stop", kTwo);
  SendScheduler scheduler(Budget(10));
  for (const Input& input : script.inputs()) scheduler.Add(input.record);

  EXPECT_EQ(scheduler.DropEffectsDueAfter(At(300ms)), 2u);
  EXPECT_EQ(scheduler.counts().dropped, 2u);
  EXPECT_EQ(Labels(Simulate(&scheduler, {}, 0ms)),
            "flash1/A flash1/B fade1/A fade1/B stop/A stop/B");
}

TEST(SchedulerStop, NothingWaitingIsNeverDue) {
  SendScheduler scheduler(Budget(10));
  EXPECT_EQ(scheduler.NextDue(At(0ms)), Clock::time_point::max());
  EXPECT_FALSE(scheduler.Next(At(0ms)).has_value());
}

// The budget raised while the music plays: the lights waiting behind the old
// one go at once instead of expiring behind it.
TEST(SchedulerBudgetChange, ARaisedBudgetHoldsFromTheNextSend) {
  const std::vector<std::string> lights = {"1", "2", "3", "4"};
  SendScheduler scheduler(Budget(2));
  for (const std::string& light : lights)
    scheduler.Add(Record(Kind::Effect, "flash", light, 1, 0ms));
  ASSERT_TRUE(scheduler.Next(At(0ms)).has_value());
  ASSERT_GT(scheduler.NextDue(At(0ms)), At(0ms)) << "two a second allow no second send at once";

  scheduler.SetMaxCommandsPerSecond(10);
  EXPECT_EQ(scheduler.rules().maxCommandsPerSecond, 10);
  for (std::size_t sent = 1; sent < lights.size(); ++sent) {
    ASSERT_EQ(scheduler.NextDue(At(0ms)), At(0ms)) << "send " << sent;
    ASSERT_TRUE(scheduler.Next(At(0ms)).has_value());
  }
  EXPECT_EQ(scheduler.counts().expired, 0u);

  scheduler.SetMaxCommandsPerSecond(-3);
  EXPECT_EQ(scheduler.rules().maxCommandsPerSecond, 0) << "below 0 means unpaced";
}

}  // namespace
