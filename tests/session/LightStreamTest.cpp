// The session's streaming mode against the emulated bridge and its stream
// port: activation, handshake, frames and deactivation; the rows where
// streaming cannot start and the session stays with REST; the client key in
// no log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CapturedLog.h"
#include "CaseName.h"
#include "FadingResolver.h"
#include "HueEmulator.h"
#include "StreamBridgeDouble.h"
#include "lights/LightModel.h"
#include "session/LightStream.h"
#include "session/Session.h"

namespace {

using namespace std::chrono_literals;

constexpr char kWrongKey[] = "0123456789abcdef0123456789abcdef";
constexpr char kOffLine[] = "is off for this session";

// One session with its log kept, pointed at an emulated bridge of its own
// address (the stream port is the bridge's fixed one) before anything sends.
class LightStreamTest : public ::testing::Test {
 protected:
  void Begin(hue::HueEmulator::Options options = {}) {
    options.host = OwnLoopbackAddress();
    bridge = std::make_unique<hue::HueEmulator>(options);
    ASSERT_TRUE(bridge->Start());
    Set("hueBridgeIP", bridge->Address());
    Set("hueBridgeUser", bridge->User());
    Set("activeLights", "1,2,4");
    Set("dimmedLights", "5");
    Set("afterLights", "");
    SetBool("useStreaming", true);
    Set("entertainmentArea", "2");
    Set("bridgeClientKey", bridge->ClientKey(bridge->User()));
  }

  void Set(const char* key, const std::string& text) {
    ASSERT_EQ(session.SetSetting(key, text.c_str()), SettingStatus::Ok) << key;
  }
  void SetBool(const char* key, bool on) {
    unsigned char byte = on ? 1 : 0;
    ASSERT_EQ(session.SetSetting(key, &byte), SettingStatus::Ok) << key;
  }

  std::vector<std::string> Lines() { return log.Lines(); }
  std::vector<std::string> LinesWith(const std::string& needle) { return log.LinesWith(needle); }
  size_t PutsTo(const std::string& suffix) {
    size_t count = 0;
    for (const hue::Request& request : bridge->Requests()) {
      const std::string& path = request.path;
      if (request.method == "PUT" && path.size() >= suffix.size() &&
          path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        ++count;
      }
    }
    return count;
  }
  // The stream port counts a handshake just after the client has finished it.
  bool HandshakesReach(int count) {
    for (int i = 0; i < 500 && bridge->StreamHandshakes() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return bridge->StreamHandshakes() == count;
  }
  // The stream port counts a close as it reads it, which may be after Stop.
  bool ClosesReach(int count) {
    for (int i = 0; i < 500 && bridge->StreamCloses() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return bridge->StreamCloses() == count;
  }
  // The light of each request the effects queued, taken from the queue.
  std::vector<std::string> QueuedFor() {
    std::vector<std::string> lights;
    session.Step([&](LightModel& model) {
      for (const BridgeRequest& record : model.Requests().Queued()) {
        const size_t end = record.path.rfind("/state");
        const size_t begin = record.path.rfind('/', end - 1) + 1;
        lights.push_back(record.path.substr(begin, end - begin));
      }
      model.Requests().Clear();
    });
    return lights;
  }
  // A beat's flash and fade, as the analysis makes them.
  void Flash() {
    session.Step([](LightModel& model) { model.Reaction().FastBeatLights(); });
  }

  CapturedLog log;
  Session session{log.Sink()};
  std::unique_ptr<hue::HueEmulator> bridge;
};

// The largest RGB value light `id` shows in the messages from `from` on.
uint16_t BrightestFrom(const std::vector<StreamBridgeDouble::Message>& messages, size_t from,
                       uint16_t id) {
  uint16_t brightest = 0;
  for (size_t i = from; i < messages.size(); ++i) {
    for (const StreamChannel& channel : messages[i].content.channels) {
      if (channel.id != id) continue;
      brightest = std::max({brightest, channel.values[0], channel.values[1], channel.values[2]});
    }
  }
  return brightest;
}

TEST_F(LightStreamTest, StartsStreamsTheEffectsAndStops) {
  Begin();
  session.Start();
  ASSERT_TRUE(session.Streaming()) << ::testing::PrintToString(Lines());
  EXPECT_TRUE(bridge->StreamOf("2").active);
  EXPECT_EQ(bridge->StreamOf("2").owner, bridge->User());
  EXPECT_TRUE(HandshakesReach(1));
  // The start scene still goes over REST first, dimmed light and all.
  EXPECT_EQ(PutsTo("/lights/5/state"), 2u);

  const size_t restBefore = PutsTo("/lights/1/state");
  auto settle = std::chrono::steady_clock::now() + 200ms;
  while (std::chrono::steady_clock::now() < settle) std::this_thread::sleep_for(10ms);
  const size_t before = bridge->StreamMessages().size();
  Flash();
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200 && bridge->StreamMessages().size() < before + 10; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    return bridge->StreamMessages().size() >= before + 10;
  }());
  const auto messages = bridge->StreamMessages();
  for (const auto& message : messages) {
    ASSERT_TRUE(message.decoded);
    EXPECT_EQ(message.content.version, 1);
    ASSERT_EQ(message.content.channels.size(), 3u);  // lights 1, 2 and 3 of the area
  }
  // The flash reaches the stream, not the REST interface, for the area's
  // lights; light 4 is active but outside the area and keeps its requests.
  EXPECT_GT(BrightestFrom(messages, before, 1), BrightestFrom(messages, 0, 1) / 2);
  EXPECT_EQ(BrightestFrom(messages, 0, 3), 0) << "light 3 is in the area but in no light list";
  EXPECT_EQ(PutsTo("/lights/1/state"), restBefore);
  EXPECT_EQ(QueuedFor(), (std::vector<std::string>{"4", "4"})) << "the flash and its fade";
  session.Stop();

