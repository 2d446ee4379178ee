// The bridge's answers about an entertainment area and to its activation, as
// a bridge gives them and as a bridge that misbehaves might (every part of
// the wrong kind reads as absent, and nothing is thrown), and the pairing body.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "protocol/BridgeAnswer.h"

namespace {

struct AnswerCase {
  const char* name;
  std::string answer;
  bool json;
  bool refused;
  std::string refusal;
  std::string type;
  std::vector<std::string> lights;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

const AnswerCase kCases[] = {
    {"AnArea",
     R"({"type":"Entertainment","lights":["3","12"]})",
     true,
     false,
     "",
     "Entertainment",
     {"3", "12"}},
    {"LightsAsNumbersAndObjects",
     R"({"type":"Entertainment","lights":[3,{"id":4},"5"]})",
     true,
     false,
     "",
     "Entertainment",
     {"3", "5"}},
    {"ATypeThatIsAnObject",
     R"({"type":{"name":"Entertainment"},"lights":"7"})",
     true,
     false,
     "",
     "",
     {}},
    {"AnError",
     R"([{"error":{"type":3,"description":"resource not available"}}])",
     true,
     true,
     "resource not available",
     "",
     {}},
    {"AnErrorWhoseDescriptionIsAnArray",
     R"([{"success":{}},{"error":{"description":[1]}}])",
     true,
     true,
     "",
     "",
     {}},
    {"ASuccess", R"([{"success":{"/groups/1/stream/active":true}}])", true, false, "", "", {}},
    {"NotJson", "<html>busy</html>", false, false, "", "", {}},
    {"NestedPastTheReadersLimit", std::string(100000, '['), false, false, "", "", {}},
};

class GroupAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(GroupAnswers, ReadWithoutTrustingThem) {
  const AnswerCase& c = GetParam();
  const GroupAnswer got = ReadGroupAnswer(c.answer);
  EXPECT_EQ(got.json, c.json);
  EXPECT_EQ(got.refused, c.refused);
  EXPECT_EQ(got.refusal, c.refusal);
  EXPECT_EQ(got.type, c.type);
  EXPECT_EQ(got.lights, c.lights);
}

INSTANTIATE_TEST_SUITE_P(Bridge, GroupAnswers, ::testing::ValuesIn(kCases), CaseName());

// Whether a bridge has areas in the older interface at all: on one whose
// areas live only in the newer API, the list holds rooms alone.
TEST(EntertainmentGroupIds, AreTheListsAreasOnly) {
  EXPECT_EQ(EntertainmentGroupIds(R"({"1":{"type":"Room"},"7":{"type":"Entertainment"},)"
                                  R"("2":{"type":"Entertainment"},"3":"Entertainment"})"),
            (std::vector<std::string>{"2", "7"}));
  EXPECT_TRUE(EntertainmentGroupIds(R"({"1":{"type":"Room","lights":["1"]}})").empty());
  EXPECT_TRUE(EntertainmentGroupIds(R"([{"error":{"type":1}}])").empty());
  EXPECT_TRUE(EntertainmentGroupIds(std::string(100000, '[')).empty());
}

// A device type is the user's own text: a quote or a backslash in it must not
// end the string early or make the body something other than JSON.
TEST(PairingRequest, AsksForAUserAndAClientKeyWithTheNameEscaped) {
  EXPECT_EQ(PairingRequest("glowtide#box"),
            R"({"devicetype":"glowtide#box","generateclientkey":true})");
  EXPECT_EQ(PairingRequest(R"(say "hi"\)"),
            R"({"devicetype":"say \"hi\"\\","generateclientkey":true})");
}

}  // namespace
