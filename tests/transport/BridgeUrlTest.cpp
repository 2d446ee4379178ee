// Paths and addresses built from settings and from the bridge's reply.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "transport/BridgeUrl.h"

namespace {

// Feeds strings to the functions that percent-encode a path segment, assemble bridge paths, accept
// or reject a bridge address and mask the user. Encoding and address cases are table rows, each
// table run through one parameterised body, while paths and masking have plain tests. Nothing here
// opens a connection, and the tests share no mutable state, so their order does not matter. The
// text masking test gets its path from LightStatePath, so it also leans on the encoding.
struct Encoding {
  const char* name;
  // A std::string rather than a const char*, because the "Nul" row holds a zero byte that a C
  // string would end at.
  std::string raw;
  std::string encoded;
};

// The case's name stands for it in test listings and failures.
void PrintTo(const Encoding& c, std::ostream* out) { *out << c.name; }

// Empty on purpose: it only ties the suite's name to the row type. GoogleTest builds a new object
// for each row.
class EncodePathSegmentTest : public ::testing::TestWithParam<Encoding> {};

// Whole strings are compared, so the upper case of the hex digits is fixed too: "+" is byte 0x2B
// and must come out as "%2B", not "%2b".
TEST_P(EncodePathSegmentTest, EncodesEverythingOutsideTheUnreservedSet) {
  EXPECT_EQ(EncodePathSegment(GetParam().raw), GetParam().encoded);
}

// Dots are escaped only when the whole segment is "." or "..": "1/../../config" keeps its dots,
// since its slashes become "%2F" and it stays one segment. "HighBytes" catches sign extension,
// where a signed char 0xFF would not print as two digits. The lambda's names must be unique within
// the suite.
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
    [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

// The slashes of the template stay literal while those inside an argument are encoded, so "x/y"
// gives "x%2Fy" and the number of segments never depends on the input.
TEST(BridgePaths, UserAndIdStayOneSegmentEach) {
  EXPECT_EQ(LightStatePath("user", "3"), "/api/user/lights/3/state");
  EXPECT_EQ(LightListPath("user"), "/api/user/lights");
  EXPECT_EQ(BridgeApiPath("us/er"), "/api/us%2Fer");
  EXPECT_EQ(LightStatePath("a?b", "x/y"), "/api/a%3Fb/lights/x%2Fy/state");
}

struct AddressCase {
  const char* name;
  std::string address;
  bool valid;
};

// Must stay in the same namespace as AddressCase: GoogleTest finds it by argument-dependent lookup
// and would otherwise print a row as raw bytes.
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class BridgeAddressTest : public ::testing::TestWithParam<AddressCase> {};

// The address is streamed into the failure message because the comparison itself shows only two
// bools.
TEST_P(BridgeAddressTest, OnlyHostAndPortMayBecomeTheAuthority) {
  EXPECT_EQ(IsValidBridgeAddress(GetParam().address), GetParam().valid) << GetParam().address;
}

// Holds both ends of the accepted port range, 1 and 65535, and of the octet range, 0 and 255.
// "bridge-0x1.local" passes because its last label is "local"; hex digits matter only when they
// make up the last label after "0x".
INSTANTIATE_TEST_SUITE_P(
    Valid, BridgeAddressTest,
    ::testing::Values(AddressCase{"PrivateIPv4", "192.168.1.2", true},
                      AddressCase{"LoopbackWithPort", "127.0.0.1:8080", true},
                      AddressCase{"SingleLabelName", "philips-hue", true},
                      AddressCase{"DottedName", "hue-bridge.local", true},
                      AddressCase{"MixedCaseNameWithPort", "Bridge7.example.net:80", true},
                      AddressCase{"LocalhostLowestPort", "localhost:1", true},
                      AddressCase{"IPv6Loopback", "[::1]", true},
                      AddressCase{"IPv6HighestPort", "[::1]:65535", true},
                      AddressCase{"IPv6LinkLocalWithPort", "[fe80::1:2]:80", true},
                      AddressCase{"IPv4MappedIPv6", "[::ffff:10.0.0.1]", true},
                      AddressCase{"AllZeros", "0.0.0.0", true},
                      AddressCase{"AllOnes", "255.255.255.255", true},
                      // Names that only look numeric in part.
                      AddressCase{"HexPrefixThenNonHex", "0x7g", true},
                      AddressCase{"LabelStartingWithDigit", "x0.lan", true},
                      AddressCase{"HexInsideALabel", "bridge-0x1.local", true}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Invalid, BridgeAddressTest,
    ::testing::Values(
        AddressCase{"Empty", "", false}, AddressCase{"Space", " ", false},
        AddressCase{"TrailingSpace", "10.0.0.1 ", false},
        AddressCase{"LeadingSpace", " 10.0.0.1", false}, AddressCase{"Path", "10.0.0.1/x", false},
        AddressCase{"TrailingSlash", "10.0.0.1/", false},
        AddressCase{"UserInfo", "user@10.0.0.1", false}, AddressCase{"Query", "10.0.0.1?a", false},
        AddressCase{"Fragment", "10.0.0.1#a", false},
        AddressCase{"HeaderInjection", "10.0.0.1\r\nHost: x", false},
        AddressCase{"TrailingTab", "10.0.0.1\t", false},
        AddressCase{"EmptyPort", "10.0.0.1:", false}, AddressCase{"PortZero", "10.0.0.1:0", false},
        AddressCase{"PortPastTheRange", "10.0.0.1:65536", false},
        AddressCase{"PortOfSixDigits", "10.0.0.1:123456", false},
        AddressCase{"PortWithALetter", "10.0.0.1:8o", false},
        AddressCase{"TwoPorts", "10.0.0.1:80:80", false},
        AddressCase{"NegativePort", "10.0.0.1:-1", false},
        AddressCase{"OctetPast255", "256.1.1.1", false}, AddressCase{"ThreeOctets", "1.2.3", false},
        AddressCase{"FiveOctets", "1.2.3.4.5", false},
        AddressCase{"LeadingZeroOctet", "01.2.3.4", false},
        AddressCase{"EmptyLabel", "a..b", false}, AddressCase{"LeadingDot", ".a", false},
        AddressCase{"TrailingDot", "a.", false}, AddressCase{"LeadingHyphen", "-a", false},
        AddressCase{"TrailingHyphen", "a-", false}, AddressCase{"Underscore", "a_b", false},
        AddressCase{"UnclosedBracket", "[::1", false}, AddressCase{"UnbracketedIPv6", "::1", false},
        AddressCase{"EmptyBrackets", "[]", false}, AddressCase{"TextAfterBracket", "[::1]x", false},
        AddressCase{"IPv6EmptyPort", "[::1]:", false},
        AddressCase{"IPv6ZoneId", "[fe80::1%25eth0]", false},
        AddressCase{"IPv6NotHex", "[gggg::1]", false},
        AddressCase{"BracketedIPv4", "[10.0.0.1]", false},
        AddressCase{"InnerNul", std::string("10.0.0.1\0x", 10), false},
        AddressCase{"LabelOf64", std::string(64, 'a') + ".com", false},
        AddressCase{"Scheme", "http://10.0.0.1", false},
        // libcurl reads a last label of "0x" and hex digits as a number, so
        // "0x7f000001" would go to 127.0.0.1 though checked as a host name.
        AddressCase{"HexNumber", "0x7f000001", false},
        AddressCase{"UpperHexNumberWithPort", "0X7F000001:80", false},
        AddressCase{"HexLastLabel", "1.0x7f", false},
        AddressCase{"HexLabelAfterName", "bridge.0x1", false},
        AddressCase{"HexPrefixOnly", "0x", false}, AddressCase{"ShortIPv4", "127.1", false}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// The user is whatever stands between "/api/" and the next slash or the end. An empty one is still
// replaced by the mask, and a path with another prefix comes back unchanged.
TEST(MaskUser, ReplacesTheUserSegmentOnly) {
  EXPECT_EQ(MaskUserInPath("/api/secretUser/lights/1/state"), "/api/***/lights/1/state");
  EXPECT_EQ(MaskUserInPath("/api/secretUser"), "/api/***");
  EXPECT_EQ(MaskUserInPath("/api//lights"), "/api/***/lights");
  EXPECT_EQ(MaskUserInPath("/other/secretUser"), "/other/secretUser");
}

// The path only tells which user to look for; the replacement happens in the first argument. The
// path holds "se%20cret", so the plain form "se cret" has to be recovered by decoding before both
// can be found.
TEST(MaskUser, HidesTheUserInAnyTextInBothForms) {
  const std::string path = LightStatePath("se cret", "1");
  EXPECT_EQ(MaskUserInText("x se%20cret y se cret z", path), "x *** y *** z");
  EXPECT_EQ(MaskUserInText("nothing here", path), "nothing here");
  // The user is matched as bare text, not as a path segment, so it is also found between JSON
  // quotes.
  EXPECT_EQ(MaskUserInText("{\"user\":\"bob\"}", "/api/bob/lights"), "{\"user\":\"***\"}");
  // No user to hide: the text is left alone.
  EXPECT_EQ(MaskUserInText("abc", "/api//lights"), "abc");
}

}  // namespace
