#include "kodi20/RateConverter.h"

RateConverter::RateConverter(int inputRate)
    : m_inputRate(inputRate >= kLowestRate && inputRate <= kHighestRate ? inputRate
                                                                        : kAnalysisRate) {}

void RateConverter::Convert(const float* stereo, std::size_t frames, std::vector<float>& out) {
  if (frames == 0) return;
  if (Bypassed()) {
    out.insert(out.end(), stereo, stereo + 2 * frames);
    return;
  }
  const std::uint64_t unit = kAnalysisRate;
  const std::uint64_t step = static_cast<std::uint64_t>(m_inputRate);
  // Frame k of the sequence: k == 0 is the previous block's last frame, k >= 1
  // is this block's frame k - 1.
  auto sample = [&](std::uint64_t k, int channel) {
    return k == 0 ? m_last[channel] : stereo[2 * (k - 1) + static_cast<std::uint64_t>(channel)];
  };
  const std::uint64_t end = frames * unit;
  for (; m_position < end; m_position += step) {
    const std::uint64_t k = m_position / unit;
    const float weight = static_cast<float>(m_position % unit) / static_cast<float>(unit);
    for (int c = 0; c < 2; ++c) {
      const float a = sample(k, c);
      const float b = sample(k + 1, c);
      out.push_back(a + (b - a) * weight);
    }
  }
  m_position -= end;
  m_last[0] = stereo[2 * (frames - 1)];
  m_last[1] = stereo[2 * (frames - 1) + 1];
}
