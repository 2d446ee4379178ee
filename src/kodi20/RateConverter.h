// The analysis' band edges and window timing assume 44.1 kHz, so a stream at
// any other rate is brought to 44.1 kHz before it reaches the session: then a
// bass band is the same bass at 48 kHz or 96 kHz, and a window spans the same
// time. Linear interpolation is enough for band energies and a waveform; the
// position is kept as an exact fraction, so the output does not depend on how
// the host cuts the stream into blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RateConverter {
 public:
  static constexpr int kAnalysisRate = 44100;
  // The rates the media centre's audio engine plays, from telephone speech to
  // the highest PCM rate of its outputs. A rate outside them is no stream's:
  // converting from it would only multiply a block (a 1-Hz claim makes one
  // 512-frame block into 22 million frames), so it is taken as the analysis
  // rate. Within them one input frame gives at most 44100 / 8000 frames.
  static constexpr int kLowestRate = 8000;
  static constexpr int kHighestRate = 384000;

  // A rate outside kLowestRate..kHighestRate, 0 and below too, is taken as the
  // analysis rate.
  explicit RateConverter(int inputRate);

  // Whether the input passes through unchanged (it is already at 44.1 kHz).
  bool Bypassed() const { return m_inputRate == kAnalysisRate; }

  // Appends the 44.1 kHz frames of `frames` interleaved stereo input frames to
  // `out` (interleaved stereo). The first output frame is the first input
  // frame; each later block carries on from where the last one ended.
  void Convert(const float* stereo, std::size_t frames, std::vector<float>& out);

 private:
  int m_inputRate;
  // The next output's position in input frames, in units of 1/kAnalysisRate,
  // counted from the last frame of the previous block (position 0).
  std::uint64_t m_position = kAnalysisRate;
  float m_last[2] = {0.0f, 0.0f};
};
