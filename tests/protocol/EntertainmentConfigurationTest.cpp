// The newer API's entertainment configurations as a bridge gives them and as
// a bridge that misbehaves might (every part of the wrong kind reads as
// absent, nothing is thrown, nothing grows past a stream message), and the
// mapping of their channels to the older interface's light ids.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "protocol/BridgePaths.h"
#include "protocol/EntertainmentConfiguration.h"
#include "protocol/StreamActivation.h"

namespace {

const std::string kArea = "1a8d99cc-967b-44f2-9202-43f976c0fa6b";
const std::string kServiceA = "5e5c9ac6-0000-4000-8000-00000000000a";
const std::string kServiceB = "5e5c9ac6-0000-4000-8000-00000000000b";
const std::string kLightA = "1b1b1b1b-0000-4000-8000-00000000000a";
const std::string kLightB = "1b1b1b1b-0000-4000-8000-00000000000b";

std::string Reference(const std::string& rid, const std::string& rtype) {
  return R"({"rid":")" + rid + R"(","rtype":")" + rtype + R"("})";
}
std::string Channel(int id, const std::string& service) {
  return R"({"channel_id":)" + std::to_string(id) +
         R"(,"position":{"x":0,"y":0,"z":0},"members":[{"service":)" +
         Reference(service, "entertainment") + R"(,"index":0}]})";
}
std::string Located(const std::string& service) {
  return R"({"service":)" + Reference(service, "entertainment") + R"(,"positions":[]})";
}
// One configuration of `channels` whose located services are `located`.
std::string Configuration(const std::string& id, const std::string& channels,
                          const std::string& located, const std::string& status = "inactive") {
  return R"({"id":")" + id + R"(","type":"entertainment_configuration","metadata":{"name":"TV"},)" +
         R"("status":")" + status + R"(","channels":[)" + channels +
         R"(],"locations":{"service_locations":[)" + located + "]}}";
}
std::string Data(const std::string& entries) { return R"({"errors":[],"data":[)" + entries + "]}"; }

std::string ManyChannels(int count) {
  std::string channels;
  for (int i = 0; i < count; ++i) channels += (i ? "," : "") + Channel(i, kServiceA);
  return channels;
}

struct ListCase {
  const char* name;
  std::string answer;
  bool json;
  std::vector<std::string> errors;
  std::vector<std::string> ids;
  std::vector<int> channels;          // of the first configuration
  std::vector<std::string> services;  // its channels' services, in order
};
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class ConfigurationListRead : public ::testing::TestWithParam<ListCase> {};

TEST_P(ConfigurationListRead, ReadsWhatTheBridgeSays) {
  const ListCase& c = GetParam();
  const ConfigurationList list = ReadEntertainmentConfigurations(c.answer);
  EXPECT_EQ(list.answer.json, c.json);
  EXPECT_EQ(list.answer.errors, c.errors);
  std::vector<std::string> ids;
  for (const EntertainmentConfiguration& configuration : list.configurations) {
    ids.push_back(configuration.id);
  }
  EXPECT_EQ(ids, c.ids);
  std::vector<int> channels;
  std::vector<std::string> services;
  if (!list.configurations.empty()) {
    for (const ConfigurationChannel& channel : list.configurations[0].channels) {
      channels.push_back(channel.channelId);
      services.push_back(channel.service);
    }
  }
  EXPECT_EQ(channels, c.channels);
  EXPECT_EQ(services, c.services);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationListRead,
    ::testing::Values(
        ListCase{"TwoChannels",
                 Data(Configuration(kArea, Channel(0, kServiceB) + "," + Channel(1, kServiceA),
                                    Located(kServiceA) + "," + Located(kServiceB))),
                 true,
                 {},
                 {kArea},
                 {0, 1},
                 {kServiceB, kServiceA}},
        ListCase{"AMemberNotLocatedIsNoLight",
                 Data(Configuration(kArea, Channel(4, kServiceB), Located(kServiceA))),
                 true,
                 {},
                 {kArea},
                 {4},
                 {""}},
        ListCase{"AMemberOfAnotherTypeIsNoLight",
                 Data(Configuration(kArea,
                                    R"({"channel_id":2,"members":[{"service":)" +
                                        Reference(kServiceA, "light") + "}]}",
                                    Located(kServiceA))),
                 true,
                 {},
                 {kArea},
                 {2},
                 {""}},
        ListCase{"ChannelIdsBeyondOneByteOrNotNumbersAreLeftOut",
                 Data(Configuration(kArea,
                                    Channel(256, kServiceA) + "," + Channel(-1, kServiceA) + "," +
                                        R"({"channel_id":"3"},)" + Channel(255, kServiceA),
                                    Located(kServiceA))),
                 true,
                 {},
                 {kArea},
                 {255},
                 {kServiceA}},
        ListCase{"NoMoreChannelsThanAMessageHolds",
                 Data(Configuration(kArea, ManyChannels(30), Located(kServiceA))),
                 true,
                 {},
                 {kArea},
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
                 std::vector<std::string>(20, kServiceA)},
        ListCase{"IdsThatAreNoResourceIdsAreLeftOut",
                 Data(Configuration("2", "", "") + "," + Configuration(kArea + "0", "", "") + "," +
                      Configuration("1a8d99cc_967b-44f2-9202-43f976c0fa6b", "", "") + "," +
                      R"({"id":7},"text",)" + Configuration(kArea, "", "")),
                 true,
                 {},
                 {kArea},
                 {},
                 {}},
        ListCase{"Refused",
                 R"({"errors":[{"description":"unauthorized user"},{}],"data":[]})",
                 true,
                 {"unauthorized user", "an error without a description"},
                 {},
                 {},
                 {}},
        ListCase{"DataNotAnArray", R"({"errors":[],"data":{"id":"x"}})", false, {}, {}, {}, {}},
        ListCase{"TheOlderInterfacesError",
                 R"([{"error":{"type":1,"description":"unauthorized user"}}])",
                 false,
                 {},
                 {},
                 {},
                 {}},
        ListCase{"NotJson", "<html>404</html>", false, {}, {}, {}, {}},
        ListCase{
            "CutShort", Data(Configuration(kArea, "", "")).substr(0, 60), false, {}, {}, {}, {}},
        ListCase{"NestedPastTheReadersDepth", std::string(100000, '['), false, {}, {}, {}, {}}),
    CaseName());

TEST(ConfigurationStatus, IsReadAsTheBridgeGivesIt) {
  const auto status = [](const std::string& text) {
    const ConfigurationList list =
        ReadEntertainmentConfigurations(Data(Configuration(kArea, "", "", text)));
    return list.configurations.empty() ? std::string("none") : list.configurations[0].status;
  };
  EXPECT_EQ(status("active"), "active");
  EXPECT_EQ(status("inactive"), "inactive");
  EXPECT_EQ(status("streaming"), "");
}

struct FlagCase {
  const char* name;
  std::string answer;
  bool read;
  bool refused;
  bool active;
};
void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

class ConfigurationStreamFlagRead : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ConfigurationStreamFlagRead, SaysWhetherItStreams) {
  const FlagCase& c = GetParam();
  const AreaStreamFlag flag = ReadConfigurationStreamFlag(c.answer);
  EXPECT_EQ(flag.read, c.read);
  EXPECT_EQ(flag.refused, c.refused);
  EXPECT_EQ(flag.active, c.active);
  EXPECT_EQ(flag.owner, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationStreamFlagRead,
    ::testing::Values(
        FlagCase{"Streaming", Data(Configuration(kArea, "", "", "active")), true, false, true},
        FlagCase{"NotStreaming", Data(Configuration(kArea, "", "", "inactive")), true, false,
                 false},
        FlagCase{"Gone", R"({"errors":[{"description":"Not Found"}],"data":[]})", false, true,
                 false},
        FlagCase{"NoStatus", Data(R"({"id":")" + kArea + R"("})"), false, false, false},
        FlagCase{"TwoOfThem",
                 Data(Configuration(kArea, "", "", "active") + "," +
                      Configuration(kArea, "", "", "active")),
                 false, false, false},
        FlagCase{"NotJson", "}", false, false, false}),
    CaseName());

TEST(ChannelLights, FollowTheServicesToTheOlderLightIds) {
  const ConfigurationList list = ReadEntertainmentConfigurations(
      Data(Configuration(kArea,
                         Channel(0, kServiceB) + "," + Channel(1, kServiceA) + "," +
                             Channel(2, kServiceA) + "," + Channel(3, std::string(36, 'f')),
                         Located(kServiceA) + "," + Located(kServiceB))));
  ASSERT_EQ(list.configurations.size(), 1u);
  const std::string services =
      Data(R"({"id":")" + kServiceA + R"(","type":"entertainment","renderer_reference":)" +
           Reference(kLightA, "light") + R"(,"owner":)" +
           Reference("0d0d0d0d-0000-4000-8000-00000000000a", "device") + "}," + R"({"id":")" +
           kServiceB + R"(","renderer_reference":)" + Reference(kLightB, "light") + "}," +
           R"({"id":"0d0d0d0d-0000-4000-8000-0000000000ff","renderer":false})");
  const std::string lights = Data(R"({"id":")" + kLightA + R"(","id_v1":"/lights/12"},)" +
                                  R"({"id":")" + kLightB + R"(","id_v1":"/lights/3"})");
  const std::map<std::string, std::string> serviceLights = ReadServiceLights(services);
  EXPECT_EQ(serviceLights,
            (std::map<std::string, std::string>{{kServiceA, kLightA}, {kServiceB, kLightB}}));
  const std::map<std::string, std::string> older = ReadOlderLightIds(lights);
  EXPECT_EQ(older, (std::map<std::string, std::string>{{kLightA, "12"}, {kLightB, "3"}}));

  std::vector<std::pair<int, std::string>> mapped;
  for (const ChannelLight& channel : ChannelLights(list.configurations[0], serviceLights, older)) {
    mapped.emplace_back(channel.channelId, channel.lightId);
  }
  // A light of two channels has both; a channel of an unknown service none.
  EXPECT_EQ(mapped, (std::vector<std::pair<int, std::string>>{{0, "3"}, {1, "12"}, {2, "12"}}));
  // A light the older interface does not know gives its channels no light.
  EXPECT_EQ(ChannelLights(list.configurations[0], serviceLights, {{kLightB, "3"}}).size(), 1u);
}

