// A long session of the real module: generated music on an audio thread at
// the music's own pace, frames at 60 a second on the GL thread, and a bridge
// that keeps changing between healthy, slow and dead. Reports the resident
// memory at the start, once warm and at the end, the CPU time of the module's
// worker thread, and what became of the light requests.
//
//   bench_soak [--seconds N] [--phase-seconds P] [--slow-ms D]
//
// N defaults to 600, P (the length of each bridge phase) to 4, D (the slow
// bridge's delay per answer) to 800. Exits non-zero when anything tried to
// leave the machine or the heap in use grew by more than 1 MB once warm.
#include <GLES2/gl2.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BridgeDouble.h"
#include "GeneratedMusic.h"
#include "GlContext.h"
#include "HeapInUse.h"
#include "HostModule.h"
#include "LoopbackOnly.h"
#include "MisbehavingBridge.h"
#include "ThreadCpu.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  double seconds = 600;
  double phaseSeconds = 4;
  int slowMs = 800;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    double value = std::atof(argv[++i]);
    if (arg == "--seconds" && value > 0) {
      options->seconds = value;
    } else if (arg == "--phase-seconds" && value > 0) {
      options->phaseSeconds = value;
    } else if (arg == "--slow-ms" && value >= 0) {
      options->slowMs = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return true;
}

// Resident set size in kB, from the kernel's own count.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

enum class Phase { Healthy, Slow, Silent, Refusing };

// Healthy, slow, dead; the dead phase alternates between a bridge that
// accepts and never answers and an address that refuses every connection.
Phase PhaseAt(long index) {
  switch (index % 6) {
    case 0:
    case 3: return Phase::Healthy;
    case 1:
    case 4: return Phase::Slow;
    case 2: return Phase::Silent;
    default: return Phase::Refusing;
  }
}

struct LogCounts {
  long exchanges = 0;      // "Initializing cURL."
  long droppedQueued = 0;  // dropped from the worker's queue past its bound
  long skipped = 0;        // skipped by the host-side sends after an unreachable bridge
};

