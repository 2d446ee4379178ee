// The stop's restore ("priorState") against the emulated bridge, over REST and
// streamed: every light the playback touched, the entertainment area's
// included, ends as it was, each in its own colour mode; a light someone in
// the house changed meanwhile and the playback never touched stays as they
// left it.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CapturedLog.h"
#include "CaseName.h"
#include "HueEmulator.h"
#include "StreamBridgeDouble.h"
#include "session/Session.h"

namespace {

struct ByHand {
  const char* light;
  const char* body;
  bool touched = false;  // a light of a list: the stop gives back its state from before
};

struct RestoreCase {
  const char* name;
  bool streaming;
  const char* activeLights;
  const char* afterLights;
  // Lights switched off before the start, as the house left them.
  std::vector<const char*> offBefore;
  // Changes made in the house while the music plays.
  std::vector<ByHand> duringPlayback;
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

std::string Text(const hue::LightState& s) {
  return std::string(s.on ? "on" : "off") + " bri " + std::to_string(s.bri) + " hue " +
         std::to_string(s.hue) + " sat " + std::to_string(s.sat) + " ct " + std::to_string(s.ct) +
         " " + hue::ColourModeName(s.mode);
}

class SessionRestore : public ::testing::TestWithParam<RestoreCase> {
 protected:
  void Set(const char* key, const std::string& text) {
    ASSERT_EQ(session.SetSetting(key, text.c_str()), SettingStatus::Ok) << key;
  }
  void SetBool(const char* key, bool on) {
    unsigned char byte = on ? 1 : 0;
    ASSERT_EQ(session.SetSetting(key, &byte), SettingStatus::Ok) << key;
  }

  CapturedLog log;
  Session session{log.Sink()};
};

TEST_P(SessionRestore, TouchedLightsEndAsTheyWereAndOthersAsTheHouseLeftThem) {
  const RestoreCase& c = GetParam();
  hue::HueEmulator::Options options;
  options.host = OwnLoopbackAddress();
  for (hue::LightInfo& light : options.lights) {
    for (const char* id : c.offBefore) {
      if (light.id == id) light.initial.on = false;
    }
  }
  hue::HueEmulator bridge(options);
  ASSERT_TRUE(bridge.Start());
  Set("hueBridgeIP", bridge.Address());
  Set("hueBridgeUser", bridge.User());
  Set("activeLights", c.activeLights);
  Set("dimmedLights", "");
  Set("afterLights", c.afterLights);
  SetBool("priorState", true);
  SetBool("useStreaming", c.streaming);
  Set("entertainmentArea", "2");
  Set("bridgeClientKey", bridge.ClientKey(bridge.User()));

  std::map<std::string, hue::LightState> expected;
  for (const hue::LightInfo& light : bridge.Lights()) expected[light.id] = bridge.StateOf(light.id);
  session.Start();
  ASSERT_EQ(session.Streaming(), c.streaming) << ::testing::PrintToString(log.Lines());
  for (const ByHand& change : c.duringPlayback) {
    bridge.ChangeByHand(change.light, change.body);
    if (!change.touched) expected[change.light] = bridge.TrackOf(change.light).to;
  }
  session.Stop();

  for (const auto& [id, before] : expected) {
    // Where each light's last transition ends: the restore fades in.
    EXPECT_EQ(Text(bridge.TrackOf(id).to), Text(before)) << "light " << id;
  }
}

const RestoreCase kCases[] = {
    // The area is lights 1, 2 and 3: light 3 is in no list, and the bridge
    // turned it to the stream's xy mode at activation, off as it was.
    {"StreamedAreaLightOffAndInNoList", true, "1,2", "", {"3"}, {}},
    {"StreamedAreaLightOnAndInNoList", true, "1", "", {}, {}},
    // Light 5 is switched on and light 4 off in the house during playback;
    // neither is in a list, so the stop leaves them so.
    {"LightsChangedInTheHouseStayAsTheyWereLeft",
     false,
     "1,2",
     "",
     {},
     {{"5", "{\"on\":true}"}, {"4", "{\"on\":false}"}}},
    {"StreamedAndChangedInTheHouse",
     true,
     "1",
     "",
     {"3"},
     {{"5", "{\"on\":true}"}, {"6", "{\"on\":true,\"ct\":200}"}}},
    // An after light is one the playback touches: given back, whatever the
    // house did to it.
    {"AfterLightChangedInTheHouseIsGivenBack",
     false,
     "1",
     "4",
     {},
     {{"4", "{\"on\":false}", true}}},
};

INSTANTIATE_TEST_SUITE_P(Table, SessionRestore, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
