// The stream on bridges whose areas live only in the newer API, against the
// emulated bridge over HTTPS: the configuration found, started and stopped
// with the user in a header, frames of message format 2 whose channels reach
// the lights the configuration maps them to; a bridge with areas of the older
// interface streams as before, in format 1; and the rows where it cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeCertificate.h"
#include "CapturedLog.h"
#include "CaseName.h"
#include "HueEmulator.h"
#include "StreamBridgeDouble.h"
#include "lights/LightModel.h"
#include "session/LightStream.h"
#include "session/Session.h"
#include "transport/ClipRequest.h"
#include "transport/CurlExchange.h"
#include "transport/CurlLibrary.h"

namespace {

using namespace std::chrono_literals;

constexpr char kOffLine[] = "is off for this session";
const char* const kConfigurationPath = "/clip/v2/resource/entertainment_configuration/";

// A second configuration of the emulated bridge, of lights 4 and 5.
hue::ConfigurationInfo HallConfiguration() {
  return {"0c6e3a52-1d2b-4f7a-8e9c-3a4b5c6d7e8f", "Hall", {{5, "4"}, {9, "5"}}};
}

class NewerApiStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_certificate = hue::BridgeCertificate::Make("0017880000c0ffee"); }
  static void TearDownTestSuite() { s_certificate.reset(); }

  // The bridge with its areas in the newer API only, unless `options` says
  // otherwise; always over HTTPS.
  void Begin(hue::HueEmulator::Options options = NewerApiOnly()) {
    ASSERT_TRUE(s_certificate);
    options.host = OwnLoopbackAddress();
    options.certificate = s_certificate;
    bridge = std::make_unique<hue::HueEmulator>(options);
    ASSERT_TRUE(bridge->Start());
    request.host = bridge->Address();
    request.identity.https = true;
    request.user = bridge->User();
    request.clientKey = bridge->ClientKey(bridge->User());
    request.area = "2";
    request.deadline = std::chrono::steady_clock::now() + 3500ms;
    request.scene.active.lights = {"1", "2", "4"};
    request.scene.active.numLights = 3;
    request.scene.active.bri = 100;
    request.scene.active.hue = 0;
    request.scene.active.sat = 254;
  }
  static hue::HueEmulator::Options NewerApiOnly() {
    hue::HueEmulator::Options options;
    options.groups = hue::RoomsOnly();
    options.configurations = hue::DefaultConfigurations();
    options.configurations.push_back(HallConfiguration());
    return options;
  }

  std::vector<hue::Request> RequestsTo(const std::string& method, const std::string& prefix) {
    std::vector<hue::Request> found;
    for (const hue::Request& made : bridge->Requests()) {
      if (made.method == method && made.path.compare(0, prefix.size(), prefix) == 0) {
        found.push_back(made);
      }
    }
    return found;
  }
  // Waits for `count` more stream messages than `before`.
  bool MessagesReach(size_t count) {
    for (int i = 0; i < 300 && bridge->StreamMessages().size() < count; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    return bridge->StreamMessages().size() >= count;
  }
  // Whether the emulated bridge's record shows light `id` lit by the stream.
  bool StreamLit(const std::string& id) {
    for (const hue::Change& change : bridge->Timeline()) {
      if (change.light == id && change.body == "stream" && change.applied.on) return true;
    }
    return false;
  }
  std::vector<std::string> LinesWith(const std::string& needle) { return log.LinesWith(needle); }

  static std::shared_ptr<const hue::BridgeCertificate> s_certificate;
  CurlLibrary curl;
  CapturedLog log;
  std::unique_ptr<hue::HueEmulator> bridge;
  StreamRequest request;
};

std::shared_ptr<const hue::BridgeCertificate> NewerApiStreamTest::s_certificate;

