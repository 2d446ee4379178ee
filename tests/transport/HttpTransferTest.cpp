// One exchange with the bridge, and the host-side sending of a queue, against
// the loopback bridge double.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "ScriptedBridge.h"
#include "tests/transport/TransferFixture.h"
#include "transport/LoggedExchange.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Behaviour = BridgeDouble::Behaviour;
using transport_test::kTestUser;
using transport_test::TransferFixture;

// Compared with whole log lines, so it has to match the transport's text character for character.
const char* const kInvalidAddressLine = "Bridge address is invalid: request not sent.";
const char* const kSwitchOn = "{\"on\":true}";
// The double's answer to kSwitchOn for light 1. It names the light, so it fits no other id.
const char* const kSwitchedOn = "[{\"success\":{\"/lights/1/state/on\":true}}]";

class HttpTransfer : public TransferFixture {
 protected:
  // Ten requests that switch lights 1 to 10 on, all to `address`.
  std::deque<BridgeRequest> TenSwitchOnsTo(const std::string& address) const {
    std::deque<BridgeRequest> pending;
    for (int id = 1; id <= 10; ++id) {
      BridgeRequest record = Put(std::to_string(id), kSwitchOn);
      record.host = address;
      pending.push_back(record);
    }
    return pending;
  }
};

TEST_F(HttpTransfer, PutArrivesExactlyAndIsLoggedInOrder) {
  const std::string body = "{\"bri\":75,\"hue\":65280,\"sat\":255,\"transitiontime\":30}";
  HttpExchange exchange = transport.ExchangeNow(Put("1", body));

  ASSERT_EQ(bridge.RequestCount(), 1u);
  const BridgeDouble::Request request = bridge.Requests()[0];
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, std::string("/api/") + kTestUser + "/lights/1/state");
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(request.Header("Host"), bridge.Address());

  EXPECT_TRUE(exchange.sent);
  EXPECT_FALSE(exchange.unreachable);
  const std::string success =
      "[{\"success\":{\"/lights/1/state/bri\":75}},{\"success\":{\"/lights/1/state/hue\":65280}},"
      "{\"success\":{\"/lights/1/state/sat\":255}},"
      "{\"success\":{\"/lights/1/state/transitiontime\":30}}]";
  EXPECT_EQ(exchange.reply, success);

  EXPECT_EQ(Lines(),
            ExchangeLines("http://" + bridge.Address() + "/api/***/lights/1/state", body, success));
}

TEST_F(HttpTransfer, ReadCarriesAnEmptyBodyWithItsLength) {
  bridge.SetLightList("{}");
  HttpExchange exchange = transport.ExchangeNow(Get());
  EXPECT_FALSE(exchange.unreachable);
  EXPECT_EQ(exchange.reply, "{}");

  ASSERT_EQ(bridge.RequestCount(), 1u);
  const BridgeDouble::Request request = bridge.Requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, std::string("/api/") + kTestUser + "/lights");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.Header("Content-Length"), "0");

  EXPECT_EQ(Lines(), ExchangeLines("http://" + bridge.Address() + "/api/***/lights", "", "{}"));
}

TEST_F(HttpTransfer, UserNameNeverReachesTheLog) {
  // The bridge's reply and the request body may both carry it.
  bridge.SetLightList(std::string("{\"owner\":\"") + kTestUser + "\"}");
  transport.ExchangeNow(Get());
  transport.ExchangeNow(Put("1", std::string("{\"note\":\"") + kTestUser + "\"}"));

  ASSERT_EQ(bridge.RequestCount(), 2u);
  EXPECT_NE(bridge.Requests()[1].body.find(kTestUser), std::string::npos);
  ExpectUserNeverLogged();
  EXPECT_TRUE(Logged("{\"owner\":\"***\"}"));
  EXPECT_TRUE(Logged("{\"note\":\"***\"}"));
}

TEST_F(HttpTransfer, EncodedUserIsMaskedAsWell) {
  const std::string user = "odd user/name";
  BridgeRequest record;
  record.host = bridge.Address();
  record.path = LightStatePath(user, "2");
  transport.ExchangeNow(record);

  ASSERT_EQ(bridge.RequestCount(), 1u);
  EXPECT_EQ(bridge.Requests()[0].target, "/api/odd%20user%2Fname/lights/2/state");
  EXPECT_TRUE(Logged("http://" + bridge.Address() + "/api/***/lights/2/state"));
  for (const std::string& line : Lines()) {
    EXPECT_EQ(line.find("odd"), std::string::npos) << line;
  }
}

