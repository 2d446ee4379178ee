#include "BeatReplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "ReplayedFrame.h"
#include "analysis/AudioIntake.h"
#include "analysis/BeatFollower.h"
#include "analysis/BlockAnalysis.h"
#include "lights/LightModel.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr double kFrameSeconds = 1.0 / 60.0;

}  // namespace

std::vector<double> ReplayFlashes(const std::vector<float>& samples, int blockFrames, int mode) {
  const size_t block = static_cast<size_t>(std::max(blockFrames, 1));
  LightModel model;
  model.Groups().SetLights(LightGroup::Active, {"1"}, 1);
  BeatReaction& reaction = model.Reaction();
  reaction.SetAnalysis(mode);
  reaction.ReadFrameTimeWith(ReplayedFrame::Read);
  AudioIntake intake;
  BeatFollower follower;
  float waveform[2][AudioIntake::kWaveformLength];
  std::vector<double> flashes;
  const size_t total = samples.size() / 2;
  double nextFrame = 0;
  for (size_t first = 0; first < total; first += block) {
    const double handOver = static_cast<double>(first) / kSampleRate;
    for (; nextFrame <= handOver; nextFrame += kFrameSeconds) {
      ReplayedFrame::Set(nextFrame);
      reaction.AdvanceFrame();
      model.Requests().Clear();
    }
    const int length = static_cast<int>(2 * std::min(block, total - first));
    AnalyseBlock(intake, follower, mode, &samples[2 * first], length, waveform,
                 [&](int heldFrames) { reaction.HearWindow(intake.Spectrum(), heldFrames); });
    reaction.TakePredictedBeats(follower);
    // A beat's flash and its fade are one effect event, held as the flash is.
    std::uint64_t seen = 0;
    for (const BridgeRequest& request : model.Requests().Queued()) {
      if (request.kind != BridgeRequest::Kind::Effect || request.event == seen) continue;
      seen = request.event;
      flashes.push_back(handOver + std::chrono::duration<double>(request.hold).count());
    }
    model.Requests().Clear();
  }
  return flashes;
}
