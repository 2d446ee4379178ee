// The lights' prior state: what the bridge's light list gives back, and the
// model queuing it back at every stop.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "HueEmulator.h"
#include "lights/PriorState.h"
#include "tests/lights/LightsFixture.h"
#include "transport/RestWorker.h"

namespace {

using lights_test::kOff;
using lights_test::kOn;
using lights_test::LightsFixture;
using lights_test::Queue;

// Takes a bridge's light-list reply all the way to the requests that give the lights their earlier
// state back. A reply is parsed by ReadPriorState, its result is stored in the model, RestoreState
// turns the stored commands into queued requests, and the tests compare those requests and the log
// lines as exact text. Two tables feed in single lights by colour mode and replies of odd shapes.
// The last table sends everything to an emulated bridge, where the read has to come before the
// start, because the start already changes the lights.
const char* const kParseFailure = "Failed to parse JSON ";
// The whole line for a reply that parses but is an array, such as the error list a bridge gives an
// unknown user. Such a reply counts as not saved.
const char* const kNotALightList = "Bridge reply is not a light list; nothing saved.";

// The line for one entry whose state cannot be converted. The entry gives no requests, but the
// other lights are still saved and the read still counts as saved.
std::string Skipped(const std::string& id) {
  return "Skipping light " + id + ": its entry is not a light state.";
}
// Logged once for each light kept, not once for each request: a light that was on gives two
// requests and one such line.
std::string Saving(const std::string& id) { return "Saving hue data for light " + id; }

class PriorState : public LightsFixture {
 protected:
  // Reads `reply` as the first start does, logging to the model's log, and
  // keeps what it saved in the model.
  PriorStateRead Read(const std::string& reply, const std::vector<std::string>& lit = {}) {
    PriorStateRead read = ReadPriorState(reply, lit, log);
    model.Prior() = ::PriorState();
    model.Prior().Keep(read.restore);
    model.Groups().KnowBridgeLights(read.lights, read.lightsWhole);
    return read;
  }

  // What the saved state queues at a stop, the model's queue emptied first.
  Queue Restored() {
    model.Requests().Clear();
    RestoreState();
    return Queued();
  }
};

// Light 1 is on and light 2 is off, yet both list a colour. Light 2's values show that an off
// light's colour is not sent when the start does not switch that light on.
const char* const kTwoLights =
    "{\"1\":{\"state\":{\"on\":true,\"bri\":120,\"hue\":500,\"sat\":200},\"name\":\"Lamp\"},"
    "\"2\":{\"state\":{\"on\":false,\"bri\":33,\"hue\":9,\"sat\":1}}}";
// Light 1's colour, sent apart from its switch. A bridge counts transitiontime in tenths of a
// second, so 15 is a fade of 1.5 seconds.
const std::string kColour120 = "{\"bri\":120,\"hue\":500,\"sat\":200,\"transitiontime\":15}";

TEST_F(PriorState, LightOnAndLightOffGiveThreeRequestsRestoredInOrder) {
  const PriorStateRead read = Read(kTwoLights);
  EXPECT_TRUE(read.saved);
  EXPECT_EQ(lines, (std::vector<std::string>{Saving("1"), Saving("2")}));
  for (const LightCommand& data : read.restore) {
    EXPECT_EQ(data.numLights, 1);
    EXPECT_EQ(data.lights.size(), 1u);
  }

  lines.clear();
  // The ids come back for the caller to log once the model's lock is let go.
  EXPECT_EQ(RestoreState(), (std::vector<std::string>{"1", "1", "2"}));
  const Queue once{{"1", kOn}, {"1", kColour120}, {"2", kOff}};
  EXPECT_EQ(Queued(), once);
  EXPECT_TRUE(lines.empty());

  // Kept for every later stop.
  EXPECT_EQ(RestoreState().size(), 3u);
  Queue twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Queued(), twice);
  EXPECT_EQ(model.Prior().States().size(), 3u);
}

