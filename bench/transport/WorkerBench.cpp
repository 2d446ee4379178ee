// How much the worker costs and how long the host's threads wait for it.
//   bench_worker [--requests N]
// Every bridge here is a double on 127.0.0.1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BridgeDouble.h"
#include "GlContext.h"
#include "HostModule.h"
#include "MisbehavingBridge.h"
#include "ThreadCpu.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Summary {
  double median, p99, max;
};

Summary Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
  };
  return {at(0.5), at(0.99), values.back()};
}

class LoadedModule {
 public:
  explicit LoadedModule(const std::string& bridgeAddress) {
    std::string error;
    if (!module.Load(BuiltModulePath(), &error)) {
      std::fprintf(stderr, "bench_worker: %s\n", error.c_str());
      std::exit(1);
    }
    // A context is current (see main), so the create succeeds and seeds the default lists.
    module.Create(HostBaseDir());
    module.SetText("hueBridgeIP", bridgeAddress);
    module.SetText("hueBridgeUser", "benchUser");
  }
  ~LoadedModule() {
    module.ADDON_Stop();
    module.ADDON_Destroy();
  }
  HostModule module;
};

void IdleWorkerCpu() {
  BridgeDouble bridge;
  LoadedModule loaded(bridge.Address());
  std::set<int> before = ThreadIds();
  std::vector<float> silence(4410, 0.0f);
  loaded.module.vis.AudioData(silence.data(), static_cast<int>(silence.size()), nullptr, 0);
  const int worker = NewThreadId(before);
  if (worker < 0) {
    std::printf("idle worker CPU: no worker thread found\n");
    return;
  }
  double start = ThreadCpuSeconds(worker);
  std::this_thread::sleep_for(2s);
  std::printf("idle worker CPU over 2 s after a hand-over: %.3f ms\n",
              1000.0 * (ThreadCpuSeconds(worker) - start));
}

// A Session of its own, so that a record can be queued exactly as a beat flash
// would be, just before the AudioData call that hands it over.
void HandOverLatency(int requests) {
  BridgeDouble bridge;
  Session session;
  session.SetSetting("hueBridgeIP", bridge.Address().c_str());
  std::vector<float> silence(4410, 0.0f);
  std::vector<double> latencies;
  for (int i = 0; i < requests; ++i) {
    session.Step([](LightModel& model) {
      LightCommand flash;
      flash.bri = 112;
      flash.hue = 1000;
      flash.numLights = 1;
      flash.lights = {"1"};
      model.Requests().Update(flash);
    });
    session.AudioData(silence.data(), static_cast<int>(silence.size()));
    auto handed = Clock::now();
    if (!bridge.WaitForRequests(static_cast<size_t>(i + 1), 5s)) break;
    latencies.push_back(Ms(bridge.Requests().back().arrival - handed));
  }
  session.StopWorker();
  if (latencies.empty()) return;
  Summary s = Summarise(latencies);
  std::printf("hand-over to arrival over %zu requests: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
              latencies.size(), s.median, s.p99, s.max);
}

// Block `n` of a square wave at `amplitude`, its phase moved on by the block
// number: loud blocks beat, quiet ones do not.
void FillBurst(std::vector<float>* block, float amplitude, int n) {
  for (size_t i = 0; i < block->size(); ++i) {
    (*block)[i] = amplitude * ((i * 7919 + static_cast<size_t>(n)) % 200 < 100 ? 1.0f : -1.0f);
  }
}

void AudioDataAgainstDeadBridge() {
  BridgeDouble bridge;
  bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
  LoadedModule loaded(bridge.Address());
  loaded.module.SetText("activeLights", "1,2,3,4,5,6,7,8");
  loaded.module.vis.Render();  // the first frame queues a timed cycle for the worker
  std::vector<float> block(4410);
  std::vector<double> durations;
  for (int n = 0; n < 2000; ++n) {
    FillBurst(&block, (n / 5) % 2 ? 0.8f : 0.01f, n);
    auto began = Clock::now();
    loaded.module.vis.AudioData(block.data(), static_cast<int>(block.size()), nullptr, 0);
    durations.push_back(Ms(Clock::now() - began));
    if (n % 20 == 0) loaded.module.vis.Render();
  }
  Summary s = Summarise(durations);
  std::printf(
      "AudioData (2205 frames) with a bridge that never answers: median %.3f ms, p99 %.3f ms, max "
      "%.3f ms\n",
      s.median, s.p99, s.max);
}

// Start, two seconds of loud bursts at the audio's pace (the worker busy
// with the bridge), then ADDON_Stop.
void StartStopAgainst(const char* what, const std::string& address) {
  LoadedModule loaded(address);
  auto began = Clock::now();
  loaded.module.vis.Start(2, 44100, 16, "");
  double start = Ms(Clock::now() - began);
  std::vector<float> block(4410);
  for (int n = 0; n < 20; ++n) {
    FillBurst(&block, (n / 3) % 2 ? 0.9f : 0.01f, n);
    loaded.module.vis.AudioData(block.data(), static_cast<int>(block.size()), nullptr, 0);
    loaded.module.vis.Render();
    std::this_thread::sleep_for(100ms);
  }
  began = Clock::now();
  loaded.module.ADDON_Stop();
  double stop = Ms(Clock::now() - began);
  std::printf("default lists, %s: Start %.0f ms, ADDON_Stop after music %.0f ms\n", what, start,
              stop);
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 1000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--requests") == 0) requests = std::atoi(argv[i + 1]);
  }
  HelperStub helper;
  helper.Load(HostBaseDir());
  std::string error;
  auto context = GlContext::Create(64, 32, &error);
  if (!context) {
    std::fprintf(stderr, "bench_worker: %s\n", error.c_str());
    return 1;
  }

  IdleWorkerCpu();
  HandOverLatency(requests);
  AudioDataAgainstDeadBridge();
  {
    BridgeDouble silent;
    silent.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer);
    StartStopAgainst("bridge never answers", silent.Address());
  }
  {
    RefusingAddress nobody;
    StartStopAgainst("nothing listens", nobody.Address());
  }
  {
    // Headers, then one byte a second: a reply that stalls once it has begun.
    MisbehavingBridge stalling(MisbehavingBridge::Mode::OneBytePerSecond);
    StartStopAgainst("bridge stalls after its headers", stalling.Address());
  }
  return 0;
}