TEST_F(NewerApiStreamTest, StreamsTheFirstConfigurationInFormat2AndStopsIt) {
  Begin();
  const std::string id = hue::DefaultConfigurations()[0].id;
  LightStream stream(log.Sink());
  StreamFades* fades = stream.Start(request, false);
  ASSERT_NE(fades, nullptr) << ::testing::PrintToString(log.Lines());
  EXPECT_TRUE(bridge->StreamOf(id).active);
  EXPECT_EQ(bridge->StreamOf(id).owner, bridge->User());
  const auto starts = RequestsTo("PUT", kConfigurationPath + id);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].body, R"({"action":"start"})");
  EXPECT_EQ(starts[0].Header("hue-application-key"), bridge->User());
  EXPECT_EQ(starts[0].target.find(bridge->User()), std::string::npos);
  EXPECT_EQ(stream.ActivatedLights(), (std::vector<std::string>{"3", "1", "2"}));
  // The setting named an area the older interface would have: said once.
  EXPECT_EQ(LinesWith("newer API only").size(), 1u);

  ASSERT_TRUE(MessagesReach(5));
  const auto messages = bridge->StreamMessages();
  for (const auto& message : messages) {
    ASSERT_TRUE(message.decoded);
    EXPECT_EQ(message.content.version, 2);
    EXPECT_EQ(message.content.areaId, id);
    std::vector<uint16_t> channels;
    for (const StreamChannel& channel : message.content.channels) channels.push_back(channel.id);
    EXPECT_EQ(channels, (std::vector<uint16_t>{0, 1, 2}));
  }
  // The start scene's active lights of the area fade up; light 3, on
  // channel 0, is in no list and stays dark; light 4 is not in the area.
  LightCommand flash = request.scene.active;
  flash.bri = 254;
  EXPECT_EQ(fades->TakeStreamed(flash, std::chrono::steady_clock::now()), 2u);
  EXPECT_EQ(flash.lights, (std::vector<std::string>{"4"}));
  const size_t before = bridge->StreamMessages().size();
  ASSERT_TRUE(MessagesReach(before + 10));
  EXPECT_TRUE(StreamLit("1"));
  EXPECT_TRUE(StreamLit("2"));
  EXPECT_FALSE(StreamLit("3"));

  stream.Stop(std::chrono::steady_clock::now() + 1s);
  EXPECT_FALSE(bridge->StreamOf(id).active);
  const auto puts = RequestsTo("PUT", kConfigurationPath + id);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].body, R"({"action":"stop"})");
  EXPECT_EQ(puts[1].Header("hue-application-key"), bridge->User());
  for (const hue::Request& made : RequestsTo("GET", "/clip/v2/")) {
    EXPECT_EQ(made.Header("hue-application-key"), bridge->User()) << made.path;
  }
  EXPECT_TRUE(LinesWith(kOffLine).empty());
}

TEST_F(NewerApiStreamTest, StreamsTheConfigurationNamed) {
  Begin();
  const hue::ConfigurationInfo hall = HallConfiguration();
  request.area = hall.id;
  LightStream stream(log.Sink());
  ASSERT_NE(stream.Start(request, false), nullptr) << ::testing::PrintToString(log.Lines());
  EXPECT_TRUE(bridge->StreamOf(hall.id).active);
  EXPECT_FALSE(bridge->StreamOf(hue::DefaultConfigurations()[0].id).active);
  EXPECT_EQ(stream.ActivatedLights(), (std::vector<std::string>{"4", "5"}));
  EXPECT_TRUE(LinesWith("newer API only").empty());
  EXPECT_TRUE(RequestsTo("GET", "/api/").empty()) << "a configuration's id needs no group";
  ASSERT_TRUE(MessagesReach(3));
  const auto messages = bridge->StreamMessages();
  std::vector<uint16_t> channels;
  for (const StreamChannel& channel : messages[0].content.channels) {
    channels.push_back(channel.id);
  }
  EXPECT_EQ(channels, (std::vector<uint16_t>{5, 9}));
  stream.Stop(std::chrono::steady_clock::now() + 1s);
  EXPECT_FALSE(bridge->StreamOf(hall.id).active);
}

