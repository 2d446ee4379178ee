// What an instance does to the host's audio before the session sees it: any
// channel count mixed down to stereo, any rate brought to 44.1 kHz.
#pragma once

#include <cstddef>
#include <vector>

#include "kodi20/RateConverter.h"

class AudioShaper {
 public:
  // The stream as Start describes it.
  AudioShaper(int channels, int sampleRate);

  // Takes one block of interleaved samples of the stream (a trailing partial
  // frame is dropped) and returns the interleaved 44.1 kHz stereo samples to
  // hand on, valid until the next call. Allocates only while blocks grow.
  const std::vector<float>& Shape(const float* samples, std::size_t length);

 private:
  int m_channels;
  RateConverter m_converter;
  std::vector<float> m_stereo;
  std::vector<float> m_out;
};