// Names are ordered as text, not as numbers, so "10" comes before "2". The order in which the
// reply lists the lights does not matter.
TEST_F(PriorState, LightsAreTakenInMemberNameOrder) {
  Read(
      "{\"2\":{\"state\":{\"on\":false}},\"10\":{\"state\":{\"on\":false}},"
      "\"1\":{\"state\":{\"on\":false}}}");
  EXPECT_EQ(Restored(), (Queue{{"1", kOff}, {"10", kOff}, {"2", kOff}}));
}

TEST_F(PriorState, EmptyObjectIsAReadWithNothingToRestore) {
  const PriorStateRead read = Read("{}");
  EXPECT_TRUE(read.saved);
  EXPECT_TRUE(read.restore.empty());
  EXPECT_TRUE(read.lightsWhole);  // a bridge without lights
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(RestoreState().empty());
  EXPECT_TRUE(Queued().empty());
}

// Column 15 is the first closing brace, where the value of "state" should stand. This is the one
// test that pins the parser's full text; the table of replies compares the start of the line.
TEST_F(PriorState, SyntaxErrorIsLoggedWithTheReadersText) {
  const PriorStateRead read = Read("{\"1\":{\"state\":}}");
  EXPECT_TRUE(read.restore.empty());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       std::string(kParseFailure) +
                       "* Line 1, Column 15\n  Syntax error: value, object or array expected.\n"}));
  EXPECT_FALSE(read.saved);
  EXPECT_FALSE(read.lightsWhole);
}

// JSON itself does not count \v and \f as whitespace, so the reply must lose them before the
// parser could stumble over them. The three requests are the same as without the blanks.
TEST_F(PriorState, BlankLinesAroundTheReplyAreIgnored) {
  Read(std::string("\n\r\n \t\v\f") + kTwoLights + "\r\n\n  \n");
  EXPECT_EQ(Restored(), (Queue{{"1", kOn}, {"1", kColour120}, {"2", kOff}}));
}

// A default-made LogFn stands for no log. Both ways that would write lines, a good reply with its
// lights and a reply that does not parse, must get through without one.
TEST_F(PriorState, ReadsTheSameWithoutALog) {
  EXPECT_EQ(ReadPriorState(kTwoLights, {}, LogFn()).restore.size(), 3u);
  EXPECT_FALSE(ReadPriorState("garbage", {}, LogFn()).saved);
}

TEST_F(PriorState, AStateWithoutALightIsSentToNobody) {
  // Never read from a bridge, but the model keeps whatever it is given.
  LightCommand nobody;
  nobody.on = true;
  nobody.numLights = 1;
  model.Prior().Keep({nobody});
  EXPECT_EQ(RestoreState(), (std::vector<std::string>{""}));
  EXPECT_TRUE(model.Requests().Queued().empty());
}

// Each light comes back in its own colour mode; a light the start switches on
// that was off gets its colour back at once before it goes off again.
struct ModeCase {
  // Becomes the last part of the test's name, so it must be unique within the table and made of
  // letters and digits.
  const char* name;
  std::string state;  // the light's "state" object, with its "type" before it
  bool lit;           // one of the lights the start switches on
  Queue restored;
};

// GoogleTest finds this by the type's namespace, so it has to stand beside ModeCase. Without it a
// failure would print the struct's raw bytes.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class RestoreBodies : public PriorState, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RestoreBodies, GiveEachLightItsOwnMode) {
  const ModeCase& c = GetParam();
  // Wraps the case's members into a list with the single light "4". The case supplies "type" and
  // "state" without the braces around them.
  const PriorStateRead read =
      Read("{\"4\":{" + c.state + "}}",
           c.lit ? std::vector<std::string>{"4"} : std::vector<std::string>{});
  // Stops here on a failed read, since the comparison below would then only report an empty queue
  // and hide the cause.
  ASSERT_TRUE(read.saved);
  EXPECT_EQ(Restored(), c.restored);
}

