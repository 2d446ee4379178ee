// The exchange over HTTPS against the emulated bridge with certificates made
// here: what it accepts, what it refuses before the request (whose path holds
// the user name) goes, first contact taking the pin, and a bridge without
// HTTPS. Time limits here only detect a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "BridgeCertificate.h"
#include "CaseName.h"
#include "HueEmulator.h"
#include "MisbehavingBridge.h"
#include "transport/CurlExchange.h"

namespace {

using namespace std::chrono_literals;
using hue::BridgeCertificate;
using hue::HueEmulator;

const char* const kBridgeId = "0017880000c0ffee";
const char* const kOtherBridgeId = "0017880000beef00";
constexpr auto kHangLimit = 10s;

// Which of the suite's certificates a case's bridge serves or its identity pins.
enum class Made { None, First, Changed, OtherBridge, NotABridge, Chained };

class Https : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    BridgeCertificate::Options chained;
    chained.commonName = kBridgeId;
    chained.throughIntermediate = true;
    s_first = BridgeCertificate::Make(kBridgeId);
    // The same bridge id with a key of its own: the certificate has changed.
    s_changed = BridgeCertificate::Make(kBridgeId);
    s_other = BridgeCertificate::Make(kOtherBridgeId);
    s_notABridge = BridgeCertificate::Make("localhost");
    s_chained = BridgeCertificate::Make(chained);
  }
  static void TearDownTestSuite() {
    s_first.reset();
    s_changed.reset();
    s_other.reset();
    s_notABridge.reset();
    s_chained.reset();
    curl_global_cleanup();
  }
  void SetUp() override {
    ASSERT_TRUE(s_first && s_changed && s_other && s_notABridge && s_chained);
    ASSERT_TRUE(exchange.Ready());
  }

  static std::shared_ptr<const BridgeCertificate> Certificate(Made made) {
    switch (made) {
      case Made::First: return s_first;
      case Made::Changed: return s_changed;
      case Made::OtherBridge: return s_other;
      case Made::NotABridge: return s_notABridge;
      case Made::Chained: return s_chained;
      case Made::None: break;
    }
    return nullptr;
  }
  static std::string PinOf(Made made) {
    const auto certificate = Certificate(made);
    return certificate ? certificate->Pin() : std::string();
  }

  // A bridge that serves `served` (plain HTTP for none), listening until
  // after the exchange has hung up, so that stopping it waits for no kept
  // connection.
  HueEmulator* Bridge(Made served, size_t requestsPerConnection = 1000) {
    HueEmulator::Options options;
    options.certificate = Certificate(served);
    options.requestsPerConnection = requestsPerConnection;
    m_bridges.push_back(std::make_unique<HueEmulator>(options));
    std::string error;
    EXPECT_TRUE(m_bridges.back()->Start(&error)) << error;
    return m_bridges.back().get();
  }

  static BridgeIdentity Identity(const std::string& bridgeId, Made pinned, bool https = true) {
    return BridgeIdentity{bridgeId, PinOf(pinned), https};
  }

  static ExchangeResult GetLights(CurlExchange& through, const HueEmulator& bridge) {
    BridgeRequest request;
    request.host = bridge.Address();
    request.method = "GET";
    request.path = "/api/" + bridge.User() + "/lights";
    return through.Perform(request, CurlExchange::Clock::now() + 10s);
  }

  static void ExpectRefused(const ExchangeResult& result, const HueEmulator& bridge,
                            PeerVerdict verdict) {
    EXPECT_EQ(result.peer, verdict);
    EXPECT_FALSE(result.completed);
    EXPECT_FALSE(result.bridgeDown) << "the bridge answered; it is another one";
    EXPECT_EQ(result.failure, RefusalLine(verdict));
    EXPECT_EQ(bridge.RequestCount(), 0u) << "the request, and the user name in it, went out";
  }

  static std::shared_ptr<const BridgeCertificate> s_first, s_changed, s_other, s_notABridge,
      s_chained;

 private:
  std::vector<std::unique_ptr<HueEmulator>> m_bridges;

 protected:
  CurlExchange exchange;
};

std::shared_ptr<const BridgeCertificate> Https::s_first, Https::s_changed, Https::s_other,
    Https::s_notABridge, Https::s_chained;

struct PeerCase {
  const char* name;
  Made served;
  std::string bridgeId;  // the identity's
  Made pinned;           // the identity's
  PeerVerdict verdict;
};
void PrintTo(const PeerCase& c, std::ostream* out) { *out << c.name; }

