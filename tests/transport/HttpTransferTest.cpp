// One exchange with the bridge, and the host-side sending of mainQueue, against
// the loopback bridge double.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeDouble.h"
#include "tests/transport/TransferFixture.h"
#include "transport/BridgeUrl.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Behaviour = BridgeDouble::Behaviour;

const char* const kInvalidAddressLine = "Bridge address is invalid: request not sent.";

class HttpTransfer : public TransferFixture {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    ASSERT_TRUE(bridge.Listening());
    model().hueBridgeIP = bridge.Address();
  }

  SocketData Put(const std::string& id, const std::string& body) {
    SocketData record;
    record.host = bridge.Address();
    record.path = LightStatePath(kTestUser, id);
    record.body = body;
    return record;
  }

  void Queue(const SocketData& record) {
    std::lock_guard<std::mutex> guard(model().modelLock);
    model().mainQueue.push_back(record);
  }

  void ExpectUserNeverLogged() const {
    for (const std::string& line : Lines())
      EXPECT_EQ(line.find(kTestUser), std::string::npos) << line;
  }

  BridgeDouble bridge;
};

TEST_F(HttpTransfer, PutArrivesExactlyAndIsLoggedInOrder) {
  const std::string body = "{\"bri\":75,\"hue\":65280,\"sat\":255,\"transitiontime\":30}";
  HttpExchange exchange = thread->HTTPRequest(Put("1", body));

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

  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Initializing cURL.",
                         "http://" + bridge.Address() + "/api/***/lights/1/state",
                         body,
                         "cURL cleaned up.",
                         success,
                     }));
}

TEST_F(HttpTransfer, ReadCarriesAnEmptyBodyWithItsLength) {
  bridge.SetLightList("{}");
  EXPECT_FALSE(thread->GetPriorState());

  ASSERT_EQ(bridge.RequestCount(), 1u);
  const BridgeDouble::Request request = bridge.Requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, std::string("/api/") + kTestUser + "/lights");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.Header("Content-Length"), "0");

  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Setting up GET packet.",
                         "Sending HTTPRequest.",
                         "Initializing cURL.",
                         "http://" + bridge.Address() + "/api/***/lights",
                         "",
                         "cURL cleaned up.",
                         "{}",
                         "Saving the response.",
                     }));
  std::lock_guard<std::mutex> guard(model().modelLock);
  EXPECT_TRUE(model().priorStateSaved);
}

TEST_F(HttpTransfer, UserNameNeverReachesTheLog) {
  // The bridge's reply and the request body may both carry it.
  bridge.SetLightList(std::string("{\"owner\":\"") + kTestUser + "\"}");
  thread->GetPriorState();
  thread->HTTPRequest(Put("1", std::string("{\"note\":\"") + kTestUser + "\"}"));

  ASSERT_EQ(bridge.RequestCount(), 2u);
  EXPECT_NE(bridge.Requests()[1].body.find(kTestUser), std::string::npos);
  ExpectUserNeverLogged();
  EXPECT_TRUE(helper.Logged("{\"owner\":\"***\"}"));
}

TEST_F(HttpTransfer, EncodedUserIsMaskedAsWell) {
  const std::string user = "odd user/name";
  SocketData record;
  record.host = bridge.Address();
  record.path = LightStatePath(user, "2");
  thread->HTTPRequest(record);

  ASSERT_EQ(bridge.RequestCount(), 1u);
  EXPECT_EQ(bridge.Requests()[0].target, "/api/odd%20user%2Fname/lights/2/state");
  EXPECT_TRUE(helper.Logged("http://" + bridge.Address() + "/api/***/lights/2/state"));
  for (const std::string& line : Lines()) {
    EXPECT_EQ(line.find("odd"), std::string::npos) << line;
  }
}

