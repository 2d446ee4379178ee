// bench_stream: generated music through a session that streams to the
// emulated bridge's stream port on loopback, at the music's own pace, with
// the host's 60 frames per second of Render beside it. Prints the lag from
// the hand-over of a block with a beat to the first stream message carrying
// its flash, the frame rate and its jitter, the frame clock's CPU time per
// second and its allocations per frame.
//
//   bench_stream [--seconds N] [--delay MS]
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GeneratedMusic.h"
#include "HueEmulator.h"
#include "Percentile.h"
#include "StreamBridgeDouble.h"
#include "ThreadCpu.h"
#include "lights/LightModel.h"
#include "session/Session.h"
#include "transport/FrameStreamer.h"

// Every allocation of the process goes through these; only the frame
// clock's thread is counted, recognised by its name on its first one.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {

// Constant-initialised, so allocations made before main runs can already add to it.
std::atomic<uint64_t> g_frameThreadAllocations{0};

// Caches the answer per thread: -1 not asked yet, 0 another thread, 1 the frame clock. The name is
// read once, at the thread's first counted allocation, so the clock has to carry its name by then;
// a thread named later keeps its 0 for life. The 16 bytes are Linux's limit for a thread name,
// terminator included.
bool OnFrameThread() {
  thread_local int known = -1;
  if (known < 0) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    known = std::strcmp(name, kStreamThreadName) == 0 ? 1 : 0;
  }
  return known == 1;
}