  EXPECT_FALSE(session.Streaming());
  EXPECT_FALSE(bridge->StreamOf("2").active);
  EXPECT_TRUE(ClosesReach(1));
  EXPECT_EQ(PutsTo("/lights/1/state"), restBefore + 1) << "the stop scene stays REST";
  EXPECT_TRUE(LinesWith(kOffLine).empty());
}

// The fades hold the effects back by the light delay less one frame interval,
// which the stream itself takes to show a change; never by less than nothing.
struct FadesDelayCase {
  const char* name;
  int lightDelayMs;
  const char* said;
};

class LightStreamDelayTest : public LightStreamTest,
                             public ::testing::WithParamInterface<FadesDelayCase> {};

TEST_P(LightStreamDelayTest, IsTheLightDelayLessAFrame) {
  Begin();
  const int32_t delay = GetParam().lightDelayMs;
  ASSERT_EQ(session.SetSetting("lightDelayMs", &delay), SettingStatus::Ok);
  session.Start();
  ASSERT_TRUE(session.Streaming()) << ::testing::PrintToString(Lines());
  EXPECT_EQ(LinesWith(GetParam().said).size(), 1u) << ::testing::PrintToString(Lines());
  session.Stop();
}

INSTANTIATE_TEST_SUITE_P(Table, LightStreamDelayTest,
                         ::testing::Values(FadesDelayCase{"TheHostsLead", 400, "held back 380 ms."},
                                           FadesDelayCase{"LessThanAFrame", 10, "held back 0 ms."}),
                         CaseName());

TEST_F(LightStreamTest, StreamsAgainAfterAStop) {
  Begin();
  session.Start();
  session.Stop();
  session.Start();
  EXPECT_TRUE(session.Streaming());
  EXPECT_TRUE(HandshakesReach(2));
  session.Stop();
  EXPECT_TRUE(ClosesReach(2));
}

struct FallbackCase {
  const char* name;
  const char* area;
  const char* clientKey;  // null: the one pairing gave
  bool silentPort;
  const char* why;
};

class LightStreamFallbackTest : public LightStreamTest,
                                public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(LightStreamFallbackTest, SaysWhyOnceAndStaysWithRest) {
  const FallbackCase& row = GetParam();
  hue::HueEmulator::Options options;
  options.silentStream = row.silentPort;
  Begin(options);
  Set("entertainmentArea", row.area);
  if (row.clientKey) Set("bridgeClientKey", row.clientKey);
  session.Start();
  EXPECT_FALSE(session.Streaming());
  const auto off = LinesWith(kOffLine);
  ASSERT_EQ(off.size(), 1u) << ::testing::PrintToString(Lines());
  EXPECT_NE(off[0].find(row.why), std::string::npos) << off[0];
  EXPECT_EQ(off[0].find("  "), std::string::npos) << "a word left out: " << off[0];
  EXPECT_FALSE(bridge->StreamOf("2").active) << "an area that did not stream is let go";
  Flash();
  EXPECT_EQ(QueuedFor(), (std::vector<std::string>{"1", "2", "4", "1", "2", "4"}))
      << "flash and fade as requests";
  session.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LightStreamFallbackTest,
    ::testing::Values(
        FallbackCase{"NoClientKey", "2", "", false, "no client key"},
        FallbackCase{"KeyNotHex", "2", "not-a-key", false, "not 32 hexadecimal digits"},
        FallbackCase{"WrongKey", "2", kWrongKey, false, "check the user and the client key"},
        FallbackCase{"NoArea", "", nullptr, false, "no entertainment area chosen"},
        FallbackCase{"NoSuchArea", "9", nullptr, false, "no such area"},
        FallbackCase{"RoomNotArea", "1", nullptr, false, "not an entertainment area"},
        FallbackCase{"SilentPort", "2", nullptr, true, "no DTLS handshake within 2000 ms"}),
    CaseName());

// Another program takes the area mid-session, and the bridge lets our stream
// port go: noticed, said in one line, and the effects go on over REST until
// the stop, which leaves the other program's stream alone.
TEST_F(LightStreamTest, GoesOnOverRestWhenTheStreamDies) {
  hue::HueEmulator::Options options;
  options.anyUser = true;
  Begin(options);
  session.Start();
  ASSERT_TRUE(session.Streaming());
  ASSERT_TRUE(HandshakesReach(1));
  BridgeRequest takeOver;
  takeOver.host = bridge->Address();
  takeOver.path = "/api/another-program/groups/2";
  takeOver.body = "{\"stream\":{\"active\":true}}";
  CurlExchange other;
  ASSERT_TRUE(other.Perform(takeOver, std::chrono::steady_clock::now() + 10s).completed);

  const std::string stopped = "Streaming to entertainment area 2 stopped: ";
  for (int i = 0; i < 1000 && LinesWith(stopped).empty(); ++i) std::this_thread::sleep_for(10ms);
  const auto lines = LinesWith(stopped);
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(Lines());
  EXPECT_NE(lines[0].find("over REST for the rest of this session"), std::string::npos) << lines[0];
  QueuedFor();
  Flash();
  EXPECT_EQ(QueuedFor(), (std::vector<std::string>{"1", "2", "4", "1", "2", "4"}))
      << "flash and fade as requests";
  session.Stop();
  EXPECT_TRUE(bridge->StreamOf("2").active);
  EXPECT_EQ(bridge->StreamOf("2").owner, "another-program");
  EXPECT_EQ(LinesWith(stopped).size(), 1u);
}

// Start and Stop on two threads at once, which the host promises never to
// do: they run one after the other, in either order, and what the bridge
// and the session show afterwards is what that order leaves. Stop after
// Start: light 1 off, no stream, the area let go; Start after Stop: light 1
// on and streaming.
TEST_F(LightStreamTest, StartAndStopOnTwoThreadsRunOneAfterTheOther) {
  Begin();
  for (int round = 0; round < 10; ++round) {
    std::mutex gateLock;
    std::condition_variable gateOpened;
    bool open = false;
    auto atTheGate = [&](void (Session::*call)()) {
      return std::thread([&, call] {
        {
          std::unique_lock<std::mutex> guard(gateLock);
          gateOpened.wait(guard, [&] { return open; });
        }
        (session.*call)();
      });
    };
    std::thread starting = atTheGate(&Session::Start);
    std::thread stopping = atTheGate(&Session::Stop);
    {
      std::lock_guard<std::mutex> guard(gateLock);
      open = true;
    }
    gateOpened.notify_all();
    starting.join();
    stopping.join();
    const bool streaming = session.Streaming();
    EXPECT_EQ(bridge->StreamOf("2").active, streaming) << "round " << round;
    EXPECT_EQ(bridge->StateOf("1").on, streaming) << "round " << round;
    session.Stop();
    EXPECT_FALSE(bridge->StateOf("1").on) << "round " << round;
    EXPECT_FALSE(bridge->StreamOf("2").active) << "round " << round;
  }
}

// The worst cases of a streaming Start: the REST part takes most of the
// call's time, or the bridge's name stops resolving part of the way. The
// stream has what is left of the one deadline, not budgets of its own, and
// its handshake needs no name look-up.
struct DeadlineCase {
  const char* name;
  std::chrono::milliseconds lightListAfter;
  bool silentPort;
  int lookUpsAnswered;  // of the bridge's name; negative: the address as it is
  bool streams;
};

class LightStreamDeadlineTest : public LightStreamTest,
                                public ::testing::WithParamInterface<DeadlineCase> {
 protected:
  void TearDown() override { fading_resolver::Release(); }
};

TEST_P(LightStreamDeadlineTest, StartAndStopEndByTheirOneDeadline) {
  const DeadlineCase& row = GetParam();
  if (row.lookUpsAnswered >= 0 && !fading_resolver::Interposed()) {
    GTEST_SKIP() << "libcurl's look-ups do not reach this program's resolver";
  }
  hue::HueEmulator::Options options;
  options.silentStream = row.silentPort;
  Begin(options);
  if (row.lookUpsAnswered >= 0) {
    const std::string address = bridge->Address();
    fading_resolver::AnswerWith(address.substr(0, address.rfind(':')), row.lookUpsAnswered);
    Set("hueBridgeIP",
        std::string(fading_resolver::kFadingName) + ":" + std::to_string(bridge->Port()));
  }
  // Only the light list is late: the delay is read as a request arrives.
  bridge->SetDelay(row.lightListAfter);
  std::thread onTime([&] {
    if (row.lightListAfter.count() > 0 && bridge->WaitForRequests(1, 10s)) bridge->SetDelay(0ms);
  });
  // The call's limit, and slack for a loaded machine and the sanitizers.
  const auto bound = RestWorker::kHostCallLimit + 1000ms;
  auto began = std::chrono::steady_clock::now();
  session.Start();
  const auto startTook = std::chrono::steady_clock::now() - began;
  onTime.join();
  EXPECT_LT(startTook, bound) << ::testing::PrintToString(Lines());
  EXPECT_EQ(session.Streaming(), row.streams) << ::testing::PrintToString(Lines());
  EXPECT_EQ(LinesWith(kOffLine).size(), row.streams ? 0u : 1u);
  began = std::chrono::steady_clock::now();
  session.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, bound);
  EXPECT_FALSE(session.Streaming());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LightStreamDeadlineTest,
    ::testing::Values(DeadlineCase{"LightListLateAndASilentPort", 2900ms, true, -1, false},
                      DeadlineCase{"NameStopsResolvingBeforeTheLightList", 0ms, false, 0, false},
                      DeadlineCase{"NameStopsResolvingAfterTheLightList", 0ms, false, 1, false},
                      DeadlineCase{"NameStopsResolvingAfterTheActivation", 0ms, false, 2, true},
                      DeadlineCase{"NameStopsResolvingLateAndASilentPort", 2900ms, true, 2, false}),
    CaseName());

