// The start and stop scenes: which requests, in which order, with which bodies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/GlowtideThread.h"

namespace {

using Sent = std::vector<std::pair<std::string, std::string>>;  // light id, body

const char* const kUser = "sceneUser1";
const std::string kOn = "{\"on\":true}";
const std::string kOff = "{\"on\":false}";

class Scenes : public ::testing::Test {
 protected:
  void SetUp() override {
    model.hueBridgeIP = "10.9.8.7";
    model.hueBridgeUser = kUser;
    // The first edge case of the start scene.
    model.activeHueData.lights = {"1", "2"};
    model.activeHueData.numLights = 2;
    model.dimmedHueData.lights = {"4", "5"};
    model.dimmedHueData.numLights = 2;
    model.afterHueData.lights = {"4"};
    model.afterHueData.numLights = 1;
    model.currentBri = 75;
    model.currentHue = 65280;
  }

  Sent Queued() const {
    Sent sent;
    const std::string prefix = std::string("/api/") + kUser + "/lights/";
    for (const SocketData& record : model.mainQueue) {
      EXPECT_EQ(record.method, "PUT");
      EXPECT_EQ(record.path.compare(0, prefix.size(), prefix), 0) << record.path;
      std::string id = record.path.substr(prefix.size());
      sent.emplace_back(id.substr(0, id.size() - 6), record.body);
    }
    return sent;
  }

  std::unique_ptr<Glowtide_Thread> owner = std::make_unique<Glowtide_Thread>();
  Glowtide& model = owner->glowtide;
};

TEST_F(Scenes, StartSwitchesOnThenColoursActiveThenDimmed) {
  model.Start();
  const std::string active = "{\"bri\":75,\"hue\":65280,\"sat\":255,\"transitiontime\":30}";
  const std::string dimmed = "{\"bri\":10,\"hue\":65280,\"sat\":255,\"transitiontime\":30}";
  EXPECT_EQ(Queued(), (Sent{{"1", kOn},
                            {"2", kOn},
                            {"1", active},
                            {"2", active},
                            {"4", kOn},
                            {"5", kOn},
                            {"4", dimmed},
                            {"5", dimmed}}));
  // The active command keeps what the start gave it; the effects build on it.
  EXPECT_EQ(model.activeHueData.bri, 75);
  EXPECT_EQ(model.activeHueData.sat, 255);
  EXPECT_EQ(model.activeHueData.hue, 65280);
  EXPECT_EQ(model.activeHueData.transitionTime, 30);
  EXPECT_FALSE(model.activeHueData.on);
  EXPECT_FALSE(model.activeHueData.off);
  EXPECT_EQ(model.dimmedHueData.transitionTime, 30);
  EXPECT_EQ(model.dimmedHueData.bri, 10);
}

TEST_F(Scenes, StartTakesTheCurrentHueAndBrightness) {
  model.currentBri = 140;
  model.currentHue = 12;
  model.dimmedHueData.sat = 0;
  model.Start();
  Sent sent = Queued();
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[2].second, "{\"bri\":140,\"hue\":12,\"sat\":255,\"transitiontime\":30}");
  EXPECT_EQ(sent[6].second, "{\"bri\":10,\"hue\":65280,\"transitiontime\":30}");
}

TEST_F(Scenes, StartWithoutDimmedLightsAddressesOnlyTheActive) {
  model.dimmedHueData.numLights = 0;
  model.Start();
  const std::string active = "{\"bri\":75,\"hue\":65280,\"sat\":255,\"transitiontime\":30}";
  EXPECT_EQ(Queued(), (Sent{{"1", kOn}, {"2", kOn}, {"1", active}, {"2", active}}));
  EXPECT_EQ(model.dimmedHueData.transitionTime, 0);
}

TEST_F(Scenes, StopSwitchesOffThenColoursTheAfterLights) {
  model.Stop();
  const std::string after = "{\"bri\":25,\"hue\":65280,\"sat\":255,\"transitiontime\":30}";
  EXPECT_EQ(Queued(),
            (Sent{{"1", kOff}, {"2", kOff}, {"4", kOff}, {"5", kOff}, {"4", kOn}, {"4", after}}));
  EXPECT_EQ(model.afterHueData.transitionTime, 30);
}

TEST_F(Scenes, StopWithoutAfterLightsOnlySwitchesOff) {
  model.afterHueData.numLights = 0;
  model.Stop();
  EXPECT_EQ(Queued(), (Sent{{"1", kOff}, {"2", kOff}, {"4", kOff}, {"5", kOff}}));
}

TEST_F(Scenes, StopWithOnlyActiveLights) {
  model.afterHueData.numLights = 0;
  model.dimmedHueData.numLights = 0;
  model.Stop();
  EXPECT_EQ(Queued(), (Sent{{"1", kOff}, {"2", kOff}}));
}

TEST_F(Scenes, HdmiFixShortensTheWaveformForTheRestOfTheLoad) {
  model.Start();
  EXPECT_EQ(model.waveformPoints, 256);
  EXPECT_EQ(model.waveformLastIndex, 255.0f);

  model.cuboxHDMIFix = true;
  model.Start();
  EXPECT_EQ(model.waveformPoints, 180);
  EXPECT_EQ(model.waveformLastIndex, 179.0f);

  model.cuboxHDMIFix = false;
  model.Start();
  EXPECT_EQ(model.waveformPoints, 180);
  EXPECT_EQ(model.waveformLastIndex, 179.0f);
}

}  // namespace