class HttpsPeer : public Https, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(HttpsPeer, SendsOnlyToTheBridgeItWasGiven) {
  const PeerCase& c = GetParam();
  auto bridge = Bridge(c.served);
  exchange.SetIdentity(Identity(c.bridgeId, c.pinned));
  const ExchangeResult result = GetLights(exchange, *bridge);
  if (PeerAccepted(c.verdict)) {
    EXPECT_EQ(result.peer, c.verdict);
    EXPECT_TRUE(result.completed) << result.failure;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.reply, bridge->LightListJson());
    EXPECT_EQ(bridge->RequestCount(), 1u);
  } else {
    ExpectRefused(result, *bridge, c.verdict);
  }
  EXPECT_EQ(result.peerPin, PinOf(c.served)) << "the pin read is the served key's";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HttpsPeer,
    ::testing::Values(
        PeerCase{"PinnedAndNamed", Made::First, kBridgeId, Made::First, PeerVerdict::Matched},
        // As /api/config writes it.
        PeerCase{"NamedInUpperCase", Made::First, "0017880000C0FFEE", Made::First,
                 PeerVerdict::Matched},
        // The leaf names the bridge, not the intermediate it chains through.
        PeerCase{"ThroughAnIntermediate", Made::Chained, kBridgeId, Made::Chained,
                 PeerVerdict::Matched},
        PeerCase{"ChangedCertificate", Made::Changed, kBridgeId, Made::First, PeerVerdict::Changed},
        // The id is checked before the key: the key pinned is the other
        // bridge's own.
        PeerCase{"AnotherBridgeIdWithItsOwnKeyPinned", Made::OtherBridge, kBridgeId,
                 Made::OtherBridge, PeerVerdict::WrongBridge},
        PeerCase{"AnotherBridgeIdNothingPinned", Made::OtherBridge, kBridgeId, Made::None,
                 PeerVerdict::WrongBridge},
        PeerCase{"NoBridgeIdAtFirstContact", Made::NotABridge, "", Made::None,
                 PeerVerdict::WrongBridge},
        PeerCase{"FirstContactTakesThePin", Made::First, "", Made::None, PeerVerdict::PinTaken},
        PeerCase{"FirstContactWithTheIdKnown", Made::First, kBridgeId, Made::None,
                 PeerVerdict::PinTaken}),
    CaseName());

TEST_F(Https, FirstContactReportsWhatItPinnedAndHoldsTheBridgeToIt) {
  auto bridge = Bridge(Made::First);
  exchange.SetIdentity(Identity("", Made::None));
  const ExchangeResult first = GetLights(exchange, *bridge);
  ASSERT_EQ(first.peer, PeerVerdict::PinTaken) << first.failure;
  EXPECT_EQ(first.peerBridgeId, kBridgeId);
  EXPECT_EQ(first.peerPin, s_first->Pin());
  EXPECT_EQ(exchange.Identity().bridgeId, kBridgeId);
  EXPECT_EQ(exchange.Identity().pin, s_first->Pin());

  EXPECT_EQ(GetLights(exchange, *bridge).peer, PeerVerdict::Matched);
  auto changed = Bridge(Made::Changed);
  ExpectRefused(GetLights(exchange, *changed), *changed, PeerVerdict::Changed);
}

// libcurl's own pinning reads the same pin out of the same key: what first
// contact reports can be handed to either.
TEST_F(Https, TakenPinIsTheOneLibcurlPinsBy) {
  auto bridge = Bridge(Made::First);
  exchange.SetIdentity(Identity("", Made::None));
  const std::string taken = GetLights(exchange, *bridge).peerPin;
  ASSERT_FALSE(taken.empty());
  auto pinnedBy = [&](const std::string& pin) {
    CURL* easy = curl_easy_init();
    const std::string url = "https://" + bridge->Address() + "/api/config";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return code;
  };
  EXPECT_EQ(pinnedBy(taken), CURLE_OK);
  EXPECT_EQ(pinnedBy(s_changed->Pin()), CURLE_SSL_PINNEDPUBKEYNOTMATCH);
}

// The check is made before every request, not only when a connection opens:
// a kept connection does not carry an earlier identity's trust.
TEST_F(Https, KeptConnectionIsCheckedBeforeEveryRequest) {
  auto bridge = Bridge(Made::First);
  exchange.SetIdentity(Identity(kBridgeId, Made::First));
  constexpr size_t kRequests = 5;
  for (size_t i = 0; i < kRequests; ++i) {
    const ExchangeResult result = GetLights(exchange, *bridge);
    ASSERT_TRUE(result.completed) << result.failure;
    EXPECT_EQ(result.peer, PeerVerdict::Matched);
  }
  EXPECT_EQ(exchange.ConnectionsOpened(), 1u) << "the connection was not kept";

  exchange.SetIdentity(Identity(kBridgeId, Made::Changed));
  const ExchangeResult refused = GetLights(exchange, *bridge);
  EXPECT_EQ(refused.peer, PeerVerdict::Changed);
  EXPECT_EQ(refused.failure, "the bridge's certificate changed: pair again");
  EXPECT_EQ(bridge->RequestCount(), kRequests) << "the refused request went out";
}

