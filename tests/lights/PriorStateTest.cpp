// The lights' prior state: what the bridge's light list gives back, and the
// model queuing it back at every stop.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "lights/PriorState.h"
#include "tests/lights/LightsFixture.h"

namespace {

using lights_test::kOff;
using lights_test::kOn;
using lights_test::LightsFixture;
using lights_test::Queue;

const char* const kParseFailure = "Failed to parse JSON ";
const char* const kNotALightList = "Bridge reply is not a light list; nothing saved.";

std::string Skipped(const std::string& id) {
  return "Skipping light " + id + ": its entry is not a light state.";
}
std::string Saving(const std::string& id) { return "Saving hue data for light " + id; }

// One saved entry, flattened for comparison.
struct Saved {
  std::string id;
  bool on;
  bool off;
  int bri, hue, sat, transitionTime;

  bool operator==(const Saved& other) const {
    return std::tie(id, on, off, bri, hue, sat, transitionTime) ==
           std::tie(other.id, other.on, other.off, other.bri, other.hue, other.sat,
                    other.transitionTime);
  }
};

std::ostream& operator<<(std::ostream& out, const Saved& s) {
  return out << "{" << s.id << (s.on ? " on" : "") << (s.off ? " off" : "") << " bri " << s.bri
             << " hue " << s.hue << " sat " << s.sat << " tt " << s.transitionTime << "}";
}

Saved On(const std::string& id) { return {id, true, false, 0, 0, 0, 0}; }
Saved Off(const std::string& id) { return {id, false, true, 0, 0, 0, 0}; }
Saved Colour(const std::string& id, int bri, int hue, int sat) {
  return {id, false, false, bri, hue, sat, 15};
}

class PriorState : public LightsFixture {
 protected:
  // Reads `reply` as the first start does, logging to the model's log.
  std::vector<Glowtide::HueData> Read(const std::string& reply) {
    saved = true;  // ReadPriorState must set it either way
    return ReadPriorState(reply, model.log, &saved);
  }

  std::vector<Saved> Flatten(const std::vector<Glowtide::HueData>& states) const {
    std::vector<Saved> flat;
    for (const Glowtide::HueData& data : states) {
      EXPECT_EQ(data.numLights, 1);
      EXPECT_EQ(data.lights.size(), 1u);
      flat.push_back({data.lights.empty() ? "" : data.lights[0], data.on, data.off, data.bri,
                      data.hue, data.sat, data.transitionTime});
    }
    return flat;
  }

  bool saved = false;
};

const char* const kTwoLights =
    "{\"1\":{\"state\":{\"on\":true,\"bri\":120,\"hue\":500,\"sat\":200},\"name\":\"Lamp\"},"
    "\"2\":{\"state\":{\"on\":false,\"bri\":33,\"hue\":9,\"sat\":1}}}";

TEST_F(PriorState, LightOnAndLightOffGiveThreeEntriesRestoredInOrder) {
  model.savedStates = Read(kTwoLights);
  EXPECT_EQ(Flatten(model.savedStates),
            (std::vector<Saved>{On("1"), Colour("1", 120, 500, 200), Off("2")}));
  EXPECT_TRUE(saved);
  EXPECT_EQ(lines, (std::vector<std::string>{Saving("1"), Saving("2")}));

  lines.clear();
  // The ids come back for the caller to log once the model's lock is let go.
  EXPECT_EQ(model.RestoreState(), (std::vector<std::string>{"1", "1", "2"}));
  const Queue once{{"1", kOn},
                   {"1", "{\"bri\":120,\"hue\":500,\"sat\":200,\"transitiontime\":15}"},
                   {"2", kOff}};
  EXPECT_EQ(Queued(), once);
  EXPECT_TRUE(lines.empty());

  // Kept for every later stop.
  EXPECT_EQ(model.RestoreState().size(), 3u);
  Queue twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Queued(), twice);
  EXPECT_EQ(model.savedStates.size(), 3u);
}

TEST_F(PriorState, LightsAreTakenInMemberNameOrder) {
  const auto states = Read(
      "{\"2\":{\"state\":{\"on\":false}},\"10\":{\"state\":{\"on\":false}},"
      "\"1\":{\"state\":{\"on\":false}}}");
  EXPECT_EQ(Flatten(states), (std::vector<Saved>{Off("1"), Off("10"), Off("2")}));
}

TEST_F(PriorState, MissingMembersCountAsOnAndLeaveSatOut) {
  model.savedStates = Read("{\"3\":{\"state\":{\"bri\":5,\"hue\":6}}}");
  EXPECT_EQ(Flatten(model.savedStates), (std::vector<Saved>{On("3"), Colour("3", 5, 6, 0)}));
  model.RestoreState();
  EXPECT_EQ(Queued(), (Queue{{"3", kOn}, {"3", "{\"bri\":5,\"hue\":6,\"transitiontime\":15}"}}));
}