// Ends right after the colon of "state", so a case appends its state object directly. Lights of
// another type write out both members themselves.
const std::string kExtended = "\"type\":\"Extended color light\",\"state\":";

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreBodies,
    ::testing::Values(
        ModeCase{
            "HueAndSat",
            kExtended + R"({"on":true,"bri":90,"hue":8418,"sat":140,"ct":300,"colormode":"hs"})",
            true,
            {{"4", kOn}, {"4", R"({"bri":90,"hue":8418,"sat":140,"transitiontime":15})"}}},
        ModeCase{"SaturationZeroIsSent",
                 kExtended + R"({"on":true,"bri":90,"hue":8418,"sat":0,"colormode":"hs"})",
                 true,
                 {{"4", kOn}, {"4", R"({"bri":90,"hue":8418,"sat":0,"transitiontime":15})"}}},
        ModeCase{
            "ColourTemperature",
            kExtended + R"({"on":true,"bri":90,"hue":8418,"sat":140,"ct":300,"colormode":"ct"})",
            true,
            {{"4", kOn}, {"4", R"({"bri":90,"ct":300,"transitiontime":15})"}}},
        ModeCase{
            "Xy",
            kExtended +
                R"({"on":true,"bri":90,"hue":8418,"sat":140,"xy":[0.3127,0.329],"colormode":"xy"})",
            true,
            {{"4", kOn}, {"4", R"({"bri":90,"xy":[0.3127,0.329],"transitiontime":15})"}}},
        ModeCase{"TemperatureLightWithoutAMode",
                 R"("type":"Color temperature light","state":{"on":true,"bri":50,"ct":400})",
                 true,
                 {{"4", kOn}, {"4", R"({"bri":50,"ct":400,"transitiontime":15})"}}},
        ModeCase{"Dimmable",
                 R"("type":"Dimmable light","state":{"on":true,"bri":120,"alert":"none"})",
                 true,
                 {{"4", kOn}, {"4", R"({"bri":120,"transitiontime":15})"}}},
        ModeCase{"OffAndLitByTheStart",
                 kExtended + R"({"on":false,"bri":30,"hue":1000,"sat":50,"colormode":"hs"})",
                 true,
                 {{"4", R"({"bri":30,"hue":1000,"sat":50,"transitiontime":0})"}, {"4", kOff}}},
        ModeCase{
            "OffTemperatureLitByTheStart",
            R"("type":"Color temperature light","state":{"on":false,"bri":60,"ct":250,"colormode":"ct"})",
            true,
            {{"4", R"({"bri":60,"ct":250,"transitiontime":0})"}, {"4", kOff}}},
        // A light the plug-in never switches on keeps its colour by itself,
        // and a bridge refuses colour for a light that is off.
        ModeCase{"OffAndUntouched",
                 kExtended + R"({"on":false,"bri":30,"hue":1000,"sat":50,"colormode":"hs"})",
                 false,
                 {{"4", kOff}}},
        ModeCase{"OffWithAColourThatDoesNotRead",
                 kExtended + R"({"on":false,"bri":"x","colormode":"hs"})",
                 true,
                 {{"4", kOff}}},
        ModeCase{"OffWithoutABrightness",
                 kExtended + R"({"on":false,"colormode":"hs"})",
                 true,
                 {{"4", kOff}}},
        // A mode without its value is no mode: the hue is what is left.
        ModeCase{"CtModeWithoutCt",
                 kExtended + R"({"on":true,"bri":90,"hue":8418,"sat":140,"colormode":"ct"})",
                 true,
                 {{"4", kOn}, {"4", R"({"bri":90,"hue":8418,"sat":140,"transitiontime":15})"}}},
        ModeCase{"UnknownModeWithAHue",
                 kExtended + R"({"on":true,"bri":90,"hue":8418,"sat":140,"colormode":"rgb"})",
                 true,
                 {{"4", kOn}, {"4", R"({"bri":90,"hue":8418,"sat":140,"transitiontime":15})"}}}),
    CaseName());

