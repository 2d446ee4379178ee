// Frame time with the clock replaced, so that frames run at exact times, and
// the brightness target over the history of the mid band. What the light
// model does on a frame is tested with the model.
#include "analysis/FrameClock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "AnalysisFixture.h"
#include "CaseName.h"

namespace {

using analysis_test::g_clockReading;
using analysis_test::g_clockReads;
using analysis_test::SetClock;

class FrameTiming : public ::testing::Test {
 protected:
  void SetUp() override { g_clockReads = 0; }

  // One frame at `seconds` on the clock; returns whether the timed cycle was
  // due, and marks it run as the light model does.
  bool FrameAt(double seconds) {
    SetClock(seconds);
    clock.Tick();
    const bool due = clock.CycleDue();
    if (due) clock.MarkCycle();
    return due;
  }

  // Where frame time stands after the last frame.
  const FrameTimes& Times() const { return clock.Times(); }

  FrameClock clock{analysis_test::ScriptedClock};
};

// The first reading starts frame time: that frame is one of no time, and its
// timed cycle is due at once.
TEST_F(FrameTiming, TheFirstReadingStartsFrameTimeAndItsCycleIsDue) {
  SetClock(86400.75);
  clock.Tick();
  EXPECT_EQ(g_clockReads, 1);
  EXPECT_EQ(Times().readingSeconds, 0.0f);
  EXPECT_EQ(Times().deltaSeconds, 0.0f);
  EXPECT_EQ(Times().frameSeconds, 0.0f);
  EXPECT_TRUE(clock.CycleDue());
  clock.MarkCycle();
  EXPECT_FALSE(clock.CycleDue()) << "due once, not until the next interval";
  EXPECT_FALSE(FrameAt(86402.25)) << "1.5 is not more than 1.5";
  EXPECT_TRUE(FrameAt(86402.3125));
  EXPECT_EQ(Times().frameSeconds, 1.5625f);
}

// Beats before the first frame are held off, as they always were: frame time
// and the last change are both zero until then.
TEST_F(FrameTiming, NothingIsDueBeforeTheFirstFrame) {
  EXPECT_FALSE(clock.CycleDue());
  EXPECT_EQ(Times().frameSeconds - Times().lastCycleSeconds, 0.0f);
}

struct ElapsedCase {
  const char* name;
  timespec start;
  timespec reading;
  float want;  // seconds of frame time at the reading
};

class ElapsedTable : public FrameTiming, public ::testing::WithParamInterface<ElapsedCase> {};

// The reading less the first one in integers, then both fields through single
// precision before the double-precision division and sum.
TEST_P(ElapsedTable, IsTheDifferenceOfTheReadingsThroughSinglePrecision) {
  const ElapsedCase& c = GetParam();
  g_clockReading = c.start;
  clock.Tick();
  g_clockReading = c.reading;
  clock.Tick();
  EXPECT_EQ(Times().readingSeconds, c.want);
  EXPECT_EQ(Times().deltaSeconds, c.want);
  EXPECT_EQ(Times().frameSeconds, c.want);
}

constexpr time_t kHour = 3600;
constexpr time_t kFiveHundredDays = 500 * 86400;

INSTANTIATE_TEST_SUITE_P(
    Table, ElapsedTable,
    ::testing::Values(
        ElapsedCase{"QuarterSecondFromZero", {0, 0}, {0, 250000000}, 0.25f},
        ElapsedCase{"QuarterSecondAfterAnHour", {kHour, 0}, {kHour, 250000000}, 0.25f},
        ElapsedCase{"QuarterSecondAfterFiveHundredDays",
                    {kFiveHundredDays, 900000000},
                    {kFiveHundredDays + 1, 150000000},
                    0.25f},
        ElapsedCase{"OneFrameAfterFiveHundredDays",
                    {kFiveHundredDays, 0},
                    {kFiveHundredDays, 16666666},
                    static_cast<float>(static_cast<double>(16666666.0f) / 1e9)},
        // The nanoseconds borrow a second; 100000077 is the float 100000080.
        ElapsedCase{"NanosecondsBorrow", {7, 900000000}, {8, 0}, 0.1f},
        ElapsedCase{"NanosecondsThroughSinglePrecision", {5, 0}, {5, 100000077}, 0.10000008f},
        // 16777217 seconds are the float 16777216.
        ElapsedCase{"SecondsThroughSinglePrecision", {3, 0}, {16777220, 600000000}, 16777216.0f},
        ElapsedCase{"AcrossTheWholeIntRange", {INT_MIN, 0}, {INT_MAX, 0}, 4294967296.0f},
        // A clock that steps back gives a frame of negative time, as before.
        ElapsedCase{"StepsBack", {100, 0}, {99, 500000000}, -0.5f}),
    CaseName());

TEST_F(FrameTiming, FramesAddUpTheTimeBetweenReadings) {
  FrameAt(1000.0);
  FrameAt(1000.25);
  EXPECT_EQ(Times().deltaSeconds, 0.25f);
  FrameAt(1001.0);
  EXPECT_EQ(Times().deltaSeconds, 0.75f);
  EXPECT_EQ(Times().frameSeconds, 1.0f);
  EXPECT_EQ(Times().readingSeconds, 1.0f);
}

TEST_F(FrameTiming, CycleIsDueOnlyAfterMoreThanOneAndAHalfSeconds) {
  EXPECT_TRUE(FrameAt(500.0)) << "the first frame";
  EXPECT_EQ(Times().lastCycleSeconds, 0.0f);
  EXPECT_FALSE(FrameAt(501.5)) << "1.5 is not more than 1.5";
  EXPECT_TRUE(FrameAt(501.5625));
  EXPECT_EQ(Times().lastCycleSeconds, 1.5625f);
}

TEST_F(FrameTiming, FramesOneSecondApartAreDueEverySecondFrame) {
  EXPECT_TRUE(FrameAt(1000.0));
  const bool expected[] = {false, true, false, true, false, true};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(FrameAt(1001.0 + i), expected[i]) << "frame at " << 1001 + i;
  }
  EXPECT_EQ(Times().deltaSeconds, 1.0f);
  EXPECT_EQ(Times().lastCycleSeconds, 6.0f);
}

