// `glowtide-bridge discover` run as a user runs it, against an emulated
// bridge that announces itself on lo.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "BridgeAnnouncer.h"
#include "HueEmulator.h"
#include "MulticastLoopback.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out;  // stdout and stderr
};

ToolRun RunBridgeTool(const std::string& arguments) {
  ToolRun run;
  std::string command = std::string(GLOWTIDE_BRIDGE_TOOL) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ToolRun RunDiscover(const std::string& arguments) { return RunBridgeTool("discover " + arguments); }

class DiscoverRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = PrepareMulticastLoopback();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(DiscoverRun, ListsTheBridgeWithItsAddressIdNameModelAndHttps) {
  hue::HueEmulator::Options options;
  options.identity.bridgeId = "001788FFFE700007";
  options.identity.name = "Den";
  options.identity.modelId = "BSB001";
  hue::HueEmulator emulator(options);
  BridgeAnnouncer announcer;
  std::string error;
  ASSERT_TRUE(emulator.Start(&error)) << error;
  ASSERT_TRUE(announcer.Start(options.identity, emulator.Address(), &error)) << error;
  ASSERT_TRUE(announcer.WaitUntilAnnounced(std::chrono::seconds(5)));

  ToolRun run = RunDiscover("--interface lo");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("ADDRESS"), std::string::npos) << run.out;
  // The first generation has no HTTPS, and nothing listens on 443.
  std::string row = emulator.Address() + "  001788FFFE700007  Den";
  size_t at = run.out.find(row);
  ASSERT_NE(at, std::string::npos) << run.out;
  std::string line = run.out.substr(at, run.out.find('\n', at) - at);
  EXPECT_NE(line.find("BSB001  no     closed"), std::string::npos) << line;
  EXPECT_NE(run.out.find("1 bridge found on lo."), std::string::npos) << run.out;
}

// Without an address, pairing finds the bridge itself; one of the first
// generation is paired in the clear, as it has no HTTPS.
TEST_F(DiscoverRun, PairingWithoutAnAddressFindsTheBridge) {
  hue::HueEmulator::Options options;
  options.identity.bridgeId = "001788FFFE700008";
  options.identity.modelId = "BSB001";
  options.linkButtonAfter = 0.0;
  hue::HueEmulator emulator(options);
  BridgeAnnouncer announcer;
  std::string error;
  ASSERT_TRUE(emulator.Start(&error)) << error;
  ASSERT_TRUE(announcer.Start(options.identity, emulator.Address(), &error)) << error;
  ASSERT_TRUE(announcer.WaitUntilAnnounced(std::chrono::seconds(5)));

  ToolRun run = RunBridgeTool("pair --interface lo");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Found Glowtide emulated bridge (001788FFFE700008)"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nhueBridgeIP=" + emulator.Address() + "\nhueBridgeUser="),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nbridgeId=001788FFFE700008\n"), std::string::npos) << run.out;
}

TEST_F(DiscoverRun, SaysWhyWhenTheInterfaceIsNotThere) {
  ToolRun run = RunDiscover("--interface nosuch0");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("nosuch0"), std::string::npos) << run.out;
}

TEST_F(DiscoverRun, RefusesAnUnknownOption) {
  ToolRun run = RunDiscover("--bridge 127.0.0.1");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("unknown option --bridge"), std::string::npos) << run.out;
}

}  // namespace