TEST_F(PriorState, ConfiguredIdsTheWholeListLacksAreNamedOnce) {
  SetIds(LightGroup::Active, {"1", "2", "3"});
  SetCount(LightGroup::Active, 3);
  SetIds(LightGroup::Dimmed, {"4", "5", "3"});
  SetCount(LightGroup::Dimmed, 3);
  SetIds(LightGroup::After, {"4", "11"});
  SetCount(LightGroup::After, 1);  // "11" is not addressed
  Read(R"({"1":{"state":{"on":true}},"2":{"state":{"on":true}},"10":{"state":{"on":true}}})");
  EXPECT_EQ(model.Groups().IdsNotOnTheBridge(), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(NotOnTheBridge("3"), "Light 3 is not on the bridge: skipped.");
  EXPECT_EQ(model.Groups().IdsTheStartLights(),
            (std::vector<std::string>{"1", "2", "3", "4", "5"}));

  // Not read, or not read whole: nobody is taken for missing.
  Read("garbage");
  EXPECT_TRUE(model.Groups().IdsNotOnTheBridge().empty());
  std::string many = "{";
  for (int id = 1; id <= 65; ++id) many += (id > 1 ? ",\"" : "\"") + std::to_string(id) + "\":{}";
  Read(many + "}");
  EXPECT_FALSE(model.Groups().BridgeLightsWhole());
  EXPECT_TRUE(model.Groups().IdsNotOnTheBridge().empty());
}

// The entries come back by member name, 1, 6, 7, 8, 9, so index 3 is light 8, whose entry is the
// number 5. It stands in the list of lights although it has no state to restore.
TEST_F(PriorState, TheListSaysWhichLightsTakeAHue) {
  const PriorStateRead read =
      Read(R"({"1":{"type":"Extended color light","state":{"on":true,"hue":1,"sat":2}},)"
           R"("6":{"type":"Color temperature light","state":{"on":false,"ct":300}},)"
           R"("7":{"type":"Dimmable light","state":{"on":true,"bri":9}},"8":5,)"
           R"("9":{"state":{"on":false}}})");
  // The checks below index up to 4, so a shorter list has to end the test here.
  ASSERT_EQ(read.lights.size(), 5u);
  EXPECT_TRUE(read.lights[0].takesHueAndSat);
  EXPECT_FALSE(read.lights[1].takesHueAndSat);
  EXPECT_EQ(read.lights[1].type, "Color temperature light");
  EXPECT_FALSE(read.lights[2].takesHueAndSat);
  // An entry that is no light is sent what any light is, as before.
  EXPECT_TRUE(read.lights[3].takesHueAndSat);
  EXPECT_TRUE(read.lights[4].takesHueAndSat);  // nothing listed but the switch
  EXPECT_TRUE(read.lightsWhole);
}

// Saved and restored are separate answers: a reply of 5 or null is saved with nothing to restore
// and nothing logged, while an array is not saved and logs one line.
struct ReplyCase {
  const char* name;
  std::string reply;
  Queue restored;
  bool priorStateSaved;
  std::vector<std::string> lines;  // a line ending in "..." is a prefix
};

// The case's name stands for it in test listings and failures.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class Replies : public PriorState, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, NeverThrowAndKeepWhatIsALight) {
  const ReplyCase& c = GetParam();
  // The read comes first because the restore works from what it stored. The log is checked after
  // both, so a line written by the restore would fail the count.
  EXPECT_EQ(Read(c.reply).saved, c.priorStateSaved);
  EXPECT_EQ(Restored(), c.restored);
  // Ends the test when the counts differ, because the loop indexes both lists with the same i. The
  // first line logged is shown as a hint.
  ASSERT_EQ(lines.size(), c.lines.size()) << (lines.empty() ? "" : lines[0]);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& expected = c.lines[i];
    // The size check comes first because the subtraction would wrap for a text of fewer than three
    // characters. "Failed to parse JSON ..." has 24 characters, so the first 21 are compared and
    // the parser's own words after them are left open.
    if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(lines[i].compare(0, expected.size() - 3, expected, 0, expected.size() - 3), 0)
          << lines[i];
    } else {
      EXPECT_EQ(lines[i], expected);
    }
  }
}

