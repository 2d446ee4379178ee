// What a bridge's SSDP answer and its config answer mean, read strictly:
// anything from the network that is not quite a bridge's says nothing.
#include <gtest/gtest.h>

#include <string>

#include "protocol/BridgeConfig.h"
#include "protocol/SsdpSearch.h"

namespace {

const std::string kGoodAnswer =
    "HTTP/1.1 200 OK\r\n"
    "HOST: 239.255.255.250:1900\r\n"
    "EXT:\r\n"
    "CACHE-CONTROL: max-age=100\r\n"
    "LOCATION: http://192.168.1.20:80/description.xml\r\n"
    "SERVER: Hue/1.0 UPnP/1.0 IpBridge/1.65.0\r\n"
    "hue-bridgeid: 001788fffe4a3b2c\r\n"
    "ST: upnp:rootdevice\r\n"
    "USN: uuid:2f402f80-da50-11e1-9b23-0017884a3b2c::upnp:rootdevice\r\n"
    "\r\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SsdpAnswer, ReadsABridgesAnswer) {
  std::optional<SsdpAnswer> answer = ReadSsdpAnswer(kGoodAnswer);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->bridgeId, "001788FFFE4A3B2C");
  EXPECT_EQ(answer->locationHost, "192.168.1.20");
  EXPECT_EQ(answer->locationPort, 80);
  // Header names in any case, a port of its own, no port at all.
  std::optional<SsdpAnswer> other =
      ReadSsdpAnswer(Replace(Replace(kGoodAnswer, "LOCATION: http://192.168.1.20:80/",
                                     "location: http://127.0.0.1:34107/"),
                             "hue-bridgeid:", "HUE-BRIDGEID:"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->locationPort, 34107);
  std::optional<SsdpAnswer> noPort =
      ReadSsdpAnswer(Replace(kGoodAnswer, "192.168.1.20:80/", "192.168.1.20/"));
  ASSERT_TRUE(noPort);
  EXPECT_EQ(noPort->locationPort, 80);
}

struct RefusedCase {
  const char* name;
  std::string datagram;
};

