#include "kodi20/StereoMixdown.h"

#include <algorithm>

namespace {

// -3 dB: the gain of the usual surround-to-stereo mixdown for every channel
// beyond the front pair.
constexpr float kMinus3Db = 0.70710678f;
// Centre and LFE, the channels that belong to both sides.
constexpr int kFirstSurround = 4;

float Clipped(float sample) { return std::clamp(sample, -1.0f, 1.0f); }

}  // namespace

void MixToStereo(const float* input, std::size_t frames, int channels, float* stereo) {
  if (channels < 1) {
    for (std::size_t i = 0; i < 2 * frames; ++i) stereo[i] = 0.0f;
    return;
  }
  if (channels == 1) {
    for (std::size_t f = 0; f < frames; ++f) stereo[2 * f] = stereo[2 * f + 1] = input[f];
    return;
  }
  if (channels == 2) {
    std::copy(input, input + 2 * frames, stereo);
    return;
  }
  const int shared = std::min(channels, kFirstSurround);
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = input + f * static_cast<std::size_t>(channels);
    float both = 0.0f;
    for (int c = 2; c < shared; ++c) both += frame[c];
    float left = 0.0f;
    float right = 0.0f;
    for (int c = kFirstSurround; c < channels; ++c) (c % 2 == 0 ? left : right) += frame[c];
    stereo[2 * f] = Clipped(frame[0] + kMinus3Db * (both + left));
    stereo[2 * f + 1] = Clipped(frame[1] + kMinus3Db * (both + right));
  }
}