// Another light change (a beat) postpones the timed cycle.
TEST_F(FrameTiming, MarkingACycleRestartsTheInterval) {
  EXPECT_TRUE(FrameAt(2000.0));
  EXPECT_FALSE(FrameAt(2001.0));
  clock.MarkCycle();
  EXPECT_FALSE(FrameAt(2002.0)) << "would have been due without the mark";
  EXPECT_FALSE(FrameAt(2002.5));
  EXPECT_TRUE(FrameAt(2002.75));
}

// Frames at 60 Hz from a start of one hour and of 500 days of uptime: the same
// frames are due. A float of the time since boot steps by 4 s at 500 days.
TEST_F(FrameTiming, SixtyHertzFramesAreDueAlikeAtAnyUptime) {
  std::vector<int> dueAtAnHour;
  std::vector<int> dueAtFiveHundredDays;
  for (auto [uptime, due] :
       {std::pair{kHour, &dueAtAnHour}, std::pair{kFiveHundredDays, &dueAtFiveHundredDays}}) {
    clock = FrameClock(analysis_test::ScriptedClock);
    for (int k = 0; k < 600; ++k) {
      const int64_t nanoseconds = int64_t{k} * 1000000000 / 60;
      g_clockReading.tv_sec = uptime + static_cast<time_t>(nanoseconds / 1000000000);
      g_clockReading.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
      clock.Tick();
      if (clock.CycleDue()) {
        clock.MarkCycle();
        due->push_back(k);
      }
    }
  }
  EXPECT_EQ(dueAtAnHour, (std::vector<int>{0, 91, 182, 273, 364, 455, 546}));
  EXPECT_EQ(dueAtFiveHundredDays, dueAtAnHour);
}

