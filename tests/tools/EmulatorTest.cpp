// The emulated bridge: state changes as a bridge applies and answers them,
// transitions over time, pairing through the link button, and the record it
// keeps. Everything goes to 127.0.0.1 only.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "HueEmulator.h"

namespace {

// Checks an emulated bridge at two levels. The lower tests hand ApplyStateBody a LightTrack and a
// plain number as the time, so fades can be sampled at exact moments with no waiting. The upper
// ones start a HueEmulator on a loopback port, send it HTTP requests through httplib, and then
// compare the answers with what the bridge object itself reports: light states, timeline, recorded
// requests and counters. A test that needs other options replaces the bridge that SetUp started by
// calling Begin again, which starts its users, port and counts afresh.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, value, false)) << text;
  return value;
}

// Both ends of the track get the same state, so it reads as a steady light until a request changes
// it. The braces depend on the order on, bri, hue, sat; what they don't name, such as ct and the
// colour mode, keeps its default. The parameter hue doesn't hide the namespace, because lookup
// before :: ignores variables.
hue::LightTrack Track(bool on, int bri, int hue, int sat) {
  hue::LightTrack track;
  track.from = track.to = hue::LightState{on, bri, hue, sat};
  return track;
}

struct BodyCase {
  const char* name;
  bool on;  // the light's state before the request
  const char* body;
  const char* answer;  // the whole answer, compact
  // True as soon as one entry is an error, even if others succeeded: ColourOfAnOffLight has its
  // bri refused and its transitiontime accepted, and still expects true.
  bool error;
};

class StateBody : public ::testing::TestWithParam<BodyCase> {};

