// Finding bridges by mDNS and SSDP, for real, on loopback: emulated bridges
// announce themselves, the search finds and confirms them within its time,
// and what is not a bridge is left out. Every socket is on lo.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BridgeAnnouncer.h"
#include "BridgeFinder.h"
#include "HueEmulator.h"
#include "MdnsResponder.h"
#include "MulticastLoopback.h"
#include "ServerThread.h"
#include "SsdpResponder.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kWithin{5000};

// An emulated bridge that announces itself.
struct AnnouncedBridge {
  explicit AnnouncedBridge(const hue::BridgeIdentity& identity) {
    hue::HueEmulator::Options options;
    options.identity = identity;
    emulator = std::make_unique<hue::HueEmulator>(options);
    std::string error;
    started = emulator->Start(&error) && announcer.Start(identity, emulator->Address(), &error) &&
              announcer.WaitUntilAnnounced(kWithin);
    EXPECT_TRUE(started) << error;
  }
  std::unique_ptr<hue::HueEmulator> emulator;
  BridgeAnnouncer announcer;
  bool started = false;
};

hue::BridgeIdentity Identity(const std::string& id, const std::string& name,
                             const std::string& model) {
  hue::BridgeIdentity identity;
  identity.bridgeId = id;
  identity.name = name;
  identity.modelId = model;
  return identity;
}

// The log lines of one search.
struct Lines {
  std::mutex lock;
  std::vector<std::string> lines;
  bool Has(const std::string& part) {
    std::lock_guard<std::mutex> guard(lock);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }
};

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = PrepareMulticastLoopback();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  std::vector<bridge::FoundBridge> Find(bool mdns = true, bool ssdp = true) {
    bridge::FindOptions options;
    options.interfaceName = "lo";
    options.within = kWithin;
    options.mdns = mdns;
    options.ssdp = ssdp;
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(m_lines.lock);
      m_lines.lines.push_back(line);
    };
    std::vector<bridge::FoundBridge> found;
    std::string error;
    EXPECT_TRUE(bridge::FindBridges(options, &found, &error)) << error;
    return found;
  }

  Lines m_lines;
};

TEST_F(Discovery, FindsOneBridgeByBothWaysAndConfirmsIt) {
  AnnouncedBridge bridge(Identity("001788FFFE100001", "Living room", "BSB002"));
  ASSERT_TRUE(bridge.started);
  std::vector<bridge::FoundBridge> found = Find();
  ASSERT_EQ(found.size(), 1u);
  const bridge::FoundBridge& one = found[0];
  EXPECT_EQ(one.address, bridge.emulator->Address());
  EXPECT_EQ(one.bridgeId, "001788FFFE100001");
  EXPECT_EQ(one.name, "Living room");
  EXPECT_EQ(one.modelId, "BSB002");
  EXPECT_EQ(one.apiVersion, "1.65.0");
  EXPECT_EQ(one.mac, "00:17:88:4a:3b:2c");
  EXPECT_TRUE(one.httpsByModel);
  EXPECT_FALSE(one.httpsPortOpen);  // nothing listens on 127.0.0.1:443
  EXPECT_EQ(one.via, "mDNS+SSDP");
  EXPECT_LT(one.foundAfter, kWithin);
  EXPECT_GE(bridge.announcer.SearchesAnswered(), 1u);
  // Confirmed by its config, which needs no user.
  bool askedConfig = false;
  for (const hue::Request& request : bridge.emulator->Requests())
    askedConfig = askedConfig || (request.method == "GET" && request.path == "/api/config");
  EXPECT_TRUE(askedConfig);
}

TEST_F(Discovery, FindsTwoBridgesAndTellsTheFirstGenerationHasNoHttps) {
  AnnouncedBridge square(Identity("001788FFFE200002", "Upstairs", "BSB002"));
  AnnouncedBridge round(Identity("001788FFFE300003", "Old round one", "BSB001"));
  ASSERT_TRUE(square.started && round.started);
  std::vector<bridge::FoundBridge> found = Find();
  ASSERT_EQ(found.size(), 2u);
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.bridgeId < b.bridgeId; });
  EXPECT_EQ(found[0].bridgeId, "001788FFFE200002");
  EXPECT_EQ(found[0].address, square.emulator->Address());
  EXPECT_TRUE(found[0].httpsByModel);
  EXPECT_EQ(found[1].bridgeId, "001788FFFE300003");
  EXPECT_EQ(found[1].address, round.emulator->Address());
  EXPECT_EQ(found[1].name, "Old round one");
  EXPECT_FALSE(found[1].httpsByModel);
  for (const bridge::FoundBridge& one : found) EXPECT_LT(one.foundAfter, kWithin);
}