void Count() {
  // Relaxed is enough: the number stands alone and no other data is published through it.
  if (OnFrameThread()) g_frameThreadAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Replaces the C library's malloc for the whole process, which libstdc++'s operator new also
// calls, so C++ allocations are counted too. It must forward to the __libc_ entry point, since
// calling malloc here would recurse. The memory still comes from glibc's own heap, so free needs
// no replacement.
extern "C" void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
// Each call counts as one allocation, even when the block is resized in place.
extern "C" void* realloc(void* old, size_t size) {
  Count();
  return __libc_realloc(old, size);
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Finds the clock from outside by the name the kernel reports for each thread. A thread that ends
// between the listing and the read leaves the name empty and simply does not match. Returns -1
// when no thread carries the name.
int FrameThreadId() {
  for (int id : ThreadIds()) {
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == kStreamThreadName) return id;
  }
  return -1;
}

void SetText(Session& session, const char* key, const std::string& value) {
  session.SetSetting(key, value.c_str());
}
// SetSetting takes an untyped pointer, so the value's type has to fit the key: a 32-bit integer
// here, characters in SetText, a single byte for the switch in main.
void SetInt(Session& session, const char* key, int32_t value) { session.SetSetting(key, &value); }

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20.0;
  int delayMs = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--delay") == 0) delayMs = std::atoi(argv[i + 1]);
  }

  hue::HueEmulator::Options options;
  options.host = OwnLoopbackAddress();
  hue::HueEmulator bridge(options);
  if (!bridge.Start()) {
    std::fprintf(stderr, "bench_stream: the emulated bridge did not start\n");
    return 1;
  }
  std::vector<std::string> logged;
  std::mutex logMutex;
  Session session([&](const std::string& line) {
    std::lock_guard<std::mutex> guard(logMutex);
    logged.push_back(line);
  });
  session.SeedDefaultLightLists();
  SetText(session, "hueBridgeIP", bridge.Address());
  SetText(session, "hueBridgeUser", bridge.User());
  SetText(session, "bridgeClientKey", bridge.ClientKey(bridge.User()));
  SetText(session, "entertainmentArea", "2");
  SetText(session, "activeLights", "1,2,3");
  SetText(session, "dimmedLights", "");
  SetInt(session, "maxBri", 200);
  SetInt(session, "hueRangeUpper", 46920);
  SetInt(session, "lightDelayMs", delayMs);
  const unsigned char on = 1;
  session.SetSetting("useStreaming", &on);

  session.Start();
  if (!session.Streaming()) {
    std::fprintf(stderr, "bench_stream: streaming did not start:\n");
    for (const std::string& line : logged) std::fprintf(stderr, "  %s\n", line.c_str());
    return 1;
  }
  // The clock names its thread as it starts, which may be just after Start.
  int frameThread = FrameThreadId();
  for (int i = 0; i < 100 && frameThread < 0; ++i) {
    std::this_thread::sleep_for(10ms);
    frameThread = FrameThreadId();
  }
  if (frameThread < 0) {
    std::fprintf(stderr, "bench_stream: no frame clock thread\n");
    return 1;
  }
  const double cpuBefore = ThreadCpuSeconds(frameThread);
  const uint64_t framesBefore = session.StreamFigures().frames;
  const uint64_t allocationsBefore = g_frameThreadAllocations.load();

  // The music at its pace, Render at 60 per second, in one thread so that a
  // change of the cycle mark across AudioData can only be a beat.
  GeneratedMusic music;
  std::vector<Clock::time_point> beatHandOvers;
  const Clock::time_point t0 = Clock::now();
  const auto blockPeriod = std::chrono::duration<double>(GeneratedMusic::BlockSeconds());
  const auto renderPeriod = std::chrono::duration<double>(1.0 / 60.0);
  long blocks = 0, renders = 0;
  while (true) {
    const Clock::time_point nextBlock =
        t0 + std::chrono::duration_cast<Clock::duration>(blockPeriod * blocks);
    const Clock::time_point nextRender =
        t0 + std::chrono::duration_cast<Clock::duration>(renderPeriod * renders);
    if (nextBlock - t0 > std::chrono::duration<double>(seconds)) break;
    if (nextRender < nextBlock) {
      std::this_thread::sleep_until(nextRender);
      session.Render(nullptr);
      ++renders;
      continue;
    }
    std::this_thread::sleep_until(nextBlock);
    const std::vector<float>& block = music.NextBlock();
    float markBefore, markAfter;
    session.Inspect([&](const LightModel& model) {
      markBefore = model.Reaction().FrameTime().lastCycleSeconds;
    });
    const Clock::time_point handOver = Clock::now();
    session.AudioData(block.data(), static_cast<int>(block.size()));
    session.Inspect([&](const LightModel& model) {
      markAfter = model.Reaction().FrameTime().lastCycleSeconds;
    });
    if (markAfter != markBefore) beatHandOvers.push_back(handOver);
    ++blocks;
  }
  const double streamed = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = ThreadCpuSeconds(frameThread) - cpuBefore;
  const uint64_t frames = session.StreamFigures().frames - framesBefore;
  const uint64_t allocations = g_frameThreadAllocations.load() - allocationsBefore;
  session.Stop();

  // What the bridge received: frame intervals, and the flashes.
  const std::vector<StreamBridgeDouble::Message> messages = bridge.StreamMessages();
  std::vector<Clock::time_point> arrivals;
  std::vector<Clock::time_point> flashes;
  std::map<uint16_t, double> lastLevel;
  for (const StreamBridgeDouble::Message& message : messages) {
    if (!message.decoded || message.arrival < t0) continue;
    arrivals.push_back(message.arrival);
    const bool flash = RaisesAFlash(message, &lastLevel);
    if (flash) flashes.push_back(message.arrival);
  }
  std::vector<double> intervalsMs;
  for (size_t i = 1; i < arrivals.size(); ++i) {
    intervalsMs.push_back(
        std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
  }
  double mean = 0.0;
  for (double interval : intervalsMs) mean += interval;
  mean = intervalsMs.empty() ? 0.0 : mean / intervalsMs.size();
  double variance = 0.0;
  for (double interval : intervalsMs) variance += (interval - mean) * (interval - mean);
  const double jitter = intervalsMs.empty() ? 0.0 : std::sqrt(variance / intervalsMs.size());
  const double rate =
      arrivals.size() < 2
          ? 0.0
          : (arrivals.size() - 1) /
                std::chrono::duration<double>(arrivals.back() - arrivals.front()).count();

  std::vector<double> lagsMs;
  for (Clock::time_point handOver : beatHandOvers) {
    auto flash = std::lower_bound(flashes.begin(), flashes.end(), handOver);
    if (flash != flashes.end() && *flash - handOver < 500ms + std::chrono::milliseconds(delayMs)) {
      lagsMs.push_back(std::chrono::duration<double, std::milli>(*flash - handOver).count());
    }
  }

  std::printf("bench_stream: %.1f s of generated music, %ld blocks, %ld renders, lightDelayMs %d\n",
              streamed, blocks, renders, delayMs);
  std::printf("frames:      %llu sent, %zu received, %.2f per second (goal 50 +-10 %%)\n",
              static_cast<unsigned long long>(frames), arrivals.size(), rate);
  std::printf("interval:    mean %.2f ms, jitter (sd) %.3f ms, p99 %.2f ms, max %.2f ms\n", mean,
              jitter, Percentile(intervalsMs, 99), Percentile(intervalsMs, 100));
  std::printf(
      "beat lag:    p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu of %zu beats; goal p99 <= %d ms)\n",
      Percentile(lagsMs, 50), Percentile(lagsMs, 99), Percentile(lagsMs, 100), lagsMs.size(),
      beatHandOvers.size(), 40 + delayMs);
  std::printf(
      "frame clock: %.2f ms CPU per second of streaming, %.3f allocations per frame (%llu)\n",
      cpu * 1000.0 / streamed, frames ? static_cast<double>(allocations) / frames : 0.0,
      static_cast<unsigned long long>(allocations));
  return 0;
}