TEST_F(HttpTransfer, ReplyWithNulBytesIsKeptWhole) {
  const std::string reply("{\"a\":1}\0tail\0", 13);
  bridge.SetLightList(reply);
  SocketData read;
  read.host = bridge.Address();
  read.path = LightListPath(kTestUser);
  read.method = "GET";
  HttpExchange exchange = thread->HTTPRequest(read);
  EXPECT_EQ(exchange.reply, reply);
  EXPECT_EQ(exchange.reply.size(), 13u);
}

TEST_F(HttpTransfer, EachExchangeHasItsOwnReply) {
  bridge.SetLightList("first");
  SocketData read = Put("1", "");
  read.method = "GET";
  HttpExchange one = thread->HTTPRequest(read);
  bridge.SetLightList("second");
  HttpExchange two = thread->HTTPRequest(read);
  EXPECT_EQ(one.reply, "first");
  EXPECT_EQ(two.reply, "second");
}

TEST_F(HttpTransfer, SilentBridgeIsGivenUpAfterTheTimeLimit) {
  bridge.SetBehaviour(Behaviour::NeverAnswer);
  Clock::time_point begin = Clock::now();
  HttpExchange exchange = thread->HTTPRequest(Put("1", "{\"on\":true}"));
  auto elapsed = Clock::now() - begin;

  EXPECT_EQ(bridge.RequestCount(), 1u);
  EXPECT_GE(elapsed, 2s);
  EXPECT_LT(elapsed, 10s);
  EXPECT_TRUE(exchange.sent);
  EXPECT_TRUE(exchange.unreachable);
  EXPECT_EQ(exchange.reply, "");
  // Logged as usual, with an empty reply.
  EXPECT_EQ(Lines().size(), 5u);
  EXPECT_EQ(Lines().back(), "");
}

TEST_F(HttpTransfer, CancelFlagEndsAHeldExchange) {
  bridge.SetBehaviour(Behaviour::NeverAnswer);
  std::atomic<bool> keepGoing{true};
  HttpExchange exchange;
  std::thread sender(
      [&] { exchange = thread->HTTPRequest(Put("1", "{\"on\":true}"), &keepGoing); });
  ASSERT_TRUE(bridge.WaitForRequests(1, 5s));
  Clock::time_point cleared = Clock::now();
  keepGoing.store(false);
  sender.join();
  // libcurl looks at the flag about once a second while it waits.
  EXPECT_LT(Clock::now() - cleared, 2500ms);
  // The bridge was there: a stopped exchange says nothing about it.
  EXPECT_FALSE(exchange.unreachable);
  EXPECT_EQ(Lines().back(), "");
}

TEST_F(HttpTransfer, CancelFlagLeftSetChangesNothing) {
  std::atomic<bool> keepGoing{true};
  HttpExchange exchange = thread->HTTPRequest(Put("1", "{\"on\":true}"), &keepGoing);
  EXPECT_EQ(exchange.reply, "[{\"success\":{\"/lights/1/state/on\":true}}]");
}

TEST_F(HttpTransfer, SlowAnswerWithinTheLimitArrives) {
  bridge.SetDelay(300ms);
  HttpExchange exchange = thread->HTTPRequest(Put("4", "{\"on\":false}"));
  EXPECT_EQ(exchange.reply, "[{\"success\":{\"/lights/4/state/on\":false}}]");
  EXPECT_FALSE(exchange.unreachable);
}

struct Misbehaviour {
  const char* name;
  Behaviour behaviour;
};

