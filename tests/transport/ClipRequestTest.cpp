// The newer API's requests through the exchange: the user name goes in the
// "hue-application-key" header, never in the path, and never in the clear.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BridgeCertificate.h"
#include "CaseName.h"
#include "HueEmulator.h"
#include "transport/ClipRequest.h"
#include "transport/CurlExchange.h"
#include "transport/CurlLibrary.h"

namespace {

using namespace std::chrono_literals;

constexpr char kPath[] = "/clip/v2/resource/light";

std::unique_ptr<hue::HueEmulator> StartedBridge(bool https) {
  hue::HueEmulator::Options options;
  if (https) options.certificate = hue::BridgeCertificate::Make("0017880000c0ffee");
  auto bridge = std::make_unique<hue::HueEmulator>(options);
  return bridge->Start() ? std::move(bridge) : nullptr;
}

TEST(ClipRequest, CarriesTheUserInTheHeaderOverHttps) {
  CurlLibrary curl;
  auto bridge = StartedBridge(true);
  ASSERT_TRUE(bridge);
  CurlExchange exchange(ClipIdentity(BridgeIdentity()));
  const ExchangeResult result =
      exchange.Perform(ClipRequest(bridge->Address(), bridge->User(), "GET", kPath),
                       std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(result.completed) << result.failure;
  EXPECT_NE(result.reply.find("\"id_v1\":\"/lights/1\""), std::string::npos) << result.reply;
  const std::vector<hue::Request> requests = bridge->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kPath);
  EXPECT_EQ(requests[0].Header("hue-application-key"), bridge->User());

  // A later request without a key does not carry the last one's.
  BridgeRequest plain;
  plain.host = bridge->Address();
  plain.method = "GET";
  plain.path = "/api/config";
  ASSERT_TRUE(exchange.Perform(plain, std::chrono::steady_clock::now() + 10s).completed);
  ASSERT_EQ(bridge->Requests().size(), 2u);
  EXPECT_FALSE(bridge->Requests()[1].HasHeader("hue-application-key"));
}

// The emulated bridge answers the newer API as a bridge does: an unknown
// key, or none, is an error object and no data.
TEST(ClipRequest, AnUnknownUserIsRefusedByTheBridge) {
  CurlLibrary curl;
  auto bridge = StartedBridge(true);
  ASSERT_TRUE(bridge);
  CurlExchange exchange(ClipIdentity(BridgeIdentity()));
  for (const std::string& user : {std::string("stranger"), std::string()}) {
    const ExchangeResult result = exchange.Perform(
        ClipRequest(bridge->Address(), user, "GET", kPath), std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(result.completed) << result.failure;
    EXPECT_EQ(result.reply, R"({"data":[],"errors":[{"description":"unauthorized user"}]})")
        << user;
  }
}

struct RefusalCase {
  const char* name;
  bool https;
  std::string user;
  const char* why;
};

class ClipRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Refused before anything is sent, so the bridge sees no request at all.
TEST_P(ClipRefusal, SendsNothing) {
  const RefusalCase& row = GetParam();
  CurlLibrary curl;
  auto bridge = StartedBridge(row.https);
  ASSERT_TRUE(bridge);
  BridgeIdentity identity;
  identity.https = row.https;
  CurlExchange exchange(identity);
  const ExchangeResult result =
      exchange.Perform(ClipRequest(bridge->Address(), row.user, "GET", kPath),
                       std::chrono::steady_clock::now() + 10s);
  EXPECT_FALSE(result.sent);
  EXPECT_FALSE(result.completed);
  EXPECT_NE(result.failure.find(row.why), std::string::npos) << result.failure;
  EXPECT_EQ(bridge->RequestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClipRefusal,
    ::testing::Values(RefusalCase{"InTheClear", false, "someone", "over HTTPS only"},
                      RefusalCase{"ALineBreakInTheUser", true, "someone\r\nX-Other: 1",
                                  "cannot be sent in a header"},
                      RefusalCase{"ANulInTheUser", true, std::string("some\0one", 8),
                                  "cannot be sent in a header"}),
    CaseName());

}  // namespace
