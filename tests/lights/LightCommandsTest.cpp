// Light commands turn into queued requests: bodies byte for byte, one per light.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CaseName.h"
#include "tests/lights/LightsFixture.h"
#include "transport/BridgeAddress.h"

namespace {

using lights_test::kOff;
using lights_test::kOn;
using lights_test::LightsFixture;
using lights_test::Queue;

// Names the model's entry point that a table row goes through; Run maps each value to its call.
enum class Operation { Put, Update, On, Off };

LightCommand Command(int bri, int sat, int hue, int transitionTime, bool on, bool off) {
  LightCommand data;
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

LightCommand InColour(LightCommand data, LightCommand::Colour colour) {
  data.colour = colour;
  data.ct = 300;
  data.x = 0.3127;
  data.y = 0.329;
  return data;
}

using Colour = LightCommand::Colour;

class LightCommands : public LightsFixture {
 protected:
  // Non-const, as the model's own members are when a scene passes them.
  void Run(Operation operation, LightCommand& data) {
    switch (operation) {
      case Operation::Put: model.Requests().Put(data); break;
      case Operation::Update: model.Requests().Update(data); break;
      case Operation::On: model.Requests().SwitchOn(data); break;
      case Operation::Off: model.Requests().SwitchOff(data); break;
    }
  }
};

struct BodyCase {
  const char* name;
  Operation operation;
  LightCommand data;
  std::string body;
};

// The case's name stands for it in test listings and failures.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class CommandBodies : public LightCommands, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(CommandBodies, OneRequestPerLightWithTheSameBody) {
  const BodyCase& c = GetParam();
  LightCommand data = c.data;
  Run(c.operation, data);

  EXPECT_EQ(Queued(), (Queue{{"1", c.body}, {"3", c.body}}));
  for (const BridgeRequest& record : model.Requests().Queued()) {
    // Plain http on the bridge's own port: the address carries no other.
    EXPECT_EQ(BridgeUrl(record.host, record.path)
                  .rfind("http://" + model.Requests().Bridge() + "/api/", 0),
              0u);
  }
  // Commands build the requests only: nothing is logged under the model's lock.
  EXPECT_TRUE(lines.empty());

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
        BodyCase{"PutColour", Operation::Put, Command(75, 255, 65280, 30, false, false),
                 "{\"bri\":75,\"hue\":65280,\"sat\":255,\"transitiontime\":30}"},
        BodyCase{"PutSmallestSat", Operation::Put, Command(1, 1, 2, 3, false, false),
                 "{\"bri\":1,\"hue\":2,\"sat\":1,\"transitiontime\":3}"},
        BodyCase{"PutZeroSatLeavesItOut", Operation::Put, Command(10, 0, 500, 0, false, false),
                 "{\"bri\":10,\"hue\":500,\"transitiontime\":0}"},
        BodyCase{"PutNegativeSatLeavesItOut", Operation::Put, Command(10, -3, 500, 0, false, false),
                 "{\"bri\":10,\"hue\":500,\"transitiontime\":0}"},
        BodyCase{"PutNegativesAsTheyAre", Operation::Put, Command(-1, 0, -5, -10, false, false),
                 "{\"bri\":-1,\"hue\":-5,\"transitiontime\":-10}"},
        BodyCase{"PutOn", Operation::Put, Command(5, 9, 7, 2, true, false), kOn},
        BodyCase{"PutOff", Operation::Put, Command(5, 9, 7, 2, false, true), kOff},
        BodyCase{"PutOnWinsOverOff", Operation::Put, Command(5, 9, 7, 2, true, true), kOn},
        BodyCase{"UpdateIgnoresOnAndOff", Operation::Update, Command(112, 0, 40000, 10, true, true),
                 "{\"bri\":112,\"hue\":40000,\"transitiontime\":10}"},
        BodyCase{"UpdateIntLimits", Operation::Update,
                 Command(2147483647, 255, -2147483647 - 1, 0, false, true),
                 "{\"bri\":2147483647,\"hue\":-2147483648,\"sat\":255,\"transitiontime\":0}"},
        // A prior state's own colour mode.
        BodyCase{"PutHueAndSatKeepsAZeroSat", Operation::Put,
                 InColour(Command(10, 0, 500, 15, false, false), Colour::HueAndSat),
                 "{\"bri\":10,\"hue\":500,\"sat\":0,\"transitiontime\":15}"},
        BodyCase{"PutColourTemperature", Operation::Put,
                 InColour(Command(200, 9, 500, 15, false, false), Colour::Ct),
                 "{\"bri\":200,\"ct\":300,\"transitiontime\":15}"},
        BodyCase{"PutXyAsListed", Operation::Put,
                 InColour(Command(200, 9, 500, 15, false, false), Colour::Xy),
                 "{\"bri\":200,\"xy\":[0.3127,0.329],\"transitiontime\":15}"},
        BodyCase{"PutBrightnessOnly", Operation::Put,
                 InColour(Command(120, 9, 500, 0, false, false), Colour::BrightnessOnly),
                 "{\"bri\":120,\"transitiontime\":0}"},
        BodyCase{"PutOnWhateverTheColour", Operation::Put,
                 InColour(Command(120, 9, 500, 0, true, false), Colour::Ct), kOn},
        BodyCase{"TurnOnOverridesOff", Operation::On, Command(75, 255, 65280, 30, false, true),
                 kOn},
        BodyCase{"TurnOffOverridesOn", Operation::Off, Command(75, 255, 65280, 30, true, false),
                 kOff}),
    CaseName());

