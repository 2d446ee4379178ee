// The built module as the host loads it, with the helper stand-in bound, an
// offscreen GL context current, and the bridge set to a loopback address
// before anything else: nothing may ever go to the default LAN address.
#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BridgeDouble.h"
#include "GeneratedMusic.h"
#include "GlContext.h"
#include "HostModule.h"
#include "LoopbackOnly.h"

namespace hardening {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One exchange's limit in the module, and slack for a loaded machine and the
// sanitizers: bounds in these tests are loose upper limits, never goals.
constexpr milliseconds kExchange{3000};
constexpr milliseconds kSlack{3000};
// AudioData never waits for the network: anything near one exchange's limit
// means it did.
constexpr milliseconds kAudioLimit{1000};

template <typename Fn>
milliseconds Timed(Fn&& fn) {
  auto began = Clock::now();
  fn();
  return std::chrono::duration_cast<milliseconds>(Clock::now() - began);
}

class ModuleUnderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context = GlContext::Create(64, 32, &error);
    ASSERT_TRUE(context) << error;
    ASSERT_TRUE(helper.Load(HostBaseDir()));
    helper.Reset();
    ASSERT_TRUE(module.Load(BuiltModulePath(), &error)) << error;
  }
  // No stop scene here: the test's bridge may be gone, and its port taken by
  // another test's bridge since.
  void TearDown() override {
    if (module.Loaded()) module.ADDON_Destroy();
    module.Unload();
    helper.Reset();
    EXPECT_EQ(loopback_only::Refused(), std::vector<std::string>())
        << "connections off this machine";
  }

  // Create, then the settings a host would pass, the bridge first.
  void CreateAndConfigure(const std::string& bridgeAddress) {
    ASSERT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_NEED_SAVEDSETTINGS);
    Configure(bridgeAddress);
  }
  void Configure(const std::string& bridgeAddress) {
    ASSERT_EQ(module.SetText("hueBridgeIP", bridgeAddress), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetText("hueBridgeUser", "hardUser01"), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetText("activeLights", "1,2"), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetText("dimmedLights", "4,5"), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetText("afterLights", "4"), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetInt("maxBri", 200), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetInt("hueRangeUpper", 65280), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetInt("hueRangeLower", 0), ADDON_STATUS_OK);
  }

  // One block of music and one frame; returns how long AudioData took.
  milliseconds PlayBlock() {
    const std::vector<float>& block = music.NextBlock();
    milliseconds took = Timed(
        [&] { module.vis.AudioData(block.data(), static_cast<int>(block.size()), nullptr, 0); });
    module.vis.Render();
    // The host presents every frame; without that, the GL driver keeps
    // every frame's commands queued.
    glFinish();
    return took;
  }

  // `blocks` blocks; the longest AudioData call.
  milliseconds Play(int blocks) {
    milliseconds longest{0};
    for (int i = 0; i < blocks; ++i) longest = std::max(longest, PlayBlock());
    return longest;
  }

  std::unique_ptr<GlContext> context;
  HelperStub helper;
  HostModule module;
  GeneratedMusic music;
};

// A light list naming every light Configure sets, colour lights all, for a
// healthy bridge double: a light the bridge lacks gets no command.
const std::string kConfiguredLights = LightListOf({"1", "2", "4", "5"});

// The requests of the start scene for active lights 1, 2 and dimmed 4, 5.
inline std::vector<std::string> StartSceneTargets(const std::string& user) {
  std::vector<std::string> targets;
  for (const char* id : {"1", "2", "1", "2", "4", "5", "4", "5"}) {
    targets.push_back("/api/" + user + "/lights/" + id + "/state");
  }
  return targets;
}

}  // namespace hardening
