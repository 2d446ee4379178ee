// A light model of its own per test, with the host log bound to the helper
// stand-in so that every line SendDebug passes on can be read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BoundHostLog.h"
#include "transport/GlowtideThread.h"

// Alphanumeric like a bridge-issued user name, so the mask can never hold it.
constexpr const char* kTestUser = "gTideUser42x";

class TransferFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log.Bound());
    thread = std::make_unique<Glowtide_Thread>();
    model().hueBridgeUser = kTestUser;
  }
  void TearDown() override { thread.reset(); }

  Glowtide& model() { return thread->glowtide; }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < helper.LogCount(); ++i) lines.push_back(helper.LogText(i));
    return lines;
  }
  void ClearLog() const { helper.Reset(); }

  BoundHostLog log;
  HelperStub& helper = log.stub;
  std::unique_ptr<Glowtide_Thread> thread;
};