// A count and a list that need not agree, with the ids that should be addressed.
struct CountCase {
  const char* name;
  int numLights;
  std::vector<std::string> lights;
  std::vector<std::string> addressed;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class LightCounts : public LightCommands, public ::testing::WithParamInterface<CountCase> {};

TEST_P(LightCounts, OnlyTheLeadingLightsAreAddressedInListOrder) {
  LightCommand data;
  data.on = true;
  data.lights = GetParam().lights;
  data.numLights = GetParam().numLights;
  model.Requests().Put(data);
  std::vector<std::string> ids;
  for (const auto& request : Queued()) ids.push_back(request.first);
  EXPECT_EQ(ids, GetParam().addressed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LightCounts,
    ::testing::Values(CountCase{"Zero", 0, {"1", "2"}, {}},
                      CountCase{"MinusOne", -1, {"1", "2"}, {}},
                      CountCase{"IntMinimum", -2147483647 - 1, {"1"}, {}},
                      CountCase{"FirstOfThree", 1, {"7", "2", "3"}, {"7"}},
                      CountCase{"FirstTwoOfThree", 2, {"7", "2", "3"}, {"7", "2"}},
                      CountCase{"AllThree", 3, {"7", "2", "3"}, {"7", "2", "3"}},
                      // A count past the list must not read beyond it.
                      CountCase{"PastTheList", 5, {"7", "2"}, {"7", "2"}},
                      CountCase{"EmptyList", 1, {}, {}}),
    CaseName());

// What the bridge's light list said changes who is addressed and with what.
struct BridgeListCase {
  const char* name;
  std::vector<BridgeLight> bridgeLights;
  bool whole;
  LightCommand data;
  Queue queued;
};

void PrintTo(const BridgeListCase& c, std::ostream* out) { *out << c.name; }

class BridgeLists : public LightCommands, public ::testing::WithParamInterface<BridgeListCase> {};

TEST_P(BridgeLists, LeaveOutMissingLightsAndWhatALightCannotTake) {
  const BridgeListCase& c = GetParam();
  model.Groups().KnowBridgeLights(c.bridgeLights, c.whole);
  model.Requests().Put(c.data);
  EXPECT_EQ(Queued(), c.queued);
  EXPECT_TRUE(lines.empty());
}

LightCommand ToLights(LightCommand data, std::vector<std::string> ids) {
  data.numLights = static_cast<int>(ids.size());
  data.lights = std::move(ids);
  return data;
}

const BridgeLight kColourLight{"1", "Extended color light", true};
const BridgeLight kDimmableLight{"7", "Dimmable light", false};
const BridgeLight kTemperatureLight{"6", "Color temperature light", false};
const std::string kFull = "{\"bri\":75,\"hue\":65280,\"sat\":255,\"transitiontime\":30}";
const std::string kBrightness = "{\"bri\":75,\"transitiontime\":30}";
const LightCommand kEffect = Command(75, 255, 65280, 30, false, false);

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeLists,
    ::testing::Values(
        // A list that could not be read: every id, every parameter, as always.
        BridgeListCase{"NotRead",
                       {},
                       false,
                       ToLights(kEffect, {"1", "3", "7"}),
                       {{"1", kFull}, {"3", kFull}, {"7", kFull}}},
        BridgeListCase{"MissingIdLeftOut",
                       {kColourLight, kDimmableLight},
                       true,
                       ToLights(kEffect, {"1", "3", "7"}),
                       {{"1", kFull}, {"7", kBrightness}}},
        // Past the list's bounds a light may exist that the list did not name.
        BridgeListCase{"ListCutShortAddressesTheRest",
                       {kColourLight, kDimmableLight},
                       false,
                       ToLights(kEffect, {"1", "3", "7"}),
                       {{"1", kFull}, {"3", kFull}, {"7", kBrightness}}},
        BridgeListCase{"TemperatureLightFollowsTheBrightness",
                       {kTemperatureLight},
                       true,
                       ToLights(kEffect, {"6"}),
                       {{"6", kBrightness}}},
        BridgeListCase{"ColourlessFirstThenColour",
                       {kColourLight, kDimmableLight},
                       true,
                       ToLights(kEffect, {"7", "1"}),
                       {{"7", kBrightness}, {"1", kFull}}},
        BridgeListCase{"SwitchingIsTheSameForEveryType",
                       {kColourLight, kDimmableLight},
                       true,
                       ToLights(Command(0, 0, 0, 0, true, false), {"7", "9", "1"}),
                       {{"7", kOn}, {"1", kOn}}},
        BridgeListCase{"TheRestoresOwnModeIsKept",
                       {kTemperatureLight},
                       true,
                       ToLights(InColour(Command(230, 0, 0, 15, false, false), Colour::Ct), {"6"}),
                       {{"6", "{\"bri\":230,\"ct\":300,\"transitiontime\":15}"}}},
        BridgeListCase{"NothingOnTheBridge", {}, true, ToLights(kEffect, {"1", "3"}), {}}),
    CaseName());

TEST_F(LightCommands, AppendsBehindWhatIsAlreadyQueued) {
  LightCommand data = Command(1, 1, 1, 1, false, false);
  model.Requests().SwitchOff(data);
  model.Requests().Update(data);
  const std::string colour = "{\"bri\":1,\"hue\":1,\"sat\":1,\"transitiontime\":1}";
  EXPECT_EQ(Queued(), (Queue{{"1", kOff}, {"3", kOff}, {"1", colour}, {"3", colour}}));
}

TEST_F(LightCommands, IdsAndUserAreEncodedIntoThePath) {
  model.Requests().SetUser("a/b");
  LightCommand data;
  data.on = true;
  data.lights = {"../config"};
  data.numLights = 1;
  model.Requests().Put(data);
  ASSERT_EQ(model.Requests().Size(), 1u);
  EXPECT_EQ(model.Requests().Queued()[0].path, "/api/a%2Fb/lights/..%2Fconfig/state");
}

TEST_F(LightCommands, EachRequestTakesTheBridgeAndUserOfItsTime) {
  LightCommand data;
  data.on = true;
  data.lights = {"1"};
  data.numLights = 1;
  model.Requests().Put(data);
  const std::string firstBridge = model.Requests().Bridge();
  model.Requests().SetBridge("127.0.0.1:1");
  model.Requests().SetUser("other");
  model.Requests().Put(data);
  ASSERT_EQ(model.Requests().Size(), 2u);
  // Already queued records keep their copies: the worker never reads the model.
  EXPECT_EQ(model.Requests().Queued()[0].host, firstBridge);
  EXPECT_EQ(model.Requests().Queued()[0].path,
            std::string("/api/") + lights_test::kUser + "/lights/1/state");
  EXPECT_EQ(model.Requests().Queued()[1].host, "127.0.0.1:1");
  EXPECT_EQ(model.Requests().Queued()[1].path, "/api/other/lights/1/state");
}

}  // namespace
