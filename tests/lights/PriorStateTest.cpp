// The lights' prior state: reading the bridge's light list, keeping it, and
// queuing it back.
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "BridgeDouble.h"
#include "tests/transport/TransferFixture.h"

namespace {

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

class PriorState : public TransferFixture {
 protected:
  std::vector<Saved> SavedStates() {
    std::lock_guard<std::mutex> guard(model().modelLock);
    std::vector<Saved> saved;
    for (const Glowtide::HueData& data : model().savedStates) {
      EXPECT_EQ(data.numLights, 1);
      EXPECT_EQ(data.lights.size(), 1u);
      saved.push_back({data.lights.empty() ? "" : data.lights[0], data.on, data.off, data.bri,
                       data.hue, data.sat, data.transitionTime});
    }
    return saved;
  }
  bool PriorStateSaved() {
    std::lock_guard<std::mutex> guard(model().modelLock);
    return model().priorStateSaved;
  }
  // (path, body) of every queued request.
  std::vector<std::pair<std::string, std::string>> Queued() {
    std::lock_guard<std::mutex> guard(model().modelLock);
    std::vector<std::pair<std::string, std::string>> queued;
    for (const SocketData& record : model().mainQueue)
      queued.emplace_back(record.path, record.body);
    return queued;
  }
  std::string StatePath(const std::string& id) const {
    return std::string("/api/") + kTestUser + "/lights/" + id + "/state";
  }
};

const char* const kTwoLights =
    "{\"1\":{\"state\":{\"on\":true,\"bri\":120,\"hue\":500,\"sat\":200},\"name\":\"Lamp\"},"
    "\"2\":{\"state\":{\"on\":false,\"bri\":33,\"hue\":9,\"sat\":1}}}";

TEST_F(PriorState, LightOnAndLightOffGiveThreeEntriesRestoredInOrder) {
  model().SaveState(kTwoLights);
  EXPECT_EQ(SavedStates(), (std::vector<Saved>{On("1"), Colour("1", 120, 500, 200), Off("2")}));
  EXPECT_TRUE(PriorStateSaved());
  EXPECT_EQ(Lines(), (std::vector<std::string>{Saving("1"), Saving("2")}));

  ClearLog();
  model().RestoreState();
  using Queue = std::vector<std::pair<std::string, std::string>>;
  const Queue once{{StatePath("1"), "{\"on\":true}"},
                   {StatePath("1"), "{\"bri\":120,\"hue\":500,\"sat\":200,\"transitiontime\":15}"},
                   {StatePath("2"), "{\"on\":false}"}};
  EXPECT_EQ(Queued(), once);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Restoring hue data for light 1",
                                               "Restoring hue data for light 1",
                                               "Restoring hue data for light 2"}));

  // Kept for every later stop.
  model().RestoreState();
  Queue twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Queued(), twice);
  EXPECT_EQ(SavedStates().size(), 3u);
  EXPECT_TRUE(PriorStateSaved());
}

TEST_F(PriorState, LightsAreTakenInMemberNameOrder) {
  model().SaveState(
      "{\"2\":{\"state\":{\"on\":false}},\"10\":{\"state\":{\"on\":false}},"
      "\"1\":{\"state\":{\"on\":false}}}");
  EXPECT_EQ(SavedStates(), (std::vector<Saved>{Off("1"), Off("10"), Off("2")}));
}

TEST_F(PriorState, MissingMembersCountAsOnAndLeaveSatOut) {
  model().SaveState("{\"3\":{\"state\":{\"bri\":5,\"hue\":6}}}");
  EXPECT_EQ(SavedStates(), (std::vector<Saved>{On("3"), Colour("3", 5, 6, 0)}));
  model().RestoreState();
  ASSERT_EQ(Queued().size(), 2u);
  EXPECT_EQ(Queued()[1].second, "{\"bri\":5,\"hue\":6,\"transitiontime\":15}");
}

TEST_F(PriorState, EmptyObjectIsAReadWithNothingToRestore) {
  model().SaveState("{}");
  EXPECT_TRUE(PriorStateSaved());
  EXPECT_TRUE(SavedStates().empty());
  EXPECT_TRUE(Lines().empty());
  model().RestoreState();
  EXPECT_TRUE(Queued().empty());
}

TEST_F(PriorState, SyntaxErrorIsLoggedWithTheReadersText) {
  model().SaveState("{\"1\":{\"state\":}}");
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0],
            std::string(kParseFailure) +
                "* Line 1, Column 15\n  Syntax error: value, object or array expected.\n");
  EXPECT_FALSE(PriorStateSaved());
}

TEST_F(PriorState, BlankLinesAroundTheReplyAreIgnored) {
  model().SaveState(std::string("\n\r\n \t\v\f") + kTwoLights + "\r\n\n  \n");
  EXPECT_EQ(SavedStates().size(), 3u);
  EXPECT_TRUE(PriorStateSaved());
}

TEST_F(PriorState, AFailedReadKeepsWhatAnEarlierOneSaved) {
  model().SaveState(kTwoLights);
  model().SaveState("garbage");
  EXPECT_EQ(SavedStates().size(), 3u);
  EXPECT_TRUE(PriorStateSaved());
}

struct ReplyCase {
  const char* name;
  std::string reply;
  std::vector<Saved> saved;
  bool priorStateSaved;
  std::vector<std::string> lines;  // a line ending in "..." is a prefix
};

class Replies : public PriorState, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, NeverThrowAndKeepWhatIsALight) {
  const ReplyCase& c = GetParam();
  model().SaveState(c.reply);
  EXPECT_EQ(SavedStates(), c.saved);
  EXPECT_EQ(PriorStateSaved(), c.priorStateSaved);
  std::vector<std::string> lines = Lines();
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

TEST_F(PriorState, ReadFromTheBridgeIsSaved) {
  BridgeDouble bridge;
  ASSERT_TRUE(bridge.Listening());
  bridge.SetLightList(std::string("\n") + kTwoLights + "\n");
  model().hueBridgeIP = bridge.Address();
  EXPECT_FALSE(thread->GetPriorState());
  EXPECT_EQ(SavedStates(), (std::vector<Saved>{On("1"), Colour("1", 120, 500, 200), Off("2")}));
  EXPECT_TRUE(PriorStateSaved());
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[7], "Saving the response.");
  EXPECT_EQ(lines[8], Saving("1"));
  EXPECT_EQ(lines[9], Saving("2"));
}

TEST_F(PriorState, UnreachableBridgeSavesNothing) {
  RefusingAddress nobody;
  model().hueBridgeIP = nobody.Address();
  EXPECT_TRUE(thread->GetPriorState());
  EXPECT_FALSE(PriorStateSaved());
  EXPECT_TRUE(SavedStates().empty());
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().back().compare(0, 21, kParseFailure), 0) << Lines().back();
}

TEST_F(PriorState, InvalidBridgeAddressReadsNothing) {
  model().hueBridgeIP = "10.0.0.1/lights";
  EXPECT_TRUE(thread->GetPriorState());
  EXPECT_FALSE(PriorStateSaved());
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "Bridge address is invalid: request not sent.");
}

}  // namespace
