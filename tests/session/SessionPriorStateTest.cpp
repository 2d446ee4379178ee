// The prior state through a Session: the read of the bridge's light list over
// the worker's exchange, what the session keeps of it, and the restore's log.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "BridgeDouble.h"
#include "CapturedLog.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

const char* const kTwoLights =
    "{\"1\":{\"state\":{\"on\":true,\"bri\":120,\"hue\":500,\"sat\":200},"
    "\"name\":\"Lamp\"},"
    "\"2\":{\"state\":{\"on\":false,\"bri\":33,\"hue\":9,\"sat\":1}}}";

class SessionPriorState : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bridge.Listening());
    SetText("hueBridgeIP", bridge.Address());
    SetText("hueBridgeUser", "tester");
    // Paired: the session holds the bridge to its certificate.
    SetText("bridgeId", bridge.Identity().bridgeId);
    SetText("bridgeCertificate", bridge.CertificatePin());
  }

  void SetText(const char* key, const std::string& text) {
    ASSERT_EQ(session.SetSetting(key, text.c_str()), SettingStatus::Ok);
  }
  std::vector<std::string> Lines() const { return log.Lines(); }
  size_t SavedCount() {
    size_t count = 0;
    session.Inspect([&](const LightModel& model) { count = model.Prior().States().size(); });
    return count;
  }
  bool PriorStateSaved() {
    bool saved = false;
    session.Inspect([&](const LightModel& model) { saved = model.Prior().Saved(); });
    return saved;
  }

  BridgeDouble bridge;
  CapturedLog log;
  Session session{log.Sink()};
};

TEST_F(SessionPriorState, ReadFromTheBridgeIsSaved) {
  bridge.SetLightList(std::string("\n") + kTwoLights + "\n");
  EXPECT_FALSE(session.GetPriorState());
  EXPECT_EQ(SavedCount(), 3u);
  EXPECT_TRUE(PriorStateSaved());
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Setting up GET packet.");
  EXPECT_EQ(lines[1], "Sending HTTPRequest.");
  EXPECT_EQ(lines[3], "https://" + bridge.Address() + "/api/***/lights");
  EXPECT_EQ(lines[7], "Saving the response.");
  EXPECT_EQ(lines[8], "Saving hue data for light 1");
  EXPECT_EQ(lines[9], "Saving hue data for light 2");
  ASSERT_EQ(bridge.RequestCount(), 1u);
  EXPECT_EQ(bridge.Requests()[0].method, "GET");
  EXPECT_EQ(bridge.Requests()[0].target, "/api/tester/lights");
}

TEST_F(SessionPriorState, UnreachableBridgeSavesNothing) {
  RefusingAddress nobody;
  SetText("hueBridgeIP", nobody.Address());
  EXPECT_TRUE(session.GetPriorState());
  EXPECT_FALSE(PriorStateSaved());
  EXPECT_EQ(SavedCount(), 0u);
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().back().compare(0, 21, "Failed to parse JSON "), 0) << Lines().back();
}

TEST_F(SessionPriorState, InvalidBridgeAddressReadsNothing) {
  SetText("hueBridgeIP", bridge.Address() + "/lights");
  EXPECT_TRUE(session.GetPriorState());
  EXPECT_FALSE(PriorStateSaved());
  EXPECT_EQ(bridge.RequestCount(), 0u);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "Bridge address is invalid: request not sent.");
}

TEST_F(SessionPriorState, AFailedReadKeepsWhatAnEarlierOneSaved) {
  bridge.SetLightList(kTwoLights);
  EXPECT_FALSE(session.GetPriorState());
  bridge.SetLightList("garbage");
  EXPECT_FALSE(session.GetPriorState());
  EXPECT_EQ(SavedCount(), 3u);
  EXPECT_TRUE(PriorStateSaved());
}

TEST_F(SessionPriorState, RestoreQueuesTheSavedStateAndLogsEachLight) {
  // Only the lights a playback touches are given back.
  SetText("afterLights", "1,2");
  bridge.SetLightList(kTwoLights);
  session.GetPriorState();
  log.Clear();
  session.PutPriorState();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Restoring hue data for light 1",
                                               "Restoring hue data for light 1",
                                               "Restoring hue data for light 2"}));
  // Queued, not sent: what arrives once the session sends its queue.
  ASSERT_EQ(bridge.RequestCount(), 1u) << "the light list's read alone";
  session.SendOutgoingNow(std::chrono::steady_clock::now() + RestWorker::kHostCallLimit, false);
  const std::vector<BridgeDouble::Request> requests = bridge.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].target, "/api/tester/lights/1/state");
  EXPECT_EQ(requests[1].body, "{\"on\":true}");
  EXPECT_EQ(requests[2].body, "{\"bri\":120,\"hue\":500,\"sat\":200,\"transitiontime\":15}");
  EXPECT_EQ(requests[3].target, "/api/tester/lights/2/state");
  EXPECT_EQ(requests[3].body, "{\"on\":false}");
}

}  // namespace