TEST_F(HttpTransfer, ReplyWithNulBytesIsKeptWhole) {
  const std::string reply("{\"a\":1}\0tail\0", 13);
  bridge.SetLightList(reply);
  HttpExchange exchange = transport.ExchangeNow(Get());
  EXPECT_EQ(exchange.reply, reply);
  EXPECT_EQ(exchange.reply.size(), 13u);
}

TEST_F(HttpTransfer, EachExchangeHasItsOwnReply) {
  bridge.SetLightList("first");
  HttpExchange one = transport.ExchangeNow(Get());
  bridge.SetLightList("second");
  HttpExchange two = transport.ExchangeNow(Get());
  EXPECT_EQ(one.reply, "first");
  EXPECT_EQ(two.reply, "second");
}

// Where the one request of an outcome case goes.
enum class Where {
  Double,        // the double's own "127.0.0.1:PORT"
  DoubleByName,  // "localhost:PORT": libcurl resolves it to loopback itself
  IPv6Double,    // a second double on "[::1]:PORT"
  Refusing,      // a loopback port that refuses every connection
};

struct OutcomeCase {
  const char* name;
  Where where;
  Behaviour behaviour;
  // How long the double waits before it behaves as set.
  std::chrono::milliseconds delay;
  // What the exchange gives.
  bool unreachable;
  bool answered;  // the double's success array, else an empty reply
  bool arrived;   // the double received the request
  // The least time the exchange must last. Zero sets no bound.
  Clock::duration heldAtLeast;
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages;
// without it, it would print the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class ExchangeOutcome : public HttpTransfer, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ExchangeOutcome, OneRequestEndsAsTheBridgeBehaves) {
  const OutcomeCase& c = GetParam();
  std::unique_ptr<BridgeDouble> v6;
  std::unique_ptr<RefusingAddress> nobody;
  BridgeDouble* target = &bridge;
  BridgeRequest record = Put("1", kSwitchOn);
  switch (c.where) {
    case Where::Double: break;
    case Where::DoubleByName: record.host = "localhost:" + std::to_string(bridge.Port()); break;
    case Where::IPv6Double:
      v6 = std::make_unique<BridgeDouble>("::1", BridgeDouble::Serves::PlainHttp);
      if (!v6->Listening()) GTEST_SKIP() << "no IPv6 loopback here";
      target = v6.get();
      record.host = v6->Address();
      ASSERT_EQ(record.host, "[::1]:" + std::to_string(v6->Port()));
      break;
    case Where::Refusing:
      nobody = std::make_unique<RefusingAddress>();
      record.host = nobody->Address();
      break;
  }
  target->SetBehaviour(c.behaviour);
  target->SetDelay(c.delay);

  const Clock::time_point begin = Clock::now();
  HttpExchange exchange = transport.ExchangeNow(record);
  const Clock::duration took = Clock::now() - begin;

  EXPECT_TRUE(exchange.sent);
  EXPECT_EQ(exchange.unreachable, c.unreachable);
  EXPECT_EQ(exchange.reply, c.answered ? kSwitchedOn : "");
  ASSERT_EQ(target->RequestCount(), c.arrived ? 1u : 0u);
  if (c.arrived) {
    const BridgeDouble::Request request = target->Requests()[0];
    EXPECT_EQ(request.target, std::string("/api/") + kTestUser + "/lights/1/state");
    EXPECT_EQ(request.Header("Host"), record.host);
  }
  if (target != &bridge) {
    EXPECT_EQ(bridge.RequestCount(), 0u);
  }
  // A lower bound, which no load can break: the limit is not cut short.
  EXPECT_GE(took, c.heldAtLeast);
  // Logged as any exchange, the reply last, whatever the outcome.
  EXPECT_EQ(Lines(), ExchangeLines("http://" + record.host + "/api/***/lights/1/state", kSwitchOn,
                                   exchange.reply));
}

const auto kNoDelay = 0ms;
const Clock::duration kAtOnce = Clock::duration::zero();

