// Whole sessions through the entry points against a loopback bridge double:
// the order of the host's calls, the prior state, and a dead bridge.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeDouble.h"
#include "GlContext.h"
#include "HostModule.h"
#include "addon/EntryPoints.h"
#include "addon/HostHelper.h"
#include "transport/GlowtideThread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kLightList =
    R"({"1":{"state":{"on":true,"bri":120,"hue":500,"sat":200}},"2":{"state":{"on":false}}})";

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context = GlContext::Create(64, 32, &error);
    ASSERT_TRUE(context) << error;
    ASSERT_TRUE(bridge.Listening());
    ASSERT_TRUE(helper.Load(base));
    helper.Reset();
    {
      // Each test starts as a fresh load would for the prior state.
      std::lock_guard<std::mutex> guard(wt.glowtide.modelLock);
      wt.glowtide.priorStateSaved = false;
      wt.glowtide.savedStates.clear();
      wt.glowtide.mainQueue.clear();
    }
    ASSERT_EQ(ADDON_Create(&handle, &props), ADDON_STATUS_NEED_SAVEDSETTINGS);
    // The bridge first: nothing may ever go to the default LAN address.
    Set("hueBridgeIP", bridge.Address());
    Set("hueBridgeUser", "tester");
    Set("activeLights", "1,2");
    Set("dimmedLights", "4,5");
    Set("afterLights", "4");
    SetBool("priorState", false);
    bridge.SetLightList(kLightList);
  }
  void TearDown() override {
    wt.StopWorker();
    ADDON_Destroy();
  }

  void Set(const char* key, const std::string& text) {
    ASSERT_EQ(ADDON_SetSetting(key, text.c_str()), ADDON_STATUS_OK);
  }
  void SetBool(const char* key, bool on) {
    unsigned char byte = on ? 1 : 0;
    ASSERT_EQ(ADDON_SetSetting(key, &byte), ADDON_STATUS_OK);
  }

  std::vector<std::string> Lines(const std::vector<BridgeDouble::Request>& requests) const {
    std::vector<std::string> lines;
    for (const auto& r : requests) lines.push_back(r.method + " " + r.target + " " + r.body);
    return lines;
  }

  BridgeDouble bridge;
  std::string base = HostBaseDir();
  AddonHostHandle handle{base.c_str()};
  char props = 0;
  HelperStub helper;
  std::unique_ptr<GlContext> context;
};