// Exchanges alive together resume one another's TLS sessions, so that the
// bridge signs one full handshake rather than one per exchange; a resumed
// connection still shows its certificate, and is judged by it as a new one.
TEST_F(Https, ResumedConnectionIsCheckedBeforeItsRequest) {
  // Closing after every answer, so that each request needs a handshake.
  auto bridge = Bridge(Made::First, /*requestsPerConnection=*/1);
  exchange.SetIdentity(Identity(kBridgeId, Made::First));
  const ExchangeResult full = GetLights(exchange, *bridge);
  ASSERT_TRUE(full.completed) << full.failure;
  EXPECT_FALSE(full.resumedTls);

  CurlExchange another(Identity(kBridgeId, Made::First));
  const ExchangeResult resumed = GetLights(another, *bridge);
  ASSERT_TRUE(resumed.completed) << resumed.failure;
  EXPECT_TRUE(resumed.resumedTls) << "a second full handshake";
  EXPECT_EQ(resumed.peer, PeerVerdict::Matched);
  EXPECT_EQ(resumed.peerPin, s_first->Pin());

  CurlExchange pinnedElsewhere(Identity(kBridgeId, Made::Changed));
  const ExchangeResult refused = GetLights(pinnedElsewhere, *bridge);
  EXPECT_TRUE(refused.resumedTls);
  EXPECT_EQ(refused.peer, PeerVerdict::Changed);
  EXPECT_EQ(refused.peerPin, s_first->Pin());
  EXPECT_EQ(bridge->RequestCount(), 2u) << "the refused request went out";
}

BridgeRequest LightCommandTo(const std::string& address) {
  BridgeRequest request;
  request.host = address;
  request.path = "/api/glowtideEmulatorUser/lights/1/state";
  request.body = "{\"on\":true}";
  return request;
}

// A peer that takes the connection and never answers the handshake holds
// the caller no longer than a plain one that never answers the request.
TEST_F(Https, HandshakeNeverAnsweredEndsAtTheDeadline) {
  MisbehavingBridge silent(MisbehavingBridge::Mode::NeverAnswer);
  ASSERT_TRUE(silent.Listening());
  exchange.SetIdentity(Identity(kBridgeId, Made::First));
  const BridgeRequest request = LightCommandTo(silent.Address());
  const CurlExchange::Clock::time_point begin = CurlExchange::Clock::now();
  const ExchangeResult result = exchange.Perform(request, begin + 300ms);
  EXPECT_LT(CurlExchange::Clock::now() - begin, kHangLimit);
  EXPECT_TRUE(result.bridgeDown) << result.failure;
  EXPECT_EQ(result.peer, PeerVerdict::None) << "no certificate ever came";
}

TEST_F(Https, InterruptEndsAHandshakeInFlight) {
  MisbehavingBridge silent(MisbehavingBridge::Mode::NeverAnswer);
  ASSERT_TRUE(silent.Listening());
  exchange.SetIdentity(Identity(kBridgeId, Made::First));
  const BridgeRequest request = LightCommandTo(silent.Address());
  ExchangeResult result;
  std::thread sender([&] { result = exchange.Perform(request, CurlExchange::Clock::now() + 60s); });
  // Once the peer has the connection, the handshake is under way.
  const CurlExchange::Clock::time_point limit = CurlExchange::Clock::now() + kHangLimit;
  while (silent.Connections() == 0 && CurlExchange::Clock::now() < limit) {
    std::this_thread::sleep_for(1ms);
  }
  const bool connected = silent.Connections() == 1;
  exchange.Interrupt();
  const CurlExchange::Clock::time_point interrupted = CurlExchange::Clock::now();
  sender.join();
  EXPECT_TRUE(connected) << "the exchange never connected";
  EXPECT_LT(CurlExchange::Clock::now() - interrupted, kHangLimit);
  EXPECT_TRUE(result.sent) << "interrupted before it started: nothing was in flight";
  EXPECT_TRUE(result.interrupted);
  EXPECT_FALSE(result.completed);
}

// A first-generation bridge speaks plain HTTP only: spoken to in the clear
// while nothing is pinned and HTTPS is not asked for, never once a key is.
struct PlainCase {
  const char* name;
  bool https;
  Made pinned;
  bool completes;
};
void PrintTo(const PlainCase& c, std::ostream* out) { *out << c.name; }

class HttpsFirstGeneration : public Https, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(HttpsFirstGeneration, PlainOnlyWhileNothingIsPinned) {
  const PlainCase& c = GetParam();
  auto bridge = Bridge(Made::None);
  exchange.SetIdentity(Identity(kBridgeId, c.pinned, c.https));
  const ExchangeResult result = GetLights(exchange, *bridge);
  EXPECT_EQ(result.completed, c.completes) << result.failure;
  EXPECT_EQ(result.peer, PeerVerdict::None);
  EXPECT_EQ(bridge->RequestCount(), c.completes ? 1u : 0u)
      << "a request reached the bridge in the clear";
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpsFirstGeneration,
                         ::testing::Values(PlainCase{"NothingPinned", false, Made::None, true},
                                           PlainCase{"PinnedNoDowngrade", false, Made::First,
                                                     false},
                                           PlainCase{"HttpsAskedFor", true, Made::None, false}),
                         CaseName());

}  // namespace