// Nested(2) gives [[]]. The text is valid JSON at any depth above zero, so at 5000 it is the depth
// alone that makes the read fail, and it must fail with a logged line instead of exhausting the
// stack.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const std::string kFailed = std::string(kParseFailure) + "...";

INSTANTIATE_TEST_SUITE_P(
    Shapes, Replies,
    ::testing::Values(
        ReplyCase{"Empty", "", {}, false, {kFailed}},
        ReplyCase{"OnlySpace", " \n\t ", {}, false, {kFailed}},
        ReplyCase{"Cut", "{\"1\":{\"state\":{\"on\":true", {}, false, {kFailed}},
        ReplyCase{"Html", "<html>502</html>", {}, false, {kFailed}},
        ReplyCase{"TooDeep", Nested(5000), {}, false, {kFailed}},
        ReplyCase{"TooDeepInsideALight",
                  "{\"1\":{\"state\":" + Nested(5000) + "}}",
                  {},
                  false,
                  {kFailed}},
        // What a bridge answers an unknown user.
        ReplyCase{"ErrorArray",
                  "[{\"error\":{\"type\":1,\"address\":\"/lights\"}}]",
                  {},
                  false,
                  {kNotALightList}},
        // What a light does not list is not made up: no "sat" here.
        ReplyCase{"MissingMembersCountAsOn",
                  "{\"3\":{\"state\":{\"bri\":5,\"hue\":6}}}",
                  {{"3", kOn}, {"3", R"({"bri":5,"hue":6,"transitiontime":15})"}},
                  true,
                  {Saving("3")}},
        ReplyCase{"Number", "5", {}, true, {}}, ReplyCase{"Text", "\"lights\"", {}, true, {}},
        ReplyCase{"Null", "null", {}, true, {}},
        ReplyCase{"LightIsANumber",
                  "{\"1\":5,\"2\":{\"state\":{\"on\":false}}}",
                  {{"2", kOff}},
                  true,
                  {Skipped("1"), Saving("2")}},
        ReplyCase{"LightIsNull", "{\"1\":null}", {}, true, {Skipped("1")}},
        ReplyCase{"LightIsAnArray", "{\"1\":[1,2]}", {}, true, {Skipped("1")}},
        ReplyCase{"StateIsANumber", "{\"1\":{\"state\":7}}", {}, true, {Skipped("1")}},
        ReplyCase{"StateIsAnArray", "{\"1\":{\"state\":[true]}}", {}, true, {Skipped("1")}},
        ReplyCase{
            "OnIsAnObject", "{\"1\":{\"state\":{\"on\":{\"x\":1}}}}", {}, true, {Skipped("1")}},
        ReplyCase{"OnIsAnArray", "{\"1\":{\"state\":{\"on\":[false]}}}", {}, true, {Skipped("1")}},
        ReplyCase{"BriIsText",
                  "{\"1\":{\"state\":{\"on\":true,\"bri\":\"high\"}}}",
                  {},
                  true,
                  {Skipped("1")}},
        ReplyCase{"HueTooLarge",
                  "{\"1\":{\"state\":{\"on\":true,\"hue\":1e12}}}",
                  {},
                  true,
                  {Skipped("1")}},
        ReplyCase{"SatTooLarge",
                  "{\"1\":{\"state\":{\"on\":true,\"sat\":4294967295}}}",
                  {},
                  true,
                  {Skipped("1")}},
        ReplyCase{"SatIsAnObject",
                  "{\"1\":{\"state\":{\"on\":true,\"sat\":{}}}}",
                  {},
                  true,
                  {Skipped("1")}},
        // An off light's colour is never read, so it cannot spoil the entry.
        ReplyCase{"OffWithBadColour",
                  "{\"1\":{\"state\":{\"on\":false,\"bri\":\"x\"}}}",
                  {{"1", kOff}},
                  true,
                  {Saving("1")}},
        // Values that do convert are taken as the bridge's reader would.
        ReplyCase{"Fraction",
                  "{\"1\":{\"state\":{\"on\":true,\"bri\":12.7,\"hue\":-3}}}",
                  {{"1", kOn}, {"1", R"({"bri":12,"hue":-3,"transitiontime":15})"}},
                  true,
                  {Saving("1")}},
        ReplyCase{"OnAsText",
                  "{\"1\":{\"state\":{\"on\":\"false\"}}}",
                  {{"1", kOff}},
                  true,
                  {Saving("1")}},
        // Nothing of a colour listed: the brightness alone comes back.
        ReplyCase{"OnAsNumber",
                  "{\"1\":{\"state\":{\"on\":0,\"bri\":true}}}",
                  {{"1", kOn}, {"1", R"({"bri":1,"transitiontime":15})"}},
                  true,
                  {Saving("1")}},
        ReplyCase{"NoState",
                  "{\"1\":{\"name\":\"Lamp\"}}",
                  {{"1", kOn}, {"1", R"({"bri":0,"transitiontime":15})"}},
                  true,
                  {Saving("1")}},
        ReplyCase{"BadLightBetweenGoodOnes",
                  "{\"1\":{\"state\":{\"on\":false}},\"2\":\"x\",\"3\":{\"state\":{\"on\":false}}}",
                  {{"1", kOff}, {"3", kOff}},
                  true,
                  {Saving("1"), Skipped("2"), Saving("3")}}),
    CaseName());

