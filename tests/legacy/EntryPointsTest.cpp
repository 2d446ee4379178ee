// The legacy entry points. The small answers and the function table are
// called in this process; create and destroy go through a fresh load of the
// built module for each test, so that every test starts from the defaults of
// a load and sees only what the host sees: statuses, the bridge's wire, the
// helper's registrations and the pixels of a frame.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BridgeDouble.h"
#include "GlContext.h"
#include "HostModule.h"
#include "legacy/EntryPoints.h"

namespace {

class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context = GlContext::Create(64, 32, &error);
    ASSERT_TRUE(context) << error;
    ASSERT_TRUE(bridge.Listening());
    // The bridge has the default lists' lights, so every one is addressed.
    bridge.SetLightList(LightListOf({"1", "2", "3", "4", "5"}));
    ASSERT_TRUE(helper.Load(HostBaseDir()));
    helper.Reset();
    ASSERT_TRUE(module.Load(BuiltModulePath(), &error)) << error;
    // The bridge first: nothing may ever go to the default LAN address.
    ASSERT_EQ(module.SetText("hueBridgeIP", bridge.Address()), ADDON_STATUS_OK);
  }
  void TearDown() override {
    if (module.Loaded()) module.ADDON_Destroy();
    module.Unload();
    helper.Reset();
  }

  // What Start and ADDON_Stop send, as "METHOD target body" lines; the
  // light-list read is left out.
  std::vector<std::string> StartAndStopLines() {
    const size_t before = bridge.RequestCount();
    module.vis.Start(2, 44100, 16, "");
    module.ADDON_Stop();
    std::vector<std::string> lines;
    const auto requests = bridge.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
      const auto& r = requests[i];
      if (r.method == "GET") continue;
      lines.push_back(r.method + " " + r.target + " " + r.body);
    }
    return lines;
  }

  // Lit pixels of one frame drawn on a cleared surface.
  int LitPixelsOfAFrame() {
    glViewport(0, 0, context->Width(), context->Height());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    module.vis.Render();
    glFinish();
    return context->ReadPixels().LitPixels();
  }

  std::unique_ptr<GlContext> context;
  BridgeDouble bridge;
  HelperStub helper;
  HostModule module;
};

// The scenes of the default lists: active 1, 2, 3 at the model's start
// brightness and hue, dimmed 4, 5, and after that light 4 alone.
const std::vector<std::string> kDefaultScenes = {
    "PUT /api/glowtideUsr/lights/1/state {\"on\":true}",
    "PUT /api/glowtideUsr/lights/2/state {\"on\":true}",
    "PUT /api/glowtideUsr/lights/3/state {\"on\":true}",
    "PUT /api/glowtideUsr/lights/1/state {\"bri\":75,\"hue\":0,\"sat\":255,\"transitiontime\":30}",
    "PUT /api/glowtideUsr/lights/2/state {\"bri\":75,\"hue\":0,\"sat\":255,\"transitiontime\":30}",
    "PUT /api/glowtideUsr/lights/3/state {\"bri\":75,\"hue\":0,\"sat\":255,\"transitiontime\":30}",
    "PUT /api/glowtideUsr/lights/4/state {\"on\":true}",
    "PUT /api/glowtideUsr/lights/5/state {\"on\":true}",
    "PUT /api/glowtideUsr/lights/4/state "
    "{\"bri\":10,\"hue\":65280,\"sat\":255,\"transitiontime\":30}",
    "PUT /api/glowtideUsr/lights/5/state "
    "{\"bri\":10,\"hue\":65280,\"sat\":255,\"transitiontime\":30}",
    "PUT /api/glowtideUsr/lights/1/state {\"on\":false}",
    "PUT /api/glowtideUsr/lights/2/state {\"on\":false}",
    "PUT /api/glowtideUsr/lights/3/state {\"on\":false}",
    "PUT /api/glowtideUsr/lights/4/state {\"on\":false}",
    "PUT /api/glowtideUsr/lights/5/state {\"on\":false}",
    "PUT /api/glowtideUsr/lights/4/state {\"on\":true}",
    "PUT /api/glowtideUsr/lights/4/state "
    "{\"bri\":25,\"hue\":65280,\"sat\":255,\"transitiontime\":30}",
};

}  // namespace

