// The built module as the host sees it: loaded with dlopen, resolved by name,
// bound to the helper stand-in below a host base directory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BridgeDouble.h"
#include "GlContext.h"
#include "HostModule.h"

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return names;
  char line[512];
  while (fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    text.erase(text.find_last_not_of("\r\n") + 1);
    size_t space = text.rfind(' ');
    if (space == std::string::npos) continue;
    std::string name = text.substr(space + 1);
    // Version-script node names are absolute symbols, not exports.
    if (text.find(" A ") != std::string::npos) continue;
    names.insert(name);
  }
  return names;
}

}  // namespace

TEST(ModuleExports, ExactlyTheNineteenEntryPoints) {
  const std::set<std::string> expected = {"ADDON_Create",
                                          "ADDON_Stop",
                                          "ADDON_Destroy",
                                          "ADDON_GetStatus",
                                          "ADDON_HasSettings",
                                          "ADDON_GetSettings",
                                          "ADDON_FreeSettings",
                                          "ADDON_SetSetting",
                                          "ADDON_Announce",
                                          "get_addon",
                                          "Start",
                                          "AudioData",
                                          "Render",
                                          "GetInfo",
                                          "OnAction",
                                          "GetPresets",
                                          "GetPreset",
                                          "GetSubModules",
                                          "IsLocked"};
  std::set<std::string> actual = DefinedDynamicSymbols(BuiltModulePath());
  EXPECT_EQ(actual, expected);
}

class ModuleLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(helper.Load(HostBaseDir())) << dlerror();
    helper.Reset();
    std::string error;
    ASSERT_TRUE(module.Load(BuiltModulePath(), &error)) << error;
  }
  void TearDown() override {
    if (module.Loaded()) module.ADDON_Destroy();
    module.Unload();
    helper.Reset();
  }

  HelperStub helper;
  HostModule module;
};

TEST_F(ModuleLifecycle, NullArgumentsAreRefusedWithoutBinding) {
  AddonHostHandle handle{HostBaseDir().c_str()};
  char props = 0;
  EXPECT_EQ(module.ADDON_Create(nullptr, &props), ADDON_STATUS_UNKNOWN);
  EXPECT_EQ(module.ADDON_Create(&handle, nullptr), ADDON_STATUS_UNKNOWN);
  EXPECT_EQ(helper.RegisterCount(), 0);
}

struct BindFailure {
  const char* name;
  std::string (*baseDir)();
  bool refuse;
  const char* stderrStart;  // null: nothing may be written
};

class ModuleBindFailure : public ModuleLifecycle,
                          public ::testing::WithParamInterface<BindFailure> {};

TEST_P(ModuleBindFailure, IsPermanentAndLeavesNothingBound) {
  const BindFailure& c = GetParam();
  helper.RefuseRegistration(c.refuse);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(module.Create(c.baseDir()), ADDON_STATUS_PERMANENT_FAILURE);
  std::string written = ::testing::internal::GetCapturedStderr();
  if (c.stderrStart) {
    EXPECT_EQ(written.rfind(c.stderrStart, 0), 0u) << written;
    EXPECT_EQ(written.back(), '\n');
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
  } else {
    EXPECT_EQ(written, "");
  }
  // Nothing is bound afterwards: a setting's unknown-key line is dropped and
  // destroy is harmless.
  EXPECT_EQ(module.SetBool("NoSuchKey", true), ADDON_STATUS_UNKNOWN);
  module.ADDON_Destroy();
  EXPECT_EQ(helper.LogCount(), 0);
  EXPECT_EQ(helper.UnregisterCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleBindFailure,
    ::testing::Values(BindFailure{"MissingLibrary", HostBaseDirEmpty, false, "Unable to load "},
                      BindFailure{"MissingFunction", HostBaseDirIncomplete, false,
                                  "Unable to assign function "},
                      BindFailure{"RefusedRegistration", HostBaseDir, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleLifecycle, MissingFunctionNamesTheFunction) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(module.Create(HostBaseDirIncomplete()), ADDON_STATUS_PERMANENT_FAILURE);
  std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("XBMC_get_setting"), std::string::npos) << written;
}

// Without a current GL context nothing compiles: the program build fails, the
// helper stays bound until destroy releases it.
TEST_F(ModuleLifecycle, ShaderFailureKeepsHelperUntilDestroy) {
  EXPECT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_UNKNOWN);
  EXPECT_EQ(helper.RegisterCount(), 1);
  EXPECT_EQ(module.SetBool("NoSuchKey", true), ADDON_STATUS_UNKNOWN);
  EXPECT_TRUE(helper.Logged("Got unknown setting NoSuchKey"));
  EXPECT_EQ(helper.UnregisterCount(), 0);
  module.ADDON_Destroy();
  EXPECT_EQ(helper.UnregisterCount(), 1);
}