// Name, where, behaviour, delay; unreachable, answered, arrived, held at least.
INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeOutcome,
    ::testing::Values(OutcomeCase{"Answers", Where::Double, Behaviour::Answer, kNoDelay, false,
                                  true, true, kAtOnce},
                      OutcomeCase{"AnswersSlowlyWithinTheLimit", Where::Double, Behaviour::Answer,
                                  300ms, false, true, true, kAtOnce},
                      OutcomeCase{"HostNameWithPort", Where::DoubleByName, Behaviour::Answer,
                                  kNoDelay, false, true, true, kAtOnce},
                      OutcomeCase{"BracketedIPv6WithPort", Where::IPv6Double, Behaviour::Answer,
                                  kNoDelay, false, true, true, kAtOnce},
                      // A bridge that answers badly is still there.
                      OutcomeCase{"ClosesWithoutAnswer", Where::Double,
                                  Behaviour::CloseWithoutAnswer, kNoDelay, false, false, true,
                                  kAtOnce},
                      OutcomeCase{"AnswersGarbage", Where::Double, Behaviour::Garbage, kNoDelay,
                                  false, false, true, kAtOnce},
                      // Given up at the time limit, with nothing heard: as good as absent.
                      OutcomeCase{"NeverAnswers", Where::Double, Behaviour::NeverAnswer, kNoDelay,
                                  true, false, true,
                                  std::chrono::seconds(kTransferTimeoutSeconds) - 1s},
                      OutcomeCase{"ConnectionRefused", Where::Refusing, Behaviour::Answer, kNoDelay,
                                  true, false, false, kAtOnce}),
    CaseName());

// A stop scene cut short by a new start: its exchange in flight ends, the
// rest of it sends nothing, and the start's exchanges go out once resumed.
TEST_F(HttpTransfer, InterruptedHostExchangesSendNothingUntilResumed) {
  bridge.SetBehaviour(Behaviour::NeverAnswer);
  HttpExchange held;
  std::thread sender(
      [&] { held = transport.ExchangeNow(Put("1", kSwitchOn), Clock::now() + 60s); });
  ASSERT_TRUE(bridge.WaitForRequests(1, 10s));
  transport.InterruptHostExchanges();
  sender.join();
  EXPECT_TRUE(held.interrupted);
  EXPECT_FALSE(held.unreachable);

  bridge.SetBehaviour(Behaviour::Answer);
  EXPECT_FALSE(transport.ExchangeNow(Put("2", kSwitchOn)).sent);
  transport.ResumeHostExchanges();
  EXPECT_TRUE(transport.ExchangeNow(Put("3", kSwitchOn)).sent);
  EXPECT_EQ(ArrivedIds(), (std::vector<std::string>{"1", "3"}));
}

TEST_F(HttpTransfer, InterruptEndsAHeldExchange) {
  bridge.SetBehaviour(Behaviour::NeverAnswer);
  HttpExchange exchange;
  // A connection of the test's own, as the worker's is: the fixture's worker
  // keeps libcurl initialised.
  CurlExchange connection;
  const Logger logged(log.Sink());
  std::thread sender([&] {
    exchange = LoggedExchange(connection, Put("1", kSwitchOn), Clock::now() + 60s,
                              CurlExchange::kReplyCap, logged);
  });
  ASSERT_TRUE(bridge.WaitForRequests(1, 10s));
  connection.Interrupt();
  sender.join();
  // Had the interruption not ended it, the deadline would have, and a bridge
  // that stays silent that long counts as unreachable. A stopped exchange
  // says nothing about the bridge.
  EXPECT_TRUE(exchange.sent);
  EXPECT_TRUE(exchange.interrupted);
  EXPECT_FALSE(exchange.unreachable);
  EXPECT_EQ(exchange.reply, "");
  EXPECT_EQ(Lines().back(), "");
}

TEST_F(HttpTransfer, AnswerPastTheCapFailsWithOneLine) {
  bridge.SetLightList(std::string(CurlExchange::kReplyCap + 1, 'x'));
  HttpExchange exchange = transport.ExchangeNow(Get());
  EXPECT_FALSE(exchange.unreachable);
  EXPECT_EQ(exchange.reply, "");
  EXPECT_EQ(Lines(),
            ExchangeLines("http://" + bridge.Address() + "/api/***/lights", "",
                          "Bridge answer too large: more than 65536 bytes; the exchange failed."));
}