// The configuration is stopped from elsewhere (the Hue app) mid-stream: the
// watch asks the newer API, says so once and hands the lights back to REST.
TEST_F(NewerApiStreamTest, NoticesAConfigurationStoppedElsewhere) {
  Begin();
  const std::string id = hue::DefaultConfigurations()[0].id;
  LightStream stream(log.Sink());
  std::mutex deadLock;
  std::condition_variable deadChanged;
  bool dead = false;
  ASSERT_NE(stream.Start(request, false,
                         [&] {
                           std::lock_guard<std::mutex> guard(deadLock);
                           dead = true;
                           deadChanged.notify_all();
                         }),
            nullptr)
      << ::testing::PrintToString(log.Lines());
  CurlExchange app(ClipIdentity(BridgeIdentity()));
  ASSERT_TRUE(app.Perform(ClipRequest(bridge->Address(), bridge->User(), "PUT",
                                      kConfigurationPath + id, R"({"action":"stop"})"),
                          std::chrono::steady_clock::now() + 10s)
                  .completed);
  {
    std::unique_lock<std::mutex> guard(deadLock);
    ASSERT_TRUE(deadChanged.wait_for(guard, 10s, [&] { return dead; }));
  }
  const auto lines = LinesWith("stopped: the bridge says the area no longer streams");
  EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.Lines());
  stream.Stop(std::chrono::steady_clock::now() + 1s);
  EXPECT_EQ(RequestsTo("PUT", kConfigurationPath + id).size(), 2u)
      << "the start and the app's stop, and none of ours after it";
}

// The older interface's areas come first: a bridge that has both streams to
// the group, in format 1, and never asks the newer API.
TEST_F(NewerApiStreamTest, ABridgeWithOlderAreasStreamsInFormat1) {
  hue::HueEmulator::Options both = NewerApiOnly();
  both.groups = hue::DefaultGroups();
  Begin(both);
  LightStream stream(log.Sink());
  ASSERT_NE(stream.Start(request, false), nullptr) << ::testing::PrintToString(log.Lines());
  EXPECT_TRUE(bridge->StreamOf("2").active);
  ASSERT_TRUE(MessagesReach(3));
  for (const auto& message : bridge->StreamMessages()) EXPECT_EQ(message.content.version, 1);
  stream.Stop(std::chrono::steady_clock::now() + 1s);
  EXPECT_TRUE(RequestsTo("GET", "/clip/").empty());
  EXPECT_TRUE(RequestsTo("PUT", "/clip/").empty());
}

// The whole session against a bridge whose areas live only in the newer API:
// the start scene over REST, the stream to the configuration, the flash on
// its mapped lights and the stop sent at the session's stop.
TEST_F(NewerApiStreamTest, ASessionStreamsToTheNewerApisArea) {
  Begin();
  CapturedLog sessionLog;
  Session session(sessionLog.Sink());
  auto set = [&](const char* key, const std::string& text) {
    ASSERT_EQ(session.SetSetting(key, text.c_str()), SettingStatus::Ok) << key;
  };
  set("hueBridgeIP", bridge->Address());
  set("hueBridgeUser", bridge->User());
  set("activeLights", "1,2,4");
  set("dimmedLights", "5");
  set("afterLights", "");
  set("entertainmentArea", "2");
  set("bridgeClientKey", bridge->ClientKey(bridge->User()));
  unsigned char on = 1;
  ASSERT_EQ(session.SetSetting("useStreaming", &on), SettingStatus::Ok);
  const std::string id = hue::DefaultConfigurations()[0].id;

  session.Start();
  ASSERT_TRUE(session.Streaming()) << ::testing::PrintToString(sessionLog.Lines());
  EXPECT_TRUE(bridge->StreamOf(id).active);
  ASSERT_TRUE(MessagesReach(5));
  EXPECT_EQ(bridge->StreamMessages().back().content.version, 2);
  const size_t restBefore = RequestsTo("PUT", "/api/" + bridge->User() + "/lights/1/state").size();
  session.Step([](LightModel& model) { model.Reaction().FastBeatLights(); });
  ASSERT_TRUE(MessagesReach(bridge->StreamMessages().size() + 10));
  EXPECT_TRUE(StreamLit("1"));
  EXPECT_TRUE(StreamLit("2"));
  EXPECT_FALSE(StreamLit("3")) << "in the area, in no light list";
  EXPECT_EQ(RequestsTo("PUT", "/api/" + bridge->User() + "/lights/1/state").size(), restBefore)
      << "the flash goes by the stream";
  session.Stop();
  EXPECT_FALSE(session.Streaming());
  EXPECT_FALSE(bridge->StreamOf(id).active);
  const auto puts = RequestsTo("PUT", kConfigurationPath + id);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].body, R"({"action":"stop"})");
  EXPECT_TRUE(sessionLog.LinesWith(kOffLine).empty());
}

