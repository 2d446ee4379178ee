// Light commands turn into queued requests: bodies byte for byte, one per light.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "transport/GlowtideThread.h"

namespace {

const char* const kUser = "cmdUser9";
const char* const kBridge = "10.1.2.3";

enum class Operation { Put, Update, On, Off };

const char* Name(Operation operation) {
  switch (operation) {
    case Operation::Put: return "huePutRequest";
    case Operation::Update: return "UpdateLights";
    case Operation::On: return "TurnLightsOn";
    case Operation::Off: return "TurnLightsOff";
  }
  return "";
}

Glowtide::HueData Command(int bri, int sat, int hue, int transitionTime, bool on, bool off) {
  Glowtide::HueData data;
  data.bri = bri;
  data.sat = sat;
  data.hue = hue;
  data.transitionTime = transitionTime;
  data.on = on;
  data.off = off;
  data.lights = {"1", "3"};
  data.numLights = 2;
  return data;
}

struct BodyCase {
  Operation operation;
  Glowtide::HueData data;
  std::string body;
};

class LightCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    model.hueBridgeIP = kBridge;
    model.hueBridgeUser = kUser;
  }

  // Non-const, as the model's own members are when a scene passes them.
  void Run(Operation operation, Glowtide::HueData& data) {
    switch (operation) {
      case Operation::Put: model.huePutRequest(data); break;
      case Operation::Update: model.UpdateLights(data); break;
      case Operation::On: model.TurnLightsOn(data); break;
      case Operation::Off: model.TurnLightsOff(data); break;
    }
  }

  std::vector<std::string> QueuedIds() const {
    std::vector<std::string> ids;
    const std::string prefix = std::string("/api/") + kUser + "/lights/";
    for (const SocketData& record : model.mainQueue) {
      EXPECT_EQ(record.path.compare(0, prefix.size(), prefix), 0) << record.path;
      std::string rest = record.path.substr(prefix.size());
      ids.push_back(rest.substr(0, rest.size() - 6));  // without "/state"
    }
    return ids;
  }

  // The model is large; a test's own keeps each case apart.
  std::unique_ptr<Glowtide_Thread> owner = std::make_unique<Glowtide_Thread>();
  Glowtide& model = owner->glowtide;
};

class CommandBodies : public LightCommands, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(CommandBodies, OneRequestPerLightWithTheSameBody) {
  const BodyCase& c = GetParam();
  Glowtide::HueData data = c.data;
  Run(c.operation, data);

  ASSERT_EQ(model.mainQueue.size(), 2u) << Name(c.operation);
  EXPECT_EQ(QueuedIds(), (std::vector<std::string>{"1", "3"}));
  for (const SocketData& record : model.mainQueue) {
    EXPECT_EQ(record.body, c.body) << Name(c.operation);
    EXPECT_EQ(record.method, "PUT");
    EXPECT_EQ(record.host, kBridge);
    EXPECT_EQ(record.protocol, "http");
    EXPECT_EQ(record.port, "80");
  }

