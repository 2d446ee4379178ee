// The add-on's own search for a bridge, by SSDP alone, against an emulated
// bridge that announces itself on lo.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "BridgeAnnouncer.h"
#include "HueEmulator.h"
#include "MulticastLoopback.h"
#include "kodi20/SsdpBridgeSearch.h"

namespace {

class SsdpBridgeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = PrepareMulticastLoopback();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(SsdpBridgeSearch, FindsTheAnnouncedBridgeOnTheOnlyInterface) {
  hue::HueEmulator emulator;
  BridgeAnnouncer announcer;
  std::string error;
  ASSERT_TRUE(emulator.Start(&error)) << error;
  ASSERT_TRUE(announcer.Start(hue::BridgeIdentity(), emulator.Address(), &error)) << error;
  ASSERT_TRUE(announcer.WaitUntilAnnounced(std::chrono::seconds(5)));
  // The suite's namespace has lo alone: the player's network is lo.
  EXPECT_EQ(PlayerInterface(), "lo");
  EXPECT_EQ(SearchBridgeBySsdp("lo", std::chrono::milliseconds(2500), {}), emulator.Address());
}

TEST_F(SsdpBridgeSearch, FindsNothingWhereNoBridgeAnswers) {
  EXPECT_EQ(SearchBridgeBySsdp("lo", std::chrono::milliseconds(1500), {}), "");
}

}  // namespace
