// What the lights tests share: a Glowtide of the test's own, built directly,
// whose log lines are kept, and the one reader of what it queued.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BridgeDouble.h"
#include "lights/Glowtide.h"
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
    model.hueBridgeIP = bridge.Address();
    model.hueBridgeUser = kUser;
  }

  // Every queued record must be a PUT to this model's bridge, on one light's
  // state resource of this model's user.
  Queue Queued() const {
    Queue queued;
    const std::string prefix = BridgeApiPath(model.hueBridgeUser) + "/lights/";
    const std::string suffix = "/state";
    for (const BridgeRequest& record : model.outgoing) {
      EXPECT_EQ(record.method, "PUT") << record.path;
      EXPECT_EQ(record.host, model.hueBridgeIP) << record.path;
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
  Glowtide model{[this](const std::string& text) { lines.push_back(text); }};
};

}  // namespace lights_test