TEST_F(FrameTiming, FailedClockReadCountsAFrameOfNoTime) {
  FrameAt(700.0);
  FrameAt(700.5);
  const float total = Times().frameSeconds;
  clock.ReadWith(analysis_test::FailingClock);
  clock.Tick();
  EXPECT_EQ(g_clockReads, 3);
  EXPECT_EQ(Times().deltaSeconds, 0.0f);
  EXPECT_EQ(Times().frameSeconds, total);
}

// After a reset the next reading starts frame time again, as the first one of
// a fresh clock does: the cycle is due at once.
TEST_F(FrameTiming, ResetStartsTheFrameTimeAgain) {
  FrameAt(300.0);
  FrameAt(300.5);
  clock.Reset();
  EXPECT_EQ(Times().frameSeconds, 0.0f);
  EXPECT_EQ(Times().lastCycleSeconds, 0.0f);
  EXPECT_FALSE(clock.CycleDue());
  EXPECT_TRUE(FrameAt(9000.0));
  EXPECT_EQ(Times().frameSeconds, 0.0f);
  EXPECT_FALSE(FrameAt(9001.0));
  EXPECT_EQ(Times().frameSeconds, 1.0f);
}

// Frame time measured by a default clock lies within what the monotonic clock
// reads around its frames.
TEST(FrameClockSeam, DefaultsToTheMonotonicClock) {
  FrameClock clock;
  g_clockReads = 0;
  timespec before{}, first{}, between{}, after{};
  ReadMonotonicClock(&before);
  clock.Tick();
  ReadMonotonicClock(&first);
  // Until the monotonic clock has moved on by a millisecond since the first
  // frame.
  do {
    ReadMonotonicClock(&between);
  } while (int64_t{between.tv_sec - first.tv_sec} * 1000000000 + (between.tv_nsec - first.tv_nsec) <
           1000000);
  clock.Tick();
  ReadMonotonicClock(&after);
  const double elapsed = static_cast<double>(after.tv_sec - before.tv_sec) +
                         static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9;
  EXPECT_GE(clock.Times().deltaSeconds, 0.001f);
  EXPECT_LE(clock.Times().deltaSeconds, elapsed + 1e-6);
  EXPECT_EQ(g_clockReads, 0) << "not the scripted clock";
  timespec a{}, b{};
  ReadMonotonicClock(&a);
  ReadMonotonicClock(&b);
  EXPECT_TRUE(b.tv_sec > a.tv_sec || (b.tv_sec == a.tv_sec && b.tv_nsec >= a.tv_nsec));
  EXPECT_GT(a.tv_sec + a.tv_nsec, 0);
}

// Each clock reads through its own seam.
TEST(FrameClockSeam, IsPerClock) {
  FrameClock scripted(analysis_test::ScriptedClock);
  FrameClock monotonic;
  g_clockReads = 0;
  monotonic.Tick();
  EXPECT_EQ(g_clockReads, 0);
  scripted.Tick();
  EXPECT_EQ(g_clockReads, 1);
}

// A clock given another seam reads through it from the next frame on, and its
// frame time runs on.
TEST_F(FrameTiming, AnotherSeamTakesOverFromTheNextFrame) {
  FrameAt(40.0);
  FrameAt(41.0);
  clock.ReadWith(analysis_test::FailingClock);
  const int reads = g_clockReads;
  clock.Tick();
  EXPECT_EQ(g_clockReads, reads + 1);
  EXPECT_EQ(Times().frameSeconds, 1.0f) << "the failed reading left the last one";
  clock.ReadWith(analysis_test::ScriptedClock);
  EXPECT_FALSE(FrameAt(41.5));
  EXPECT_EQ(Times().frameSeconds, 1.5f);
}