TEST(ChannelLights, TakeOnlyLightsTheOlderInterfaceNames) {
  const std::string lights = Data(
      R"({"id":")" + kLightA + R"(","id_v1":"/groups/1"},)" + R"({"id":")" + kLightB +
      R"(","id_v1":"/lights/"},{"id":"x","id_v1":"/lights/4"},)" + R"({"id":")" + kServiceA +
      R"(","id_v1":"/lights/4/state"},)" + R"({"id":")" + kServiceB + R"(","id_v1":"/lights/9"})");
  EXPECT_EQ(ReadOlderLightIds(lights), (std::map<std::string, std::string>{{kServiceB, "9"}}));
  EXPECT_TRUE(ReadOlderLightIds("[").empty());
  EXPECT_TRUE(ReadServiceLights(std::string(100000, '{')).empty());
}

TEST(ClipResourceIds, AreTheBridgesUuids) {
  EXPECT_TRUE(IsClipResourceId(kArea));
  EXPECT_TRUE(IsClipResourceId("1A8D99CC-967B-44F2-9202-43F976C0FA6B"));
  EXPECT_FALSE(IsClipResourceId("2"));
  EXPECT_FALSE(IsClipResourceId(""));
  EXPECT_FALSE(IsClipResourceId("1a8d99cc-967b-44f2-9202-43f976c0fa6g"));
  EXPECT_FALSE(IsClipResourceId("1a8d99cc-967b-44f2-920243f976c0fa6b0"));
}

