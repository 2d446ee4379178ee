// The analysis and the waveform read two channels, left then right; the host
// passes the stream's own channel count.
#pragma once

#include <cstddef>

// Writes `frames` interleaved stereo frames to `stereo` from `frames` frames of
// `channels` interleaved channels. Mono goes to both sides unchanged; stereo is
// copied. From three channels on, the channels are taken in the order of WAVE
// files and of the media centre's audio engine (front left, front right,
// centre, LFE, then left/right pairs of back and side surrounds): the front
// pair stays at full scale, centre and LFE go to both sides at -3 dB, and each
// surround to its own side at -3 dB. The sum is clipped to full scale, so a
// loud surround mix stays a loud stereo one and its beats keep their level. A
// `channels` below 1 writes silence.
void MixToStereo(const float* input, std::size_t frames, int channels, float* stereo);