// The whole round against the emulated bridge: the prior state read, a start,
// a run of effects, and the stop's restore. Afterwards each light shows what
// it showed before: switched as it was, its brightness, its colour mode and
// that mode's values, and the bridge refused nothing.
enum class Role { Active, Dimmed, Untouched };

struct RoundCase {
  const char* name;
  hue::LightType type;
  // Both the state the emulated light begins with and the one it must show after the restore.
  hue::LightState before;
  Role role;
};

void PrintTo(const RoundCase& c, std::ostream* out) { *out << c.name; }

// The defaults fill in values a case is not about, and the test compares only those of the case's
// own mode. A case in xy has to pass hue, sat and ct as well to reach x and y.
hue::LightState State(bool on, int bri, hue::ColourMode mode, int hue = 0, int sat = 0,
                      int ct = 366, double x = 0.4573, double y = 0.41) {
  hue::LightState state;
  state.on = on;
  state.bri = bri;
  state.mode = mode;
  state.hue = hue;
  state.sat = sat;
  state.ct = ct;
  state.x = x;
  state.y = y;
  return state;
}

// Text for failure messages only. Coordinates print with six decimals, so two that differ by less
// look alike here though the comparison tells them apart.
std::string Describe(const hue::LightState& s) {
  return std::string(s.on ? "on" : "off") + " bri " + std::to_string(s.bri) + " " +
         hue::ColourModeName(s.mode) + " hue " + std::to_string(s.hue) + " sat " +
         std::to_string(s.sat) + " ct " + std::to_string(s.ct) + " xy " + std::to_string(s.x) +
         " " + std::to_string(s.y);
}

class RestoreRound : public PriorState, public ::testing::WithParamInterface<RoundCase> {
 protected:
  void Send() {
    std::deque<BridgeRequest> pending;
    model.Requests().TakeAll(pending);
    worker.SendNow(pending);
  }

  RestWorker worker;
};

