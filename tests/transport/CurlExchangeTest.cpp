// The exchange against loopback servers: the wire form, one connection for
// many requests, the reply cap, every way a bridge can hold the caller, and
// an interruption from another thread. Time limits here only detect a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "BridgeDouble.h"
#include "CaseName.h"
#include "MisbehavingBridge.h"
#include "ScriptedBridge.h"
#include "StalledResolver.h"
#include "transport/CurlExchange.h"

namespace {

using namespace std::chrono_literals;
using Clock = CurlExchange::Clock;

// Runs CurlExchange::Perform against local test bridges that answer, stall, drip, refuse or stay
// silent. Each test builds a request, passes it with an absolute deadline and reads the flags of
// the ExchangeResult. The fixture supplies a new exchange per test, after libcurl's global set-up
// has run for the suite. Interruption tests run Perform on a second thread and wait until the
// bridge has the request before they interrupt it. Elapsed times are held only against this limit,
// far above the sub-second deadlines that are meant to run out, so a slow machine does not fail
// them.
constexpr auto kHangLimit = 10s;
// Letters and digits only, so the path needs no percent-encoding and can be compared with the
// arriving target as it stands.
const char* const kUser = "gTideUser42x";

BridgeRequest Request(const std::string& host, const std::string& method, const std::string& path,
                      const std::string& body) {
  BridgeRequest request;
  request.host = host;
  request.method = method;
  request.path = path;
  request.body = body;
  return request;
}

BridgeRequest Put(const std::string& host, const std::string& body = "{\"on\":true}") {
  return Request(host, "PUT", std::string("/api/") + kUser + "/lights/1/state", body);
}

// The exchange is a member, so each test starts without a kept connection or a sticky interruption
// from the one before.
class Exchange : public ::testing::Test {
 protected:
  // Runs before the suite's first fixture object, and so before any CurlExchange of that suite is
  // constructed. The parameterised suites inherit the pair, so every set-up is matched by one
  // clean-up.
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  static void TearDownTestSuite() { curl_global_cleanup(); }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with an
  // exchange that is not ready.
  void SetUp() override { ASSERT_TRUE(exchange.Ready()); }

  // Perform takes a point in time, not a duration, so the time starts to run when this is called.
  static Clock::time_point In(Clock::duration time) { return Clock::now() + time; }

  // How an exchange in flight with `bridge` ends when another thread
  // interrupts it, with `grace`, once the bridge has the request.
  struct Interrupted {
    ExchangeResult result;
    Clock::duration joinedAfter{};  // from the interruption to the sender's end
  };
  // Blocks until the sender thread has ended. The bridge's count, not a sleep, tells when the
  // request is in flight.
  Interrupted InterruptInFlight(BridgeDouble& bridge, Clock::duration grace) {
    Interrupted outcome;
    // The 60 s deadline lies far beyond the hang limit, so a quick end can be credited to the
    // interruption. The thread writes the result by reference, and it is read only after join(),
    // which makes that free of a race.
    std::thread sender([&] { outcome.result = exchange.Perform(Put(bridge.Address()), In(60s)); });
    const bool arrived = bridge.WaitForRequests(1, 5s);
    // Not an ASSERT: that cannot be used in a function returning a value, and leaving early would
    // destroy a joinable thread, which calls std::terminate. The interruption and the join must
    // still follow.
    EXPECT_TRUE(arrived) << "the request never reached the bridge";
    const Clock::time_point interrupted = Clock::now();
    exchange.Interrupt(grace);
    sender.join();
    outcome.joinedAfter = Clock::now() - interrupted;
    return outcome;
  }

