// What keeps the host's calls safe and short: the boundary no exception
// crosses, and the times that show how long the host waited.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CaseName.h"
#include "kodi20/FailureBoundary.h"
#include "kodi20/HostCallTimes.h"

namespace {

struct ContainCase {
  const char* name;
  std::function<void()> body;
  bool passes;
  const char* logged;  // the whole line, when it fails
};

class ContainTest : public testing::TestWithParam<ContainCase> {};

TEST_P(ContainTest, KeepsTheFailureFromTheCaller) {
  const ContainCase& c = GetParam();
  std::vector<std::string> lines;
  const bool passed =
      Contain("AudioData", c.body, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(passed, c.passes);
  if (c.passes) {
    EXPECT_TRUE(lines.empty());
  } else {
    EXPECT_EQ(lines, std::vector<std::string>{c.logged});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ContainTest,
    testing::Values(ContainCase{"Passes", [] {}, true, ""},
                    ContainCase{"StandardException", [] { throw std::runtime_error("no lights"); },
                                false, "Glowtide: AudioData failed (no lights)"},
                    ContainCase{"AnythingElse", [] { throw 1.5; }, false,
                                "Glowtide: AudioData failed (an unknown exception)"}),
    CaseName());

TEST(Contain, ALogThatThrowsIsSwallowed) {
  EXPECT_FALSE(Contain(
      "Render", [] { throw std::runtime_error("x"); },
      [](const std::string&) { throw std::runtime_error("no log"); }));
}

// --- host call times ----------------------------------------------------------

TEST(HostCallTimes, NamesTheSlowestAndStartsAgain) {
  HostCallTimes times;
  times.Record(HostCallTimes::Call::Render, std::chrono::microseconds(300));
  times.Record(HostCallTimes::Call::Start, std::chrono::microseconds(1500));
  times.Record(HostCallTimes::Call::Start, std::chrono::microseconds(40));
  times.Record(HostCallTimes::Call::AudioData, std::chrono::microseconds(90));
  EXPECT_EQ(times.TakeSummary(),
            "slowest host calls (ms): Start 1.500 the slowest; Start 1.500 AudioData 0.090 "
            "Render 0.300");
  times.Record(HostCallTimes::Call::Stop, std::chrono::microseconds(20));
  EXPECT_EQ(times.TakeSummary(), "slowest host calls (ms): Stop 0.020 the slowest; Stop 0.020");
}

}  // namespace