TEST_F(Discovery, EachWayAloneFindsTheBridge) {
  AnnouncedBridge bridge(Identity("001788FFFE400004", "Kitchen", "BSB002"));
  ASSERT_TRUE(bridge.started);
  std::vector<bridge::FoundBridge> byMdns = Find(true, false);
  ASSERT_EQ(byMdns.size(), 1u);
  EXPECT_EQ(byMdns[0].via, "mDNS");
  std::vector<bridge::FoundBridge> bySsdp = Find(false, true);
  ASSERT_EQ(bySsdp.size(), 1u);
  EXPECT_EQ(bySsdp[0].via, "SSDP");
}

TEST_F(Discovery, FindsNoneWhenNoBridgeAnswers) {
  std::vector<bridge::FoundBridge> found = Find();
  EXPECT_TRUE(found.empty());
}

// Answers that point at a real bridge but are not to be believed: had any
// been read, the bridge would be found (EachWayAloneFindsTheBridge shows the
// well-formed one is).
TEST_F(Discovery, IgnoresMalformedAndOversizedSsdpAnswers) {
  hue::HueEmulator::Options options;
  options.identity = Identity("001788FFFE500005", "Hall", "BSB002");
  hue::HueEmulator emulator(options);
  std::string error;
  ASSERT_TRUE(emulator.Start(&error)) << error;
  const std::string good = SsdpBridgeAnswer("001788FFFE500005", emulator.Address());
  std::string oversized = good;
  oversized.insert(oversized.size() - 2, "X-PADDING: " + std::string(1600, 'p') + "\r\n");
  std::string noBlankLine = good.substr(0, good.size() - 2);
  std::string elsewhere = good;
  elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "127.0.0.2");
  std::string otherId = good;
  otherId.replace(otherId.find("hue-bridgeid: 001788FFFE500005"), 30,
                  "hue-bridgeid: 001788FFFE5000FF");
  SsdpResponder responder;
  ASSERT_TRUE(responder.Start("lo", {oversized, noBlankLine, elsewhere, otherId, "\x01\x02garbage"},
                              &error))
      << error;
  std::vector<bridge::FoundBridge> found = Find(false, true);
  EXPECT_TRUE(found.empty());
  EXPECT_GE(responder.SearchesAnswered(), 1u);
  EXPECT_TRUE(m_lines.Has("names no bridge"));
  EXPECT_TRUE(m_lines.Has("points elsewhere"));
  EXPECT_TRUE(m_lines.Has("announced 001788FFFE5000FF but is bridge 001788FFFE500005"));
}

TEST_F(Discovery, IgnoresACandidateWhoseConfigIsNotABridges) {
  // Something that answers HTTP, but not as a bridge: a printer, say.
  httplib::Server printer;
  printer.Get("/api/config", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"name":"Office printer","model":"LaserJet"})", "application/json");
  });
  int port = printer.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  ServerThread loop;
  loop.Start(printer);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  std::string error;
  SsdpResponder ssdp;
  ASSERT_TRUE(ssdp.Start("lo", {SsdpBridgeAnswer("001788FFFE600006", address)}, &error)) << error;
  MdnsResponder mdns;
  MdnsResponder::Service service;
  service.hostName = "glowtide-not-a-bridge";
  service.instance = "Hue Bridge - 600006";
  service.port = port;
  service.txt = {"bridgeid=001788fffe600006", "modelid=BSB002"};
  ASSERT_TRUE(mdns.Start(service, &error)) << error;
  ASSERT_TRUE(mdns.WaitUntilAnnounced(kWithin));
  std::vector<bridge::FoundBridge> found = Find();
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(m_lines.Has(address + " answered by mDNS+SSDP but its config is not a bridge's"));
}

}  // namespace