  CurlExchange exchange;
};

// The first three strings are both sent and expected at the bridge; the reply is only expected,
// and the bridge double produces it.
struct WireCase {
  const char* name;
  std::string method;
  std::string path;
  std::string body;
  std::string reply;
};
void PrintTo(const WireCase& c, std::ostream* out) { *out << c.name; }

// Exchange already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ExchangeWire : public Exchange, public ::testing::WithParamInterface<WireCase> {};

TEST_P(ExchangeWire, ArrivesAsBeforeAndBringsTheReply) {
  const WireCase& c = GetParam();
  BridgeDouble bridge{BridgeDouble::Serves::PlainHttp};
  ASSERT_TRUE(bridge.Listening());
  bridge.SetLightList("{\"1\":{}}");
  const ExchangeResult result =
      exchange.Perform(Request(bridge.Address(), c.method, c.path, c.body), In(5s));

  ASSERT_EQ(bridge.RequestCount(), 1u);
  const BridgeDouble::Request arrived = bridge.Requests()[0];
  EXPECT_EQ(arrived.method, c.method);
  EXPECT_EQ(arrived.target, c.path);
  EXPECT_EQ(arrived.body, c.body);
  EXPECT_EQ(arrived.Header("Content-Length"), std::to_string(c.body.size()));
  EXPECT_EQ(arrived.Header("Host"), bridge.Address());
  EXPECT_TRUE(result.sent);
  EXPECT_TRUE(result.completed);
  EXPECT_FALSE(result.bridgeDown);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.reply, c.reply);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ExchangeWire,
    ::testing::Values(WireCase{"PutWithBody", "PUT",
                               std::string("/api/") + kUser + "/lights/1/state",
                               "{\"bri\":75,\"transitiontime\":0}",
                               "[{\"success\":{\"/lights/1/state/bri\":75}},"
                               "{\"success\":{\"/lights/1/state/transitiontime\":0}}]"},
                      WireCase{"GetWithEmptyBody", "GET", std::string("/api/") + kUser + "/lights",
                               "", "{\"1\":{}}"}),
    CaseName());

// Both ends are counted: the bridge sees how many connections reached it, the exchange how many it
// opened. The requests run one after another to the same address, which is what lets the
// connection be reused.
TEST_F(Exchange, KeepsOneConnectionForManyRequests) {
  ScriptedBridge bridge(ScriptedBridge::Mode::Answer);
  ASSERT_TRUE(bridge.Listening());
  for (int i = 0; i < 5; ++i) {
    const ExchangeResult result = exchange.Perform(Put(bridge.Address()), In(5s));
    EXPECT_TRUE(result.completed) << i;
    EXPECT_EQ(result.reply, "[]") << i;
  }
  EXPECT_EQ(bridge.Requests(), 5u);
  EXPECT_EQ(bridge.Connections(), 1u);
  EXPECT_EQ(exchange.ConnectionsOpened(), 1u);
}

TEST_F(Exchange, HostNameIsResolved) {
  // "localhost" never leaves the machine: libcurl resolves it to loopback itself.
  ScriptedBridge bridge(ScriptedBridge::Mode::Answer);
  ASSERT_TRUE(bridge.Listening());
  const std::string address = bridge.Address();
  const ExchangeResult result =
      exchange.Perform(Put("localhost" + address.substr(address.find(':'))), In(5s));
  EXPECT_TRUE(result.completed);
  EXPECT_EQ(bridge.Requests(), 1u);
}

struct CapCase {
  const char* name;
  size_t replyBytes;
  size_t cap;
  bool tooLarge;
};
void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

class ExchangeCap : public Exchange, public ::testing::WithParamInterface<CapCase> {};

// The reply is a run of "x" of the row's length, and the cap goes in as Perform's third argument,
// which the other tests leave at its default.
TEST_P(ExchangeCap, ReplyPastTheCapFailsTheExchange) {
  const CapCase& c = GetParam();
  ScriptedBridge bridge(ScriptedBridge::Mode::Answer, std::string(c.replyBytes, 'x'));
  ASSERT_TRUE(bridge.Listening());
  const ExchangeResult result = exchange.Perform(Put(bridge.Address()), In(5s), c.cap);
  EXPECT_EQ(result.replyTooLarge, c.tooLarge);
  EXPECT_EQ(result.completed, !c.tooLarge);
  // A reply over the cap is dropped whole, not cut to the cap, so the caller gets no partial text.
  EXPECT_EQ(result.reply.size(), c.tooLarge ? 0 : c.replyBytes);
  // The bridge answered, just too much: it is not down.
  EXPECT_FALSE(result.bridgeDown);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ExchangeCap,
    ::testing::Values(
        CapCase{"AtTheCommandCap", CurlExchange::kReplyCap, CurlExchange::kReplyCap, false},
        CapCase{"PastTheCommandCap", CurlExchange::kReplyCap + 1, CurlExchange::kReplyCap, true},
        CapCase{"LightListWithinItsCap", 200 * 1024, CurlExchange::kLightListReplyCap, false},
        CapCase{"PastTheLightListCap", CurlExchange::kLightListReplyCap + 1,
                CurlExchange::kLightListReplyCap, true}),
    CaseName());

