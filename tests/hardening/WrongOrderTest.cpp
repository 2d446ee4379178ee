// A host that calls the real module in orders no host should: before create,
// after destroy, twice, without the stop in between, changing settings while
// the worker sends, unloading under a live worker. None may crash, hang,
// leak, unbalance the helper's registration or send anywhere but the
// configured bridge (the bridge is always set to a loopback double first,
// before any other call).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "BridgeDouble.h"
#include "HeapInUse.h"
#include "LoopbackOnly.h"
#include "MisbehavingBridge.h"
#include "ModuleUnderTest.h"

namespace hardening {
namespace {

enum class Step {
  Create,
  Configure,  // the host's saved settings, the bridge first
  Start,
  Stop,
  Destroy,
  Audio,     // ten blocks of music
  Render,    // three frames
  Stall,     // the bridge stops answering; waits until the worker is stuck on it
  Settings,  // lights, user and bridge (a second double) changed
  Unload,    // dlclose, whatever state the module is in
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

using S = Step;
const Sequence kSequences[] = {
    {"RenderAndAudioBeforeCreate",
     {S::Render, S::Audio, S::Create, S::Configure, S::Start, S::Audio, S::Stop, S::Destroy}},
    // With lights set the early worker really sends, and logs, while the
    // create binds the helper.
    {"AudioWithLightsBeforeCreate",
     {S::Configure, S::Render, S::Audio, S::Create, S::Configure, S::Start, S::Audio, S::Stop,
      S::Destroy}},
    {"StopAndDestroyBeforeCreate",
     {S::Stop, S::Destroy, S::Create, S::Configure, S::Start, S::Stop, S::Destroy}},
    {"RenderAndAudioAfterDestroy",
     {S::Create, S::Configure, S::Start, S::Audio, S::Stop, S::Destroy, S::Render, S::Audio,
      S::Unload}},
    {"StartTwiceWithoutStop",
     {S::Create, S::Configure, S::Start, S::Audio, S::Start, S::Audio, S::Stop, S::Destroy}},
    {"StopTwice", {S::Create, S::Configure, S::Start, S::Audio, S::Stop, S::Stop, S::Destroy}},
    {"DestroyWithoutStopWhileTheWorkerSends",
     {S::Create, S::Configure, S::Start, S::Audio, S::Stall, S::Destroy, S::Unload}},
    {"CreateTwice", {S::Create, S::Create, S::Configure, S::Start, S::Audio, S::Stop, S::Destroy}},
    {"CreateTwiceWhileRunning",
     {S::Create, S::Configure, S::Start, S::Audio, S::Create, S::Audio, S::Stop, S::Destroy}},
    {"SettingsWhileRunning",
     {S::Create, S::Configure, S::Start, S::Audio, S::Settings, S::Audio, S::Settings, S::Render,
      S::Stop, S::Destroy}},
    {"UnloadWithALiveWorker", {S::Create, S::Configure, S::Start, S::Audio, S::Unload}},
    {"UnloadWithAStalledWorker",
     {S::Create, S::Configure, S::Start, S::Audio, S::Stall, S::Unload}},
    {"StartAfterDestroy",
     {S::Create, S::Configure, S::Destroy, S::Start, S::Audio, S::Stop, S::Unload}},
};

const char* const kUser = "hardUser01";
const char* const kOtherUser = "otherUser2";

class WrongOrder : public ModuleUnderTest, public ::testing::WithParamInterface<Sequence> {
 protected:
  void SetUp() override {
    ModuleUnderTest::SetUp();
    ASSERT_TRUE(bridge.Listening());
    ASSERT_TRUE(other.Listening());
    bridge.SetLightList(kConfiguredLights);
    other.SetLightList(kConfiguredLights);
    // Before anything else, so that no call of any order can reach the
    // default LAN address.
    ASSERT_EQ(module.SetText("hueBridgeIP", bridge.Address()), ADDON_STATUS_OK);
  }

