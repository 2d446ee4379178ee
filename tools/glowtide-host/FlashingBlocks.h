// Which blocks made the beat flashes. The module does not say, and the audio
// path must not be slowed to tell, so the run's blocks go once more through
// the plug-in's own analysis and light model, with the run's settings and at
// the run's frame times: the hold-off between flashes and the timed cycle run
// on frame time, so the same blocks flash only when the frames interleave
// with them as they did.
#pragma once

#include <vector>

#include "AudioTrack.h"
#include "HostSettings.h"

struct PlayedTimes {
  std::vector<double> blocks;  // each block's hand-over, seconds of the run
  std::vector<double> frames;  // each frame's end, seconds of the run
};

// The hand-over times of the blocks whose beat decision flashed the lights, in
// order. `settings` are applied as the plug-in takes them (refused values
// leave the previous one).
std::vector<double> FlashingBlockTimes(const AudioTrack& track, int blockFrames,
                                       const PlayedTimes& played,
                                       const std::vector<TypedSetting>& settings);
