// The add-on pairing by itself, against the emulated bridge: on the
// playback's thread before the start scene, with the host's notices and
// saved settings seen here instead of Kodi's.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BridgeCertificate.h"
#include "CapturedLog.h"
#include "CaseName.h"
#include "HueEmulator.h"
#include "RefusingAddress.h"
#include "StreamBridgeDouble.h"
#include "Waiting.h"
#include "kodi20/AddonPairing.h"
#include "kodi20/SessionPlayback.h"
#include "session/Session.h"

namespace {

using namespace std::chrono_literals;

class RecordingHost : public PairingHost {
 public:
  void Notify(const std::string& text) override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_notices.push_back(text);
    }
    if (onNotice) onNotice(text);
  }
  // What a person does on reading a notice; set before the pairing runs.
  std::function<void(const std::string&)> onNotice;
  void Save(const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_saved[key] = value;
  }
  void SaveBool(const std::string& key, bool value) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_saved[key] = value ? "true" : "false";
  }
  std::vector<std::string> Notices() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_notices;
  }
  std::map<std::string, std::string> Saved() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_saved;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_notices;
  std::map<std::string, std::string> m_saved;
};

class AddonPairingTest : public ::testing::Test {
 protected:
  void Begin(hue::HueEmulator::Options options) {
    options.identity.name = "Den";
    options.host = OwnLoopbackAddress();  // the stream port is the bridge's fixed one
    bridge = std::make_unique<hue::HueEmulator>(options);
    ASSERT_TRUE(bridge->Start());
    session.SeedDefaultLightLists();
    session.SetSetting("hueBridgeIP", SettingValue::Text(bridge->Address()));
    // As a fresh profile has it: the add-on has never paired.
    session.SetSetting("hueBridgeUser", SettingValue::Text(""));
  }
  AddonPairing::Options Quick(std::chrono::milliseconds wait) {
    AddonPairing::Options options;
    options.wait = wait;
    options.retry = 50ms;
    return options;
  }
  size_t Puts() const {
    size_t puts = 0;
    for (const hue::Request& request : bridge->Requests()) puts += request.method == "PUT";
    return puts;
  }

  CapturedLog log;
  Session session{log.Sink()};
  RecordingHost host;
  std::unique_ptr<hue::HueEmulator> bridge;
};

TEST_F(AddonPairingTest, PairsOnceTheButtonIsPressedSavesEverythingAndTheLightsStart) {
  hue::HueEmulator::Options options;
  options.certificate = hue::BridgeCertificate::ForBridgeId(options.identity.bridgeId);
  ASSERT_TRUE(options.certificate);
  Begin(options);
  // The button is pressed once the notice asks for it, however long the
  // bridge took to refuse the first time.
  host.onNotice = [this](const std::string& text) {
    if (text.rfind("Press the link button", 0) == 0) bridge->PressLinkButton();
  };
  AddonPairing pairing(session, host, Quick(5000ms));
  SessionPlayback playback(session, 10ms);
  playback.PrepareStartWith([&pairing] { return pairing.PrepareStart(); });
  int instance = 0;
  playback.Lights().InstanceStarted(&instance);
  ASSERT_TRUE(WaitUntil([&] { return Puts() > 0; })) << "the start scene never went out";

  const std::map<std::string, std::string> saved = host.Saved();
  ASSERT_EQ(saved.count("hueBridgeUser"), 1u);
  const std::string user = saved.at("hueBridgeUser");
  EXPECT_TRUE(bridge->IsUser(user));
  EXPECT_EQ(saved.at("bridgeClientKey"), bridge->ClientKey(user));
  // Over HTTPS: the bridge it paired with, and the key it showed then.
  EXPECT_EQ(saved.at("bridgeId"), bridge->Identity().bridgeId);
  EXPECT_EQ(saved.at("bridgeCertificate"), bridge->CertificatePin());
  EXPECT_EQ(saved.count("hueBridgeIP"), 0u) << "the address set was the bridge's";
  EXPECT_TRUE(session.HasUser());
  const std::vector<std::string> notices = host.Notices();
  ASSERT_EQ(notices.size(), 2u) << ::testing::PrintToString(notices);
  EXPECT_EQ(notices[0], "Press the link button on your Hue bridge Den.");
  // No lists chosen: the first entertainment area's lights, streamed.
  EXPECT_EQ(notices[1],
            "Paired with the Hue bridge Den: the lights of the entertainment area TV area "
            "(lights 1,2,3, streamed) follow the music.");
  EXPECT_EQ(saved.at("activeLights"), "1,2,3");
  EXPECT_EQ(saved.at("dimmedLights"), "");
  EXPECT_EQ(saved.at("afterLights"), "");
  EXPECT_EQ(saved.at("entertainmentArea"), "2");
  EXPECT_EQ(saved.at("useStreaming"), "true");
  // Read once the start scene is over: the stream is the playback thread's.
  ASSERT_TRUE(WaitUntil([&] { return playback.Lights().Idle(); }));
  EXPECT_TRUE(session.Streaming());
  // The start scene went to the new user's lights.
  bool toTheUser = false;
  for (const hue::Request& request : bridge->Requests()) {
    toTheUser = toTheUser || (request.method == "PUT" &&
                              request.path.rfind("/api/" + user + "/lights/", 0) == 0);
  }
  EXPECT_TRUE(toTheUser);
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find(user), std::string::npos) << line;
    EXPECT_EQ(line.find(bridge->ClientKey(user)), std::string::npos) << line;
  }
  for (const std::string& notice : notices) EXPECT_EQ(notice.find(user), std::string::npos);
}

