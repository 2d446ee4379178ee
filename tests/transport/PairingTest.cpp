// Pairing against the emulated bridge, over HTTPS with a certificate made
// here and over plain HTTP: before the link button is pressed, after it, and
// the ends that must not pair. Time limits here only detect a hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "BridgeCertificate.h"
#include "HueEmulator.h"
#include "RefusingAddress.h"
#include "transport/BridgePairing.h"

namespace {

using namespace std::chrono_literals;
using hue::BridgeCertificate;
using hue::HueEmulator;
using End = PairingOutcome::End;

const char* const kBridgeId = "0017880000c0ffee";

class Pairing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_certificate = BridgeCertificate::Make(kBridgeId); }
  static void TearDownTestSuite() { s_certificate.reset(); }
  void SetUp() override { ASSERT_TRUE(s_certificate); }

  // An HTTPS bridge whose identity matches its certificate, as a real one's does.
  static HueEmulator::Options HttpsBridge() {
    HueEmulator::Options options;
    options.certificate = s_certificate;
    options.identity.bridgeId = "0017880000C0FFEE";
    return options;
  }
  static BridgePairing::Options PairingWith(const HueEmulator& bridge, bool https) {
    BridgePairing::Options options;
    options.address = bridge.Address();
    options.deviceType = "glowtide#test";
    options.identity.https = https;
    options.wait = 5s;
    options.retry = 100ms;
    return options;
  }

  static std::shared_ptr<const BridgeCertificate> s_certificate;
};

std::shared_ptr<const BridgeCertificate> Pairing::s_certificate;

TEST_F(Pairing, OverHttpsHandsBackTheUserTheKeyTheBridgeIdAndThePin) {
  HueEmulator bridge(HttpsBridge());
  ASSERT_TRUE(bridge.Start());
  BridgePairing pairing(PairingWith(bridge, true));
  int asked = 0;
  // Pressed when the user is asked to, however long the first refusal took.
  const PairingOutcome paired = pairing.Run([&] {
    ++asked;
    bridge.PressLinkButton();
  });
  ASSERT_EQ(paired.end, End::Paired) << paired.why;
  EXPECT_TRUE(bridge.IsUser(paired.user)) << paired.user;
  EXPECT_EQ(paired.clientKey, bridge.ClientKey(paired.user));
  EXPECT_EQ(paired.bridgeId, "0017880000C0FFEE");
  EXPECT_EQ(paired.pin, s_certificate->Pin());
  EXPECT_EQ(asked, 1) << "the user is asked once, at the first refusal";
  EXPECT_GE(bridge.RequestCount(), 2u);
}

TEST_F(Pairing, OverPlainHttpTakesTheBridgeIdFromItsConfigAndPinsNothing) {
  HueEmulator::Options options;
  options.linkButtonAfter = 0.0;
  HueEmulator bridge(options);
  ASSERT_TRUE(bridge.Start());
  BridgePairing pairing(PairingWith(bridge, false));
  int asked = 0;
  const PairingOutcome paired = pairing.Run([&asked] { ++asked; });
  ASSERT_EQ(paired.end, End::Paired) << paired.why;
  EXPECT_TRUE(bridge.IsUser(paired.user));
  EXPECT_EQ(paired.bridgeId, options.identity.bridgeId);
  EXPECT_EQ(paired.pin, "");
  EXPECT_EQ(asked, 0) << "a pressed button needs no asking";
}

// A caller that does not know what the bridge speaks asks it first: HTTPS
// for a bridge whose plain port says nothing, plain for the first generation.
TEST_F(Pairing, TheBridgeSaysWhatItSpeaks) {
  for (const bool https : {true, false}) {
    SCOPED_TRACE(https ? "HTTPS" : "plain");
    HueEmulator::Options options = https ? HttpsBridge() : HueEmulator::Options();
    options.linkButtonAfter = 0.0;
    HueEmulator bridge(options);
    ASSERT_TRUE(bridge.Start());
    BridgePairing::Options asked = PairingWith(bridge, false);
    BridgePairing pairing(asked);
    pairing.SettleScheme();
    const PairingOutcome paired = pairing.Run();
    ASSERT_EQ(paired.end, End::Paired) << paired.why;
    EXPECT_EQ(paired.pin, https ? s_certificate->Pin() : "");
  }
}

TEST_F(Pairing, WithoutTheButtonAsksUntilTheWaitIsOverAndGivesUp) {
  HueEmulator bridge(HttpsBridge());
  ASSERT_TRUE(bridge.Start());
  BridgePairing::Options options = PairingWith(bridge, true);
  options.wait = 1500ms;
  BridgePairing pairing(options);
  int asked = 0;
  const PairingOutcome refused = pairing.Run([&asked] { ++asked; });
  EXPECT_EQ(refused.end, End::ButtonNotPressed);
  EXPECT_EQ(refused.why, "link button not pressed");
  EXPECT_EQ(refused.user, "");
  EXPECT_EQ(asked, 1);
  // Once at once, then every 100 ms, the last at the end of the wait: never
  // faster than the retry, however quickly the bridge answers.
  EXPECT_GE(bridge.RequestCount(), 3u);
  EXPECT_LE(bridge.RequestCount(), 17u);
}

TEST_F(Pairing, ABridgeWithAnotherKeyThanThePinnedOneIsNeverAsked) {
  HueEmulator::Options served = HttpsBridge();
  served.linkButtonAfter = 0.0;
  served.certificate = BridgeCertificate::Make(kBridgeId);  // the same id, a new key
  HueEmulator bridge(served);
  ASSERT_TRUE(bridge.Start());
  BridgePairing::Options options = PairingWith(bridge, true);
  options.identity.bridgeId = kBridgeId;
  options.identity.pin = s_certificate->Pin();
  BridgePairing pairing(options);
  const PairingOutcome refused = pairing.Run();
  EXPECT_EQ(refused.end, End::CertificateRefused);
  EXPECT_EQ(refused.why, "the bridge's certificate changed: pair again");
  EXPECT_EQ(bridge.RequestCount(), 0u);
}

TEST_F(Pairing, NoBridgeAtTheAddressEndsAtOnce) {
  const RefusingAddress closed;
  ASSERT_GT(closed.Port(), 0);
  BridgePairing::Options options;
  options.address = closed.Address();
  options.deviceType = "glowtide#test";
  options.wait = 10s;
  BridgePairing pairing(options);
  const auto began = std::chrono::steady_clock::now();
  const PairingOutcome outcome = pairing.Run();
  EXPECT_EQ(outcome.end, End::Unreachable);
  EXPECT_FALSE(outcome.why.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "not retried for the whole wait";
}

TEST_F(Pairing, AnInterruptionEndsTheWait) {
  HueEmulator bridge(HttpsBridge());
  ASSERT_TRUE(bridge.Start());
  BridgePairing::Options options = PairingWith(bridge, true);
  options.wait = 60s;
  BridgePairing pairing(options);
  std::atomic<bool> asked{false};
  std::thread stopper([&] {
    ASSERT_TRUE(bridge.WaitForRequests(1, 10s));
    pairing.Interrupt();
  });
  const PairingOutcome outcome = pairing.Run([&asked] { asked = true; });
  stopper.join();
  EXPECT_EQ(outcome.end, End::Interrupted);
  EXPECT_EQ(outcome.user, "");
}

}  // namespace
