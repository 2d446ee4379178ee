// Binding the helper library and logging through it: HostLog, which the
// legacy front-end hands to its Session as the log.
#include <gtest/gtest.h>

#include <string>

#include "BoundHostLog.h"
#include "HostModule.h"
#include "legacy/HostHelper.h"
#include "session/Session.h"

namespace {

class HostLogging : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(log.Bound()); }

  BoundHostLog log;
  HelperStub& helper = log.stub;
  HostHelper& bound = log.helper;
};

}  // namespace

TEST_F(HostLogging, TextIsPassedVerbatimNeverAsAFormat) {
  HostLog("light %s at 100% %n");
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
    HostLog(text);
    ASSERT_EQ(helper.LogCount(), 1);
    EXPECT_EQ(helper.LogText(0), text.substr(0, c.logged)) << c.length;
  }
}

TEST_F(HostLogging, DroppedWhileUnbound) {
  gHostHelper = nullptr;
  HostLog("nobody hears this");
  gHostHelper = &bound;
  bound.UnregisterMe();
  HostLog("nor this");  // released: still bound as a pointer, but not registered
  EXPECT_EQ(helper.LogCount(), 0);
  EXPECT_EQ(helper.UnregisterCount(), 1);
}

// The "debug" setting is stored only: every line reaches the host log with it
// off or on, as the legacy front-end wires its session.
TEST_F(HostLogging, DebugSettingDoesNotGateTheLog) {
  Session session([](const std::string& text) { HostLog(text); });
  unsigned char off = 0;
  unsigned char on = 1;
  ASSERT_EQ(session.SetSetting("debug", &off), SettingStatus::Ok);
  session.SetSetting("noSuchKeyOne", &on);
  ASSERT_EQ(session.SetSetting("debug", &on), SettingStatus::Ok);
  session.SetSetting("noSuchKeyTwo", &on);
  ASSERT_EQ(helper.LogCount(), 2);
  EXPECT_EQ(helper.LogText(0), "Got unknown setting noSuchKeyOne");
  EXPECT_EQ(helper.LogText(1), "Got unknown setting noSuchKeyTwo");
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
    EXPECT_FALSE(bound.LibraryOpen());
  }  // the destructor finds nothing left to release
  EXPECT_EQ(helper.UnregisterCount(), 1);
}
