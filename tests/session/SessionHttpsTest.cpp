// A session against the emulated bridge over HTTPS: held to the bridge id and
// certificate pin of its settings, taking them at first contact when none are
// set, refusing another bridge or a changed certificate before any request
// (whose path holds the user name) goes, in one line; and a first-generation
// bridge, which has no HTTPS, spoken to in the clear only while nothing is
// pinned.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BridgeCertificate.h"
#include "CapturedLog.h"
#include "CaseName.h"
#include "HueEmulator.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

using hue::BridgeCertificate;
using hue::HueEmulator;

const char* const kUser = "httpsTester";
const char* const kBridgeId = "001788FFFE4A3B2C";  // the emulated bridge's own
const char* const kOtherBridgeId = "001788FFFE000BAD";

// What a case's bridge serves, and what its settings hold it to.
enum class Serves { Certificate, PlainHttp };
enum class Pinned { Nothing, TheServedKey, AnotherKey };

struct HttpsCase {
  const char* name;
  Serves serves;
  const char* bridgeId;  // the setting; empty: not paired
  Pinned pinned;
  bool lightsReached;    // the light list and the start scene reached the bridge
  const char* saidOnce;  // a line the log holds exactly once; null for none
};

void PrintTo(const HttpsCase& c, std::ostream* out) { *out << c.name; }

class SessionHttps : public ::testing::TestWithParam<HttpsCase> {
 protected:
  static void SetUpTestSuite() {
    s_served = BridgeCertificate::ForBridgeId(kBridgeId);
    // The same bridge id with a key of its own: a changed certificate.
    s_other = BridgeCertificate::ForBridgeId(kBridgeId);
  }
  static void TearDownTestSuite() {
    s_served.reset();
    s_other.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(s_served && s_other);
    const HttpsCase& c = GetParam();
    HueEmulator::Options options;
    options.user = kUser;
    if (c.serves == Serves::Certificate) options.certificate = s_served;
    bridge = std::make_unique<HueEmulator>(options);
    ASSERT_TRUE(bridge->Start());
    Set("hueBridgeIP", bridge->Address());
    Set("hueBridgeUser", kUser);
    Set("activeLights", "1");
    Set("dimmedLights", "");
    Set("bridgeId", c.bridgeId);
    if (c.pinned == Pinned::TheServedKey) Set("bridgeCertificate", s_served->Pin());
    if (c.pinned == Pinned::AnotherKey) Set("bridgeCertificate", s_other->Pin());
  }

  void Set(const char* key, const std::string& text) {
    ASSERT_EQ(session.SetSetting(key, text.c_str()), SettingStatus::Ok) << key;
  }

  size_t LinesWith(const std::string& text) const {
    const std::vector<std::string> lines = log.Lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }

  // Requests that reached the bridge but the one question any client may
  // ask without a user: which bridge it is.
  size_t RequestsBesideTheQuestion() const {
    const std::vector<hue::Request> requests = bridge->Requests();
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
      return r.method != "GET" || r.path != "/api/config";
    }));
  }
  // Whether a request for the user's resources reached the bridge.
  bool UserRequestsArrived() const {
    for (const hue::Request& request : bridge->Requests()) {
      if (request.path.rfind(std::string("/api/") + kUser, 0) == 0) return true;
    }
    return false;
  }

  static std::shared_ptr<const BridgeCertificate> s_served;
  static std::shared_ptr<const BridgeCertificate> s_other;
  std::unique_ptr<HueEmulator> bridge;
  CapturedLog log;
  Session session{log.Sink()};
};

std::shared_ptr<const BridgeCertificate> SessionHttps::s_served;
std::shared_ptr<const BridgeCertificate> SessionHttps::s_other;

}  // namespace

// A whole playback: the start, audio that flashes and fades, the stop.
TEST_P(SessionHttps, HoldsThePlaybackToThePairedBridge) {
  const HttpsCase& c = GetParam();
  session.Start();
  // A flash handed to the worker, as a beat makes one.
  session.Step([](LightModel& model) {
    LightCommand flash;
    flash.bri = 200;
    flash.numLights = 1;
    flash.lights = {"1"};
    model.Requests().Update(flash);
  });
  std::vector<float> silence(4410, 0.0f);
  session.AudioData(silence.data(), static_cast<int>(silence.size()));
  session.Stop();
  EXPECT_EQ(UserRequestsArrived(), c.lightsReached);
  if (!c.lightsReached) {
    EXPECT_EQ(RequestsBesideTheQuestion(), 0u) << "a request reached the bridge";
  }
  if (c.saidOnce != nullptr) {
    EXPECT_EQ(LinesWith(c.saidOnce), 1u) << c.saidOnce;
  }
  EXPECT_EQ(LinesWith(kUser), 0u) << "the user name was logged";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SessionHttps,
    ::testing::Values(HttpsCase{"PairedBridge", Serves::Certificate, kBridgeId,
                                Pinned::TheServedKey, true, nullptr},
                      HttpsCase{"PairedBridgeIdInLowerCase", Serves::Certificate,
                                "001788fffe4a3b2c", Pinned::TheServedKey, true, nullptr},
                      HttpsCase{"FirstContactTakesThePin", Serves::Certificate, "", Pinned::Nothing,
                                true, "its certificate taken at first contact: sha256//"},
                      HttpsCase{"WrongBridgeId", Serves::Certificate, kOtherBridgeId,
                                Pinned::TheServedKey, false,
                                "the bridge's certificate names another bridge: pair again"},
                      HttpsCase{"WrongBridgeIdNothingPinned", Serves::Certificate, kOtherBridgeId,
                                Pinned::Nothing, false,
                                "the bridge's certificate names another bridge: pair again"},
                      HttpsCase{"CertificateChanged", Serves::Certificate, kBridgeId,
                                Pinned::AnotherKey, false,
                                "the bridge's certificate changed: pair again"},
                      HttpsCase{"NoHttpsNothingPinned", Serves::PlainHttp, "", Pinned::Nothing,
                                true, "The bridge has no HTTPS (first generation)"},
                      HttpsCase{"NoHttpsOfAnotherBridgeId", Serves::PlainHttp, kOtherBridgeId,
                                Pinned::Nothing, false, nullptr},
                      HttpsCase{"NoHttpsButPinnedNeverInTheClear", Serves::PlainHttp, kBridgeId,
                                Pinned::TheServedKey, false, nullptr}),
    CaseName());
