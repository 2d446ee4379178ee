// The tracker's own logarithm and exponential: close to the library's over
// the ranges the tracker uses them in, exact where they must be, and safe
// at the edges.
#include "analysis/StepMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(StepMath, LogIsWithinAMillionthOfTheLibrarysAcrossTheRange) {
  for (float x = 1e-6f; x < 1e6f; x *= 1.0137f) {
    const double want = std::log(static_cast<double>(x));
    EXPECT_NEAR(StepLog(x), want, 2e-6 * std::fmax(1.0, std::fabs(want))) << x;
  }
  EXPECT_EQ(StepLog(1.0f), 0.0f);
}

TEST(StepMath, ExpIsWithinAMillionthOfTheLibrarysRelatively) {
  for (float x = -80.0f; x < 80.0f; x += 0.0371f) {
    const double want = std::exp(static_cast<double>(x));
    EXPECT_NEAR(StepExp(x) / want, 1.0, 2e-6) << x;
  }
  EXPECT_EQ(StepExp(0.0f), 1.0f);
}

TEST(StepMath, EdgesGiveNumbersNotFaults) {
  EXPECT_LT(StepLog(0.0f), -1e29f);
  EXPECT_LT(StepLog(-1.0f), -1e29f);
  EXPECT_LT(StepLog(NAN), -1e29f);
  EXPECT_EQ(StepExp(-1000.0f), 0.0f);
  EXPECT_TRUE(std::isfinite(StepExp(1000.0f)));
}

}  // namespace
