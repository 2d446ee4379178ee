// The bridge misbehaving in every way we know of, each against the real
// module: the host's calls return within their limits, nothing crashes or
// leaks, memory does not grow from one session to the next, and once the
// bridge behaves again the next Start reads the lights and sends the start
// scene as if nothing had happened.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "BridgeDouble.h"
#include "HeapInUse.h"
#include "MisbehavingBridge.h"
#include "ModuleUnderTest.h"

namespace hardening {
namespace {

using Mode = MisbehavingBridge::Mode;

struct Misbehaviour {
  const char* name;
  std::optional<Mode> mode;  // none: connections are refused
  // Exchanges that Start and ADDON_Stop may each wait out in full: one when the
  // bridge is found unreachable (the rest are skipped), every request of the
  // call when it answers, however slowly.
  int startExchanges;
  int stopExchanges;
  bool readSaved;  // the light list read at Start parses and is kept
};

// Start: the light-list read and the 8 requests of the start scene. Stop: the
// worker's join and the 5 requests of the stop scene.
const Misbehaviour kCases[] = {
    {"RefusesConnections", std::nullopt, 1, 1, false},
    {"AcceptsAndNeverAnswers", Mode::NeverAnswer, 1, 2, false},
    {"AnswersOneBytePerSecond", Mode::OneBytePerSecond, 1, 2, false},
    {"ClosesMidReply", Mode::CloseMidReply, 9, 6, false},
    {"Answers500", Mode::Status500, 9, 6, false},
    {"Answers404", Mode::Status404, 9, 6, false},
    {"AnswersAHueErrorArray", Mode::HueErrorArray, 9, 6, false},
    {"AnswersFiftyMegabytes", Mode::FiftyMegabytes, 9, 6, false},
    {"AnswersGarbageForTheLightList", Mode::GarbageList, 9, 6, false},
    // The restore puts back every light the bridge listed, up to two
    // requests a light, one after the other on the host's thread.
    {"ListsThousandsOfLights", Mode::ThousandsOfLights, 9, 1 + 2 * MisbehavingBridge::kManyLights,
     true},
    {"NestsTheLightListDeeply", Mode::DeeplyNested, 9, 6, false},
};

class Misbehaving : public ModuleUnderTest, public ::testing::WithParamInterface<Misbehaviour> {
 protected:
  // Start, a second and a half of music, ADDON_Stop, each within its limit.
  void Session(const std::string& what) {
    const Misbehaviour& c = GetParam();
    milliseconds start = Timed([&] { module.vis.Start(2, 44100, 16, "song"); });
    EXPECT_LE(start, c.startExchanges * kExchange + kSlack) << what << ": Start";
    milliseconds audio = Play(40);
    EXPECT_LE(audio, kAudioLimit) << what << ": AudioData";
    milliseconds stop = Timed([&] { module.ADDON_Stop(); });
    EXPECT_LE(stop, c.stopExchanges * kExchange + kSlack) << what << ": ADDON_Stop";
    RecordProperty(what + " ms", std::to_string(start.count()) + " start, " +
                                     std::to_string(audio.count()) + " longest audio, " +
                                     std::to_string(stop.count()) + " stop");
  }
};

TEST_P(Misbehaving, CallsReturnMemoryStaysAndTheNextStartBehaves) {
  const Misbehaviour& c = GetParam();
  std::optional<MisbehavingBridge> bridge;
  std::optional<RefusingAddress> refusing;
  std::string address;
  if (c.mode) {
    bridge.emplace(*c.mode);
    ASSERT_TRUE(bridge->Listening());
    address = bridge->Address();
  } else {
    refusing.emplace();
    ASSERT_GT(refusing->Port(), 0);
    address = refusing->Address();
  }
  CreateAndConfigure(address);
  ASSERT_EQ(module.SetBool("priorState", true), ADDON_STATUS_OK);

  // The first session warms up what is kept for the load: the saved states,
  // the allocator's pools, libcurl's and the helper's tables.
  Session("first session");
  helper.Reset();
  const size_t warm = HeapInUse();
  Session("second session");
  helper.Reset();
  const size_t after = HeapInUse();
  EXPECT_LE(after, warm + (256u << 10)) << "heap grew from " << warm << " to " << after;

  // The bridge is back: the list is read again unless it was kept, and the
  // start scene goes out in order.
  BridgeDouble healthy;
  ASSERT_TRUE(healthy.Listening());
  ASSERT_EQ(module.SetText("hueBridgeIP", healthy.Address()), ADDON_STATUS_OK);
  milliseconds start = Timed([&] { module.vis.Start(2, 44100, 16, ""); });
  EXPECT_LE(start, kSlack);
  std::vector<std::string> targets;
  for (const auto& request : healthy.Requests())
    targets.push_back(request.method + " " + request.target);
  std::vector<std::string> expected;
  if (!c.readSaved) expected.push_back("GET /api/hardUser01/lights");
  for (const std::string& target : StartSceneTargets("hardUser01"))
    expected.push_back("PUT " + target);
  EXPECT_EQ(targets, expected);
  module.ADDON_Stop();
  module.ADDON_Destroy();
}

INSTANTIATE_TEST_SUITE_P(Bridge, Misbehaving, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hardening