TEST_F(EntryPoints, CreateSeedsTheDefaultLists) {
  ASSERT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_NEED_SAVEDSETTINGS);
  EXPECT_EQ(StartAndStopLines(), kDefaultScenes);
}

// A create after a destroy seeds the lists again; what the scenes address
// stays the three, two and one lights of the defaults.
TEST_F(EntryPoints, SecondCreateKeepsWhatTheScenesAddress) {
  ASSERT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_NEED_SAVEDSETTINGS);
  module.ADDON_Destroy();
  ASSERT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_NEED_SAVEDSETTINGS);
  EXPECT_EQ(StartAndStopLines(), kDefaultScenes);
}

// Create builds the waveform's program (the frame is drawn) and binds the
// helper; destroy releases both (the frame is not drawn any more).
TEST_F(EntryPoints, CreateBuildsTheProgramAndDestroyReleasesIt) {
  EXPECT_EQ(LitPixelsOfAFrame(), 0) << "drawn before create";
  ASSERT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_NEED_SAVEDSETTINGS);
  EXPECT_EQ(helper.RegisterCount(), 1);
  EXPECT_GT(LitPixelsOfAFrame(), 0) << "not drawn after create";

  module.ADDON_Destroy();
  EXPECT_EQ(helper.UnregisterCount(), 1);
  EXPECT_EQ(LitPixelsOfAFrame(), 0) << "drawn after destroy";
}

// A host that creates twice without destroying must not leak the first
// binding: it is released before the second one is made.
TEST_F(EntryPoints, CreateTwiceWithoutDestroyRebinds) {
  ASSERT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_NEED_SAVEDSETTINGS);
  ASSERT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_NEED_SAVEDSETTINGS);
  EXPECT_EQ(helper.RegisterCount(), 2);
  EXPECT_EQ(helper.UnregisterCount(), 1);
  EXPECT_GT(LitPixelsOfAFrame(), 0);
  module.ADDON_Destroy();
  EXPECT_EQ(helper.UnregisterCount(), 2);
}

TEST(EntryPointTable, FillsNineSlotsAndLeavesTheSixth) {
  Visualisation table;
  std::memset(&table, 0, sizeof table);
  int marker = 0;
  table.hostSlot = &marker;
  get_addon(&table);
  EXPECT_EQ(table.hostSlot, &marker);
  EXPECT_EQ(table.Start, &Start);
  EXPECT_EQ(table.AudioData, &AudioData);
  EXPECT_EQ(table.Render, &Render);
  EXPECT_EQ(table.GetInfo, &GetInfo);
  EXPECT_EQ(table.OnAction, &OnAction);
  EXPECT_EQ(table.GetPresets, &GetPresets);
  EXPECT_EQ(table.GetPreset, &GetPreset);
  EXPECT_EQ(table.GetSubModules, &GetSubModules);
  EXPECT_EQ(table.IsLocked, &IsLocked);
  get_addon(nullptr);  // ignored, not a crash
}

TEST(EntryPointAnswers, SmallFunctions) {
  EXPECT_EQ(ADDON_GetStatus(), ADDON_STATUS_OK);
  EXPECT_TRUE(ADDON_HasSettings());
  EXPECT_TRUE(IsLocked());
  EXPECT_FALSE(OnAction(1, nullptr));
  EXPECT_EQ(GetPreset(), 0u);

  // The pointer arguments must not be written through.
  char** untouched = reinterpret_cast<char**>(0x1);
  ADDON_StructSetting** settings = reinterpret_cast<ADDON_StructSetting**>(0x1);
  EXPECT_EQ(GetPresets(&untouched), 0u);
  EXPECT_EQ(GetSubModules(&untouched), 0u);
  EXPECT_EQ(untouched, reinterpret_cast<char**>(0x1));
  EXPECT_EQ(ADDON_GetSettings(&settings), 0u);
  EXPECT_EQ(settings, reinterpret_cast<ADDON_StructSetting**>(0x1));

  VIS_INFO info{7, 9};
  GetInfo(&info);
  EXPECT_EQ(info.bWantsFreq, 0);
  EXPECT_EQ(info.iSyncDelay, 0);
  GetInfo(nullptr);  // ignored, not a crash
}
