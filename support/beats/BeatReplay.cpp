#include "BeatReplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "analysis/AudioIntake.h"
#include "analysis/BeatFollower.h"
#include "lights/Glowtide.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr double kFrameSeconds = 1.0 / 60.0;

void KeepReading(timespec* /*reading*/) {}

timespec ReadingAt(double seconds) {
  timespec reading{};
  const double whole = std::floor(seconds);
  reading.tv_sec = static_cast<time_t>(whole);
  reading.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
  return reading;
}

std::vector<double> ReplayModel(const std::vector<float>& samples, size_t block, int mode) {
  Glowtide model;
  model.beatAnalysis = mode;
  model.activeHueData.lights.push_back("1");
  model.clock.read = KeepReading;
  AudioIntake intake;
  float waveform[2][AudioIntake::kWaveformLength];
  std::vector<double> flashes;
  const size_t total = samples.size() / 2;
  double nextFrame = 0;
  for (size_t first = 0; first < total; first += block) {
    const double handOver = static_cast<double>(first) / kSampleRate;
    for (; nextFrame <= handOver; nextFrame += kFrameSeconds) {
      model.clock.clockReading = ReadingAt(nextFrame);
      model.UpdateTime();
      model.outgoing.clear();
    }
    const int length = static_cast<int>(2 * std::min(block, total - first));
    const float* blockSamples = &samples[2 * first];
    if (mode == 1) {
      intake.TakeEveryWindow(blockSamples, length, waveform,
                             [&](int middle) { model.AnalyzeHeldWindow(intake.spectrum, middle); });
    } else if (intake.Take(blockSamples, length, waveform)) {
      model.AnalyzeSound(intake.spectrum);
    }
    std::uint64_t seen = 0;
    for (const BridgeRequest& request : model.outgoing) {
      if (request.kind != BridgeRequest::Kind::Effect || request.event == seen) continue;
      seen = request.event;
      flashes.push_back(handOver + std::chrono::duration<double>(request.hold).count());
    }
    model.outgoing.clear();
  }
  return flashes;
}

std::vector<double> ReplayTracker(const std::vector<float>& samples, size_t block) {
  AudioIntake intake;
  BeatFollower follower;
  float waveform[2][AudioIntake::kWaveformLength];
  std::vector<double> flashes;
  const size_t total = samples.size() / 2;
  for (size_t first = 0; first < total; first += block) {
    const size_t frames = std::min(block, total - first);
    follower.BeginBlock(static_cast<int>(frames));
    intake.TakeEveryWindow(&samples[2 * first], static_cast<int>(2 * frames), waveform,
                           [&](int) { follower.Window(intake.spectrum); });
    PredictedBeat beat;
    while (follower.NextBeat(0, std::chrono::nanoseconds(0), &beat)) {
      flashes.push_back(static_cast<double>(first) / kSampleRate +
                        std::chrono::duration<double>(beat.flashHold).count());
    }
  }
  return flashes;
}

}  // namespace

std::vector<double> ReplayFlashes(const std::vector<float>& samples, int blockFrames, int mode) {
  const size_t block = static_cast<size_t>(std::max(blockFrames, 1));
  if (mode == 2) return ReplayTracker(samples, block);
  return ReplayModel(samples, block, mode);
}
