// The REST paths built from settings and from the bridge's reply, and the
// masking of the user name in what is logged of them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"
#include "protocol/BridgePaths.h"
#include "protocol/UserMask.h"

namespace {

struct Encoding {
  const char* name;
  std::string raw;
  std::string encoded;
};

// The case's name stands for it in test listings and failures.
void PrintTo(const Encoding& c, std::ostream* out) { *out << c.name; }

class EncodePathSegmentTest : public ::testing::TestWithParam<Encoding> {};

TEST_P(EncodePathSegmentTest, EncodesEverythingOutsideTheUnreservedSet) {
  EXPECT_EQ(EncodePathSegment(GetParam().raw), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, EncodePathSegmentTest,
    ::testing::Values(Encoding{"Digit", "1", "1"}, Encoding{"Digits", "12", "12"},
                      Encoding{"Unreserved", "AZaz09-._~", "AZaz09-._~"},
                      Encoding{"ClimbsToTheConfig", "1/../../config", "1%2F..%2F..%2Fconfig"},
                      Encoding{"QuestionMark", "?", "%3F"}, Encoding{"Hash", "#", "%23"},
                      Encoding{"Space", " ", "%20"}, Encoding{"CrLf", "\r\n", "%0D%0A"},
                      Encoding{"Percent", "%", "%25"}, Encoding{"Plus", "a+b", "a%2Bb"},
                      Encoding{"Nul", std::string("\0", 1), "%00"},
                      Encoding{"HighBytes", "\xff\x80", "%FF%80"},
                      // Dot segments would be removed before the request leaves.
                      Encoding{"Dot", ".", "%2E"}, Encoding{"DotDot", "..", "%2E%2E"},
                      Encoding{"ThreeDots", "...", "..."}, Encoding{"Empty", "", ""}),
    CaseName());

TEST(BridgePaths, UserAndIdStayOneSegmentEach) {
  EXPECT_EQ(LightStatePath("user", "3"), "/api/user/lights/3/state");
  EXPECT_EQ(LightListPath("user"), "/api/user/lights");
  EXPECT_EQ(BridgeApiPath("us/er"), "/api/us%2Fer");
  EXPECT_EQ(LightStatePath("a?b", "x/y"), "/api/a%3Fb/lights/x%2Fy/state");
  EXPECT_EQ(GroupPath("user", "7"), "/api/user/groups/7");
  EXPECT_EQ(GroupPath("u/1", "../config"), "/api/u%2F1/groups/..%2Fconfig");
  EXPECT_EQ(ConfigPath("us?er"), "/api/us%3Fer/config");
}

TEST(MaskUser, ReplacesTheUserSegmentOnly) {
  EXPECT_EQ(MaskUserInPath("/api/secretUser/lights/1/state"), "/api/***/lights/1/state");
  EXPECT_EQ(MaskUserInPath("/api/secretUser"), "/api/***");
  EXPECT_EQ(MaskUserInPath("/api//lights"), "/api/***/lights");
  EXPECT_EQ(MaskUserInPath("/other/secretUser"), "/other/secretUser");
}

TEST(MaskUser, HidesTheUserInAnyTextInBothForms) {
  const std::string path = LightStatePath("se cret", "1");
  EXPECT_EQ(MaskUserInText("x se%20cret y se cret z", path), "x *** y *** z");
  EXPECT_EQ(MaskUserInText("nothing here", path), "nothing here");
  EXPECT_EQ(MaskUserInText("{\"user\":\"bob\"}", "/api/bob/lights"), "{\"user\":\"***\"}");
  // No user to hide: the text is left alone.
  EXPECT_EQ(MaskUserInText("abc", "/api//lights"), "abc");
}

// A bridge's answer is JSON: the user name may stand in it escaped.
struct EscapedCase {
  const char* name;
  std::string user;
  std::string answer;
  std::string masked;
};

void PrintTo(const EscapedCase& c, std::ostream* out) { *out << c.name; }

class MaskEscapedUser : public ::testing::TestWithParam<EscapedCase> {};

TEST_P(MaskEscapedUser, HidesTheUserHoweverTheAnswerEscapesIt) {
  const EscapedCase& c = GetParam();
  EXPECT_EQ(MaskUserInText(c.answer, LightListPath(c.user)), c.masked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskEscapedUser,
    ::testing::Values(
        EscapedCase{"EscapedSlash", "a/b", R"({"address":"/a\/b/lights"})",
                    R"({"address":"/***/lights"})"},
        EscapedCase{"EscapedQuote", "say\"hi", R"(["say\"hi"])", R"(["***"])"},
        EscapedCase{"EscapedBackslash", "a\\b", R"(["a\\b"])", R"(["***"])"},
        EscapedCase{"UnicodeEscapeLowerCase", "caf\xc3\xa9", R"(["caf\u00e9"])", R"(["***"])"},
        EscapedCase{"UnicodeEscapeUpperCase", "caf\xc3\xa9", R"(["caf\u00E9"])", R"(["***"])"},
        EscapedCase{"EveryLetterEscaped", "bob", R"(["\u0062\u006f\u0062"])", R"(["***"])"},
        EscapedCase{"SurrogatePair", "x\xf0\x9f\x92\xa1", R"(["x\ud83d\udca1"])", R"(["***"])"},
        EscapedCase{"ControlCharacter", "a\tb", R"(["a\tb","a\u0009b"])", R"(["***","***"])"},
        EscapedCase{"AnEscapeCutShortIsLeft", "bob", R"(["bo\u006"])", R"(["bo\u006"])"},
        EscapedCase{"AnotherNameIsLeft", "bob", R"(["b\u006fx"])", R"(["b\u006fx"])"}),
    CaseName());

}  // namespace