TEST_F(PriorState, EmptyObjectIsAReadWithNothingToRestore) {
  model.savedStates = Read("{}");
  EXPECT_TRUE(saved);
  EXPECT_TRUE(model.savedStates.empty());
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(model.RestoreState().empty());
  EXPECT_TRUE(Queued().empty());
}

TEST_F(PriorState, SyntaxErrorIsLoggedWithTheReadersText) {
  EXPECT_TRUE(Read("{\"1\":{\"state\":}}").empty());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       std::string(kParseFailure) +
                       "* Line 1, Column 15\n  Syntax error: value, object or array expected.\n"}));
  EXPECT_FALSE(saved);
}

TEST_F(PriorState, BlankLinesAroundTheReplyAreIgnored) {
  const auto states = Read(std::string("\n\r\n \t\v\f") + kTwoLights + "\r\n\n  \n");
  EXPECT_EQ(Flatten(states), (std::vector<Saved>{On("1"), Colour("1", 120, 500, 200), Off("2")}));
  EXPECT_TRUE(saved);
}

TEST_F(PriorState, ReadsTheSameWithoutALog) {
  const auto states = ReadPriorState(kTwoLights, LogFn(), &saved);
  EXPECT_EQ(states.size(), 3u);
  EXPECT_TRUE(saved);
  ReadPriorState("garbage", LogFn(), &saved);
  EXPECT_FALSE(saved);
}

TEST_F(PriorState, AStateWithoutALightIsSentToNobody) {
  // Never read from a bridge, but the model keeps whatever it is given.
  Glowtide::HueData nobody;
  nobody.on = true;
  nobody.numLights = 1;
  model.savedStates = {nobody};
  EXPECT_EQ(model.RestoreState(), (std::vector<std::string>{""}));
  EXPECT_TRUE(model.mainQueue.empty());
}

struct ReplyCase {
  const char* name;
  std::string reply;
  std::vector<Saved> saved;
  bool priorStateSaved;
  std::vector<std::string> lines;  // a line ending in "..." is a prefix
};

// The case's name stands for it in test listings and failures.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class Replies : public PriorState, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, NeverThrowAndKeepWhatIsALight) {
  const ReplyCase& c = GetParam();
  EXPECT_EQ(Flatten(Read(c.reply)), c.saved);
  EXPECT_EQ(saved, c.priorStateSaved);
  ASSERT_EQ(lines.size(), c.lines.size()) << (lines.empty() ? "" : lines[0]);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& expected = c.lines[i];
    if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(lines[i].compare(0, expected.size() - 3, expected, 0, expected.size() - 3), 0)
          << lines[i];
    } else {
      EXPECT_EQ(lines[i], expected);
    }
  }
}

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
        ReplyCase{"Number", "5", {}, true, {}}, ReplyCase{"Text", "\"lights\"", {}, true, {}},
        ReplyCase{"Null", "null", {}, true, {}},
        ReplyCase{"LightIsANumber",
                  "{\"1\":5,\"2\":{\"state\":{\"on\":false}}}",
                  {Off("2")},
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
                  {Off("1")},
                  true,
                  {Saving("1")}},
        // Values that do convert are taken as the bridge's reader would.
        ReplyCase{"Fraction",
                  "{\"1\":{\"state\":{\"on\":true,\"bri\":12.7,\"hue\":-3}}}",
                  {On("1"), Colour("1", 12, -3, 0)},
                  true,
                  {Saving("1")}},
        ReplyCase{
            "OnAsText", "{\"1\":{\"state\":{\"on\":\"false\"}}}", {Off("1")}, true, {Saving("1")}},
        ReplyCase{"OnAsNumber",
                  "{\"1\":{\"state\":{\"on\":0,\"bri\":true}}}",
                  {On("1"), Colour("1", 1, 0, 0)},
                  true,
                  {Saving("1")}},
        ReplyCase{"NoState",
                  "{\"1\":{\"name\":\"Lamp\"}}",
                  {On("1"), Colour("1", 0, 0, 0)},
                  true,
                  {Saving("1")}},
        ReplyCase{"BadLightBetweenGoodOnes",
                  "{\"1\":{\"state\":{\"on\":false}},\"2\":\"x\",\"3\":{\"state\":{\"on\":false}}}",
                  {Off("1"), Off("3")},
                  true,
                  {Saving("1"), Skipped("2"), Saving("3")}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

}  // namespace
