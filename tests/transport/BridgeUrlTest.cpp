// Paths and addresses built from settings and from the bridge's reply.
#include <gtest/gtest.h>

#include <string>

#include "transport/BridgeUrl.h"

namespace {

struct Encoding {
  std::string raw;
  std::string encoded;
};

class EncodePathSegmentTest : public ::testing::TestWithParam<Encoding> {};

TEST_P(EncodePathSegmentTest, EncodesEverythingOutsideTheUnreservedSet) {
  EXPECT_EQ(EncodePathSegment(GetParam().raw), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, EncodePathSegmentTest,
    ::testing::Values(Encoding{"1", "1"}, Encoding{"12", "12"},
                      Encoding{"AZaz09-._~", "AZaz09-._~"},
                      Encoding{"1/../../config", "1%2F..%2F..%2Fconfig"}, Encoding{"?", "%3F"},
                      Encoding{"#", "%23"}, Encoding{" ", "%20"}, Encoding{"\r\n", "%0D%0A"},
                      Encoding{"%", "%25"}, Encoding{"a+b", "a%2Bb"},
                      Encoding{std::string("\0", 1), "%00"}, Encoding{"\xff\x80", "%FF%80"},
                      // Dot segments would be removed before the request leaves.
                      Encoding{".", "%2E"}, Encoding{"..", "%2E%2E"}, Encoding{"...", "..."},
                      Encoding{"", ""}));

TEST(BridgePaths, UserAndIdStayOneSegmentEach) {
  EXPECT_EQ(LightStatePath("user", "3"), "/api/user/lights/3/state");
  EXPECT_EQ(LightListPath("user"), "/api/user/lights");
  EXPECT_EQ(BridgeApiPath("us/er"), "/api/us%2Fer");
  EXPECT_EQ(LightStatePath("a?b", "x/y"), "/api/a%3Fb/lights/x%2Fy/state");
}

struct AddressCase {
  std::string address;
  bool valid;
};

class BridgeAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BridgeAddressTest, OnlyHostAndPortMayBecomeTheAuthority) {
  EXPECT_EQ(IsValidBridgeAddress(GetParam().address), GetParam().valid) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Valid, BridgeAddressTest,
    ::testing::Values(AddressCase{"192.168.1.2", true}, AddressCase{"127.0.0.1:8080", true},
                      AddressCase{"philips-hue", true}, AddressCase{"hue-bridge.local", true},
                      AddressCase{"Bridge7.example.net:80", true}, AddressCase{"localhost:1", true},
                      AddressCase{"[::1]", true}, AddressCase{"[::1]:65535", true},
                      AddressCase{"[fe80::1:2]:80", true}, AddressCase{"[::ffff:10.0.0.1]", true},
                      AddressCase{"0.0.0.0", true}, AddressCase{"255.255.255.255", true},
                      // Names that only look numeric in part.
                      AddressCase{"0x7g", true}, AddressCase{"x0.lan", true},
                      AddressCase{"bridge-0x1.local", true}));

INSTANTIATE_TEST_SUITE_P(
    Invalid, BridgeAddressTest,
    ::testing::Values(
        AddressCase{"", false}, AddressCase{" ", false}, AddressCase{"10.0.0.1 ", false},
        AddressCase{" 10.0.0.1", false}, AddressCase{"10.0.0.1/x", false},
        AddressCase{"10.0.0.1/", false}, AddressCase{"user@10.0.0.1", false},
        AddressCase{"10.0.0.1?a", false}, AddressCase{"10.0.0.1#a", false},
        AddressCase{"10.0.0.1\r\nHost: x", false}, AddressCase{"10.0.0.1\t", false},
        AddressCase{"10.0.0.1:", false}, AddressCase{"10.0.0.1:0", false},
        AddressCase{"10.0.0.1:65536", false}, AddressCase{"10.0.0.1:123456", false},
        AddressCase{"10.0.0.1:8o", false}, AddressCase{"10.0.0.1:80:80", false},
        AddressCase{"10.0.0.1:-1", false}, AddressCase{"256.1.1.1", false},
        AddressCase{"1.2.3", false}, AddressCase{"1.2.3.4.5", false},
        AddressCase{"01.2.3.4", false}, AddressCase{"a..b", false}, AddressCase{".a", false},
        AddressCase{"a.", false}, AddressCase{"-a", false}, AddressCase{"a-", false},
        AddressCase{"a_b", false}, AddressCase{"[::1", false}, AddressCase{"::1", false},
        AddressCase{"[]", false}, AddressCase{"[::1]x", false}, AddressCase{"[::1]:", false},
        AddressCase{"[fe80::1%25eth0]", false}, AddressCase{"[gggg::1]", false},
        AddressCase{"[10.0.0.1]", false}, AddressCase{std::string("10.0.0.1\0x", 10), false},
        AddressCase{std::string(64, 'a') + ".com", false}, AddressCase{"http://10.0.0.1", false},
        // libcurl reads a last label of "0x" and hex digits as a number, so
        // "0x7f000001" would go to 127.0.0.1 though checked as a host name.
        AddressCase{"0x7f000001", false}, AddressCase{"0X7F000001:80", false},
        AddressCase{"1.0x7f", false}, AddressCase{"bridge.0x1", false}, AddressCase{"0x", false},
        AddressCase{"127.1", false}));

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

}  // namespace
