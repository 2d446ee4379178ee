#include "kodi20/StereoMixdown.h"

void MixToStereo(const float* input, std::size_t frames, int channels, float* stereo) {
  if (channels < 1) {
    for (std::size_t i = 0; i < 2 * frames; ++i) stereo[i] = 0.0f;
    return;
  }
  if (channels == 1) {
    for (std::size_t f = 0; f < frames; ++f) stereo[2 * f] = stereo[2 * f + 1] = input[f];
    return;
  }
  const int extra = channels - 2;
  const float scale = 1.0f / (1.0f + 0.5f * static_cast<float>(extra));
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = input + f * static_cast<std::size_t>(channels);
    float shared = 0.0f;
    for (int c = 2; c < channels; ++c) shared += frame[c];
    stereo[2 * f] = (frame[0] + 0.5f * shared) * scale;
    stereo[2 * f + 1] = (frame[1] + 0.5f * shared) * scale;
  }
}