  // Runs one step; each but the stall returns within one exchange's limit
  // plus slack, and the ones that must not touch the network within the slack
  // alone.
  void Run(Step step) {
    milliseconds took{0};
    milliseconds limit = kSlack;
    switch (step) {
      case Step::Create:
        took = Timed(
            [&] { EXPECT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_NEED_SAVEDSETTINGS); });
        break;
      case Step::Configure: took = Timed([&] { Configure(bridge.Address()); }); break;
      case Step::Start:
        limit = kExchange + kSlack;
        took = Timed([&] { module.vis.Start(2, 44100, 16, "song"); });
        break;
      case Step::Stop:
        limit = kExchange + kSlack;
        took = Timed([&] { module.ADDON_Stop(); });
        break;
      case Step::Destroy:
        // A worker stuck on a stalled bridge is interrupted, not waited out.
        limit = kExchange - milliseconds(500);
        took = Timed([&] { module.ADDON_Destroy(); });
        break;
      case Step::Audio:
        limit = kAudioLimit;
        took = Play(10);
        break;
      case Step::Render:
        took = Timed([&] {
          for (int i = 0; i < 3; ++i) {
            module.vis.Render();
            glFinish();
          }
        });
        break;
      case Step::Stall: {
        bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
        size_t before = bridge.RequestCount();
        // The timed light cycle queues a request at least every 1.5 s of frames.
        bool stuck = false;
        for (int i = 0; i < 400 && !stuck; ++i) {
          PlayBlock();
          stuck = bridge.WaitForRequests(before + 1, milliseconds(10));
        }
        ASSERT_TRUE(stuck) << "the worker never sent to the stalled bridge";
        return;  // bounded by its own wait, not a step that has a limit
      }
      case Step::Settings: {
        switchedBridge = !switchedBridge;
        BridgeDouble& next = switchedBridge ? other : bridge;
        took = Timed([&] {
          EXPECT_EQ(module.SetText("hueBridgeIP", next.Address()), ADDON_STATUS_OK);
          EXPECT_EQ(module.SetText("hueBridgeUser", switchedBridge ? kOtherUser : kUser),
                    ADDON_STATUS_OK);
          EXPECT_EQ(module.SetText("activeLights", switchedBridge ? "7,8,9" : "1,2"),
                    ADDON_STATUS_OK);
          EXPECT_EQ(module.SetInt("maxBri", switchedBridge ? 255 : 200), ADDON_STATUS_OK);
        });
        break;
      }
      case Step::Unload:
        limit = kExchange - milliseconds(500);
        took = Timed([&] { module.Unload(); });
        break;
    }
    EXPECT_LE(took, limit) << "step " << static_cast<int>(step);
  }