struct AddressCase {
  const char* name;
  std::string address;  // "ADDR" stands for the double's own address
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class BadAddress : public HttpTransfer, public ::testing::WithParamInterface<AddressCase> {};

// Each case is made from the double's own address, so that anything that did
// leave would be seen.
TEST_P(BadAddress, SendsNothingAndSaysSo) {
  std::string address = GetParam().address;
  const std::string marker = "ADDR";
  size_t at = address.find(marker);
  if (at != std::string::npos) address.replace(at, marker.size(), bridge.Address());

  BridgeRequest record = Put("1", kSwitchOn);
  record.host = address;
  HttpExchange exchange = transport.ExchangeNow(record);

  EXPECT_FALSE(exchange.sent);
  EXPECT_TRUE(exchange.unreachable);
  EXPECT_EQ(exchange.reply, "");
  EXPECT_EQ(bridge.RequestCount(), 0u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{kInvalidAddressLine}));
  ExpectUserNeverLogged();
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BadAddress,
    ::testing::Values(AddressCase{"Empty", ""}, AddressCase{"Space", " "},
                      AddressCase{"TrailingSlash", "ADDR/"}, AddressCase{"PathAndQuery", "ADDR/x?"},
                      AddressCase{"Query", "ADDR?x"}, AddressCase{"Fragment", "ADDR#x"},
                      AddressCase{"UserInfo", "x@ADDR"}, AddressCase{"TrailingSpace", "ADDR "},
                      AddressCase{"LeadingSpace", " ADDR"}, AddressCase{"TrailingCrLf", "ADDR\r\n"},
                      AddressCase{"InnerTab", "ADDR\tx"},
                      AddressCase{"PathWithUser", std::string("ADDR/api/") + kTestUser},
                      AddressCase{"UserAndPassword", std::string(kTestUser) + ":pw@ADDR"},
                      AddressCase{"InnerNul", std::string("ADDR\0x", 6)},
                      AddressCase{"Scheme", "http://ADDR"}),
    CaseName());

TEST_F(HttpTransfer, EmptyQueueSendsAndLogsNothing) {
  std::deque<BridgeRequest> pending;
  EXPECT_FALSE(transport.SendNow(pending));
  EXPECT_EQ(bridge.RequestCount(), 0u);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(HttpTransfer, QueuedRecordsGoOutInOrder) {
  std::deque<BridgeRequest> pending{Put("3", "{\"on\":true}"), Put("1", "{\"on\":false}"),
                                    Put("2", "{\"bri\":1,\"hue\":2,\"transitiontime\":3}")};
  EXPECT_FALSE(transport.SendNow(pending));

  std::vector<BridgeDouble::Request> requests = bridge.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(ArrivedIds(), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ(requests[0].body, "{\"on\":true}");
  EXPECT_EQ(requests[1].body, "{\"on\":false}");
  EXPECT_EQ(requests[2].body, "{\"bri\":1,\"hue\":2,\"transitiontime\":3}");
  EXPECT_EQ(Lines().size(), 3 * kLinesPerExchange);
  EXPECT_TRUE(pending.empty());
}

TEST_F(HttpTransfer, UnreachableBridgeSkipsTheRestOfTheQueue) {
  RefusingAddress nobody;
  std::deque<BridgeRequest> pending = TenSwitchOnsTo(nobody.Address());
  EXPECT_TRUE(transport.SendNow(pending));

  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), kLinesPerExchange + 1);  // one exchange, then the count
  EXPECT_EQ(lines[1], "http://" + nobody.Address() + "/api/***/lights/1/state");
  EXPECT_EQ(lines[5], "Bridge unreachable: skipped 9 requests.");
  EXPECT_TRUE(pending.empty());
}

