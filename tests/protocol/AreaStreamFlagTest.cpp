// The stream flag of the bridge's answer about an area, from the answers a
// bridge gives and from answers no bridge should give.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"
#include "protocol/AreaStreamFlag.h"

namespace {

struct FlagCase {
  const char* name;
  std::string answer;
  bool read;
  bool refused;
  bool active;
  std::string owner;
};
void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

class AreaStreamFlagRead : public ::testing::TestWithParam<FlagCase> {};

TEST_P(AreaStreamFlagRead, ReadsWhatTheBridgeSays) {
  const FlagCase& c = GetParam();
  const AreaStreamFlag flag = ReadAreaStreamFlag(c.answer);
  EXPECT_EQ(flag.read, c.read);
  EXPECT_EQ(flag.refused, c.refused);
  EXPECT_EQ(flag.active, c.active);
  EXPECT_EQ(flag.owner, c.owner);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AreaStreamFlagRead,
    ::testing::Values(
        FlagCase{"Streaming",
                 R"({"type":"Entertainment","stream":{"proxymode":"auto","active":true,)"
                 R"("owner":"someone"}})",
                 true, false, true, "someone"},
        FlagCase{"StreamingOwnerAsPath", R"({"stream":{"active":true,"owner":"/users/someone"}})",
                 true, false, true, "/users/someone"},
        FlagCase{"NotStreaming", R"({"stream":{"active":false,"owner":null}})", true, false, false,
                 ""},
        FlagCase{"GroupGone",
                 R"([{"error":{"type":3,"address":"/groups/9","description":"not available"}}])",
                 false, true, false, ""},
        FlagCase{"NoStreamObject", R"({"type":"Room"})", false, false, false, ""},
        FlagCase{"ActiveNotABoolean", R"({"stream":{"active":"yes"}})", false, false, false, ""},
        FlagCase{"OwnerNotText", R"({"stream":{"active":true,"owner":7}})", true, false, true, ""},
        FlagCase{"NotJson", "<html>busy</html>", false, false, false, ""},
        FlagCase{"DeeplyNested", std::string(100000, '[') + std::string(100000, ']'), false, false,
                 false, ""}),
    CaseName());

TEST(AreaStreamFlag, OwnerNamesTheUserInEitherForm) {
  EXPECT_TRUE(StreamOwnedBy("someone", "someone"));
  EXPECT_TRUE(StreamOwnedBy("/users/someone", "someone"));
  EXPECT_FALSE(StreamOwnedBy("/users/someone-else", "someone"));
  EXPECT_FALSE(StreamOwnedBy("someone-else", "someone"));
  EXPECT_FALSE(StreamOwnedBy("", ""));
  EXPECT_FALSE(StreamOwnedBy("/users/", ""));
}

}  // namespace