TEST_F(ModuleLifecycle, SucceedsWithAContextAndReleasesAtDestroy) {
  std::string error;
  auto context = GlContext::Create(64, 32, &error);
  ASSERT_TRUE(context) << error;
  EXPECT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_NEED_SAVEDSETTINGS);
  EXPECT_EQ(helper.RegisterCount(), 1);
  module.ADDON_Destroy();
  EXPECT_EQ(helper.UnregisterCount(), 1);
  module.ADDON_Destroy();  // a second destroy finds nothing to release
  EXPECT_EQ(helper.UnregisterCount(), 1);
}

TEST_F(ModuleLifecycle, DestroyWithoutCreateIsHarmless) {
  module.ADDON_Destroy();
  EXPECT_EQ(helper.RegisterCount(), 0);
  EXPECT_EQ(helper.UnregisterCount(), 0);
}

// The host unloads add-ons and loads them again; the second load must start
// from the defaults, which it only does if dlclose really unmapped the module.
TEST_F(ModuleLifecycle, DlcloseReallyUnloads) {
  module.Unload();
  void* still = dlopen(BuiltModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr) << "the module stayed resident after dlclose";
  if (still) dlclose(still);
}

namespace {

std::string FirstReadTarget(const BridgeDouble& bridge) {
  for (const auto& r : bridge.Requests()) {
    if (r.method == "GET") return r.target;
  }
  return "";
}

}  // namespace

// A setting must not survive dlclose and dlopen: the second load constructs
// the light model with its defaults again.
TEST_F(ModuleLifecycle, ASettingDoesNotSurviveAReload) {
  BridgeDouble bridge;
  ASSERT_TRUE(bridge.Listening());
  module.Create(HostBaseDir());
  ASSERT_EQ(module.SetText("hueBridgeIP", bridge.Address()), ADDON_STATUS_OK);
  ASSERT_EQ(module.SetText("hueBridgeUser", "changedUser"), ADDON_STATUS_OK);
  module.vis.Start(2, 44100, 16, "");
  module.ADDON_Stop();
  module.ADDON_Destroy();
  EXPECT_EQ(FirstReadTarget(bridge), "/api/changedUser/lights");

  module.Unload();
  std::string error;
  ASSERT_TRUE(module.Load(BuiltModulePath(), &error)) << error;
  BridgeDouble second;
  module.Create(HostBaseDir());
  ASSERT_EQ(module.SetText("hueBridgeIP", second.Address()), ADDON_STATUS_OK);
  module.vis.Start(2, 44100, 16, "");
  module.ADDON_Stop();
  EXPECT_EQ(FirstReadTarget(second), "/api/glowtideUsr/lights");
}

// The host may unload without ADDON_Stop while the worker waits on a dead
// bridge: the unload joins it promptly, the rest of its queue is dropped.
TEST_F(ModuleLifecycle, UnloadWithALiveWorkerJoinsIt) {
  BridgeDouble bridge;
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  module.Create(HostBaseDir());  // no GL context: no program, frames still time the lights
  ASSERT_EQ(module.SetText("hueBridgeIP", bridge.Address()), ADDON_STATUS_OK);
  ASSERT_EQ(module.SetText("activeLights", "1,2,3,4,5,6,7,8,9,10"), ADDON_STATUS_OK);
  module.vis.Render();  // the first frame after load runs the timed cycle
  std::vector<float> silence(1024, 0.0f);
  module.vis.AudioData(silence.data(), static_cast<int>(silence.size()), nullptr, 0);
  ASSERT_TRUE(bridge.WaitForRequests(1, std::chrono::seconds(10)));

  auto began = std::chrono::steady_clock::now();
  module.Unload();
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_EQ(bridge.RequestCount(), 1u);
}