// The history holds half the mid band's average of each frame: the target of
// a frame comes from the 128 frames before it, and a frame's level leaves the
// history 128 frames later. In the middle range the target is
// 2 * maxBri * sum * 1000 / 15.
TEST(BrightnessHistory, ShiftsAndTheTargetReflectsTheFramesBefore) {
  BrightnessTarget target;
  EXPECT_EQ(target.Update(0.25f, 200, 77), 20) << "all-zero history: a tenth of maxBri";
  EXPECT_EQ(target.Update(0.5f, 200, 20), 200) << "the sum 0.125 of the frame before: e over 0.5";
  // A history of 0.125 and 0.25 holds them both: e 25, far above 0.5.
  EXPECT_EQ(target.Update(0.0f, 200, 0), 200);

  BrightnessTarget middle;
  middle.Update(0.0075f, 15000, 0);  // half of it: a sum of 0.00375, e 0.25
  const int once = middle.Update(0.0f, 15000, 0);
  EXPECT_EQ(once, static_cast<int>(((2.0f * 15000.0f) * 0.00375f * 1000.0f) / 15.0f));
  for (int k = 0; k < BrightnessTarget::kHistoryLength - 2; ++k) {
    ASSERT_EQ(middle.Update(0.0f, 15000, 0), once) << "the level is still in the history";
  }
  EXPECT_EQ(middle.Update(0.0f, 15000, 0), once) << "the 128th frame after it";
  EXPECT_EQ(middle.Update(0.0f, 15000, 0), 1500) << "gone: a tenth of maxBri";
}

struct TargetCase {
  const char* name;
  float historySum;  // one frame's, so the sum is exact
  int maxBri;
  int previous;
  int want;
};

class BrightnessTargetTable : public ::testing::TestWithParam<TargetCase> {};

TEST_P(BrightnessTargetTable, FollowsTheHistorySum) {
  const TargetCase& c = GetParam();
  BrightnessTarget target;
  // Half of the frame's average goes into the history: the sum is exact.
  target.Update(2.0f * c.historySum, c.maxBri, c.previous);
  EXPECT_EQ(target.Update(0.0f, c.maxBri, c.previous), c.want);
}

// e = sum * 1000 / 15.
INSTANTIATE_TEST_SUITE_P(
    Table, BrightnessTargetTable,
    ::testing::Values(TargetCase{"ZeroHistory", 0.0f, 255, 77, 25},
                      TargetCase{"ZeroHistoryTruncates", 0.0f, 99, 77, 9},
                      TargetCase{"LowE", 0.00075f, 255, 77, 25},     // e 0.05
                      TargetCase{"MiddleE", 0.0045f, 255, 77, 152},  // e 0.3
                      TargetCase{"HighE", 0.009f, 255, 77, 255},     // e 0.6
                      TargetCase{"ExactlyHalf", 0.0075f, 255, 77, 77},
                      TargetCase{"JustAboveHalf", std::nextafter(0.0075f, 1.0f), 255, 77, 255},
                      TargetCase{"JustBelowHalf", std::nextafter(0.0075f, 0.0f), 255, 77, 254},
                      TargetCase{"ExactlyTenth", 0.0015f, 255, 77, 77},
                      TargetCase{"NotANumber", std::nanf(""), 255, 77, 77},
                      TargetCase{"MaxBriZeroLow", 0.0f, 0, 77, 0},
                      TargetCase{"MaxBriZeroMiddle", 0.0045f, 0, 77, 0},
                      TargetCase{"MaxBriZeroHigh", 0.009f, 0, 77, 0},
                      // 2 * maxBri must not overflow for a maxBri above 2^30,
                      // nor the product leave the int range at its ends.
                      TargetCase{"LargeMaxBriMiddle", 0.0045f, (1 << 30) + (1 << 29), 77,
                                 966367552},
                      TargetCase{"IntMaxJustBelowHalf", 0.0074999f, INT_MAX, 77, 2147455104},
                      TargetCase{"IntMinJustBelowHalf", 0.0074999f, INT_MIN, 77, -2147455104}),
    CaseName());

}  // namespace