struct ChoiceCase {
  const char* name;
  std::vector<hue::GroupInfo> groups;
  bool listsChosen;
  const char* notice;        // the pairing notice's end
  const char* activeLights;  // as saved; empty for not saved
};

class LightsChoice : public AddonPairingTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(LightsChoice, TakesTheFirstAreaElseTheFirstRoomUnlessTheUserChose) {
  const ChoiceCase& row = GetParam();
  hue::HueEmulator::Options options;
  options.linkButtonAfter = 0.0;
  options.groups = row.groups;
  options.clientKeys = false;  // no key, no stream: the area's lights go over REST
  Begin(options);
  if (row.listsChosen) session.SetSetting("activeLights", SettingValue::Text("7"));
  AddonPairing pairing(session, host, Quick(5000ms));
  ASSERT_TRUE(pairing.PrepareStart());
  ASSERT_FALSE(host.Notices().empty());
  EXPECT_EQ(host.Notices().back(), std::string("Paired with the Hue bridge Den: ") + row.notice);
  const std::map<std::string, std::string> saved = host.Saved();
  EXPECT_EQ(saved.count("activeLights") ? saved.at("activeLights") : "", row.activeLights);
  EXPECT_EQ(saved.count("useStreaming"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LightsChoice,
    ::testing::Values(
        ChoiceCase{"AreaWithoutStreaming", hue::DefaultGroups(), false,
                   "the lights of the entertainment area TV area (lights 1,2,3) follow the music.",
                   "1,2,3"},
        ChoiceCase{"FirstRoomWithoutArea",
                   {{"3", "Kitchen", "Room", "Kitchen", {"6", "7"}},
                    {"1", "Den", "Room", "Living room", {"1", "2"}}},
                   false,
                   "the lights of the room Den (lights 1,2) follow the music.",
                   "1,2"},
        ChoiceCase{"ChosenListsStay", hue::DefaultGroups(), true, "its lights follow the music.",
                   ""},
        ChoiceCase{"NoGroups", {}, false, "its lights follow the music.", ""}),
    CaseName());

TEST_F(AddonPairingTest, AButtonNeverPressedGivesOneNoticeAndThePlaybackGoesOnWithoutLights) {
  Begin(hue::HueEmulator::Options());
  AddonPairing pairing(session, host, Quick(300ms));
  SessionPlayback playback(session, 10ms);
  playback.PrepareStartWith([&pairing] { return pairing.PrepareStart(); });
  int instance = 0;
  playback.Lights().InstanceStarted(&instance);
  ASSERT_TRUE(WaitUntil([&] { return host.Notices().size() >= 2; }));
  ASSERT_TRUE(WaitUntil([&] { return playback.Lights().Idle(); }));
  const std::vector<std::string> notices = host.Notices();
  ASSERT_EQ(notices.size(), 2u) << ::testing::PrintToString(notices);
  EXPECT_EQ(notices[0], "Press the link button on your Hue bridge Den.");
  EXPECT_EQ(notices[1],
            "The link button of the Hue bridge Den was not pressed: this playback goes without "
            "lights. Play again to pair.");
  EXPECT_TRUE(host.Saved().empty());
  EXPECT_FALSE(session.HasUser());
  EXPECT_EQ(Puts(), 0u);
  EXPECT_TRUE(playback.Lights().IsFeeding(&instance)) << "the playback goes on";
}

// The music ends while pairing waits for the button: paired and saved, but
// no scene for a playback that is over.
TEST_F(AddonPairingTest, APlaybackOverBeforeTheButtonGetsNoScene) {
  Begin(hue::HueEmulator::Options());
  AddonPairing pairing(session, host, Quick(5000ms));
  SessionPlayback playback(session, 60000ms);  // the stop stays pending throughout
  playback.PrepareStartWith([&pairing] { return pairing.PrepareStart(); });
  int instance = 0;
  playback.Lights().InstanceStarted(&instance);
  ASSERT_TRUE(WaitUntil([&] { return host.Notices().size() == 1; }));
  playback.Lights().InstanceStopped(&instance);
  bridge->PressLinkButton();
  ASSERT_TRUE(WaitUntil([&] { return host.Saved().count("hueBridgeUser") == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return playback.Lights().Idle(); }));
  EXPECT_EQ(Puts(), 0u);
}

TEST_F(AddonPairingTest, ARefusedUserIsPairedAgainInTheSamePlayback) {
  hue::HueEmulator::Options options;
  options.linkButtonAfter = 0.0;
  Begin(options);
  session.SetSetting("hueBridgeUser", SettingValue::Text("forgotten"));
  AddonPairing pairing(session, host, Quick(5000ms));
  SessionPlayback playback(session, 10ms);
  playback.PrepareStartWith([&pairing] { return pairing.PrepareStart(); });
  int instance = 0;
  playback.Lights().InstanceStarted(&instance);
  ASSERT_TRUE(WaitUntil([&] { return Puts() > 0; }));
  ASSERT_EQ(host.Saved().count("hueBridgeUser"), 1u);
  EXPECT_TRUE(bridge->IsUser(host.Saved().at("hueBridgeUser")));
  EXPECT_FALSE(session.UserRefused());
}

// No bridge at the address set (the settings' example, or an address the
// network has since given to another): the bridge is searched for, paired
// with, and its address kept.
TEST_F(AddonPairingTest, ABridgeNotAtItsAddressIsSearchedFor) {
  hue::HueEmulator::Options options;
  options.linkButtonAfter = 0.0;
  Begin(options);
  const RefusingAddress closed;
  ASSERT_GT(closed.Port(), 0);
  session.SetSetting("hueBridgeIP", SettingValue::Text(closed.Address()));
  AddonPairing::Options quick = Quick(5000ms);
  int searches = 0;
  quick.findBridge = [&] {
    ++searches;
    return bridge->Address();
  };
  AddonPairing pairing(session, host, quick);
  ASSERT_TRUE(pairing.PrepareStart()) << ::testing::PrintToString(host.Notices());
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(host.Saved().at("hueBridgeIP"), bridge->Address());
  EXPECT_EQ(session.BridgeAddress(), bridge->Address());
  EXPECT_TRUE(bridge->IsUser(host.Saved().at("hueBridgeUser")));
}

TEST_F(AddonPairingTest, NoBridgeAnywhereIsSaidOnce) {
  Begin(hue::HueEmulator::Options());
  session.SetSetting("hueBridgeIP", SettingValue::Text(""));
  AddonPairing::Options quick = Quick(5000ms);
  quick.findBridge = [] { return std::string(); };
  AddonPairing pairing(session, host, quick);
  EXPECT_FALSE(pairing.PrepareStart());
  EXPECT_EQ(host.Notices(),
            (std::vector<std::string>{"No Hue bridge was found on this network: enter its address "
                                      "in the add-on's settings, then play again to pair."}));
  EXPECT_EQ(bridge->RequestCount(), 0u);
}

TEST_F(AddonPairingTest, AKnownUserNeedsNoPairing) {
  Begin(hue::HueEmulator::Options());
  session.SetSetting("hueBridgeUser", SettingValue::Text(bridge->User()));
  AddonPairing pairing(session, host, Quick(5000ms));
  EXPECT_TRUE(pairing.PrepareStart());
  EXPECT_EQ(bridge->RequestCount(), 0u);
  EXPECT_TRUE(host.Notices().empty());
}

TEST_F(AddonPairingTest, AnInterruptionEndsTheWaitForTheButton) {
  Begin(hue::HueEmulator::Options());
  AddonPairing pairing(session, host, Quick(60000ms));
  SessionPlayback playback(session, 10ms);
  playback.PrepareStartWith([&pairing] { return pairing.PrepareStart(); });
  int instance = 0;
  playback.Lights().InstanceStarted(&instance);
  ASSERT_TRUE(WaitUntil([&] { return host.Notices().size() == 1; }));
  pairing.Interrupt();
  EXPECT_TRUE(WaitUntil([&] { return playback.Lights().Idle(); }));
  EXPECT_EQ(host.Notices().size(), 1u) << "an add-on going away says nothing more";
}

}  // namespace