// A server kept alive for the length of a case, and the address that reaches it.
struct Server {
  // A shared_ptr<void> keeps the deleter of the type it was made from, so one field can own any
  // kind of bridge and still destroy it properly.
  std::shared_ptr<void> owner;
  std::string address;
};

// The address is read before the move. Braces evaluate left to right, so asking for it inside them
// would go through a pointer already moved from.
template <typename T>
Server Keep(std::shared_ptr<T> server) {
  const std::string address = server->Address();
  return {std::move(server), address};
}

struct DownCase {
  const char* name;
  // A function rather than a ready server, so that the bridge starts inside its own test and not
  // when the rows are registered.
  std::function<Server()> start;
};
void PrintTo(const DownCase& c, std::ostream* out) { *out << c.name; }

class ExchangeDown : public Exchange, public ::testing::WithParamInterface<DownCase> {};

// The local server owns the bridge until the test ends, so it outlives the exchange.
TEST_P(ExchangeDown, EndsByTheDeadlineAndCountsAsDown) {
  const Server server = GetParam().start();
  const Clock::time_point begin = Clock::now();
  const ExchangeResult result = exchange.Perform(Put(server.address), begin + 700ms);
  EXPECT_LT(Clock::now() - begin, kHangLimit);
  // True in the refused case as well, so it means that the exchange was attempted, not that the
  // bridge received anything.
  EXPECT_TRUE(result.sent);
  EXPECT_FALSE(result.completed);
  EXPECT_TRUE(result.bridgeDown);
  EXPECT_FALSE(result.interrupted);
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, ExchangeDown,
    ::testing::Values(DownCase{"NeverAnswers",
                               [] {
                                 auto bridge = std::make_shared<BridgeDouble>(
                                     BridgeDouble::Serves::PlainHttp);
                                 bridge->SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
                                 return Keep(bridge);
                               }},
                      DownCase{"StallsAfterItsStatusLine",
                               [] {
                                 return Keep(std::make_shared<ScriptedBridge>(
                                     ScriptedBridge::Mode::StallAfterStatusLine));
                               }},
                      DownCase{"DripsItsReply",
                               [] {
                                 return Keep(std::make_shared<MisbehavingBridge>(
                                     MisbehavingBridge::Mode::OneBytePerSecond));
                               }},
                      DownCase{"RefusesConnections",
                               [] { return Keep(std::make_shared<RefusingAddress>()); }}),
    CaseName());

// Skipped where look-ups cannot be held, since the name would then not stall and the test would
// prove nothing.
TEST_F(Exchange, NameThatNeverResolvesCountsAsDownByTheDeadline) {
  if (!stalled_resolver::Interposed()) GTEST_SKIP() << "look-ups cannot be held here";
  const Clock::time_point begin = Clock::now();
  const ExchangeResult result =
      exchange.Perform(Put(std::string(stalled_resolver::kStalledName) + ":80"), begin + 500ms);
  // Taken before the release, so that it covers the exchange alone.
  const auto elapsed = Clock::now() - begin;
  // Released only now, so that an exchange that waited for the look-up
  // would have hung past the limit.
  stalled_resolver::Release();
  EXPECT_LT(elapsed, kHangLimit);
  EXPECT_TRUE(result.bridgeDown);
  EXPECT_FALSE(result.completed);
}

