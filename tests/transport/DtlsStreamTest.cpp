// The stream against the DTLS double on 127.0.0.1: the handshake, the frame
// clock's messages, the close, and every way a start can fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "StreamBridgeDouble.h"
#include "transport/DtlsStream.h"
#include "transport/FrameStreamer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kUser = "stream-tester-user";
// Both keys have the 32 hexadecimal digits that a client key needs, so a handshake with kOtherKey
// fails for its value and not for its form. kClientKey mixes upper and lower case, so a successful
// Open shows that both are read.
const char* const kClientKey = "0123456789ABCDEF0123456789abcdef";
const char* const kOtherKey = "fedcba9876543210fedcba9876543210";
const char* const kAreaId = "1a8d99cc-967b-44f2-9202-43f976c0fa6b";
// Generous: only to tell a hang from a slow machine.
constexpr auto kHangLimit = 10s;

DtlsStreamSettings LoopbackSettings(uint16_t port, const std::string& key) {
  DtlsStreamSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  settings.identity = kUser;
  settings.clientKey = key;
  return settings;
}

// A loopback UDP port that nothing listens on, so the host answers "port
// unreachable".
uint16_t ClosedPort() {
  // The port field stays 0 from the zero initialiser, so bind lets the kernel pick a free port and
  // getsockname reads back which one it was. Closing the socket then leaves that port without a
  // listener.
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

TEST(DtlsStream, StreamsFramesToTheBridgeAndClosesTheSession) {
  StreamBridgeDouble bridge(kUser, kClientKey);
  ASSERT_TRUE(bridge.Listening());
  DtlsStream stream;
  std::string reason;
  ASSERT_TRUE(stream.Open(LoopbackSettings(bridge.Port(), kClientKey), &reason)) << reason;

  const StreamChannel colours[] = {{1, {0xffff, 0x0000, 0x0000}}, {4, {0x0000, 0x8000, 0xffff}}};
  FrameStreamer streamer;
  ASSERT_TRUE(streamer.Start(
      FrameStreamerSettings{},
      [&](Clock::time_point, StreamChannel* out, size_t capacity) {
        const size_t filled = std::min(capacity, std::size(colours));
        std::copy(colours, colours + filled, out);
        return filled;
      },
      [&](const uint8_t* message, size_t size) { return stream.Send(message, size); }));
  ASSERT_TRUE(bridge.WaitForMessages(10, kHangLimit));
  streamer.Stop();
  stream.Close();
  ASSERT_TRUE(bridge.WaitForCloses(1, kHangLimit));
  // Read after the close: the bridge counts its handshake only after its last
  // flight, which may be after the client's side has finished.
  EXPECT_EQ(bridge.Handshakes(), 1);
  EXPECT_EQ(bridge.Ciphersuite(), "TLS-PSK-WITH-AES-128-GCM-SHA256");

  const auto messages = bridge.Messages();
  EXPECT_EQ(messages.size(), streamer.Figures().frames);
  EXPECT_EQ(streamer.Figures().sendFailures, 0u);
  for (size_t i = 0; i < messages.size(); ++i) {
    const DecodedStreamMessage& message = messages[i].content;
    ASSERT_TRUE(messages[i].decoded) << "message " << i;
    EXPECT_EQ(message.version, 1);
    EXPECT_EQ(message.sequence, static_cast<uint8_t>(i));
    ASSERT_EQ(message.channels.size(), 2u);
    EXPECT_EQ(message.channels[0].id, 1);
    EXPECT_EQ(message.channels[0].values[0], 0xffff);
    EXPECT_EQ(message.channels[1].id, 4);
    EXPECT_EQ(message.channels[1].values[1], 0x8000);
    if (i > 0) {
      EXPECT_GE(messages[i].arrival, messages[i - 1].arrival);
    }
  }
}

TEST(DtlsStream, ASecondStreamFollowsAClosedOne) {
  StreamBridgeDouble bridge(kUser, kClientKey);
  ASSERT_TRUE(bridge.Listening());
  const uint8_t message[] = {0};
  // `session` is also the total of closes the bridge should have seen by the end of its turn.
  // Waiting for it keeps the second handshake from starting before the first session has ended.
  for (int session = 1; session <= 2; ++session) {
    DtlsStream stream;
    std::string reason;
    ASSERT_TRUE(stream.Open(LoopbackSettings(bridge.Port(), kClientKey), &reason)) << reason;
    EXPECT_TRUE(stream.Send(message, sizeof(message)));
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    // Send after Close must fail without a trace at the bridge: the two sessions together leave
    // two messages, not four.
    EXPECT_FALSE(stream.Send(message, sizeof(message)));
    ASSERT_TRUE(bridge.WaitForCloses(session, kHangLimit));
  }
  EXPECT_EQ(bridge.Handshakes(), 2);
  EXPECT_EQ(bridge.Messages().size(), 2u);
}

// kQuietBridge sends no alert, like a server that drops what it cannot read.
enum class Listener { kBridge, kQuietBridge, kSilent, kNothing };

struct FallbackCase {
  const char* name;
  Listener listener;
  std::string identity;
  std::string key;
  // A part of the expected reason, not the whole text, so wording around it may change without
  // breaking the case.
  const char* reasonHas;
};

class DtlsStreamFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(DtlsStreamFallback, GivesUpWithinTheLimitAndSaysWhyWithoutTheSecrets) {
  const FallbackCase& c = GetParam();
  std::unique_ptr<StreamBridgeDouble> bridge;
  uint16_t port = ClosedPort();
  if (c.listener != Listener::kNothing) {
    bridge =
        std::make_unique<StreamBridgeDouble>(kUser, kClientKey, c.listener == Listener::kSilent);
    ASSERT_TRUE(bridge->Listening());
    if (c.listener == Listener::kQuietBridge) bridge->SwallowAlerts();
    port = bridge->Port();
  }
  DtlsStreamSettings settings = LoopbackSettings(port, c.key);
  settings.identity = c.identity;
  DtlsStream stream;
  std::string reason;
  const auto start = Clock::now();
  EXPECT_FALSE(stream.Open(settings, &reason));
  EXPECT_LT(Clock::now() - start, kHangLimit);
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << reason;
  for (const std::string& secret : {std::string(kClientKey), std::string(kOtherKey), c.identity}) {
    if (!secret.empty()) {
      EXPECT_EQ(reason.find(secret), std::string::npos) << reason;
    }
  }
  EXPECT_EQ(reason.find('\n'), std::string::npos);
  // Only a bridge that answered and then went quiet points at the key.
  EXPECT_EQ(reason.find("likely wrong") != std::string::npos, c.listener == Listener::kQuietBridge)
      << reason;
  if (bridge) {
    EXPECT_EQ(bridge->Handshakes(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DtlsStreamFallback,
    ::testing::Values(FallbackCase{"NoClientKey", Listener::kBridge, kUser, "", "no client key"},
                      FallbackCase{"MalformedClientKey", Listener::kBridge, kUser,
                                   "0123456789abcdefXYZ", "not 32 hexadecimal digits"},
                      FallbackCase{"WrongClientKey", Listener::kBridge, kUser, kOtherKey, "DTLS"},
                      FallbackCase{"WrongClientKeyNoAlert", Listener::kQuietBridge, kUser,
                                   kOtherKey, "the client key is likely wrong"},
                      FallbackCase{"UnknownUser", Listener::kBridge, "somebody-else", kClientKey,
                                   "DTLS"},
                      FallbackCase{"SilentPort", Listener::kSilent, kUser, kClientKey,
                                   "no DTLS handshake within 2000 ms"},
                      FallbackCase{"NothingListening", Listener::kNothing, kUser, kClientKey,
                                   "nothing listens on UDP port"}),
    CaseName());

TEST(DtlsStreamFallback, SendsNothingWithoutAUsableKey) {
  StreamBridgeDouble silent(kUser, kClientKey, true);
  ASSERT_TRUE(silent.Listening());
  DtlsStream stream;
  std::string reason;
  for (const char* key : {"", "not-a-key"}) {
    EXPECT_FALSE(stream.Open(LoopbackSettings(silent.Port(), key), &reason));
  }
  // The absence of a datagram can't be waited for, so a stray one gets 100 ms to arrive before the
  // count is read.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(silent.Datagrams(), 0);
}

// A bridge opens its stream port a little after it has accepted the
// activation: the refusals before then do not end the handshake.
TEST(DtlsStream, HandshakeWaitsForAStreamPortThatOpensLate) {
  const std::string address = OwnLoopbackAddress();
  std::unique_ptr<StreamBridgeDouble> bridge;
  std::thread opening([&] {
    std::this_thread::sleep_for(100ms);
    bridge = std::make_unique<StreamBridgeDouble>(kUser, kClientKey, address, kDtlsStreamPort);
  });
  DtlsStreamSettings settings = LoopbackSettings(kDtlsStreamPort, kClientKey);
  settings.host = address;
  DtlsStream stream;
  std::string reason;
  const bool opened = stream.Open(settings, &reason);
  opening.join();
  ASSERT_TRUE(bridge->Listening());
  ASSERT_TRUE(opened) << reason;
  const uint8_t message[] = {0};
  EXPECT_TRUE(stream.Send(message, sizeof(message)));
  EXPECT_TRUE(bridge->WaitForMessages(1, kHangLimit));
}

// A stream whose bridge end goes away mid-stream: the sends after it learn
// of it and say how, and send nothing more.
enum class PeerEnd { kPortClosed, kSessionEnded };

struct PeerGoneCase {
  const char* name;
  PeerEnd end;
  StreamFault fault;
};

class DtlsStreamPeerGone : public ::testing::TestWithParam<PeerGoneCase> {};

TEST_P(DtlsStreamPeerGone, TheSendsAfterItLearnHow) {
  const PeerGoneCase& c = GetParam();
  StreamBridgeDouble bridge(kUser, kClientKey);
  ASSERT_TRUE(bridge.Listening());
  DtlsStream stream;
  std::string reason;
  ASSERT_TRUE(stream.Open(LoopbackSettings(bridge.Port(), kClientKey), &reason)) << reason;
  const uint8_t message[] = {0};
  ASSERT_TRUE(stream.Send(message, sizeof(message)));
  ASSERT_TRUE(bridge.WaitForMessages(1, kHangLimit));
  EXPECT_EQ(stream.Fault(), StreamFault::kNone);

  if (c.end == PeerEnd::kPortClosed) {
    bridge.Release();
  } else {
    bridge.EndSession();
  }
  // Sends at the frame clock's pace until one learns of the end.
  const auto deadline = Clock::now() + kHangLimit;
  while (stream.Fault() == StreamFault::kNone && Clock::now() < deadline) {
    stream.Send(message, sizeof(message));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(stream.Fault(), c.fault) << DescribeStreamFault(stream.Fault());
  EXPECT_FALSE(stream.Send(message, sizeof(message)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DtlsStreamPeerGone,
    ::testing::Values(PeerGoneCase{"PortClosed", PeerEnd::kPortClosed, StreamFault::kRefused},
                      PeerGoneCase{"SessionEnded", PeerEnd::kSessionEnded, StreamFault::kClosed}),
    CaseName());

// The frame streamer on its own: version 2 messages into a recording sink.
TEST(FrameStreamer, SendsTheAreasChannelsInVersion2AndStopsPromptly) {
  std::mutex mutex;
  std::vector<DecodedStreamMessage> sent;
  FrameStreamerSettings settings;
  settings.formatVersion = 2;
  settings.areaId = kAreaId;
  FrameStreamer streamer;
  ASSERT_TRUE(streamer.Start(
      settings,
      [](Clock::time_point, StreamChannel* out, size_t capacity) {
        const size_t count = capacity < 3 ? capacity : 3;
        for (size_t i = 0; i < count; ++i) out[i] = {static_cast<uint16_t>(i), {1, 2, 3}};
        return count;
      },
      [&](const uint8_t* message, size_t size) {
        DecodedStreamMessage decoded;
        if (!DecodeStreamMessage(message, size, &decoded)) return false;
        std::lock_guard<std::mutex> guard(mutex);
        sent.push_back(decoded);
        return true;
      }));
  EXPECT_FALSE(streamer.Start(settings, nullptr, nullptr));
  const auto deadline = Clock::now() + kHangLimit;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (sent.size() >= 5 || Clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  streamer.Stop();
  EXPECT_FALSE(streamer.Running());
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(streamer.Figures().frames, sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].version, 2);
    EXPECT_EQ(sent[i].areaId, kAreaId);
    EXPECT_EQ(sent[i].sequence, static_cast<uint8_t>(i));
    ASSERT_EQ(sent[i].channels.size(), 3u);
    EXPECT_EQ(sent[i].channels[2].id, 2);
  }
}

TEST(FrameStreamer, RefusesAVersion2AreaIdOfTheWrongLength) {
  FrameStreamerSettings settings;
  settings.formatVersion = 2;
  settings.areaId = "short";
  FrameStreamer streamer;
  EXPECT_FALSE(streamer.Start(
      settings, [](Clock::time_point, StreamChannel*, size_t) { return size_t{0}; },
      [](const uint8_t*, size_t) { return true; }));
  EXPECT_FALSE(streamer.Running());
}

}  // namespace
