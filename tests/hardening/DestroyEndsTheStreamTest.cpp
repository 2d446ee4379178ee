// ADDON_Destroy while the entertainment stream runs, without the Stop a host
// should have called first: the stream ends there, its area let go, and the
// next session streams or not as its own settings say.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "HueEmulator.h"
#include "ModuleUnderTest.h"
#include "StreamBridgeDouble.h"

namespace hardening {
namespace {

class DestroyWhileStreaming : public ModuleUnderTest {
 protected:
  void SetUp() override {
    ModuleUnderTest::SetUp();
    hue::HueEmulator::Options options;
    options.host = OwnLoopbackAddress();
    bridge = std::make_unique<hue::HueEmulator>(options);
    ASSERT_TRUE(bridge->Start());
  }

  void CreateWithStreaming(bool on) {
    ASSERT_EQ(module.Create(HostBaseDir()), ADDON_STATUS_NEED_SAVEDSETTINGS);
    ASSERT_EQ(module.SetText("hueBridgeIP", bridge->Address()), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetText("hueBridgeUser", bridge->User()), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetText("activeLights", "1,2"), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetText("dimmedLights", ""), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetText("afterLights", ""), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetBool("useStreaming", on), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetText("entertainmentArea", "2"), ADDON_STATUS_OK);
    ASSERT_EQ(module.SetText("bridgeClientKey", bridge->ClientKey(bridge->User())),
              ADDON_STATUS_OK);
  }

  // The stream port counts a close when its datagram has been read.
  bool ClosesReach(int count) {
    for (int i = 0; i < 500 && bridge->StreamCloses() < count; ++i) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    return bridge->StreamCloses() == count;
  }

  std::unique_ptr<hue::HueEmulator> bridge;
};

TEST_F(DestroyWhileStreaming, EndsTheStreamAndTheNextSessionFollowsItsSettings) {
  CreateWithStreaming(true);
  module.vis.Start(2, 44100, 16, "");
  ASSERT_TRUE(bridge->StreamOf("2").active);
  Play(20);
  module.ADDON_Destroy();
  EXPECT_FALSE(bridge->StreamOf("2").active) << "the area is let go before Destroy returns";
  ASSERT_TRUE(ClosesReach(1)) << "the stream is closed, and no frame follows its close";
  const size_t framesAtDestroy = bridge->StreamMessages().size();
  EXPECT_GT(framesAtDestroy, 0u);

  CreateWithStreaming(false);
  module.vis.Start(2, 44100, 16, "");
  Play(50);
  module.ADDON_Stop();
  EXPECT_EQ(bridge->StreamMessages().size(), framesAtDestroy) << "frames after Destroy";
  EXPECT_EQ(bridge->StreamHandshakes(), 1);
  EXPECT_FALSE(bridge->StreamOf("2").active);
  EXPECT_FALSE(bridge->StateOf("1").on) << "the stop scene went out over REST";
}

}  // namespace
}  // namespace hardening