class HttpMisbehaviour : public HttpTransfer, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(HttpMisbehaviour, BridgeThatAnswersBadlyIsStillThere) {
  bridge.SetBehaviour(GetParam().behaviour);
  HttpExchange exchange = thread->HTTPRequest(Put("1", "{\"on\":true}"));
  EXPECT_EQ(bridge.RequestCount(), 1u);
  EXPECT_TRUE(exchange.sent);
  EXPECT_FALSE(exchange.unreachable);
  EXPECT_EQ(exchange.reply, "");
  EXPECT_EQ(Lines().size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Bridge, HttpMisbehaviour,
                         ::testing::Values(Misbehaviour{"Closes", Behaviour::CloseWithoutAnswer},
                                           Misbehaviour{"Garbage", Behaviour::Garbage}),
                         [](const ::testing::TestParamInfo<Misbehaviour>& info) {
                           return info.param.name;
                         });

TEST_F(HttpTransfer, RefusedConnectionIsUnreachable) {
  RefusingAddress nobody;
  SocketData record = Put("1", "{\"on\":true}");
  record.host = nobody.Address();
  HttpExchange exchange = thread->HTTPRequest(record);
  EXPECT_TRUE(exchange.sent);
  EXPECT_TRUE(exchange.unreachable);
  EXPECT_EQ(exchange.reply, "");
}

TEST_F(HttpTransfer, EmptyQueueSendsAndLogsNothing) {
  EXPECT_FALSE(thread->TransferQueueToMain());
  EXPECT_EQ(bridge.RequestCount(), 0u);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(HttpTransfer, QueuedRecordsGoOutInOrder) {
  Queue(Put("3", "{\"on\":true}"));
  Queue(Put("1", "{\"on\":false}"));
  Queue(Put("2", "{\"bri\":1,\"hue\":2,\"transitiontime\":3}"));
  EXPECT_FALSE(thread->TransferQueueToMain());

  std::vector<BridgeDouble::Request> requests = bridge.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string prefix = std::string("/api/") + kTestUser + "/lights/";
  EXPECT_EQ(requests[0].target, prefix + "3/state");
  EXPECT_EQ(requests[0].body, "{\"on\":true}");
  EXPECT_EQ(requests[1].target, prefix + "1/state");
  EXPECT_EQ(requests[1].body, "{\"on\":false}");
  EXPECT_EQ(requests[2].target, prefix + "2/state");
  EXPECT_EQ(requests[2].body, "{\"bri\":1,\"hue\":2,\"transitiontime\":3}");
  EXPECT_EQ(Lines().size(), 15u);
  std::lock_guard<std::mutex> guard(model().modelLock);
  EXPECT_TRUE(model().mainQueue.empty());
}

TEST_F(HttpTransfer, UnreachableBridgeSkipsTheRestOfTheQueue) {
  RefusingAddress nobody;
  for (int id = 1; id <= 10; ++id) {
    SocketData record = Put(std::to_string(id), "{\"on\":true}");
    record.host = nobody.Address();
    Queue(record);
  }
  EXPECT_TRUE(thread->TransferQueueToMain());

  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 6u);  // one exchange, then the count
  EXPECT_EQ(lines[1], "http://" + nobody.Address() + "/api/***/lights/1/state");
  EXPECT_EQ(lines[5], "Bridge unreachable: skipped 9 requests.");
  std::lock_guard<std::mutex> guard(model().modelLock);
  EXPECT_TRUE(model().mainQueue.empty());
}

TEST_F(HttpTransfer, BridgeKnownDownSendsNothing) {
  Queue(Put("1", "{\"on\":true}"));
  EXPECT_TRUE(thread->TransferQueueToMain(true));
  EXPECT_EQ(bridge.RequestCount(), 0u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Bridge unreachable: skipped 1 request."}));

  ClearLog();
  EXPECT_TRUE(thread->TransferQueueToMain(true));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(HttpTransfer, AnswerAfterAFailureKeepsSending) {
  // A bridge that hung up on one request is not taken for absent.
  bridge.SetBehaviour(Behaviour::CloseWithoutAnswer);
  Queue(Put("1", "{\"on\":true}"));
  Queue(Put("2", "{\"on\":true}"));
  EXPECT_FALSE(thread->TransferQueueToMain());
  EXPECT_EQ(bridge.RequestCount(), 2u);
}

class BadAddress : public HttpTransfer, public ::testing::WithParamInterface<std::string> {};

// Each case is made from the double's own address, so that anything that did
// leave would be seen.
TEST_P(BadAddress, SendsNothingAndSaysSo) {
  std::string address = GetParam();
  const std::string marker = "ADDR";
  size_t at = address.find(marker);
  if (at != std::string::npos) address.replace(at, marker.size(), bridge.Address());

  SocketData record = Put("1", "{\"on\":true}");
  record.host = address;
  HttpExchange exchange = thread->HTTPRequest(record);

  EXPECT_FALSE(exchange.sent);
  EXPECT_EQ(bridge.RequestCount(), 0u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{kInvalidAddressLine}));
  ExpectUserNeverLogged();
}

INSTANTIATE_TEST_SUITE_P(Addresses, BadAddress,
                         ::testing::Values("", " ", "ADDR/", "ADDR/x?", "ADDR?x", "ADDR#x",
                                           std::string("x@ADDR"), std::string("ADDR "),
                                           std::string(" ADDR"), std::string("ADDR\r\n"),
                                           std::string("ADDR\tx"),
                                           std::string("ADDR/api/") + kTestUser,
                                           std::string(kTestUser) + ":pw@ADDR",
                                           std::string("ADDR\0x", 6), "http://ADDR"));

TEST_F(HttpTransfer, BadAddressCountsAsUnreachableForTheQueue) {
  SocketData record = Put("1", "{\"on\":true}");
  record.host = "10.0.0.1/";
  Queue(record);
  Queue(record);
  Queue(record);
  EXPECT_TRUE(thread->TransferQueueToMain());
  EXPECT_EQ(Lines(), (std::vector<std::string>{kInvalidAddressLine,
                                               "Bridge unreachable: skipped 2 requests."}));
}

TEST_F(HttpTransfer, HostNameWithPortReachesTheBridge) {
  // "localhost" never leaves the machine: libcurl resolves it to loopback itself.
  SocketData record = Put("1", "{\"on\":true}");
  record.host = "localhost:" + std::to_string(bridge.Port());
  HttpExchange exchange = thread->HTTPRequest(record);
  ASSERT_EQ(bridge.RequestCount(), 1u);
  EXPECT_FALSE(exchange.unreachable);
  EXPECT_EQ(bridge.Requests()[0].Header("Host"), record.host);
}

TEST_F(HttpTransfer, BracketedIPv6WithPortReachesTheBridge) {
  BridgeDouble v6("::1");
  if (!v6.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
  SocketData record = Put("1", "{\"on\":true}");
  record.host = v6.Address();
  ASSERT_EQ(record.host, "[::1]:" + std::to_string(v6.Port()));
  HttpExchange exchange = thread->HTTPRequest(record);
  ASSERT_EQ(v6.RequestCount(), 1u);
  EXPECT_EQ(v6.Requests()[0].target, std::string("/api/") + kTestUser + "/lights/1/state");
  EXPECT_FALSE(exchange.unreachable);
  EXPECT_EQ(bridge.RequestCount(), 0u);
}

struct SegmentCase {
  std::string id;
  std::string onTheWire;
};

class LightIdOnTheWire : public HttpTransfer, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(LightIdOnTheWire, ArrivesAsOneSegment) {
  {
    std::lock_guard<std::mutex> guard(model().modelLock);
    Glowtide::HueData data;
    data.lights = {GetParam().id};
    data.numLights = 1;
    data.on = true;
    model().huePutRequest(data);
  }
  thread->TransferQueueToMain();
  ASSERT_EQ(bridge.RequestCount(), 1u);
  EXPECT_EQ(bridge.Requests()[0].target,
            std::string("/api/") + kTestUser + "/lights/" + GetParam().onTheWire + "/state");
}

INSTANTIATE_TEST_SUITE_P(Ids, LightIdOnTheWire,
                         ::testing::Values(SegmentCase{"1", "1"}, SegmentCase{"12", "12"},
                                           SegmentCase{"a/b", "a%2Fb"},
                                           SegmentCase{"1/../../config", "1%2F..%2F..%2Fconfig"},
                                           SegmentCase{"..", "%2E%2E"}, SegmentCase{"?", "%3F"},
                                           SegmentCase{"#1", "%231"}, SegmentCase{"a b", "a%20b"},
                                           SegmentCase{"1\r\nX: y", "1%0D%0AX%3A%20y"}));

}  // namespace