long Millis(Clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

TEST_F(Session, StartReadsThePriorStateThenSendsTheStartScene) {
  Start(2, 44100, 16, "song");
  auto requests = bridge.Requests();
  ASSERT_EQ(requests.size(), 9u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/tester/lights");
  EXPECT_EQ(requests[0].Header("Content-Length"), "0");
  EXPECT_EQ(requests[1].target, "/api/tester/lights/1/state");
  EXPECT_EQ(requests[1].body, R"({"on":true})");
  EXPECT_EQ(requests[8].target, "/api/tester/lights/5/state");
}

TEST_F(Session, AFailedReadIsRetriedAndASuccessfulOneNeverRepeated) {
  bridge.SetLightList("not json");
  Start(2, 44100, 16, "");
  ADDON_Stop();
  EXPECT_TRUE(helper.Logged("Failed to parse JSON "));
  bridge.SetLightList(kLightList);
  Start(2, 44100, 16, "");
  ADDON_Stop();
  Start(2, 44100, 16, "");
  int reads = 0;
  for (const auto& r : bridge.Requests()) reads += r.method == "GET";
  EXPECT_EQ(reads, 2);
}

TEST_F(Session, StopWithPriorStateRestoresInsteadOfTheStopScene) {
  Start(2, 44100, 16, "");
  size_t before = bridge.RequestCount();
  SetBool("priorState", true);
  ADDON_Stop();
  auto all = bridge.Requests();
  std::vector<BridgeDouble::Request> stop(all.begin() + static_cast<long>(before), all.end());
  EXPECT_EQ(Lines(stop), (std::vector<std::string>{
                             "PUT /api/tester/lights/1/state {\"on\":true}",
                             "PUT /api/tester/lights/1/state "
                             "{\"bri\":120,\"hue\":500,\"sat\":200,\"transitiontime\":15}",
                             "PUT /api/tester/lights/2/state {\"on\":false}",
                         }));
}

TEST_F(Session, StopWithoutAudioDoesNotBlockAndSendsTheStopScene) {
  Start(2, 44100, 16, "");
  size_t before = bridge.RequestCount();
  ASSERT_FALSE(wt.worker.joinable());
  ADDON_Stop();
  auto all = bridge.Requests();
  std::vector<BridgeDouble::Request> stop(all.begin() + static_cast<long>(before), all.end());
  EXPECT_EQ(Lines(stop), (std::vector<std::string>{
                             "PUT /api/tester/lights/1/state {\"on\":false}",
                             "PUT /api/tester/lights/2/state {\"on\":false}",
                             "PUT /api/tester/lights/4/state {\"on\":false}",
                             "PUT /api/tester/lights/5/state {\"on\":false}",
                             "PUT /api/tester/lights/4/state {\"on\":true}",
                             "PUT /api/tester/lights/4/state "
                             "{\"bri\":25,\"hue\":65280,\"sat\":255,\"transitiontime\":30}",
                         }));
}

// The stop scene goes out after the worker is joined, from the host's thread
// alone, and after everything the worker had already sent.
TEST_F(Session, StopRightAfterAudioDataJoinsFirst) {
  Start(2, 44100, 16, "");
  std::vector<float> silence(4410, 0.0f);
  AudioData(silence.data(), static_cast<int>(silence.size()), nullptr, 0);
  ASSERT_TRUE(wt.worker.joinable());
  ADDON_Stop();
  EXPECT_FALSE(wt.worker.joinable());
  EXPECT_FALSE(wt.running.load());
  auto requests = bridge.Requests();
  ASSERT_GE(requests.size(), 6u);
  EXPECT_EQ(requests.back().body, R"({"bri":25,"hue":65280,"sat":255,"transitiontime":30})");
}

struct DeadBridge {
  const char* name;
  bool refuse;  // nothing listens, or a listener that never answers
};

class SessionDeadBridge : public Session, public ::testing::WithParamInterface<DeadBridge> {};

// One exchange finds the bridge gone; the rest of that entry point's sends are
// skipped, so the host's GUI thread waits one limit at most, not 3 s a request.
TEST_P(SessionDeadBridge, StartAndStopWaitOneExchangeAtMost) {
  RefusingAddress refusing;
  if (GetParam().refuse) {
    Set("hueBridgeIP", refusing.Address());
  } else {
    bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  }
  Set("activeLights", "1,2,3,4,5");

  auto began = Clock::now();
  Start(2, 44100, 16, "");
  long startMs = Millis(Clock::now() - began);
  EXPECT_LT(startMs, 6000) << "Start took " << startMs << " ms";
  EXPECT_TRUE(helper.Logged("skipped 14 requests")) << "start scene not reported as skipped";

  helper.Reset();
  began = Clock::now();
  ADDON_Stop();
  long stopMs = Millis(Clock::now() - began);
  EXPECT_LT(stopMs, 6000) << "ADDON_Stop took " << stopMs << " ms";
  EXPECT_TRUE(helper.Logged("skipped 8 requests")) << "stop scene not reported as skipped";
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionDeadBridge,
                         ::testing::Values(DeadBridge{"NothingListens", true},
                                           DeadBridge{"NeverAnswers", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The host's audio thread and its GUI thread at once: AudioData on one,
// Render and settings on the other, thousands of times. Every request that
// reaches the bridge must still be well formed.
TEST_F(Session, AudioAndGuiThreadsOverlap) {
  Start(2, 44100, 16, "");
  context->ReleaseCurrent();
  const size_t before = bridge.RequestCount();

  std::atomic<bool> done{false};
  std::thread gui([&] {
    // The host's GL context lives on its GUI thread.
    context->MakeCurrent();
    unsigned char on = 1;
    for (int frame = 0; frame < 3000; ++frame) {
      Render();
      if (frame % 50 == 0) ADDON_SetSetting("activeLights", frame % 100 ? "1,2" : "3");
      if (frame % 70 == 0) ADDON_SetSetting("useWaveForm", &on);
    }
    context->ReleaseCurrent();
    done = true;
  });
  // Loud bursts between silences, so that the analysis calls beats.
  std::vector<float> block(1024);
  for (int n = 0; !done.load() || n < 2000; ++n) {
    float amplitude = (n / 10) % 2 ? 0.9f : 0.001f;
    for (size_t i = 0; i < block.size(); ++i) {
      block[i] = amplitude * std::sin(0.05f * static_cast<float>(i + n * block.size()));
    }
    AudioData(block.data(), static_cast<int>(block.size()), nullptr, 0);
    if (n > 100000) break;
  }
  gui.join();
  context->MakeCurrent();
  ADDON_Stop();

  const std::regex target("/api/tester/lights/[1-5]/state");
  const std::regex body(
      R"(\{"on":(true|false)\}|\{"bri":-?[0-9]+,"hue":-?[0-9]+(,"sat":[0-9]+)?,"transitiontime":[0-9]+\})");
  auto requests = bridge.Requests();
  EXPECT_GT(requests.size(), before + 6) << "the effects sent nothing";
  for (const auto& r : requests) {
    if (r.method == "GET") continue;
    EXPECT_EQ(r.method, "PUT");
    EXPECT_TRUE(std::regex_match(r.target, target)) << r.target;
    EXPECT_TRUE(std::regex_match(r.body, body)) << r.body;
  }
}
