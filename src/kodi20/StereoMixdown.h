// The analysis and the waveform read two channels, left then right; the host
// passes the stream's own channel count.
#pragma once

#include <cstddef>

// Writes `frames` interleaved stereo frames to `stereo` from `frames` frames of
// `channels` interleaved channels. Mono goes to both sides unchanged; stereo is
// copied; from three channels on, the first two stay left and right and every
// further one (centre, LFE, surrounds) goes half to each side, with both sides
// scaled so that a full-scale input stays full scale. A `channels` below 1
// writes silence.
void MixToStereo(const float* input, std::size_t frames, int channels, float* stereo);