TEST(ClipChanges, AnswerWithErrorsOrData) {
  const ClipAnswer started =
      ReadClipChange(Data(R"({"rid":")" + kArea + R"(","rtype":"entertainment_configuration"})"));
  EXPECT_TRUE(started.json);
  EXPECT_TRUE(started.errors.empty());
  const ClipAnswer refused =
      ReadClipChange(R"({"errors":[{"description":"already streaming"}],"data":[]})");
  EXPECT_EQ(refused.errors, std::vector<std::string>{"already streaming"});
  EXPECT_FALSE(ReadClipChange(R"([{"success":{}}])").json);
  EXPECT_EQ(ConfigurationActionBody(true), R"({"action":"start"})");
  EXPECT_EQ(ConfigurationActionBody(false), R"({"action":"stop"})");
}

TEST(ClipPaths, KeepTheIdOneSegment) {
  EXPECT_EQ(ClipResourcePath(kEntertainmentConfigurationType),
            "/clip/v2/resource/entertainment_configuration");
  EXPECT_EQ(ClipResourcePath(kEntertainmentConfigurationType, kArea),
            "/clip/v2/resource/entertainment_configuration/" + kArea);
  EXPECT_EQ(ClipResourcePath(kLightResourceType, "../x"), "/clip/v2/resource/light/..%2Fx");
}

}  // namespace
