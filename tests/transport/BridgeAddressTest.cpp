// The bridge address from settings: what may become a URL's authority, and
// its host part.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"
#include "transport/BridgeAddress.h"

namespace {

struct AddressCase {
  const char* name;
  std::string address;
  bool valid;
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class BridgeAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BridgeAddressTest, OnlyHostAndPortMayBecomeTheAuthority) {
  EXPECT_EQ(IsValidBridgeAddress(GetParam().address), GetParam().valid) << GetParam().address;
}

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
    CaseName());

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
    CaseName());

TEST(BridgeUrl, IsPlainHttpOnTheAddressAsGiven) {
  EXPECT_EQ(BridgeUrl("10.0.0.1:8080", "/api/u/lights"), "http://10.0.0.1:8080/api/u/lights");
  EXPECT_EQ(BridgeUrl("[::1]", "/api"), "http://[::1]/api");
}

struct HostCase {
  const char* name;
  const char* address;
  const char* host;
};

class HostOfAddress : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostOfAddress, DropsThePortOfTheBridgeAddress) {
  EXPECT_EQ(HostOfBridgeAddress(GetParam().address), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(Table, HostOfAddress,
                         ::testing::Values(HostCase{"Ipv4", "127.0.0.1", "127.0.0.1"},
                                           HostCase{"Ipv4WithPort", "127.0.0.1:8080", "127.0.0.1"},
                                           HostCase{"HostName", "bridge.local", "bridge.local"},
                                           HostCase{"BracketedIpv6WithPort", "[::1]:80", "::1"},
                                           HostCase{"BareIpv6", "fe80::1", "fe80::1"}),
                         CaseName());

}  // namespace
