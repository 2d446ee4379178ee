// Frame timing with the clock replaced: frames run at exact times.
#include "analysis/FrameClock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ctime>
#include <string>

#include "ModelFixture.h"
#include "lights/Glowtide.h"

namespace {

using analysis_test::FreshModel;
using analysis_test::SetActiveLights;

// The scripted time behind these tests: a test sets it, directly or through FrameAt, and
// UpdateTime reads it through the global g_frameClock while that points to TestClock. The tests
// then check the model's time fields, the brightness target and the growth of mainQueue, where
// light changes land. The clock hook is global, so a test that replaces it has to put the old one
// back.
timespec g_now;
int g_reads = 0;

void TestClock(timespec* reading) {
  *reading = g_now;
  ++g_reads;
}

// A clock that fails: the reading is left as it was.
void FailingClock(timespec*) { ++g_reads; }

class FrameTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept before the replacement, so that TearDown can restore it even after a failed ASSERT.
    // DefaultsToTheMonotonicClock relies on this.
    saved = g_frameClock;
    g_frameClock = TestClock;
    g_reads = 0;
    m = FreshModel();
    // FrameAt recognises a cycle by a new entry in mainQueue, so the cycle needs an active light
    // to queue one for.
    SetActiveLights(*m, {"1"});
    m->maxBri = 200;
  }
  void TearDown() override { g_frameClock = saved; }

  // One frame at `seconds` on the clock; returns whether the periodic cycle ran.
  bool FrameAt(double seconds) {
    g_now.tv_sec = static_cast<time_t>(std::floor(seconds));
    // 501.5625 becomes 501 s and 562500000 ns. Rounding keeps a product just below a whole
    // nanosecond from losing one.
    g_now.tv_nsec = static_cast<long>(std::lround((seconds - std::floor(seconds)) * 1e9));
    // Taken right before UpdateTime, so that entries a beat queued between two frames do not count
    // as a cycle.
    const size_t queued = m->mainQueue.size();
    const float lastCycle = m->lastCycleTime;
    m->UpdateTime();
    const bool cycled = m->mainQueue.size() != queued;
    // A cycle that queued its change without moving lastCycleTime would be due again on the next
    // frame.
    EXPECT_EQ(cycled, m->lastCycleTime != lastCycle);
    if (cycled) {
      EXPECT_EQ(m->lastCycleTime, m->totalTime);
    }
    return cycled;
  }

  // A block whose analysis finds a beat (threshold 0, a sound that rises).
  void BeatBlock() {
    m->beatThreshold = 0.0f;
    // Doubles on each call, to 2 and then 4, so that a second block in the same test still rises
    // over the first.
    beatEnergy *= 2.0f;
    for (int ch = 0; ch < 2; ++ch) {
      for (int j = 0; j < 512; ++j) m->spectrum[ch][j] = beatEnergy;
    }
    m->AnalyzeSound();
  }

  FrameClockFn saved = nullptr;
  std::unique_ptr<Glowtide> m;
  float beatEnergy = 1.0f;
};

// Both fields become floats before the double-precision division and sum.
TEST_F(FrameTiming, TheClockIsReadOncePerFrameAndConvertedThroughSinglePrecision) {
  // tv_sec 16777217 is the float 16777216: t is 16777216.6, then 16777216.
  g_now.tv_sec = 16777217;
  g_now.tv_nsec = 600000000;
  m->UpdateTime();
  EXPECT_EQ(g_reads, 1);
  // Double precision throughout would give 16777217.6, which rounds to the float 16777218, so this
  // value tells the two conversions apart.
  EXPECT_EQ(m->currentTime, 16777216.0f);
  EXPECT_EQ(m->deltaTime, m->currentTime) << "the first frame counts the whole reading";
  EXPECT_EQ(m->totalTime, m->currentTime);
  EXPECT_EQ(m->lastTime, m->currentTime);

  // tv_nsec 100000077 is the float 100000080.
  auto other = FreshModel();
  g_now.tv_sec = 0;
  g_now.tv_nsec = 100000077;
  other->UpdateTime();
  EXPECT_EQ(other->currentTime, 0.10000008f);
  EXPECT_NE(other->currentTime, static_cast<float>(100000077 / 1e9));
}

TEST_F(FrameTiming, FramesOneSecondApartCycleEverySecondFrame) {
  // The first frame after construction always cycles: deltaTime is the
  // whole clock reading.
  EXPECT_TRUE(FrameAt(1000.0));
  // One second is within the 1.5 s interval and two are beyond it, so after 1000 the cycles fall
  // on 1002, 1004 and 1006.
  const bool expected[] = {false, true, false, true, false, true};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(FrameAt(1001.0 + i), expected[i]) << "frame at " << 1001 + i;
  }
  EXPECT_EQ(m->deltaTime, 1.0f);
  EXPECT_EQ(m->lastCycleTime, 1006.0f);
}

TEST_F(FrameTiming, CycleRunsOnlyAfterMoreThanOneAndAHalfSeconds) {
  EXPECT_TRUE(FrameAt(500.0));
  EXPECT_FALSE(FrameAt(501.5)) << "1.5 is not more than 1.5";
  EXPECT_TRUE(FrameAt(501.5625));
}

TEST_F(FrameTiming, BeatPostponesTheCycle) {
  EXPECT_TRUE(FrameAt(2000.0));
  EXPECT_FALSE(FrameAt(2001.0));
  m->lastCycleTime = m->totalTime - 10.0f;  // let the beat react
  BeatBlock();
  ASSERT_EQ(m->lastCycleTime, m->totalTime) << "the beat reacted";
  EXPECT_FALSE(FrameAt(2002.0)) << "would have cycled without the beat";
  EXPECT_FALSE(FrameAt(2002.5));
  // The interval runs from the beat at 2001: 2002.5 is exactly 1.5 s later and still too early,
  // 2002.75 is 1.75 s later.
  EXPECT_TRUE(FrameAt(2002.75));
}

