// Binding the helper library and logging through it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BoundHostLog.h"
#include "HostModule.h"
#include "addon/HostHelper.h"
#include "lights/Glowtide.h"

namespace {

class HostLogging : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(log.Bound()); }

  BoundHostLog log;
  HelperStub& helper = log.stub;
  HostHelper& bound = log.helper;
  std::unique_ptr<Glowtide> model = std::make_unique<Glowtide>();
};

}  // namespace

TEST_F(HostLogging, TextIsPassedVerbatimNeverAsAFormat) {
  model->SendDebug("light %s at 100% %n");
  ASSERT_EQ(helper.LogCount(), 1);
  EXPECT_EQ(helper.LogText(0), "light %s at 100% %n");
  EXPECT_EQ(helper.LogLevel(0), HostHelper::kLogDebug);
}

TEST_F(HostLogging, LongTextIsCutAt16383Characters) {
  struct {
    size_t length;
    size_t logged;
  } cases[] = {{16382, 16382}, {16383, 16383}, {16384, 16383}, {100000, 16383}};
  for (const auto& c : cases) {
    helper.Reset();
    std::string text(c.length, 'x');
    text[0] = 'a';
    model->SendDebug(text);
    ASSERT_EQ(helper.LogCount(), 1);
    EXPECT_EQ(helper.LogText(0), text.substr(0, c.logged)) << c.length;
  }
}

TEST_F(HostLogging, DroppedWhileUnbound) {
  XBMC = nullptr;
  model->SendDebug("nobody hears this");
  XBMC = &bound;
  bound.UnregisterMe();
  model->SendDebug("nor this");  // released: still bound as a pointer, but not registered
  EXPECT_EQ(helper.LogCount(), 0);
  EXPECT_EQ(helper.UnregisterCount(), 1);
}

TEST_F(HostLogging, DebugFlagDoesNotGateTheLog) {
  model->debug = false;
  model->SendDebug("one");
  model->debug = true;
  model->SendDebug("two");
  EXPECT_EQ(helper.LogCount(), 2);
}

TEST(HostHelperRelease, UnregistersOnceAndClosesTheLibrary) {
  HelperStub helper;
  std::string base = HostBaseDir();
  ASSERT_TRUE(helper.Load(base));
  helper.Reset();
  AddonHostHandle handle{base.c_str()};
  {
    HostHelper bound;
    ASSERT_TRUE(bound.RegisterMe(&handle));
    EXPECT_EQ(helper.RegisterCount(), 1);
    bound.UnregisterMe();
    EXPECT_EQ(bound.m_libraryHandle, nullptr);
  }  // the destructor finds nothing left to release
  EXPECT_EQ(helper.UnregisterCount(), 1);
}
