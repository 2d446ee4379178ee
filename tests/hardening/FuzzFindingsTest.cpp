// Faults the fuzz targets found, each pinned where it lived. The settings pass
// any 32-bit value through to the frame timing, and the address check must
// reject what libcurl would read as a different host than the one checked.
// (The hue and brightness walks' cases stand in the effects tables.)
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "lights/Glowtide.h"
#include "transport/BridgeUrl.h"

namespace {

std::unique_ptr<Glowtide> Model() {
  auto model = std::make_unique<Glowtide>();
  model->hueBridgeIP = "127.0.0.1";
  return model;
}

// With the mid level in the middle band the target is 2 * maxBri times the
// level; 2 * maxBri used to overflow for a maxBri above 2^30.
TEST(BrightnessTarget, LargeMaxBriGivesALargeTargetNotANegativeOne) {
  auto m = Model();
  m->maxBri = (1 << 30) + (1 << 29);
  m->midHistory[0] = 0.0045f;  // a history sum whose level is 0.3
  m->UpdateTime();
  EXPECT_GT(m->targetBri, 0);
  EXPECT_NEAR(static_cast<double>(m->targetBri), 0.6 * m->maxBri, 0.001 * m->maxBri);
}

TEST(BrightnessTarget, ExtremeMaxBriStaysInTheIntRange) {
  for (int maxBri : {INT_MAX, INT_MIN}) {
    auto m = Model();
    m->maxBri = maxBri;
    m->midHistory[0] = 0.0074999f;  // just below the upper threshold
    m->UpdateTime();
    EXPECT_EQ(m->targetBri > 0, maxBri > 0) << maxBri;
  }
}

struct Address {
  const char* text;
  bool valid;
};

class NumericHostNames : public ::testing::TestWithParam<Address> {};

// libcurl reads a last label of "0x" and hex digits as a number, so
// "0x7f000001" went to 127.0.0.1 although it was accepted as a host name.
TEST_P(NumericHostNames, OnlyProperDottedAddressesMayLookNumeric) {
  EXPECT_EQ(IsValidBridgeAddress(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, NumericHostNames,
                         ::testing::Values(Address{"0x7f000001", false}, Address{"0X7F000001:80", false},
                                           Address{"1.0x7f", false}, Address{"bridge.0x1", false},
                                           Address{"0x", false}, Address{"127.1", false},
                                           Address{"0x7g", true}, Address{"x0.lan", true},
                                           Address{"bridge-0x1.local", true},
                                           Address{"127.0.0.1:8080", true}));

}  // namespace
