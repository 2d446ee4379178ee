#include "FlashingBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "ReplayedFrame.h"
#include "analysis/AudioIntake.h"
#include "analysis/BeatFollower.h"
#include "analysis/BlockAnalysis.h"
#include "lights/LightModel.h"
#include "session/Settings.h"

namespace {

// What the host passes, through the table's own refusal and store, as the
// plug-in takes it.
void ApplySetting(const TypedSetting& setting, LightModel* model) {
  const SettingRow* row = FindSetting(setting.key.c_str());
  if (row == nullptr || row->store == nullptr) return;
  if (row->refuse != nullptr && row->refuse(setting) != nullptr) return;
  row->store(*model, setting);
}

}  // namespace

std::vector<double> FlashingBlockTimes(const AudioTrack& track, int blockFrames,
                                       const PlayedTimes& played,
                                       const std::vector<TypedSetting>& settings) {
  LightModel model;
  for (const TypedSetting& setting : settings) ApplySetting(setting, &model);
  BeatReaction& reaction = model.Reaction();
  reaction.ReadFrameTimeWith(ReplayedFrame::Read);

  AudioIntake intake;
  BeatFollower follower;
  float waveform[2][AudioIntake::kWaveformLength];
  std::vector<double> flashing;
  const size_t total = track.Frames();
  const size_t block = static_cast<size_t>(std::max(blockFrames, 1));
  size_t frame = 0;
  for (size_t b = 0; b < played.blocks.size() && b * block < total; ++b) {
    const double handOver = played.blocks[b];
    // The frames that ended before the block was handed over are the ones its
    // analysis saw.
    for (; frame < played.frames.size() && played.frames[frame] <= handOver; ++frame) {
      ReplayedFrame::Set(played.frames[frame]);
      reaction.AdvanceFrame();
      model.Requests().Clear();
    }
    const size_t first = b * block;
    const int length = static_cast<int>(2 * std::min(block, total - first));
    const float* samples = &track.samples[2 * first];
    // The analysis makes an effect event only for a beat's flash and its
    // fade, whatever lights they address.
    const std::uint64_t events = model.Requests().LastEffectEvent();
    AnalyseBlock(intake, follower, reaction.Analysis(), samples, length, waveform,
                 [&](int heldFrames) { reaction.HearWindow(intake.Spectrum(), heldFrames); });
    reaction.TakePredictedBeats(follower);
    if (model.Requests().LastEffectEvent() != events) flashing.push_back(handOver);
    model.Requests().Clear();
  }
  return flashing;
}