struct RefusalCase {
  const char* name;
  bool https;
  bool roomsOnly;
  std::vector<hue::ConfigurationInfo> configurations;
  const char* area;
  const char* why;
  std::string everyGet = std::string();  // when not empty, every GET is answered with it
};

class NewerApiRefusalTest : public NewerApiStreamTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NewerApiRefusalTest, SaysWhyOnceAndStaysWithRest) {
  const RefusalCase& row = GetParam();
  hue::HueEmulator::Options options = NewerApiOnly();
  if (!row.roomsOnly) options.groups = hue::DefaultGroups();
  options.configurations = row.configurations;
  Begin(options);
  if (!row.https) {
    // The same bridge over plain HTTP: the newer API is never asked in the clear.
    bridge.reset();
    options.certificate.reset();
    bridge = std::make_unique<hue::HueEmulator>(options);
    ASSERT_TRUE(bridge->Start());
    request.host = bridge->Address();
    request.identity.https = false;
  }
  request.area = row.area;
  if (!row.everyGet.empty()) bridge->SetLightList(row.everyGet);
  LightStream stream(log.Sink());
  EXPECT_EQ(stream.Start(request, false), nullptr);
  const auto off = LinesWith(kOffLine);
  ASSERT_EQ(off.size(), 1u) << ::testing::PrintToString(log.Lines());
  EXPECT_NE(off[0].find(row.why), std::string::npos) << off[0];
  EXPECT_TRUE(RequestsTo("PUT", "/clip/").empty());
  for (const hue::Request& made : bridge->Requests()) {
    EXPECT_FALSE(!row.https && made.HasHeader("hue-application-key")) << made.path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NewerApiRefusalTest,
    ::testing::Values(
        RefusalCase{"NoSuchConfiguration", true, true, hue::DefaultConfigurations(),
                    "00000000-0000-4000-8000-000000000000", "no such area"},
        RefusalCase{"NoConfigurationsAtAll", true, true, {}, "2", "no such area"},
        RefusalCase{"AnOlderBridgeKeepsItsRefusal", true, false, hue::DefaultConfigurations(), "9",
                    "no such area"},
        RefusalCase{"NoHttps", false, true, hue::DefaultConfigurations(), "2", "no such area"},
        RefusalCase{"NoHttpsForTheNamedConfiguration", false, true, hue::DefaultConfigurations(),
                    "7a3c0e2e-5f1b-4c8e-9d2a-2b6f1e0c4d11", "newer API did not answer"},
        RefusalCase{"ChannelsWithoutLights",
                    true,
                    true,
                    {{"7a3c0e2e-5f1b-4c8e-9d2a-2b6f1e0c4d11", "Gone", {{0, "99"}, {1, "98"}}}},
                    "2",
                    "the area has no lights"},
        RefusalCase{"AnAnswerPastTheCap", true, true, hue::DefaultConfigurations(),
                    "7a3c0e2e-5f1b-4c8e-9d2a-2b6f1e0c4d11", "the answer was too large",
                    R"({"errors":[],"data":[)" + std::string(2 * 1024 * 1024, ' ') + "]}"},
        RefusalCase{"NotJson", true, true, hue::DefaultConfigurations(),
                    "7a3c0e2e-5f1b-4c8e-9d2a-2b6f1e0c4d11", "not JSON", "<html>"}),
    CaseName());

}  // namespace