  // Commands work on their own copy.
  EXPECT_EQ(data.bri, c.data.bri);
  EXPECT_EQ(data.sat, c.data.sat);
  EXPECT_EQ(data.hue, c.data.hue);
  EXPECT_EQ(data.transitionTime, c.data.transitionTime);
  EXPECT_EQ(data.numLights, c.data.numLights);
  EXPECT_EQ(data.on, c.data.on);
  EXPECT_EQ(data.off, c.data.off);
  EXPECT_EQ(data.lights, c.data.lights);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandBodies,
    ::testing::Values(
        BodyCase{Operation::Put, Command(75, 255, 65280, 30, false, false),
                 "{\"bri\":75,\"hue\":65280,\"sat\":255,\"transitiontime\":30}"},
        BodyCase{Operation::Put, Command(1, 1, 2, 3, false, false),
                 "{\"bri\":1,\"hue\":2,\"sat\":1,\"transitiontime\":3}"},
        BodyCase{Operation::Put, Command(10, 0, 500, 0, false, false),
                 "{\"bri\":10,\"hue\":500,\"transitiontime\":0}"},
        BodyCase{Operation::Put, Command(10, -3, 500, 0, false, false),
                 "{\"bri\":10,\"hue\":500,\"transitiontime\":0}"},
        BodyCase{Operation::Put, Command(-1, 0, -5, -10, false, false),
                 "{\"bri\":-1,\"hue\":-5,\"transitiontime\":-10}"},
        BodyCase{Operation::Put, Command(5, 9, 7, 2, true, false), "{\"on\":true}"},
        BodyCase{Operation::Put, Command(5, 9, 7, 2, false, true), "{\"on\":false}"},
        BodyCase{Operation::Put, Command(5, 9, 7, 2, true, true), "{\"on\":true}"},
        BodyCase{Operation::Update, Command(112, 0, 40000, 10, true, true),
                 "{\"bri\":112,\"hue\":40000,\"transitiontime\":10}"},
        BodyCase{Operation::Update, Command(2147483647, 255, -2147483647 - 1, 0, false, true),
                 "{\"bri\":2147483647,\"hue\":-2147483648,\"sat\":255,\"transitiontime\":0}"},
        BodyCase{Operation::On, Command(75, 255, 65280, 30, false, true), "{\"on\":true}"},
        BodyCase{Operation::Off, Command(75, 255, 65280, 30, true, false), "{\"on\":false}"}));

struct CountCase {
  int numLights;
  std::vector<std::string> lights;
  std::vector<std::string> addressed;
};

class LightCounts : public LightCommands, public ::testing::WithParamInterface<CountCase> {};

TEST_P(LightCounts, OnlyTheLeadingLightsAreAddressedInListOrder) {
  Glowtide::HueData data;
  data.on = true;
  data.lights = GetParam().lights;
  data.numLights = GetParam().numLights;
  model.huePutRequest(data);
  EXPECT_EQ(QueuedIds(), GetParam().addressed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LightCounts,
    ::testing::Values(CountCase{0, {"1", "2"}, {}}, CountCase{-1, {"1", "2"}, {}},
                      CountCase{-2147483647 - 1, {"1"}, {}}, CountCase{1, {"7", "2", "3"}, {"7"}},
                      CountCase{2, {"7", "2", "3"}, {"7", "2"}},
                      CountCase{3, {"7", "2", "3"}, {"7", "2", "3"}},
                      // A count past the list must not read beyond it.
                      CountCase{5, {"7", "2"}, {"7", "2"}}, CountCase{1, {}, {}}));

TEST_F(LightCommands, AppendsBehindWhatIsAlreadyQueued) {
  Glowtide::HueData data = Command(1, 1, 1, 1, false, false);
  model.TurnLightsOff(data);
  model.UpdateLights(data);
  ASSERT_EQ(model.mainQueue.size(), 4u);
  EXPECT_EQ(model.mainQueue[0].body, "{\"on\":false}");
  EXPECT_EQ(model.mainQueue[1].body, "{\"on\":false}");
  EXPECT_EQ(model.mainQueue[2].body, "{\"bri\":1,\"hue\":1,\"sat\":1,\"transitiontime\":1}");
  EXPECT_EQ(QueuedIds(), (std::vector<std::string>{"1", "3", "1", "3"}));
}

TEST_F(LightCommands, IdsAndUserAreEncodedIntoThePath) {
  model.hueBridgeUser = "a/b";
  Glowtide::HueData data;
  data.on = true;
  data.lights = {"../config"};
  data.numLights = 1;
  model.huePutRequest(data);
  ASSERT_EQ(model.mainQueue.size(), 1u);
  EXPECT_EQ(model.mainQueue[0].path, "/api/a%2Fb/lights/..%2Fconfig/state");
}

}  // namespace
