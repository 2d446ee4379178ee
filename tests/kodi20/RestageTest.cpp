// Settings changed during playback: a change of bridge or lists gets a stop
// scene for the old lights and a start scene for the new ones, in that order
// and once for changes that come together; the rest apply as they come.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CapturedLog.h"
#include "CaseName.h"
#include "HueEmulator.h"
#include "Waiting.h"
#include "kodi20/PlaybackLights.h"
#include "kodi20/SceneSettings.h"
#include "kodi20/SessionPlayback.h"
#include "session/Session.h"

namespace {

// What the scenes and the changes did, in order, from any thread.
class Events {
 public:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(event);
  }
  std::vector<std::string> Seen() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  std::size_t Count() const { return Seen().size(); }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_events;
};

using Strings = std::vector<std::string>;

struct RestageTest : testing::Test {
  Events events;
  PlaybackLights lights{[this] { events.Add("start"); }, [this] { events.Add("stop"); },
                        std::chrono::milliseconds(50)};
  int instance = 0;

  void Play() {
    lights.InstanceStarted(&instance);
    ASSERT_TRUE(WaitUntil([&] { return lights.Idle() && events.Count() == 1; }));
  }
};

TEST_F(RestageTest, WithoutAPlaybackAChangeAppliesAtOnce) {
  lights.Restage([this] { events.Add("change"); });
  EXPECT_EQ(events.Seen(), Strings{"change"});
}

TEST_F(RestageTest, DuringPlaybackTheOldLightsStopBeforeTheChangeAndTheNewOnesStartAfter) {
  Play();
  lights.Restage([this] { events.Add("change"); });
  ASSERT_TRUE(WaitUntil([&] { return events.Count() == 4 && lights.Idle(); }));
  EXPECT_EQ(events.Seen(), (Strings{"start", "stop", "change", "start"}));
  EXPECT_TRUE(lights.Playing());
  EXPECT_TRUE(lights.IsFeeding(&instance));
}

TEST_F(RestageTest, ChangesThatComeTogetherShareOneTurn) {
  Play();
  lights.Restage([this] { events.Add("bridge"); });
  lights.Restage([this] { events.Add("user"); });
  ASSERT_TRUE(WaitUntil([&] { return events.Count() == 5 && lights.Idle(); }));
  EXPECT_EQ(events.Seen(), (Strings{"start", "stop", "bridge", "user", "start"}));
}

TEST_F(RestageTest, AChangeDuringTheGraceWaitsForTheStopAndStartsNothing) {
  Play();
  lights.InstanceStopped(&instance);
  lights.Restage([this] { events.Add("change"); });
  ASSERT_TRUE(WaitUntil([&] { return events.Count() == 3 && lights.Idle(); }));
  EXPECT_EQ(events.Seen(), (Strings{"start", "stop", "change"}));
  EXPECT_FALSE(lights.Playing());
}

// The session's own scenes, against a bridge: the old list's lights are
// switched off, the new list's switched on, while the playback goes on.
TEST(RestageSession, AnotherActiveListSwitchesTheOldLightsOffAndTheNewOnesOn) {
  hue::HueEmulator bridge;
  ASSERT_TRUE(bridge.Start());
  CapturedLog log;
  Session session{log.Sink()};
  session.SeedDefaultLightLists();
  session.SetSetting("hueBridgeIP", SettingValue::Text(bridge.Address()));
  session.SetSetting("hueBridgeUser", SettingValue::Text(bridge.User()));
  session.SetSetting("dimmedLights", SettingValue::Text(""));
  session.SetSetting("afterLights", SettingValue::Text(""));
  session.SetSetting("activeLights", SettingValue::Text("1"));
  SessionPlayback playback(session, std::chrono::milliseconds(10));
  int instance = 0;
  playback.Lights().InstanceStarted(&instance);
  ASSERT_TRUE(WaitUntil([&] { return playback.Lights().Idle(); }));
  const std::size_t before = bridge.RequestCount();

  playback.Lights().Restage([&] { session.SetSetting("activeLights", SettingValue::Text("2")); });
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<hue::Request> requests = bridge.Requests();
    for (std::size_t i = before; i < requests.size(); ++i)
      if (requests[i].path.find("/lights/2/state") != std::string::npos) return true;
    return false;
  })) << "the new list's light was never set up";
  ASSERT_TRUE(WaitUntil([&] { return playback.Lights().Idle(); }));
  Strings seen;
  const std::vector<hue::Request> requests = bridge.Requests();
  for (std::size_t i = before; i < requests.size(); ++i) {
    if (requests[i].method != "PUT" || requests[i].body.find("\"on\"") == std::string::npos)
      continue;
    const std::string& path = requests[i].path;
    const std::size_t end = path.rfind("/state");
    const std::size_t begin = path.rfind('/', end - 1) + 1;
    seen.push_back(path.substr(begin, end - begin) +
                   (requests[i].body.find("\"on\":true") != std::string::npos ? " on" : " off"));
  }
  EXPECT_EQ(seen, (Strings{"1 off", "2 on"}));
  EXPECT_TRUE(playback.Lights().IsFeeding(&instance));
}