// Three tenths of 1.5 s are 0.45 s, which lies between the two beats at 0.25 s and 0.5 s. The
// second one also shows that a dropped beat does not restart the interval, or it would come only
// 0.25 s after the first.
TEST_F(FrameTiming, BeatWithinThreeTenthsOfACycleIsDropped) {
  EXPECT_TRUE(FrameAt(3000.0));
  EXPECT_FALSE(FrameAt(3000.25));
  const size_t queued = m->mainQueue.size();
  BeatBlock();
  EXPECT_EQ(m->mainQueue.size(), queued) << "0.25 s after the cycle";
  EXPECT_FALSE(FrameAt(3000.5));
  BeatBlock();
  EXPECT_EQ(m->mainQueue.size(), queued + 2) << "0.5 s after the cycle";
}

TEST_F(FrameTiming, CycleBodyUsesThePreviousFramesTarget) {
  m->currentHue = 30000;
  m->targetHue = 0;
  m->otherHue = 30000;
  m->currentBri = 40;
  // Equal to currentBri, so the cycle has no brightness step to make unless the target is updated
  // first.
  m->targetBri = 40;
  m->maxBri = 250;
  for (float& v : m->midHistory) v = 1.0f;  // e far above 0.5
  EXPECT_TRUE(FrameAt(100.0));
  ASSERT_EQ(m->mainQueue.size(), 1u);
  EXPECT_EQ(m->mainQueue[0].body, "{\"bri\":40,\"hue\":27000,\"transitiontime\":10}");
  // The history raises the target to maxBri only after the body was built with 40.
  EXPECT_EQ(m->targetBri, 250);
}

TEST_F(FrameTiming, HistoryShiftsAndTheTargetReflectsTheFramesBefore) {
  m->bandAverage[1] = 0.25f;
  FrameAt(10.0);
  EXPECT_EQ(m->targetBri, 20) << "all-zero history: a tenth of maxBri";
  EXPECT_EQ(m->midHistory[127], 0.125f);
  for (int k = 0; k < 127; ++k) ASSERT_EQ(m->midHistory[k], 0.0f);
  m->bandAverage[1] = 0.5f;
  FrameAt(10.0 + 1.0 / 60.0);
  EXPECT_EQ(m->midHistory[126], 0.125f);
  EXPECT_EQ(m->midHistory[127], 0.25f);
  EXPECT_EQ(m->targetBri, 200) << "the sum 0.125 of the frame before: e over 0.5";
  // The 0.125 in entry 126 drops out at the 127th shift, so 128 frames leave only 0.25 in the
  // history.
  for (int i = 0; i < 128; ++i) FrameAt(11.0 + i / 60.0);
  EXPECT_EQ(m->midHistory[0], 0.25f);
}

struct TargetCase {
  const char* name;
  float historySum;  // placed in one entry, so the sum is exact
  int maxBri;
  // Seeds targetBri. An e of exactly 0.1 or 0.5, or one that is not a number, falls in no range
  // and must leave this value in place.
  int previous;
  // Below 0.1 the target is maxBri / 10, above 0.5 it is maxBri, and between them 2 * e * maxBri,
  // truncated: e just under 0.3 with 255 gives 152.
  int want;
};

class BrightnessTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(BrightnessTarget, FollowsTheHistorySum) {
  const TargetCase& c = GetParam();
  FrameClockFn saved = g_frameClock;
  g_frameClock = TestClock;
  g_now = {5000, 0};
  auto m = FreshModel();
  m->maxBri = c.maxBri;
  m->targetBri = c.previous;
  // The frame adds 5000 - 4999 = 1 s to totalTime, which becomes 4990, so no time has passed since
  // the last cycle.
  m->lastCycleTime = 4990.0f;  // keep the periodic cycle out of the way
  m->totalTime = 4989.0f;
  m->lastTime = 4999.0f;
  m->midHistory[40] = c.historySum;
  m->UpdateTime();
  g_frameClock = saved;
  EXPECT_EQ(m->targetBri, c.want);
  EXPECT_TRUE(m->mainQueue.empty());
}

// e = sum * 1000 / 15.
INSTANTIATE_TEST_SUITE_P(
    Table, BrightnessTarget,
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
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST_F(FrameTiming, FailedClockReadCountsAFrameOfNoTime) {
  FrameAt(700.0);
  const float total = m->totalTime;
  g_frameClock = FailingClock;
  m->UpdateTime();
  // The untouched reading must not count as time zero, which would give a delta of -700 and take
  // totalTime back to 0.
  EXPECT_EQ(m->deltaTime, 0.0f);
  EXPECT_EQ(m->totalTime, total);
}

TEST(FrameClockSeam, DefaultsToTheMonotonicClock) {
  EXPECT_EQ(g_frameClock, &ReadMonotonicClock);
  timespec a{}, b{};
  ReadMonotonicClock(&a);
  ReadMonotonicClock(&b);
  EXPECT_TRUE(b.tv_sec > a.tv_sec || (b.tv_sec == a.tv_sec && b.tv_nsec >= a.tv_nsec));
  // The reading started at zero, so a positive sum shows that the call filled it in.
  EXPECT_GT(a.tv_sec + a.tv_nsec, 0);
}

}  // namespace