  BridgeDouble bridge;
  BridgeDouble other;
  bool switchedBridge = false;
};

// Every request a double received names one of our users and addresses the
// light list or one light's state.
void ExpectOnlyLightResources(const BridgeDouble& double_, const std::string& name) {
  static const std::regex kShape(R"(^/api/(hardUser01|otherUser2)/lights(/[0-9]+/state)?$)");
  for (const auto& request : double_.Requests()) {
    EXPECT_TRUE(std::regex_match(request.target, kShape))
        << name << ": " << request.method << " " << request.target;
    EXPECT_TRUE(request.method == "PUT" ||
                (request.method == "GET" && request.target.find("/state") == std::string::npos))
        << name << ": " << request.method << " " << request.target;
  }
}

TEST_P(WrongOrder, NothingCrashesHangsLeaksOrLeavesTheBridge) {
  const size_t connectsBefore = loopback_only::Seen();
  for (Step step : GetParam().steps) {
    Run(step);
    if (HasFatalFailure()) return;
  }
  // The last step has released what it holds: destroyed or unloaded.
  if (module.Loaded()) module.Unload();
  EXPECT_EQ(helper.RegisterCount(), helper.UnregisterCount()) << "every binding released";
  ExpectOnlyLightResources(bridge, "bridge");
  ExpectOnlyLightResources(other, "second bridge");
  // The requests went through the guard that refuses other addresses.
  EXPECT_GT(loopback_only::Seen(), connectsBefore);
}

INSTANTIATE_TEST_SUITE_P(Host, WrongOrder, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// A change of bridge, user and lights while running applies to every request
// built after it: the old bridge hears only requests of the old settings
// (some built before the change may still be on their way), the new one only
// requests of the new settings.
TEST_F(ModuleUnderTest, SettingsWhileRunningApplyToEveryLaterRequest) {
  BridgeDouble first;
  BridgeDouble second;
  ASSERT_TRUE(first.Listening() && second.Listening());
  first.SetLightList(kConfiguredLights);
  second.SetLightList(kConfiguredLights);
  CreateAndConfigure(first.Address());
  module.vis.Start(2, 44100, 16, "");
  Play(20);
  ASSERT_EQ(module.SetText("hueBridgeIP", second.Address()), ADDON_STATUS_OK);
  ASSERT_EQ(module.SetText("hueBridgeUser", kOtherUser), ADDON_STATUS_OK);
  ASSERT_EQ(module.SetText("activeLights", "7"), ADDON_STATUS_OK);
  Play(200);
  module.ADDON_Stop();
  module.vis.Start(2, 44100, 16, "");
  Play(20);
  module.ADDON_Stop();
  module.ADDON_Destroy();

  static const std::regex kOld(R"(^/api/hardUser01/lights(/(1|2|4|5)/state)?$)");
  static const std::regex kNew(R"(^/api/otherUser2/lights(/(7|4|5)/state)?$)");
  ASSERT_GT(first.RequestCount(), 0u);
  ASSERT_GT(second.RequestCount(), 0u);
  for (const auto& request : first.Requests())
    EXPECT_TRUE(std::regex_match(request.target, kOld)) << request.target;
  for (const auto& request : second.Requests())
    EXPECT_TRUE(std::regex_match(request.target, kNew)) << request.target;
}

// Whole lifetimes, load to unload, one after the other, each in a GL context
// of its own as the host gives it: what one leaves behind would pile up in a
// host that reloads the add-on again and again. (Within one context the
// waveform's program is left to the context at ADDON_Destroy, by design: its
// GL objects go when the host destroys the context.)
TEST_F(ModuleUnderTest, LoadToUnloadCyclesLeaveNothingBehind) {
  // Keeps no record per request, so the heap is the module's.
  MisbehavingBridge bridge;
  ASSERT_TRUE(bridge.Listening());
  size_t warm = 0;
  for (int cycle = 0; cycle < 6; ++cycle) {
    context.reset();
    context = GlContext::Create(64, 32);
    ASSERT_TRUE(context);
    if (!module.Loaded()) {
      std::string error;
      ASSERT_TRUE(module.Load(BuiltModulePath(), &error)) << error;
    }
    ASSERT_EQ(module.SetText("hueBridgeIP", bridge.Address()), ADDON_STATUS_OK);
    CreateAndConfigure(bridge.Address());
    module.vis.Start(2, 44100, 16, "");
    Play(10);
    module.ADDON_Stop();
    module.ADDON_Destroy();
    module.Unload();
    helper.Reset();
    // The first two warm up the loader's, libcurl's and the driver's caches.
    if (cycle == 1) warm = HeapInUse();
  }
  const size_t after = HeapInUse();
  EXPECT_LE(after, warm + (64u << 10))
      << "heap grew from " << warm << " to " << after << " in four cycles";
  EXPECT_GT(bridge.RequestCount(), 6u * 14u)
      << "each cycle's start, stop and prior-state read reached the bridge";
}

}  // namespace
}  // namespace hardening
