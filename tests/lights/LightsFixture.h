// What the lights tests share: a light model of the test's own, built
// directly, a log whose lines are kept, and the one reader of what it queued.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BridgeDouble.h"
#include "lights/LightModel.h"
#include "lights/PriorState.h"
#include "lights/Scenes.h"
#include "protocol/BridgePaths.h"

namespace lights_test {

// Alphanumeric like a bridge-issued user name.
constexpr const char* kUser = "lightsUser7";

const std::string kOn = "{\"on\":true}";
const std::string kOff = "{\"on\":false}";

// What the model queued, in order: the light id as it stands in the path, and
// the body.
using Queue = std::vector<std::pair<std::string, std::string>>;

class LightsFixture : public ::testing::Test {
 protected:
  LightsFixture() {
    // The model only queues; should a record ever leave, it goes to a
    // loopback port that refuses it, never to the default LAN address.
    model.Requests().SetBridge(bridge.Address());
    model.Requests().SetUser(kUser);
    // The walks and the flash these tests take apart are the brightness of
    // earlier versions; the automatic gain has its own (AutoGainEffects).
    model.Reaction().SetBrightnessGain(kLevelBrightness);
  }

  // The parts' state, one value at a time.
  void SetCurrentHue(int hue) {
    BeatReaction& r = model.Reaction();
    r.SetHueWalk(hue, r.TargetHue(), r.OtherHue());
  }
  void SetTargetHue(int hue) {
    BeatReaction& r = model.Reaction();
    r.SetHueWalk(r.CurrentHue(), hue, r.OtherHue());
  }
  void SetOtherHue(int hue) {
    BeatReaction& r = model.Reaction();
    r.SetHueWalk(r.CurrentHue(), r.TargetHue(), hue);
  }
  void SetCurrentBri(int bri) { model.Reaction().SetBriWalk(bri, model.Reaction().TargetBri()); }
  void SetTargetBri(int bri) { model.Reaction().SetBriWalk(model.Reaction().CurrentBri(), bri); }
  void SetIds(LightGroup group, std::vector<std::string> ids) {
    model.Groups().SetLights(group, std::move(ids), model.Groups().Of(group).numLights);
  }
  void SetCount(LightGroup group, int count) {
    model.Groups().SetLights(group, model.Groups().Of(group).lights, count);
  }
  const LightCommand& Active() const { return model.Groups().Of(LightGroup::Active); }
  const LightCommand& Dimmed() const { return model.Groups().Of(LightGroup::Dimmed); }
  const LightCommand& After() const { return model.Groups().Of(LightGroup::After); }
  StartScene Start() {
    model.Waveform().Start();
    return PlayStartScene(model.Groups(), model.Reaction(), model.Requests());
  }
  void Stop() { PlayStopScene(model.Groups(), model.Requests()); }
  std::vector<std::string> RestoreState() {
    return QueueRestore(model.Prior().States(), model.Requests());
  }

  // Every queued record must be a PUT to this model's bridge, on one light's
  // state resource of this model's user.
  Queue Queued() const {
    Queue queued;
    const std::string prefix = BridgeApiPath(model.Requests().User()) + "/lights/";
    const std::string suffix = "/state";
    for (const BridgeRequest& record : model.Requests().Queued()) {
      EXPECT_EQ(record.method, "PUT") << record.path;
      EXPECT_EQ(record.host, model.Requests().Bridge()) << record.path;
      const bool shaped =
          record.path.size() > prefix.size() + suffix.size() &&
          record.path.compare(0, prefix.size(), prefix) == 0 &&
          record.path.compare(record.path.size() - suffix.size(), suffix.size(), suffix) == 0;
      EXPECT_TRUE(shaped) << record.path;
      if (!shaped) {
        queued.emplace_back(record.path, record.body);
        continue;
      }
      queued.emplace_back(
          record.path.substr(prefix.size(), record.path.size() - prefix.size() - suffix.size()),
          record.body);
    }
    return queued;
  }

  RefusingAddress bridge;
  std::vector<std::string> lines;
  Logger log{[this](const std::string& text) { lines.push_back(text); }};
  LightModel model;
};

}  // namespace lights_test