// --- which changes need scenes -------------------------------------------------

// Who gave the value: the host (its settings, a user's or a script's change,
// or its echo of a save), or the add-on itself, which hands the session what
// pairing saves.
enum class From { Host, AddOn };

struct Given {
  std::string key;
  SettingValue value;
  bool changes;
  From from = From::Host;
};

struct SceneCase {
  const char* name;
  std::vector<Given> given;
};

class SceneSettingsTest : public testing::TestWithParam<SceneCase> {};

TEST_P(SceneSettingsTest, SaysWhichValuesChangeTheScenes) {
  SceneSettings settings;
  for (std::size_t i = 0; i < GetParam().given.size(); ++i) {
    const Given& given = GetParam().given[i];
    if (given.from == From::AddOn) {
      settings.Hold(given.key, given.value);
      continue;
    }
    EXPECT_EQ(settings.Changes(given.key, given.value), given.changes) << "step " << i;
  }
}

const SettingValue kLists12 = SettingValue::Text("1,2");
const SettingValue kLists3 = SettingValue::Text("3");
const SettingValue kNoBridgeId = SettingValue::Text("");
const SettingValue kPairedBridgeId = SettingValue::Text("001788fffe4f2a10");

INSTANTIATE_TEST_SUITE_P(
    Keys, SceneSettingsTest,
    testing::Values(
        SceneCase{"TheFirstValueIsNoChange", {{"activeLights", kLists12, false}}},
        SceneCase{"TheSameValueAgainIsNoChange",
                  {{"activeLights", kLists12, false}, {"activeLights", kLists12, false}}},
        SceneCase{"AnotherListIsAChange",
                  {{"activeLights", kLists12, false},
                   {"activeLights", kLists3, true},
                   {"activeLights", kLists3, false}}},
        SceneCase{"AnotherBridgeIsAChange",
                  {{"hueBridgeIP", SettingValue::Text("192.168.1.20"), false},
                   {"hueBridgeIP", SettingValue::Text("192.168.1.21"), true}}},
        SceneCase{"TheDimmedColourIsAChange",
                  {{"dimmedBri", SettingValue::Int(10), false},
                   {"dimmedBri", SettingValue::Int(40), true}}},
        // Pairing saves what it found and hands it to the session
        // itself; the host's echo of the save is what it holds.
        SceneCase{"APairingSaveEchoedBackIsNoChange",
                  {{"bridgeId", kNoBridgeId, false},
                   {"hueBridgeUser", SettingValue::Text(""), false},
                   {"useStreaming", SettingValue::Bool(false), false},
                   {"bridgeId", kPairedBridgeId, false, From::AddOn},
                   {"bridgeId", kPairedBridgeId, false},
                   {"hueBridgeUser", SettingValue::Text("paired-user"), false, From::AddOn},
                   {"hueBridgeUser", SettingValue::Text("paired-user"), false},
                   {"useStreaming", SettingValue::Bool(true), false, From::AddOn},
                   {"useStreaming", SettingValue::Bool(true), false}}},
        SceneCase{"AChangeAfterAPairingSaveIsAChange",
                  {{"activeLights", kLists12, false},
                   {"activeLights", kLists3, false, From::AddOn},
                   {"activeLights", kLists12, true}}},
        SceneCase{"TheBudgetIsNot",
                  {{"maxCommandsPerSecond", SettingValue::Int(2), false},
                   {"maxCommandsPerSecond", SettingValue::Int(10), false}}},
        SceneCase{"TheStopsOwnSettingsAreNot",
                  {{"priorState", SettingValue::Bool(false), false},
                   {"priorState", SettingValue::Bool(true), false},
                   {"afterHue", SettingValue::Int(0), false},
                   {"afterHue", SettingValue::Int(9000), false}}}),
    CaseName());

}  // namespace