// The answer is compared as text, so the order of entries, the order of keys inside them and the
// absence of spaces all count. Each case gets a fresh track, and the id "1" passed here is what
// appears in the expected addresses.
TEST_P(StateBody, AnswersAsABridge) {
  const BodyCase& c = GetParam();
  hue::LightTrack track = Track(c.on, 100, 1000, 100);
  hue::StateAnswer answer = hue::ApplyStateBody(track, "1", c.body, 0.0);
  EXPECT_EQ(answer.json, c.answer);
  EXPECT_EQ(answer.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, StateBody,
    ::testing::Values(
        BodyCase{
            "ColourInSentOrder", true, R"({"bri":75,"hue":65280,"sat":255,"transitiontime":30})",
            R"([{"success":{"/lights/1/state/bri":75}},{"success":{"/lights/1/state/hue":65280}},)"
            R"({"success":{"/lights/1/state/sat":255}},{"success":{"/lights/1/state/transitiontime":30}}])",
            false},
        BodyCase{
            "OrderIsTheTextsNotAlphabetical", true, R"({"transitiontime":0,"bri":5})",
            R"([{"success":{"/lights/1/state/transitiontime":0}},{"success":{"/lights/1/state/bri":5}}])",
            false},
        BodyCase{"SwitchOn", false, R"({"on":true})",
                 R"([{"success":{"/lights/1/state/on":true}}])", false},
        BodyCase{
            "ColourOfAnOffLight", false, R"({"bri":75,"transitiontime":10})",
            R"([{"error":{"address":"/lights/1/state/bri","description":"parameter, bri, is not modifiable. Device is set to off.","type":201}},)"
            R"({"success":{"/lights/1/state/transitiontime":10}}])",
            true},
        BodyCase{
            "OnAndColourTogether", false, R"({"bri":75,"on":true})",
            R"([{"success":{"/lights/1/state/bri":75}},{"success":{"/lights/1/state/on":true}}])",
            false},
        BodyCase{
            "NotJson", true, R"({"bri":75,)",
            R"([{"error":{"address":"/lights/1/state","description":"body contains invalid json","type":2}}])",
            true},
        BodyCase{
            "NotAnObject", true, R"([1,2])",
            R"([{"error":{"address":"/lights/1/state","description":"body contains invalid json","type":2}}])",
            true},
        BodyCase{
            "UnknownParameter", true, R"({"blink":1})",
            R"([{"error":{"address":"/lights/1/state/blink","description":"parameter, blink, not available","type":6}}])",
            true},
        BodyCase{
            "WrongType", true, R"({"on":"yes","bri":1.5})",
            R"([{"error":{"address":"/lights/1/state/on","description":"invalid value, yes, for parameter, on","type":7}},)"
            R"({"error":{"address":"/lights/1/state/bri","description":"invalid value, 1.5, for parameter, bri","type":7}}])",
            true}),
    CaseName());

// transitiontime counts tenths of a second, so 20 means two seconds, from 10.0 to 12.0. At 10.5 a
// quarter has passed: bri is 100 + 100 / 4 = 125 and hue is 1000 + 2000 / 4 = 1500.
TEST(StateBodyEffect, FadesLinearlyOverTheTransitionTime) {
  hue::LightTrack track = Track(true, 100, 1000, 100);
  hue::StateAnswer answer = hue::ApplyStateBody(
      track, "1", R"({"bri":200,"hue":3000,"sat":200,"transitiontime":20})", 10.0);
  ASSERT_TRUE(answer.changed);
  EXPECT_EQ(answer.change.transitionTime, 20);
  // The change holds the target of the fade, not the value at the moment of the request, which is
  // still 100.
  EXPECT_EQ(answer.change.applied.bri, 200);
  // The first and last samples lie outside the fade: before its start the track gives the old
  // state, and after its end it stays at the target.
  struct {
    double t;
    int bri, hue, sat;
  } samples[] = {{9.0, 100, 1000, 100},  {10.0, 100, 1000, 100}, {10.5, 125, 1500, 125},
                 {11.0, 150, 2000, 150}, {12.0, 200, 3000, 200}, {30.0, 200, 3000, 200}};
  for (const auto& s : samples) {
    hue::LightState at = track.At(s.t);
    EXPECT_EQ(at.bri, s.bri) << s.t;
    EXPECT_EQ(at.hue, s.hue) << s.t;
    EXPECT_EQ(at.sat, s.sat) << s.t;
  }
}

TEST(StateBodyEffect, ANewRequestStartsFromWhereTheFadeIs) {
  // The beat flash: a jump, then a fade to 5 over one second, cut short by the
  // next jump half-way.
  hue::LightTrack track = Track(true, 100, 0, 254);
  // A transition of 0 takes effect at the very time of the request, so reading at 1.0 already
  // gives 150. There is no duration to divide by in this case.
  hue::ApplyStateBody(track, "1", R"({"bri":150,"hue":0,"transitiontime":0})", 1.0);
  EXPECT_EQ(track.At(1.0).bri, 150);
  // Sent at the same instant as the jump, so this fade must start from 150. Starting from the
  // earlier 100 would give about 53 at 1.5.
  hue::ApplyStateBody(track, "1", R"({"bri":5,"hue":0,"transitiontime":10})", 1.0);
  EXPECT_EQ(track.At(1.5).bri, 78);  // 150 + (5 - 150) / 2, rounded
  // The running fade would have reached 5 at 2.0. Reading 78 at 2.5 shows that the request froze
  // the brightness it didn't name, instead of letting it run on to the old target.
  hue::ApplyStateBody(track, "1", R"({"hue":0,"transitiontime":10})", 1.5);
  EXPECT_EQ(track.At(2.5).bri, 78);  // bri not named: it stays where the fade was
  EXPECT_EQ(track.At(2.5).sat, 254);
}

// A number out of range is no error, unlike a value of the wrong type, which gets error 7. It is
// clamped, not wrapped: hue 70000 becomes 65535, where wrapping at 65536 would give 4464.
TEST(StateBodyEffect, OutOfRangeValuesAreTakenToTheEnds) {
  hue::LightTrack track = Track(true, 100, 1000, 100);
  hue::StateAnswer answer = hue::ApplyStateBody(
      track, "1", R"({"bri":255,"hue":70000,"sat":255,"transitiontime":0})", 0.0);
  EXPECT_FALSE(answer.error);
  EXPECT_EQ(track.At(0.0).bri, 254);
  EXPECT_EQ(track.At(0.0).hue, 65535);
  EXPECT_EQ(track.At(0.0).sat, 254);
  // The lowest brightness is 1, not 0, so a light can't be dimmed to nothing through bri;
  // switching it off takes the on member.
  hue::ApplyStateBody(track, "1", R"({"bri":0,"hue":-5,"transitiontime":0})", 0.0);
  EXPECT_EQ(track.At(0.0).bri, 1);
  EXPECT_EQ(track.At(0.0).hue, 0);
}

// What each type of light takes: a success entry for each accepted member, an
// error for each other.
struct TypedBodyCase {
  const char* name;
  hue::LightType type;
  bool on;
  const char* body;
  const char* answer;
  const char* colormode;  // of the light afterwards
};

class TypedBody : public ::testing::TestWithParam<TypedBodyCase> {};

// This overload takes the light's type, which decides the members it accepts. The track starts in
// the default mode, "hs", so a case that expects "hs" is one whose request left the mode alone.
// The mode is read at the time of the request itself, so it has to switch at once and not when a
// fade ends.
TEST_P(TypedBody, AnswersAsABridge) {
  const TypedBodyCase& c = GetParam();
  hue::LightTrack track = Track(c.on, 100, 1000, 100);
  hue::StateAnswer answer = hue::ApplyStateBody(track, c.type, "1", c.body, 0.0);
  EXPECT_EQ(answer.json, c.answer);
  EXPECT_EQ(hue::ColourModeName(track.At(0.0).mode), c.colormode);
}

INSTANTIATE_TEST_SUITE_P(
    Types, TypedBody,
    ::testing::Values(
        TypedBodyCase{
            "DimmableHasNoHue", hue::LightType::Dimmable, true, R"({"bri":75,"hue":65280})",
            R"([{"success":{"/lights/1/state/bri":75}},)"
            R"({"error":{"address":"/lights/1/state/hue","description":"parameter, hue, not available","type":6}}])",
            "hs"},
        TypedBodyCase{
            "ColourLightHasNoCt", hue::LightType::Color, true, R"({"ct":300})",
            R"([{"error":{"address":"/lights/1/state/ct","description":"parameter, ct, not available","type":6}}])",
            "hs"},
        TypedBodyCase{"TemperatureLightTakesCt", hue::LightType::ColorTemperature, true,
                      R"({"ct":600,"transitiontime":0})",
                      R"([{"success":{"/lights/1/state/ct":600}},)"
                      R"({"success":{"/lights/1/state/transitiontime":0}}])",
                      "ct"},
        TypedBodyCase{"ExtendedTakesXy", hue::LightType::ExtendedColor, true, R"({"xy":[0.3,0.6]})",
                      R"([{"success":{"/lights/1/state/xy":[0.3,0.6]}}])", "xy"},
        TypedBodyCase{
            "MissingParameterBeforeOff", hue::LightType::Dimmable, false, R"({"sat":9,"bri":9})",
            R"([{"error":{"address":"/lights/1/state/sat","description":"parameter, sat, not available","type":6}},)"
            R"({"error":{"address":"/lights/1/state/bri","description":"parameter, bri, is not modifiable. Device is set to off.","type":201}}])",
            "hs"},
        TypedBodyCase{
            "OffLightWithOnLater", hue::LightType::ExtendedColor, false, R"({"ct":250,"on":true})",
            R"([{"success":{"/lights/1/state/ct":250}},{"success":{"/lights/1/state/on":true}}])",
            "ct"}),
    CaseName());

TEST(StateBodyEffect, CtAndXyFadeAndAreCutShortWhereTheyAre) {
  hue::LightTrack track = Track(true, 100, 0, 0);
  // Track doesn't set ct, so both ends are set by hand to give the fade a known start: 200 to 400
  // over two seconds is 300 at 1.0.
  track.from.ct = track.to.ct = 200;
  hue::ApplyStateBody(track, hue::LightType::ExtendedColor, "1",
                      R"({"ct":400,"transitiontime":20})", 0.0);
  EXPECT_EQ(track.At(1.0).ct, 300);
  // A new command stops the fade where it is and goes on from there.
  hue::ApplyStateBody(track, hue::LightType::ExtendedColor, "1",
                      R"({"xy":[0.5,0.5],"transitiontime":0})", 1.0);
  // The xy request doesn't name ct, so ct stays at the 300 it had reached at 1.0. Had the first
  // fade gone on, it would read 400 by now.
  EXPECT_EQ(track.At(5.0).ct, 300);
  EXPECT_DOUBLE_EQ(track.At(5.0).x, 0.5);
  EXPECT_EQ(track.At(5.0).mode, hue::ColourMode::Xy);
}

TEST(StateBodyEffect, SwitchingChangesNoColourAndHappensAtOnce) {
  hue::LightTrack track = Track(true, 100, 1000, 100);
  hue::StateAnswer answer = hue::ApplyStateBody(track, "1", R"({"on":false})", 2.0);
  ASSERT_TRUE(answer.changed);
  EXPECT_TRUE(answer.change.setOn);
  // The set flags tell which members the request named. The applied state is a whole state, so its
  // bri alone wouldn't show whether brightness was asked for.
  EXPECT_FALSE(answer.change.setBri);
  EXPECT_FALSE(track.At(2.0).on);
  EXPECT_EQ(track.At(2.0).bri, 100);
  answer = hue::ApplyStateBody(track, "1", R"({"bri":9})", 3.0);  // refused: light is off
  EXPECT_FALSE(answer.changed);
  // Read six seconds after the refused request, so that a fade begun by mistake would have had
  // time to show.
  EXPECT_EQ(track.At(9.0).bri, 100);
}

// Runs each test against a real server and a client connected to it. SetUp starts a bridge with
// default options, and the port is asked of the bridge afterwards, so tests don't depend on a
// fixed number.
class Emulator : public ::testing::Test {
 protected:
  void SetUp() override { Begin(hue::HueEmulator::Options()); }
  // Takes the options by value, so a caller can change its own copy and call again. It has to
  // return void, because ASSERT_TRUE leaves the function with a plain return.
  void Begin(hue::HueEmulator::Options options) {
    // The client goes first, since it may still hold a connection to the old bridge. The old
    // bridge is then destroyed before the new one is built; assigning the new one directly would
    // have both alive for a moment, and they could compete for a port.
    client.reset();
    bridge.reset();
    bridge = std::make_unique<hue::HueEmulator>(std::move(options));
    std::string error;
    ASSERT_TRUE(bridge->Start(&error)) << error;
    client = std::make_unique<httplib::Client>("127.0.0.1", bridge->Port());
  }
  // Fails the test when no answer arrives, and then returns an empty string so that the caller can
  // go on. The HTTP status isn't looked at: refusals are recognised by their body. Tests that
  // expect no answer call the client directly. Put and Post work the same way.
  std::string Get(const std::string& path) {
    auto res = client->Get(path.c_str());
    EXPECT_TRUE(res);
    return res ? res->body : "";
  }
  std::string Put(const std::string& path, const std::string& body) {
    auto res = client->Put(path.c_str(), body, "application/json");
    EXPECT_TRUE(res);
    return res ? res->body : "";
  }
  std::string Post(const std::string& path, const std::string& body) {
    auto res = client->Post(path.c_str(), body, "application/json");
    EXPECT_TRUE(res);
    return res ? res->body : "";
  }
  // Asks the current bridge each time, so a path built before a call to Begin shouldn't be reused
  // after it.
  std::string UserPath() const { return "/api/" + bridge->User(); }

  // Declared before the client because members are destroyed in reverse order: the client closes
  // its connection while the bridge still exists.
  std::unique_ptr<hue::HueEmulator> bridge;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(Emulator, ListsItsLightsWithTheirStates) {
  EXPECT_EQ(bridge->Address(), "127.0.0.1:" + std::to_string(bridge->Port()));
  Json::Value list = Parse(Get(UserPath() + "/lights"));
  // A refusal would be an array, on which getMemberNames fails, so the test stops here in that
  // case.
  ASSERT_TRUE(list.isObject());
  // getMemberNames returns the keys sorted as text, which for these one-digit ids is also their
  // numeric order.
  EXPECT_EQ(list.getMemberNames(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  for (const hue::LightInfo& info : hue::DefaultLights()) {
    const Json::Value& light = list[info.id];
    EXPECT_EQ(light["name"].asString(), info.name);
    EXPECT_EQ(light["type"].asString(), info.type);
    EXPECT_EQ(light["state"]["on"].asBool(), info.initial.on);
    EXPECT_EQ(light["state"]["bri"].asInt(), info.initial.bri);
    EXPECT_TRUE(light["state"]["reachable"].asBool());
    // Dimmable and colour temperature lights list no hue or sat. Without this guard a missing
    // member would read as 0 and be compared with the initial value.
    if (light["state"].isMember("hue")) {
      EXPECT_EQ(light["state"]["hue"].asInt(), info.initial.hue);
      EXPECT_EQ(light["state"]["sat"].asInt(), info.initial.sat);
    }
  }
  Json::Value one = Parse(Get(UserPath() + "/lights/3"));
  EXPECT_EQ(one["name"].asString(), "TV backlight");
}

// A bridge lists only the state members a light's type has.
struct TypeCase {
  const char* name;
  const char* id;
  const char* type;
  std::vector<std::string> members;  // of "state", sorted
  const char* colormode;             // "" for none
};

// Emulator is already a gtest Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class LightTypes : public Emulator, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(LightTypes, ListTheMembersOfTheirType) {
  const TypeCase& c = GetParam();
  Json::Value light = Parse(Get(UserPath() + "/lights/" + c.id));
  EXPECT_EQ(light["type"].asString(), c.type);
  EXPECT_EQ(light["state"].getMemberNames(), c.members);
  // Must come after the member names are read: on a Json::Value that isn't const, operator[]
  // inserts a null for a missing key, which would add colormode to a dimmable light's list. That
  // null reads as "", the value expected for a type without the member.
  EXPECT_EQ(light["state"]["colormode"].asString(), c.colormode);
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, LightTypes,
    ::testing::Values(
        TypeCase{"ExtendedColour",
                 "1",
                 "Extended color light",
                 {"alert", "bri", "colormode", "ct", "effect", "hue", "mode", "on", "reachable",
                  "sat", "xy"},
                 "hs"},
        TypeCase{
            "Colour",
            "3",
            "Color light",
            {"alert", "bri", "colormode", "effect", "hue", "mode", "on", "reachable", "sat", "xy"},
            "hs"},
        TypeCase{"ColourTemperature",
                 "6",
                 "Color temperature light",
                 {"alert", "bri", "colormode", "ct", "mode", "on", "reachable"},
                 "ct"},
        TypeCase{
            "Dimmable", "7", "Dimmable light", {"alert", "bri", "mode", "on", "reachable"}, ""}),
    CaseName());

TEST_F(Emulator, RefusesUnknownUsersAndResources) {
  const std::string unauthorized =
      R"([{"error":{"address":"/","description":"unauthorized user","type":1}}])";
  EXPECT_EQ(Get("/api/nobody/lights"), unauthorized);
  EXPECT_EQ(Put("/api/nobody/lights/1/state", R"({"on":true})"), unauthorized);
  EXPECT_EQ(
      Put(UserPath() + "/lights/9/state", R"({"on":true})"),
      R"([{"error":{"address":"/lights/9","description":"resource, /lights/9, not available","type":3}}])");
  Json::Value other = Parse(Get(UserPath() + "/sensors"));
  EXPECT_EQ(other[0]["error"]["type"].asInt(), 4);
  // Refused requests are counted as requests too: two from an unknown user, one for light 9 and
  // one for a resource that isn't offered. Each also counts as an error, but leaves no entry in
  // the timeline.
  EXPECT_EQ(bridge->RequestCount(), 4u);
  EXPECT_EQ(bridge->ErrorCount(), 4u);
  EXPECT_TRUE(bridge->Timeline().empty());
  EXPECT_EQ(bridge->StateOf("1").bri, 200);  // nothing changed
}

TEST_F(Emulator, KeepsATimelineOfAppliedChanges) {
  // Light 5 is switched on first, because a light that is off would refuse the colour members that
  // follow.
  Put(UserPath() + "/lights/5/state", R"({"on":true})");
  Put(UserPath() + "/lights/5/state", R"({"bri":75,"hue":65280,"sat":255,"transitiontime":30})");
  Put(UserPath() + "/lights/2/state", R"({"on":false})");
  std::vector<hue::Change> timeline = bridge->Timeline();
  ASSERT_EQ(timeline.size(), 3u);
  EXPECT_EQ(timeline[0].light, "5");
  EXPECT_TRUE(timeline[0].setOn);
  EXPECT_TRUE(timeline[0].applied.on);
  EXPECT_EQ(timeline[1].light, "5");
  EXPECT_EQ(timeline[1].applied.bri, 75);
  EXPECT_EQ(timeline[1].applied.hue, 65280);
  // 255 was sent, but the timeline holds the clamped value. The recorded request, checked further
  // down, keeps the body as it was sent.
  EXPECT_EQ(timeline[1].applied.sat, 254);
  EXPECT_EQ(timeline[1].transitionTime, 30);
  EXPECT_EQ(timeline[2].light, "2");
  EXPECT_FALSE(timeline[2].applied.on);
  EXPECT_LE(timeline[0].time, timeline[1].time);
  EXPECT_LE(timeline[1].time, timeline[2].time);
  // The three-second fade has begun, and the bridge reports it on the way.
  hue::LightTrack track = bridge->TrackOf("5");
  EXPECT_DOUBLE_EQ(track.duration, 3.0);
  EXPECT_EQ(track.from.bri, 254);
  // Measured from the track's own start, so the result doesn't depend on how long the requests
  // took. Half-way from 254 to 75 is 164.5, which rounds to 165.
  EXPECT_EQ(track.At(track.start + 1.5).bri, 165);
  EXPECT_FALSE(bridge->StateOf("2").on);

  std::vector<hue::Request> requests = bridge->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].path, UserPath() + "/lights/5/state");
  EXPECT_EQ(requests[1].body, R"({"bri":75,"hue":65280,"sat":255,"transitiontime":30})");
  EXPECT_EQ(bridge->ErrorCount(), 0u);
}

TEST_F(Emulator, PairsOnlyWhileTheLinkButtonIsActive) {
  const std::string notPressed =
      R"([{"error":{"address":"","description":"link button not pressed","type":101}}])";
  EXPECT_EQ(Post("/api", R"({"devicetype":"glowtide#test"})"), notPressed);
  // The button hasn't been pressed here either, yet the error is 5 and not 101: a body without
  // devicetype is refused before the button is considered.
  Json::Value missing = Parse(Post("/api", R"({"name":"x"})"));
  EXPECT_EQ(missing[0]["error"]["type"].asInt(), 5);

  bridge->PressLinkButton();
  Json::Value paired = Parse(Post("/api", R"({"devicetype":"glowtide#test"})"));
  ASSERT_TRUE(paired[0]["success"]["username"].isString()) << paired;
  std::string user = paired[0]["success"]["username"].asString();
  EXPECT_EQ(user.size(), 32u);
  EXPECT_TRUE(bridge->IsUser(user));
  EXPECT_TRUE(Parse(Get("/api/" + user + "/lights")).isObject());

  // A press isn't used up by the first pairing: within the same window a second request also
  // succeeds, and gets a user name of its own.
  std::string second =
      Parse(Post("/api", R"({"devicetype":"glowtide#other"})"))[0]["success"]["username"]
          .asString();
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, user);
}

TEST_F(Emulator, TheLinkWindowCloses) {
  hue::HueEmulator::Options options;
  // With a window of zero length the press has already lapsed when the request arrives, so the
  // test needs no waiting.
  options.linkWindow = 0.0;
  Begin(options);
  bridge->PressLinkButton();
  Json::Value answer = Parse(Post("/api", R"({"devicetype":"glowtide#test"})"));
  EXPECT_EQ(answer[0]["error"]["type"].asInt(), 101);
}

TEST_F(Emulator, ALinkButtonPressCanBeScheduled) {
  hue::HueEmulator::Options options;
  // A delay of 0 makes the button active as soon as the bridge has started, with no call to
  // PressLinkButton.
  options.linkButtonAfter = 0.0;
  Begin(options);
  EXPECT_TRUE(bridge->LinkButtonActive());
  Json::Value answer = Parse(Post("/api", R"({"devicetype":"glowtide#test"})"));
  EXPECT_TRUE(answer[0]["success"]["username"].isString());

  options.linkButtonAfter = 3600.0;
  Begin(options);
  EXPECT_FALSE(bridge->LinkButtonActive());
}

TEST_F(Emulator, ListensOnAGivenPort) {
  int port = bridge->Port();
  // Stopping frees the port, so that the next bridge can bind to it. Taking the port that the
  // first bridge had avoids a hard-coded number that another program might be using.
  bridge->Stop();
  hue::HueEmulator::Options options;
  options.port = port;
  Begin(options);
  EXPECT_EQ(bridge->Port(), port);
  EXPECT_TRUE(Parse(Get(UserPath() + "/lights")).isObject());
}

TEST_F(Emulator, WaitsForAnsweredRequests) {
  // Nothing has been sent yet, so the wait runs out after a millisecond and reports false.
  EXPECT_FALSE(bridge->WaitForRequests(1, std::chrono::milliseconds(1)));
  Get(UserPath() + "/lights");
  // The request was answered before this call, so the wait has to count earlier requests and not
  // just new ones. Ten seconds is an upper limit; it returns once the count is reached.
  EXPECT_TRUE(bridge->WaitForRequests(1, std::chrono::seconds(10)));
}

TEST_F(Emulator, PairingHandsOutAClientKeyWhenAskedAndAllowed) {
  bridge->PressLinkButton();
  Json::Value paired =
      Parse(Post("/api", R"({"devicetype":"glowtide#test","generateclientkey":true})"));
  const std::string user = paired[0]["success"]["username"].asString();
  const std::string key = paired[0]["success"]["clientkey"].asString();
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9A-F]{32}"))) << key;
  EXPECT_EQ(bridge->ClientKey(user), key);
  Json::Value plain = Parse(Post("/api", R"({"devicetype":"glowtide#test"})"));
  // The link window is still open and pairing works, but a key is handed out only on request.
  EXPECT_FALSE(plain[0]["success"].isMember("clientkey"));

  // A bridge without client keys still pairs when asked for one; it leaves the key out of the
  // answer instead of refusing.
  hue::HueEmulator::Options older;
  older.clientKeys = false;
  older.linkButtonAfter = 0.0;
  Begin(older);
  Json::Value none =
      Parse(Post("/api", R"({"devicetype":"glowtide#test","generateclientkey":true})"));
  EXPECT_TRUE(none[0]["success"]["username"].isString());
  EXPECT_FALSE(none[0]["success"].isMember("clientkey"));
}

TEST_F(Emulator, AnEntertainmentAreaStreamsWhenSwitchedOn) {
  Json::Value groups = Parse(Get(UserPath() + "/groups"));
  const Json::Value& area = groups["2"];
  EXPECT_EQ(area["type"].asString(), "Entertainment");
  EXPECT_EQ(area["lights"], Parse(R"(["1","2","3"])"));
  EXPECT_FALSE(area["stream"]["active"].asBool());
  EXPECT_FALSE(groups["1"].isMember("stream"));
  EXPECT_EQ(bridge->AreaLights("2"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(bridge->AreaLights("1").empty());  // a room is no area
  // The user the bridge starts with has a client key without having paired.
  EXPECT_FALSE(bridge->ClientKey(bridge->User()).empty());

  EXPECT_EQ(Put(UserPath() + "/groups/2", R"({"stream":{"active":true}})"),
            R"([{"success":{"/groups/2/stream/active":true}}])");
  EXPECT_TRUE(bridge->StreamOf("2").active);
  // The owner is the user whose name was in the path of the request that switched the stream on.
  EXPECT_EQ(bridge->StreamOf("2").owner, bridge->User());
  EXPECT_TRUE(Parse(Get(UserPath() + "/groups/2"))["stream"]["active"].asBool());
  Put(UserPath() + "/groups/2", R"({"stream":{"active":false}})");
  EXPECT_FALSE(bridge->StreamOf("2").active);

  // Group 1 exists but has no stream, so the parameter is what is unavailable, error 6. Group 9
  // doesn't exist, so the resource itself is missing, error 3.
  EXPECT_EQ(
      Parse(Put(UserPath() + "/groups/1", R"({"stream":{"active":true}})"))[0]["error"]["type"]
          .asInt(),
      6);
  EXPECT_EQ(
      Parse(Put(UserPath() + "/groups/9", R"({"stream":{"active":true}})"))[0]["error"]["type"]
          .asInt(),
      3);
}

TEST_F(Emulator, AtAPaceCommandsWaitTheirTurnInOrder) {
  hue::HueEmulator::Options options;
  options.pace = std::chrono::milliseconds(150);
  Begin(options);
  std::vector<std::thread> senders;
  for (const char* id : {"1", "2", "3", "4"}) {
    // The id is captured by value because the loop variable changes while the thread runs. Each
    // thread has its own client, so the four requests can reach the bridge together instead of
    // queuing on one connection.
    senders.emplace_back([this, id] {
      httplib::Client own("127.0.0.1", bridge->Port());
      own.Put((UserPath() + "/lights/" + id + "/state").c_str(), R"({"bri":7})",
              "application/json");
    });
  }
  // Joining first makes sure that each sender is done before the timeline is read; destroying a
  // thread that is still joinable would end the program.
  for (std::thread& t : senders) t.join();
  std::vector<hue::Change> timeline = bridge->Timeline();
  ASSERT_EQ(timeline.size(), 4u);
  for (size_t i = 1; i < timeline.size(); ++i) {
    // The pace is 0.150 seconds; the millisecond less leaves room for rounding in the recorded
    // times.
    EXPECT_GE(timeline[i].time - timeline[i - 1].time, 0.149) << i;
  }
}

TEST_F(Emulator, RecordsTheRawRequestAndCountsConnections) {
  // httplib closes the connection after each request unless told otherwise, and the count of 1
  // below depends on its being kept.
  client->set_keep_alive(true);
  Get(UserPath() + "/lights/1%2F");
  Get(UserPath() + "/lights");
  std::vector<hue::Request> requests = bridge->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The target keeps the escape as it was sent, while the path is decoded, so %2F turns into a
  // slash there.
  EXPECT_EQ(requests[0].target, UserPath() + "/lights/1%2F");
  EXPECT_EQ(requests[0].path, UserPath() + "/lights/1/");
  EXPECT_EQ(requests[0].Header("host"), bridge->Address());
  EXPECT_TRUE(requests[1].answered);
  EXPECT_EQ(requests[1].answer, bridge->LightListJson());
  EXPECT_EQ(bridge->ConnectionCount(), 1u);  // kept between the two

  // A bridge that never keeps a connection takes one per request.
  hue::HueEmulator::Options oneEach;
  oneEach.requestsPerConnection = 1;
  Begin(oneEach);
  // Begin has made a new client, so the setting has to be made again. With it on, the second
  // connection can only come from the bridge's limit of one request each.
  client->set_keep_alive(true);
  Get(UserPath() + "/lights");
  Get(UserPath() + "/lights");
  EXPECT_EQ(bridge->ConnectionCount(), 2u);
}

// Builds its own bridge because the fixture's client connects to 127.0.0.1. The address puts the
// host in brackets, to keep its colons apart from the one before the port, while httplib takes it
// bare.
TEST(EmulatorOnIpv6, ListensOnTheLoopbackAddress) {
  hue::HueEmulator::Options options;
  options.host = "::1";
  hue::HueEmulator bridge(options);
  ASSERT_TRUE(bridge.Start());
  EXPECT_EQ(bridge.Address(), "[::1]:" + std::to_string(bridge.Port()));
  httplib::Client client("::1", bridge.Port());
  auto res = client.Get(("/api/" + bridge.User() + "/lights").c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, bridge.LightListJson());
}

// Answering differently: every GET with a list given as it is, any user name,
// late answers, and the connection held or dropped.
TEST_F(Emulator, ServesAGivenListToAnyUserAndAnswersLate) {
  hue::HueEmulator::Options options;
  options.anyUser = true;
  Begin(options);
  // The text is seven characters long and the eighth is a zero byte. The explicit length keeps
  // that byte, which a plain C string would drop, so the next check shows that the list is served
  // byte for byte, here even for the path of a light's state.
  bridge->SetLightList(std::string("{\"a\":1}\0", 8));
  EXPECT_EQ(Get("/api/whoever/lights/1/state"), std::string("{\"a\":1}\0", 8));
  // The given list replaces the answers to GET; a PUT is still carried out and answered in the
  // usual way.
  EXPECT_EQ(
      Parse(Put("/api/whoever/lights/1/state", R"({"on":false})"))[0]["success"].getMemberNames(),
      std::vector<std::string>{"/lights/1/state/on"});
  bridge->SetDelay(std::chrono::milliseconds(100));
  // Taken before sending, so the measured time covers the whole exchange. Just the lower bound is
  // checked, as a busy machine may take longer.
  const auto sent = std::chrono::steady_clock::now();
  Get("/api/whoever/lights");
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(100));
  bridge->SetDelay(std::chrono::milliseconds(0));
  for (hue::Behaviour behaviour : {hue::Behaviour::CloseWithoutAnswer, hue::Behaviour::Garbage}) {
    // Calls the client directly, because the Get helper would count a missing answer as a failure.
    // Both behaviours must leave httplib without a usable response.
    bridge->SetBehaviour(behaviour);
    EXPECT_FALSE(client->Get("/api/whoever/lights"));
  }
  // The request is still recorded, but marked as not answered, though in the Garbage case
  // something was sent back.
  EXPECT_FALSE(bridge->Requests().back().answered);
}

}  // namespace
