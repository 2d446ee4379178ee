#include "FlashReplay.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "LightModel.h"
#include "ReplayedFrame.h"
#include "analysis/AudioIntake.h"
#include "analysis/BeatFollower.h"
#include "analysis/BlockAnalysis.h"
#include "lights/LightModel.h"
#include "lights/Scenes.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr double kFrameSeconds = 1.0 / 60.0;
// Requests due at the same instant still reach the bridge one after another.
constexpr double kBetweenRequestsSeconds = 0.001;
const char* const kLight = "1";

struct Arrival {
  double seconds;
  std::size_t order;
  std::string body;
};

}  // namespace

std::vector<hue::FlashLook> ReplayFlashLooks(const std::vector<float>& samples, int blockFrames,
                                             int mode,
                                             const std::function<void(LightModel&)>& configure) {
  const size_t block = static_cast<size_t>(std::max(blockFrames, 1));
  LightModel model;
  model.Groups().SetLights(LightGroup::Active, {kLight}, 1);
  model.Groups().SetLights(LightGroup::Dimmed, {}, 0);
  configure(model);
  BeatReaction& reaction = model.Reaction();
  reaction.SetAnalysis(mode);
  reaction.ReadFrameTimeWith(ReplayedFrame::Read);
  AudioIntake intake;
  BeatFollower follower;
  float waveform[2][AudioIntake::kWaveformLength];
  std::vector<Arrival> arrivals;
  auto take = [&](double handOver) {
    for (const BridgeRequest& request : model.Requests().Queued()) {
      if (request.light != kLight) continue;
      const double due = handOver + std::chrono::duration<double>(request.hold).count();
      arrivals.push_back({due, arrivals.size(), request.body});
    }
    model.Requests().Clear();
  };
  PlayStartScene(model.Groups(), reaction, model.Requests());
  take(0.0);
  const size_t total = samples.size() / 2;
  double nextFrame = 0;
  for (size_t first = 0; first < total; first += block) {
    const double handOver = static_cast<double>(first) / kSampleRate;
    for (; nextFrame <= handOver; nextFrame += kFrameSeconds) {
      ReplayedFrame::Set(nextFrame);
      reaction.AdvanceFrame();
      take(nextFrame);
    }
    const int length = static_cast<int>(2 * std::min(block, total - first));
    AnalyseBlock(intake, follower, mode, &samples[2 * first], length, waveform,
                 [&](int heldFrames) { reaction.HearWindow(intake.Spectrum(), heldFrames); });
    reaction.TakePredictedBeats(follower);
    take(handOver);
  }
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& a, const Arrival& b) { return a.seconds < b.seconds; });
  hue::LightInfo light = hue::DefaultLights().front();
  hue::LightTrack track;
  track.from = track.to = light.initial;
  std::vector<hue::Change> changes;
  double last = -1.0;
  for (const Arrival& arrival : arrivals) {
    const double at = std::max(arrival.seconds, last + kBetweenRequestsSeconds);
    last = at;
    hue::StateAnswer answer = hue::ApplyStateBody(track, kLight, arrival.body, at);
    if (answer.changed) changes.push_back(std::move(answer.change));
  }
  return hue::FlashesOf(hue::BrightnessHistory(kLight, light.initial, changes));
}