TEST_F(LightStreamTest, StaysQuietWhenStreamingIsOff) {
  Begin();
  SetBool("useStreaming", false);
  session.Start();
  session.Stop();
  EXPECT_FALSE(bridge->StreamOf("2").active);
  EXPECT_TRUE(LinesWith("ntertainment area").empty());
  EXPECT_EQ(PutsTo("/groups/2"), 0u);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(LightStreamTest, NeverLogsTheClientKeyNorTheUser) {
  Begin();
  const std::string key = bridge->ClientKey(bridge->User());
  ASSERT_FALSE(key.empty());
  session.Start();
  Flash();
  session.Stop();
  // A wrong key the bridge turns down, in the other case, and once more.
  Set("bridgeClientKey", Upper(kWrongKey));
  session.Start();
  session.Stop();
  ASSERT_FALSE(LinesWith("Streaming to entertainment area 2").empty());
  for (const std::string& line : Lines()) {
    const std::string upper = Upper(line);
    EXPECT_EQ(upper.find(Upper(key)), std::string::npos) << line;
    EXPECT_EQ(upper.find(Upper(kWrongKey)), std::string::npos) << line;
    EXPECT_EQ(line.find(bridge->User()), std::string::npos) << line;
  }
}

TEST(WithoutSecretTest, MasksEveryOccurrenceInEitherCase) {
  EXPECT_EQ(WithoutSecret("key ABcd and abcd.", "abCD"), "key *** and ***.");
  EXPECT_EQ(WithoutSecret("nothing here", "abcd"), "nothing here");
  EXPECT_EQ(WithoutSecret("empty secret", ""), "empty secret");
}

}  // namespace
