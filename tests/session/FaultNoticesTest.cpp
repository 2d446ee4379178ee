// The bridge's faults as the user hears of them: each kind once per playback,
// whatever else the bridge does, and an unknown user stops the sending.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeCertificate.h"
#include "CapturedLog.h"
#include "CaseName.h"
#include "HueEmulator.h"
#include "RefusingAddress.h"
#include "StreamBridgeDouble.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

// What the front-end was told, in order.
class Notices {
 public:
  NoticeFn Sink() {
    return [this](const FaultNotice& notice) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_told.push_back(notice);
    };
  }
  std::vector<FaultNotice> Told() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_told;
  }

 private:
  std::mutex m_lock;
  std::vector<FaultNotice> m_told;
};

class FaultNoticesTest : public ::testing::Test {
 public:
  void SetUp() override { session.NoticeFaultsWith(notices.Sink()); }
  void Begin(hue::HueEmulator::Options options = {}) {
    options.host = OwnLoopbackAddress();  // the stream port is the bridge's fixed one
    bridge = std::make_unique<hue::HueEmulator>(options);
    ASSERT_TRUE(bridge->Start());
    Set("hueBridgeIP", bridge->Address());
    Set("hueBridgeUser", bridge->User());
    Set("activeLights", "1,2");
    Set("dimmedLights", "");
    Set("afterLights", "");
  }
  void Set(const char* key, const std::string& text) {
    ASSERT_EQ(session.SetSetting(key, text.c_str()), SettingStatus::Ok) << key;
  }
  void SetBool(const char* key, bool on) {
    unsigned char byte = on ? 1 : 0;
    ASSERT_EQ(session.SetSetting(key, &byte), SettingStatus::Ok) << key;
  }
  // A beat's flash and fade, handed to the worker as a block of audio does.
  void FlashAndHandOver() {
    session.Step([](LightModel& model) { model.Reaction().FastBeatLights(); });
    const std::vector<float> silence(1024, 0.0f);
    session.AudioData(silence.data(), static_cast<int>(silence.size()));
  }
  size_t Puts() const {
    size_t puts = 0;
    for (const hue::Request& request : bridge->Requests()) puts += request.method == "PUT";
    return puts;
  }

  CapturedLog log;
  Notices notices;
  Session session{log.Sink()};
  std::unique_ptr<hue::HueEmulator> bridge;
};

struct FaultCase {
  const char* name;
  BridgeFault fault;
  // Points the session at a bridge with the fault.
  void (*arrange)(FaultNoticesTest& test, const RefusingAddress& closed);
};

class FaultOnce : public FaultNoticesTest, public ::testing::WithParamInterface<FaultCase> {};

// Two playbacks, each with its fault coming up at every exchange it makes:
// one notice each, of the fault's kind and no other.
TEST_P(FaultOnce, OneNoticePerPlayback) {
  const FaultCase& row = GetParam();
  const RefusingAddress closed;
  ASSERT_GT(closed.Port(), 0);
  row.arrange(*this, closed);
  for (int playback = 1; playback <= 2; ++playback) {
    session.Start();
    FlashAndHandOver();
    session.Stop();
    const std::vector<FaultNotice> told = notices.Told();
    ASSERT_EQ(told.size(), static_cast<size_t>(playback)) << "playback " << playback;
    EXPECT_EQ(told.back().fault, row.fault);
    EXPECT_EQ(told.back().text, FaultText(row.fault));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultOnce,
    ::testing::Values(
        FaultCase{"Unreachable", BridgeFault::Unreachable,
                  [](FaultNoticesTest& test, const RefusingAddress& closed) {
                    test.Begin();
                    test.Set("hueBridgeIP", closed.Address());
                  }},
        FaultCase{"UnknownUser", BridgeFault::UnknownUser,
                  [](FaultNoticesTest& test, const RefusingAddress&) {
                    test.Begin();
                    test.Set("hueBridgeUser", "stranger");
                  }},
        FaultCase{"CertificateChanged", BridgeFault::CertificateChanged,
                  [](FaultNoticesTest& test, const RefusingAddress&) {
                    hue::HueEmulator::Options options;
                    options.certificate =
                        hue::BridgeCertificate::ForBridgeId(options.identity.bridgeId);
                    test.Begin(options);
                    test.Set("bridgeId", options.identity.bridgeId);
                    // The pin of another key for the same bridge id.
                    test.Set("bridgeCertificate",
                             hue::BridgeCertificate::ForBridgeId(options.identity.bridgeId)->Pin());
                  }},
        FaultCase{"StreamingRefused", BridgeFault::StreamingRefused,
                  [](FaultNoticesTest& test, const RefusingAddress&) {
                    test.Begin();
                    test.SetBool("useStreaming", true);
                    test.Set("entertainmentArea", "9");  // no such area
                  }}),
    CaseName());

TEST_F(FaultNoticesTest, AnUnknownUserStopsTheSendingUntilTheUserChanges) {
  Begin();
  Set("hueBridgeUser", "stranger");
  session.Start();
  EXPECT_TRUE(session.UserRefused());
  FlashAndHandOver();
  FlashAndHandOver();
  session.Stop();
  EXPECT_EQ(Puts(), 0u) << "no scene, no effect and no stop scene for a user the bridge refused";
  EXPECT_FALSE(session.WorkerRunning());
  EXPECT_EQ(log.LinesWith("stranger").size(), 0u);

  // Paired again: the next playback sends.
  Set("hueBridgeUser", bridge->User());
  EXPECT_FALSE(session.UserRefused());
  session.Start();
  session.Stop();
  EXPECT_GT(Puts(), 0u);
}

// The bridge forgets the user mid-session (here: the user given is another
// one it never knew): the worker's answers say so, and the effects stop.
TEST_F(FaultNoticesTest, AUserRefusedMidSessionStopsTheEffects) {
  Begin();
  session.Start();
  Set("hueBridgeUser", "stranger");
  FlashAndHandOver();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!session.UserRefused() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(session.UserRefused());
  session.StopWorker();  // whatever the worker still had is sent or dropped by now
  const size_t puts = Puts();
  session.AllowWorker();
  FlashAndHandOver();
  FlashAndHandOver();
  EXPECT_TRUE(session.WaitingRequests().empty());
  EXPECT_EQ(Puts(), puts);
  const std::vector<FaultNotice> told = notices.Told();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].fault, BridgeFault::UnknownUser);
  session.Stop();
}

TEST_F(FaultNoticesTest, AHealthyBridgeGivesNoNotice) {
  Begin();
  session.Start();
  FlashAndHandOver();
  session.Stop();
  EXPECT_TRUE(notices.Told().empty());
  EXPECT_FALSE(session.UserRefused());
}

}  // namespace
