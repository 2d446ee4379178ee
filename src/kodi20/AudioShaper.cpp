#include "kodi20/AudioShaper.h"

#include "kodi20/StereoMixdown.h"

AudioShaper::AudioShaper(int channels, int sampleRate)
    : m_channels(channels > 0 ? channels : 2), m_converter(sampleRate) {}

const std::vector<float>& AudioShaper::Shape(const float* samples, std::size_t length) {
  const std::size_t frames = length / static_cast<std::size_t>(m_channels);
  m_stereo.resize(2 * frames);
  if (frames > 0) MixToStereo(samples, frames, m_channels, m_stereo.data());
  // At 44.1 kHz the mixdown is what the session takes: no second copy.
  if (m_converter.Bypassed()) return m_stereo;
  m_out.clear();
  m_converter.Convert(m_stereo.data(), frames, m_out);
  return m_out;
}
