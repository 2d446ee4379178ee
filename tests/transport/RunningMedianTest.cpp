// The latency a REST effect is sent ahead by: the median of the last
// exchanges' times, which one slow exchange among them does not move and
// which forgets what is older than its window.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "CaseName.h"
#include "transport/RunningMedian.h"

namespace {

struct MedianCase {
  const char* name;
  std::vector<int> samplesMs;
  int medianMs;
};

class Median : public ::testing::TestWithParam<MedianCase> {};

TEST_P(Median, OfTheLastSamples) {
  RunningMedian median;
  for (int ms : GetParam().samplesMs) median.Add(std::chrono::milliseconds(ms));
  EXPECT_EQ(median.Median(), std::chrono::milliseconds(GetParam().medianMs));
}

// Fifteen samples are kept.
const MedianCase kCases[] = {
    {"NoneYet", {}, 0},
    {"One", {40}, 40},
    {"OddCount", {50, 10, 30}, 30},
    {"EvenCountTakesTheMiddlesMean", {10, 40, 20, 30}, 25},
    {"ASlowOneAmongFast", {20, 20, 900, 20, 20}, 20},
    {"ForgetsWhatIsOlderThanItsWindow",
     {900, 900, 900, 900, 900, 900, 900, 900, 10, 10, 10, 10,
      10,  10,  10,  10,  10,  10,  10,  10,  10, 10, 10},
     10},
};

INSTANTIATE_TEST_SUITE_P(Table, Median, ::testing::ValuesIn(kCases), CaseName());

TEST(Median, CountsUpToItsWindow) {
  RunningMedian median;
  for (int i = 0; i < 20; ++i) median.Add(std::chrono::milliseconds(i));
  EXPECT_EQ(median.Count(), RunningMedian::kSamples);
  // 5 .. 19 are kept.
  EXPECT_EQ(median.Median(), std::chrono::milliseconds(12));
}

}  // namespace