TEST_P(RestoreRound, LeavesEveryLightAsItWas) {
  const RoundCase& c = GetParam();
  hue::HueEmulator::Options options;
  hue::LightInfo light;
  light.id = "4";
  light.name = c.name;
  light.type = hue::LightTypeName(c.type);
  light.initial = c.before;
  // A colour light beside it keeps the effects running whatever its role.
  hue::LightInfo beside = hue::DefaultLights()[0];
  beside.id = "1";
  options.lights = {beside, light};
  hue::HueEmulator bridge(options);
  ASSERT_TRUE(bridge.Start());
  model.Requests().SetBridge(bridge.Address());
  model.Requests().SetUser(bridge.User());
  std::vector<std::string> active = {"1"};
  std::vector<std::string> dimmed;
  if (c.role == Role::Active) active.push_back("4");
  if (c.role == Role::Dimmed) dimmed.push_back("4");
  SetIds(LightGroup::Active, active);
  SetIds(LightGroup::Dimmed, dimmed);
  SetCount(LightGroup::Active, static_cast<int>(active.size()));
  SetCount(LightGroup::Dimmed, static_cast<int>(dimmed.size()));
  model.Reaction().SetMaxBri(200);
  SetTargetHue(46920);

  ASSERT_TRUE(Read(bridge.LightListJson(), model.Groups().IdsTheStartLights()).saved);
  Start();
  Send();
  for (int beat = 0; beat < 6; ++beat) {
    model.Reaction().FastBeatLights();
    model.Reaction().CycleHue(1500);
    model.Reaction().CycleLights();
    Send();
  }
  RestoreState();
  Send();

  const hue::LightState after = bridge.TrackOf("4").to;
  const hue::LightState& before = c.before;
  const std::string states = "before: " + Describe(before) + "\nafter:  " + Describe(after);
  EXPECT_EQ(after.on, before.on) << states;
  EXPECT_EQ(after.bri, before.bri) << states;
  if (c.type != hue::LightType::Dimmable) {
    EXPECT_EQ(after.mode, before.mode) << states;
  }
  switch (before.mode) {
    case hue::ColourMode::HueSat:
      EXPECT_EQ(after.hue, before.hue) << states;
      EXPECT_EQ(after.sat, before.sat) << states;
      break;
    case hue::ColourMode::Ct: EXPECT_EQ(after.ct, before.ct) << states; break;
    case hue::ColourMode::Xy:
      EXPECT_EQ(after.x, before.x) << states;
      EXPECT_EQ(after.y, before.y) << states;
      break;
  }
  // No parameter the type lacks, no colour for a light that is off, no id
  // the bridge does not have.
  EXPECT_EQ(bridge.ErrorCount(), 0u);
  for (const hue::Request& request : bridge.Requests()) {
    EXPECT_FALSE(request.error) << request.path << " " << request.body << " " << request.answer;
  }
}

using hue::ColourMode;
using hue::LightType;

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreRound,
    ::testing::Values(RoundCase{"HueAndSat", LightType::ExtendedColor,
                                State(true, 200, ColourMode::HueSat, 8418, 140), Role::Active},
                      RoundCase{"SaturationZero", LightType::ExtendedColor,
                                State(true, 180, ColourMode::HueSat, 8418, 0), Role::Active},
                      RoundCase{"ColourTemperatureMode", LightType::ExtendedColor,
                                State(true, 150, ColourMode::Ct, 8418, 140, 300), Role::Active},
                      RoundCase{"XyMode", LightType::ExtendedColor,
                                State(true, 140, ColourMode::Xy, 8418, 140, 366, 0.3127, 0.329),
                                Role::Dimmed},
                      RoundCase{"ColourLightInXy", LightType::Color,
                                State(true, 140, ColourMode::Xy, 0, 0, 366, 0.6915, 0.3083),
                                Role::Active},
                      RoundCase{"TemperatureLight", LightType::ColorTemperature,
                                State(true, 230, ColourMode::Ct, 0, 0, 400), Role::Active},
                      RoundCase{"Dimmable", LightType::Dimmable,
                                State(true, 120, ColourMode::HueSat), Role::Active},
                      RoundCase{"OffColourLight", LightType::ExtendedColor,
                                State(false, 30, ColourMode::HueSat, 1000, 50), Role::Active},
                      RoundCase{"OffInColourTemperature", LightType::ExtendedColor,
                                State(false, 90, ColourMode::Ct, 8418, 140, 250), Role::Dimmed},
                      RoundCase{"OffTemperatureLight", LightType::ColorTemperature,
                                State(false, 60, ColourMode::Ct, 0, 0, 250), Role::Active},
                      RoundCase{"OffDimmable", LightType::Dimmable,
                                State(false, 40, ColourMode::HueSat), Role::Dimmed},
                      RoundCase{"OffAndUntouched", LightType::ExtendedColor,
                                State(false, 254, ColourMode::HueSat, 8418, 140), Role::Untouched},
                      RoundCase{"OnAndUntouched", LightType::Color,
                                State(true, 120, ColourMode::HueSat, 46920, 200), Role::Untouched}),
    CaseName());