class RefusedSsdpAnswer : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSsdpAnswer, SaysNothing) { EXPECT_FALSE(ReadSsdpAnswer(GetParam().datagram)); }

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedSsdpAnswer,
    ::testing::Values(
        RefusedCase{"Empty", ""},
        RefusedCase{"Oversized", Replace(kGoodAnswer, "EXT:\r\n",
                                         "X-PAD: " + std::string(kSsdpAnswerLimitBytes, 'p') + "\r\n")},
        RefusedCase{"NoBlankLine", kGoodAnswer.substr(0, kGoodAnswer.size() - 2)},
        RefusedCase{"CutShort", kGoodAnswer.substr(0, 60)},
        RefusedCase{"BareLineFeeds", Replace(Replace(kGoodAnswer, "OK\r\n", "OK\n"), "EXT:\r\n", "EXT:\n")},
        RefusedCase{"BytesPastTheEnd", kGoodAnswer + "more"},
        RefusedCase{"NotOk", Replace(kGoodAnswer, "200 OK", "404 Not Found")},
        RefusedCase{"ASearchNotAnAnswer", SsdpSearchRequest(1)},
        RefusedCase{"NoBridgeId", Replace(kGoodAnswer, "hue-bridgeid: 001788fffe4a3b2c\r\n", "")},
        RefusedCase{"ShortBridgeId", Replace(kGoodAnswer, "001788fffe4a3b2c", "001788fffe4a3b")},
        RefusedCase{"BridgeIdNotHex", Replace(kGoodAnswer, "001788fffe4a3b2c", "001788fffe4a3bzz")},
        RefusedCase{"TwoBridgeIds", Replace(kGoodAnswer, "EXT:\r\n", "EXT:\r\nhue-bridgeid: 001788FFFE000000\r\n")},
        RefusedCase{"TwoLocations",
                    Replace(kGoodAnswer, "EXT:\r\n", "EXT:\r\nLOCATION: http://10.0.0.9:80/description.xml\r\n")},
        RefusedCase{"NoLocation", Replace(kGoodAnswer, "LOCATION: http://192.168.1.20:80/description.xml\r\n", "")},
        RefusedCase{"HttpsLocation", Replace(kGoodAnswer, "http://", "https://")},
        RefusedCase{"HostNameLocation", Replace(kGoodAnswer, "192.168.1.20", "bridge.example")},
        RefusedCase{"OtherPath", Replace(kGoodAnswer, "/description.xml", "/other.xml")},
        RefusedCase{"PortZero", Replace(kGoodAnswer, ":80/", ":0/")},
        RefusedCase{"PortTooLarge", Replace(kGoodAnswer, ":80/", ":65536/")},
        RefusedCase{"OctetTooLarge", Replace(kGoodAnswer, "192.168.1.20", "192.168.1.256")},
        RefusedCase{"ThreeOctets", Replace(kGoodAnswer, "192.168.1.20", "192.168.1")},
        RefusedCase{"ControlCharacter", Replace(kGoodAnswer, "IpBridge", std::string("Ip\x01") + "Bridge")},
        RefusedCase{"NulByte", Replace(kGoodAnswer, "IpBridge", std::string("Ip\0Bridge", 9))},
        RefusedCase{"LineWithoutColon", Replace(kGoodAnswer, "EXT:\r\n", "EXT\r\n")},
        RefusedCase{"SpaceInName", Replace(kGoodAnswer, "CACHE-CONTROL:", "CACHE CONTROL:")},
        RefusedCase{"TooManyHeaders", [] {
                      std::string many;
                      for (int i = 0; i < 40; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
                      return Replace(kGoodAnswer, "EXT:\r\n", many);
                    }()}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(SsdpSearch, AsksEveryRootDeviceOnTheGroup) {
  EXPECT_EQ(SsdpSearchRequest(1),
            "M-SEARCH * HTTP/1.1\r\n"
            "HOST: 239.255.255.250:1900\r\n"
            "MAN: \"ssdp:discover\"\r\n"
            "MX: 1\r\n"
            "ST: upnp:rootdevice\r\n"
            "\r\n");
}

const char kConfig[] =
    R"({"name":"Philips hue","datastoreversion":"163","swversion":"1965111030",)"
    R"("apiversion":"1.65.0","mac":"00:17:88:4a:3b:2c","bridgeid":"001788FFFE4A3B2C",)"
    R"("factorynew":false,"replacesbridgeid":null,"modelid":"BSB002","starterkitid":""})";

TEST(BridgeConfigAnswer, ReadsWhatTheBridgeSaysOfItself) {
  std::optional<BridgeConfig> config = ReadBridgeConfig(kConfig);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->bridgeId, "001788FFFE4A3B2C");
  EXPECT_EQ(config->name, "Philips hue");
  EXPECT_EQ(config->modelId, "BSB002");
  EXPECT_EQ(config->apiVersion, "1.65.0");
  EXPECT_EQ(config->swVersion, "1965111030");
  EXPECT_EQ(config->mac, "00:17:88:4a:3b:2c");
}

struct ConfigCase {
  const char* name;
  std::string answer;
};

class NotABridgesConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(NotABridgesConfig, SaysNothing) { EXPECT_FALSE(ReadBridgeConfig(GetParam().answer)); }

const ConfigCase kNotBridges[] = {
    ConfigCase{"Empty", ""},
    ConfigCase{"NotJson", "<html>printer</html>"},
    ConfigCase{"ErrorArray",
               R"([{"error":{"type":4,"address":"/config","description":"not available"}}])"},
    ConfigCase{"NoBridgeId", R"({"name":"Office printer","modelid":"LaserJet"})"},
    ConfigCase{"BridgeIdNotText", R"({"name":"x","modelid":"BSB002","bridgeid":1788})"},
    ConfigCase{"ShortBridgeId", R"({"name":"x","modelid":"BSB002","bridgeid":"001788FFFE"})"},
    ConfigCase{"NoName", R"({"modelid":"BSB002","bridgeid":"001788FFFE4A3B2C"})"},
    ConfigCase{"EmptyModel", R"({"name":"x","modelid":"","bridgeid":"001788FFFE4A3B2C"})"},
    ConfigCase{
        "DuplicateKeys",
        R"({"name":"x","modelid":"BSB002","bridgeid":"001788FFFE4A3B2C","bridgeid":"001788FFFE000000"})"},
    ConfigCase{"Oversized",
               std::string(kConfig).insert(1, "\"pad\":\"" + std::string(70000, 'p') + "\",")},
};

INSTANTIATE_TEST_SUITE_P(Answers, NotABridgesConfig, ::testing::ValuesIn(kNotBridges),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(BridgeConfigAnswer, OnlyTheFirstGenerationHasNoHttps) {
  EXPECT_FALSE(ModelSpeaksHttps("BSB001"));
  EXPECT_TRUE(ModelSpeaksHttps("BSB002"));
  EXPECT_TRUE(ModelSpeaksHttps("BSB003"));
}

TEST(BridgeConfigAnswer, BridgeIdsAreSixteenHexDigitsInEitherCase) {
  EXPECT_EQ(NormalBridgeId("001788fffe4a3b2c"), "001788FFFE4A3B2C");
  EXPECT_EQ(NormalBridgeId("001788FFFE4A3B2C"), "001788FFFE4A3B2C");
  EXPECT_EQ(NormalBridgeId("001788fffe4a3b2"), "");
  EXPECT_EQ(NormalBridgeId("001788fffe4a3b2g"), "");
}

}  // namespace