// Everything the module logged, read back from the helper's log file.
LogCounts CountLog(const std::string& path) {
  LogCounts counts;
  std::ifstream log(path);
  std::string line;
  while (std::getline(log, line)) {
    if (line.find("Initializing cURL.") != std::string::npos) ++counts.exchanges;
    size_t at = line.find("dropped ");
    if (at != std::string::npos && line.find("waiting requests") != std::string::npos) {
      counts.droppedQueued += std::atol(line.c_str() + at + 8);
    }
    at = line.find("skipped ");
    if (at != std::string::npos && line.find("Bridge unreachable") != std::string::npos) {
      counts.skipped += std::atol(line.c_str() + at + 8);
    }
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: %s [--seconds N] [--phase-seconds P] [--slow-ms D]\n", argv[0]);
    return 2;
  }

  std::string error;
  auto context = GlContext::Create(320, 180, &error);
  if (!context) {
    std::fprintf(stderr, "soak: no GL context: %s\n", error.c_str());
    return 1;
  }
  HelperStub helper;
  HostModule module;
  if (!helper.Load(HostBaseDir()) || !module.Load(BuiltModulePath(), &error)) {
    std::fprintf(stderr, "soak: cannot load the module or the helper: %s\n", error.c_str());
    return 1;
  }
  std::string logTemplate =
      (std::filesystem::temp_directory_path() / "glowtide-soak-XXXXXX").string();
  std::vector<char> logName(logTemplate.begin(), logTemplate.end());
  logName.push_back('\0');
  char* logPath = logName.data();
  int logFd = mkstemp(logPath);
  if (logFd < 0) {
    std::perror("soak: log file");
    return 1;
  }
  close(logFd);
  helper.Reset();
  helper.LogFile(logPath);

  // It keeps no record of each request, so the memory figures are the
  // module's own.
  MisbehavingBridge bridge;
  RefusingAddress refusing;
  if (!bridge.Listening() || refusing.Port() <= 0) {
    std::fprintf(stderr, "soak: no loopback bridge\n");
    return 1;
  }

  // The bridge first: nothing may ever go to the default LAN address.
  module.SetText("hueBridgeIP", bridge.Address());
  if (module.Create(HostBaseDir()) != ADDON_STATUS_NEED_SAVEDSETTINGS) {
    std::fprintf(stderr, "soak: ADDON_Create failed\n");
    return 1;
  }
  module.SetText("hueBridgeUser", "soakUser001");
  module.SetText("activeLights", "1,2,3");
  module.SetText("dimmedLights", "4,5");
  module.SetText("afterLights", "4");
  module.SetInt("maxBri", 200);
  module.SetInt("hueRangeUpper", 65280);
  module.SetInt("hueRangeLower", 0);
  module.SetBool("priorState", true);

  const std::set<int> threadsBefore = ThreadIds();
  module.vis.Start(2, 44100, 16, "soak");
  const long rssStart = ResidentKb();
  const size_t heapStart = HeapInUse();

  // The host's audio thread: one block per block's worth of time.
  std::atomic<bool> playing{true};
  std::atomic<long> blocks{0};
  double audioCpu = 0;
  double longestAudioMs = 0;
  int audioTid = 0;
  std::thread audio([&] {
    audioTid = static_cast<int>(gettid());
    GeneratedMusic music;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(GeneratedMusic::BlockSeconds()));
    auto next = Clock::now();
    while (playing.load()) {
      const std::vector<float>& block = music.NextBlock();
      auto began = Clock::now();
      module.vis.AudioData(block.data(), static_cast<int>(block.size()), nullptr, 0);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
      if (ms > longestAudioMs) longestAudioMs = ms;
      blocks.fetch_add(1);
      next += period;
      std::this_thread::sleep_until(next);
    }
    audioCpu = ThreadCpuSeconds(static_cast<int>(gettid()));
  });

  // The GL thread: frames, bridge phases, and the readings.
  const auto began = Clock::now();
  const auto frame = std::chrono::microseconds(16667);
  auto nextFrame = began;
  long phaseIndex = -1;
  long rssWarm = -1;
  size_t heapWarm = 0;
  long frames = 0;
  long answered = 0;  // received in a phase that answers
  size_t lastCount = 0;
  Phase phase = Phase::Healthy;
  int workerTid = -1;
  const double renderCpuBefore = ThreadCpuSeconds(static_cast<int>(gettid()));
  auto lastReset = began;
  for (;;) {
    double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    if (elapsed >= options.seconds) break;
    long index = static_cast<long>(elapsed / options.phaseSeconds);
    if (index != phaseIndex) {
      size_t count = bridge.RequestCount();
      if (phase == Phase::Healthy || phase == Phase::Slow)
        answered += static_cast<long>(count - lastCount);
      lastCount = count;
      phaseIndex = index;
      phase = PhaseAt(index);
      bridge.SetMode(phase == Phase::Silent ? MisbehavingBridge::Mode::NeverAnswer
                                            : MisbehavingBridge::Mode::Healthy);
      bridge.SetAnswerDelay(phase == Phase::Slow ? options.slowMs : 0);
      module.SetText("hueBridgeIP",
                     phase == Phase::Refusing ? refusing.Address() : bridge.Address());
      // Warm once every phase has been through its first round.
      if (index == 6 || (rssWarm < 0 && elapsed >= options.seconds / 2)) {
        helper.Reset();
        rssWarm = ResidentKb();
        heapWarm = HeapInUse();
      }
    }
    if (workerTid < 0 && blocks.load() > 0) workerTid = NewThreadId(threadsBefore, audioTid);
    module.vis.Render();
    glFinish();  // the host presents every frame
    ++frames;
    // The helper keeps every line in memory; the log file has them all.
    if (Clock::now() - lastReset > std::chrono::seconds(1)) {
      helper.Reset();
      lastReset = Clock::now();
    }
    nextFrame += frame;
    std::this_thread::sleep_until(nextFrame);
  }
  const double renderCpu = ThreadCpuSeconds(static_cast<int>(gettid())) - renderCpuBefore;
  playing.store(false);
  audio.join();
  {
    size_t count = bridge.RequestCount();
    if (phase == Phase::Healthy || phase == Phase::Slow)
      answered += static_cast<long>(count - lastCount);
    lastCount = count;
  }
  const double workerCpu = workerTid > 0 ? ThreadCpuSeconds(workerTid) : -1;
  helper.Reset();
  const long rssEnd = ResidentKb();
  const size_t heapEnd = HeapInUse();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();

  // The bridge answers again for the stop, which restores the saved lights.
  bridge.SetMode(MisbehavingBridge::Mode::Healthy);
  bridge.SetAnswerDelay(0);
  module.SetText("hueBridgeIP", bridge.Address());
  auto stopBegan = Clock::now();
  module.ADDON_Stop();
  double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stopBegan).count();
  module.ADDON_Destroy();
  module.Unload();
  helper.LogFile(nullptr);

  const LogCounts log = CountLog(logPath);
  std::remove(logPath);
  const size_t received = bridge.RequestCount();
  const std::vector<std::string> refused = loopback_only::Refused();

  std::printf(
      "soak: %.0f s of music, %ld blocks, %ld frames; bridge phases of %.0f s: healthy, slow "
      "(%d ms an answer), dead (silent, then refusing)\n",
      seconds, blocks.load(), frames, options.phaseSeconds, options.slowMs);
  std::printf(
      "resident memory: %.1f MB at start, %.1f MB warm, %.1f MB at end (%+.2f MB since warm)\n",
      rssStart / 1024.0, rssWarm / 1024.0, rssEnd / 1024.0, (rssEnd - rssWarm) / 1024.0);
  std::printf("heap in use: %.2f MB at start, %.2f MB warm, %.2f MB at end (%+.3f MB since warm)\n",
              heapStart / 1048576.0, heapWarm / 1048576.0, heapEnd / 1048576.0,
              (static_cast<double>(heapEnd) - static_cast<double>(heapWarm)) / 1048576.0);
  std::printf(
      "worker thread CPU: %.2f s (%.2f %% of one core); audio thread %.2f s, longest AudioData "
      "%.2f ms; render thread %.2f s\n",
      workerCpu, 100.0 * workerCpu / seconds, audioCpu, longestAudioMs, renderCpu);
  std::printf(
      "requests: %ld exchanges begun, %zu reached the bridge, %ld answered, %ld failed (refused, "
      "unanswered or cut short), %ld dropped unsent (%ld past the queue's bound, %ld skipped after "
      "an unreachable bridge)\n",
      log.exchanges, received, answered, log.exchanges - answered, log.droppedQueued + log.skipped,
      log.droppedQueued, log.skipped);
  std::printf("stop with the saved lights restored: %.0f ms\n", stopMs);

  int status = 0;
  if (!refused.empty()) {
    std::printf("soak: FAILED: %zu connections off this machine were refused, the first to %s\n",
                refused.size(), refused.front().c_str());
    status = 1;
  }
  // The heap in use is the module's memory; the resident size also moves with
  // the allocator's and the kernel's own bookkeeping.
  if (rssWarm >= 0 && heapEnd > heapWarm + (1u << 20)) {
    std::printf("soak: FAILED: the heap in use grew by %.2f MB once warm\n",
                (static_cast<double>(heapEnd) - static_cast<double>(heapWarm)) / 1048576.0);
    status = 1;
  }
  return status;
}
