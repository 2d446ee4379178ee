// The entry points called directly, with the module's own globals.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "GlContext.h"
#include "HostModule.h"
#include "addon/EntryPoints.h"
#include "addon/HostHelper.h"
#include "display/VisGUIShader.h"
#include "transport/GlowtideThread.h"

namespace {

using Ids = std::vector<std::string>;

// Puts the lists back as a fresh load has them, so each test starts there.
void ResetLists() {
  std::lock_guard<std::mutex> guard(wt.glowtide.modelLock);
  wt.glowtide.activeHueData.lights.clear();
  wt.glowtide.dimmedHueData.lights.clear();
  wt.glowtide.afterHueData.lights.clear();
  wt.glowtide.activeHueData.numLights = 3;
  wt.glowtide.dimmedHueData.numLights = 2;
  wt.glowtide.afterHueData.numLights = 1;
}

class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context = GlContext::Create(64, 32, &error);
    ASSERT_TRUE(context) << error;
    ResetLists();
  }
  void TearDown() override {
    ADDON_Destroy();
    ResetLists();
  }
  ADDON_STATUS Create() { return ADDON_Create(&handle, &props); }

  std::string base = HostBaseDir();
  AddonHostHandle handle{base.c_str()};
  char props = 0;
  std::unique_ptr<GlContext> context;
};

}  // namespace

TEST_F(EntryPoints, CreateSeedsTheDefaultLists) {
  ASSERT_EQ(Create(), ADDON_STATUS_NEED_SAVEDSETTINGS);
  ASSERT_NE(XBMC, nullptr);
  ASSERT_NE(vis_shader, nullptr);
  EXPECT_TRUE(vis_shader->m_isLinked);
  Glowtide& m = wt.glowtide;
  EXPECT_EQ(m.activeHueData.lights, (Ids{"1", "2", "3"}));
  EXPECT_EQ(m.dimmedHueData.lights, (Ids{"4", "5"}));
  EXPECT_EQ(m.afterHueData.lights, (Ids{"4"}));
  EXPECT_EQ(m.activeHueData.numLights, 3);
  EXPECT_EQ(m.dimmedHueData.numLights, 2);
  EXPECT_EQ(m.afterHueData.numLights, 1);

  ADDON_Destroy();
  EXPECT_EQ(XBMC, nullptr);
  EXPECT_EQ(vis_shader, nullptr);
}

TEST_F(EntryPoints, SecondCreateAppendsAgainAndKeepsCounts) {
  ASSERT_EQ(Create(), ADDON_STATUS_NEED_SAVEDSETTINGS);
  ADDON_Destroy();
  ASSERT_EQ(Create(), ADDON_STATUS_NEED_SAVEDSETTINGS);
  Glowtide& m = wt.glowtide;
  EXPECT_EQ(m.activeHueData.lights, (Ids{"1", "2", "3", "1", "2", "3"}));
  EXPECT_EQ(m.activeHueData.numLights, 3);
  EXPECT_EQ(m.afterHueData.lights, (Ids{"4", "4"}));
}

// A host that creates twice without destroying must not leak the first
// binding: it is released before the second one is made.
TEST_F(EntryPoints, CreateTwiceWithoutDestroyRebinds) {
  HelperStub helper;
  ASSERT_TRUE(helper.Load(base));
  helper.Reset();
  ASSERT_EQ(Create(), ADDON_STATUS_NEED_SAVEDSETTINGS);
  ASSERT_EQ(Create(), ADDON_STATUS_NEED_SAVEDSETTINGS);
  EXPECT_EQ(helper.RegisterCount(), 2);
  EXPECT_EQ(helper.UnregisterCount(), 1);
  ADDON_Destroy();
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
}