// At the stop only the lights the playback touched are given back; a light of
// the streamed area that was off gets its colour back first, switched on for
// it, since the bridge changed its mode and an off light takes no colour.
struct TouchedCase {
  const char* name;
  std::vector<std::string> lit;  // the lights the start switched on
  std::vector<std::string> touched;
  std::vector<std::string> streamedArea;
  Queue restored;
};

void PrintTo(const TouchedCase& c, std::ostream* out) { *out << c.name; }

class RestoreTouched : public PriorState, public ::testing::WithParamInterface<TouchedCase> {};

const char* const kThreeLights =
    "{\"1\":{\"state\":{\"on\":true,\"bri\":120,\"hue\":500,\"sat\":200}},"
    "\"2\":{\"state\":{\"on\":false,\"bri\":33,\"hue\":9,\"sat\":1}},"
    "\"3\":{\"state\":{\"on\":false,\"bri\":40,\"ct\":300,\"colormode\":\"ct\"}}}";
const std::string kColour33 = "{\"bri\":33,\"hue\":9,\"sat\":1,\"transitiontime\":0}";
const std::string kCt300 = "{\"bri\":40,\"ct\":300,\"transitiontime\":0}";

TEST_P(RestoreTouched, GivesBackTheTouchedLightsAlone) {
  const TouchedCase& c = GetParam();
  const PriorStateRead read = ReadPriorState(kThreeLights, c.lit, log);
  ASSERT_TRUE(read.saved);
  model.Prior() = ::PriorState();
  model.Prior().Keep(read.restore, read.offColours);
  model.Prior().SetStreamedArea(c.streamedArea);
  QueueRestore(model.Prior().StatesOf(c.touched), model.Requests());
  EXPECT_EQ(Queued(), c.restored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreTouched,
    ::testing::Values(
        TouchedCase{"NoneTouchedNoneSent", {}, {}, {}, {}},
        TouchedCase{"OnlyTheTouchedOne", {}, {"1"}, {}, {{"1", kOn}, {"1", kColour120}}},
        TouchedCase{"AnOffLightNotColouredIsSwitchedOff", {}, {"2"}, {}, {{"2", kOff}}},
        TouchedCase{"AnOffLightTheStartLitGetsItsColourOnce",
                    {"2"},
                    {"2"},
                    {"2"},
                    {{"2", kColour33}, {"2", kOff}}},
        TouchedCase{
            "AnOffAreaLightIsLitForItsColour",
            {},
            {"2", "3"},
            {"2", "3"},
            {{"2", kOn}, {"2", kColour33}, {"2", kOff}, {"3", kOn}, {"3", kCt300}, {"3", kOff}}},
        TouchedCase{"AnOnAreaLightIsSwitchedOnAndColoured",
                    {},
                    {"1"},
                    {"1"},
                    {{"1", kOn}, {"1", kColour120}}}),
    CaseName());

}  // namespace