TEST_F(HttpTransfer, BridgeKnownDownSendsNothing) {
  std::deque<BridgeRequest> pending{Put("1", kSwitchOn)};
  EXPECT_TRUE(transport.SendNow(pending, true));
  EXPECT_EQ(bridge.RequestCount(), 0u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Bridge unreachable: skipped 1 request."}));
  EXPECT_TRUE(pending.empty());

  ClearLog();
  EXPECT_TRUE(transport.SendNow(pending, true));
  EXPECT_TRUE(Lines().empty());
}

// Where a queue of one host call goes when the bridge holds it.
enum class Holding { StallsAfterItsStatusLine, NeverAnswers, Refuses };

struct DeadlineCase {
  const char* name;
  Holding holding;
};

void PrintTo(const DeadlineCase& c, std::ostream* out) { *out << c.name; }

class QueueDeadline : public HttpTransfer, public ::testing::WithParamInterface<DeadlineCase> {};

// The call's deadline ends the exchange in flight, whatever reply bytes came,
// and the bridge counts as down for the rest: the host's thread waits for
// the deadline, not for one limit a request.
TEST_P(QueueDeadline, EndsByTheDeadlineAndSkipsTheRest) {
  std::unique_ptr<ScriptedBridge> stalling;
  std::unique_ptr<RefusingAddress> refusing;
  std::string address = bridge.Address();
  switch (GetParam().holding) {
    case Holding::StallsAfterItsStatusLine:
      stalling = std::make_unique<ScriptedBridge>(ScriptedBridge::Mode::StallAfterStatusLine);
      address = stalling->Address();
      break;
    case Holding::NeverAnswers: bridge.SetBehaviour(Behaviour::NeverAnswer); break;
    case Holding::Refuses:
      refusing = std::make_unique<RefusingAddress>();
      address = refusing->Address();
      break;
  }
  std::deque<BridgeRequest> pending = TenSwitchOnsTo(address);
  const Clock::time_point begin = Clock::now();
  EXPECT_TRUE(transport.SendNow(pending, begin + 800ms));
  // Only a hang reaches this: three requests' limits.
  EXPECT_LT(Clock::now() - begin, 3 * std::chrono::seconds(kTransferTimeoutSeconds));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), kLinesPerExchange + 1);  // one exchange, then the count
  EXPECT_EQ(lines[5], "Bridge unreachable: skipped 9 requests.");
}

INSTANTIATE_TEST_SUITE_P(Bridges, QueueDeadline,
                         ::testing::Values(DeadlineCase{"StallsAfterItsStatusLine",
                                                        Holding::StallsAfterItsStatusLine},
                                           DeadlineCase{"NeverAnswers", Holding::NeverAnswers},
                                           DeadlineCase{"Refuses", Holding::Refuses}),
                         CaseName());

TEST_F(HttpTransfer, AnswerAfterAFailureKeepsSending) {
  // A bridge that hung up on one request is not taken for absent.
  bridge.SetBehaviour(Behaviour::CloseWithoutAnswer);
  std::deque<BridgeRequest> pending{Put("1", kSwitchOn), Put("2", kSwitchOn)};
  EXPECT_FALSE(transport.SendNow(pending));
  EXPECT_EQ(ArrivedIds(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(HttpTransfer, BadAddressCountsAsUnreachableForTheQueue) {
  BridgeRequest record = Put("1", kSwitchOn);
  record.host = bridge.Address() + "/";
  std::deque<BridgeRequest> pending{record, record, record};
  EXPECT_TRUE(transport.SendNow(pending));
  EXPECT_EQ(bridge.RequestCount(), 0u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{kInvalidAddressLine,
                                               "Bridge unreachable: skipped 2 requests."}));
}

struct SegmentCase {
  const char* name;
  std::string id;
  std::string onTheWire;
};

void PrintTo(const SegmentCase& c, std::ostream* out) { *out << c.name; }

class LightIdOnTheWire : public HttpTransfer, public ::testing::WithParamInterface<SegmentCase> {};

// libcurl must pass the encoded path on as it is: no dot segments removed,
// nothing decoded.
TEST_P(LightIdOnTheWire, ArrivesAsOneSegment) {
  transport.ExchangeNow(Put(GetParam().id, kSwitchOn));
  ASSERT_EQ(bridge.RequestCount(), 1u);
  EXPECT_EQ(bridge.Requests()[0].target,
            std::string("/api/") + kTestUser + "/lights/" + GetParam().onTheWire + "/state");
}

INSTANTIATE_TEST_SUITE_P(
    Ids, LightIdOnTheWire,
    ::testing::Values(SegmentCase{"Digit", "1", "1"}, SegmentCase{"Digits", "12", "12"},
                      SegmentCase{"Slash", "a/b", "a%2Fb"},
                      SegmentCase{"ClimbsToTheConfig", "1/../../config", "1%2F..%2F..%2Fconfig"},
                      SegmentCase{"DotDot", "..", "%2E%2E"},
                      SegmentCase{"QuestionMark", "?", "%3F"}, SegmentCase{"Hash", "#1", "%231"},
                      SegmentCase{"Space", "a b", "a%20b"},
                      SegmentCase{"HeaderInjection", "1\r\nX: y", "1%0D%0AX%3A%20y"}),
    CaseName());

}  // namespace