TEST_F(Exchange, UsedUpDeadlineSendsNothing) {
  BridgeDouble bridge{BridgeDouble::Serves::PlainHttp};
  const ExchangeResult result = exchange.Perform(Put(bridge.Address()), Clock::now() - 1ms);
  EXPECT_FALSE(result.sent);
  EXPECT_TRUE(result.bridgeDown);
  EXPECT_EQ(bridge.RequestCount(), 0u);
}

TEST_F(Exchange, InvalidAddressSendsNothing) {
  BridgeDouble bridge{BridgeDouble::Serves::PlainHttp};
  const ExchangeResult result = exchange.Perform(Put(bridge.Address() + "/x?"), In(5s));
  EXPECT_FALSE(result.sent);
  EXPECT_TRUE(result.invalidAddress);
  EXPECT_TRUE(result.bridgeDown);
  EXPECT_EQ(bridge.RequestCount(), 0u);
}

TEST_F(Exchange, InterruptEndsTheExchangeInFlight) {
  BridgeDouble bridge{BridgeDouble::Serves::PlainHttp};
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  const Interrupted outcome = InterruptInFlight(bridge, Clock::duration::zero());
  EXPECT_LT(outcome.joinedAfter, kHangLimit);
  EXPECT_TRUE(outcome.result.interrupted);
  // The bridge was there: an interrupted exchange says nothing about it.
  EXPECT_FALSE(outcome.result.bridgeDown);
  EXPECT_FALSE(outcome.result.completed);
}

// With a grace, a request the bridge already has is answered before the
// exchange gives up, so that what the caller sends next lands after it.
TEST_F(Exchange, InterruptWithAGraceLetsTheAnswerCome) {
  BridgeDouble bridge{BridgeDouble::Serves::PlainHttp};
  bridge.SetDelay(std::chrono::milliseconds(100));
  const ExchangeResult result = InterruptInFlight(bridge, 30s).result;
  EXPECT_TRUE(result.completed);
  EXPECT_FALSE(result.interrupted);
  // Sticky all the same: the next exchange is not sent.
  EXPECT_TRUE(exchange.Perform(Put(bridge.Address()), In(5s)).interrupted);
}

TEST_F(Exchange, InterruptWithAGraceStillEndsASilentExchange) {
  BridgeDouble bridge{BridgeDouble::Serves::PlainHttp};
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  const ExchangeResult result = InterruptInFlight(bridge, 50ms).result;
  EXPECT_TRUE(result.interrupted);
  EXPECT_FALSE(result.bridgeDown);
}

TEST_F(Exchange, InterruptBeforeAnExchangeHoldsUntilResumed) {
  ScriptedBridge bridge(ScriptedBridge::Mode::Answer);
  // Nothing is in flight yet; the interruption is remembered and stops the next Perform before it
  // sends.
  exchange.Interrupt();
  const ExchangeResult held = exchange.Perform(Put(bridge.Address()), In(5s));
  EXPECT_TRUE(held.interrupted);
  EXPECT_FALSE(held.sent);
  EXPECT_EQ(bridge.Requests(), 0u);

  // Lifts the interruption, which otherwise stays. The count of 1 below shows that the held
  // request was discarded and not sent late.
  exchange.Resume();
  EXPECT_TRUE(exchange.Perform(Put(bridge.Address()), In(5s)).completed);
  EXPECT_EQ(bridge.Requests(), 1u);
}

// Unlike an interruption, a time-out needs no Resume. The second bridge has its own address, and
// its "[]" must arrive without remains of the reply that was cut off.
TEST_F(Exchange, ServesAgainAfterATimeOut) {
  ScriptedBridge stalled(ScriptedBridge::Mode::StallAfterStatusLine);
  EXPECT_TRUE(exchange.Perform(Put(stalled.Address()), In(300ms)).bridgeDown);
  ScriptedBridge healthy(ScriptedBridge::Mode::Answer);
  const ExchangeResult result = exchange.Perform(Put(healthy.Address()), In(5s));
  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.reply, "[]");
}

}  // namespace
