// Music made in code, exact and seeded: a kick on every beat at 120 beats a
// minute, a quiet chord, and a seeded hi-hat, as interleaved stereo blocks of
// 576 frames at 44.1 kHz. Loud enough at every beat to flash the lights.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

class GeneratedMusic {
 public:
  static constexpr int kFramesPerBlock = 576;
  static constexpr int kSampleRate = 44100;

  explicit GeneratedMusic(uint32_t seed = 12345) : m_noise(seed) {}

  // The next block, 2 * kFramesPerBlock floats.
  const std::vector<float>& NextBlock() {
    m_block.resize(2 * kFramesPerBlock);
    const float twoPi = 6.28318531f;
    for (int i = 0; i < kFramesPerBlock; ++i, ++m_frame) {
      const int beatLength = kSampleRate / 2;
      const int sinceBeat = static_cast<int>(m_frame % beatLength);
      const float t = static_cast<float>(sinceBeat) / kSampleRate;
      const float kick = 0.8f * std::exp(-t * 12.0f) * std::sin(twoPi * 55.0f * t);
      const float seconds = static_cast<float>(m_frame % (kSampleRate * 8)) / kSampleRate;
      const float chord =
          0.05f * (std::sin(twoPi * 220.0f * seconds) + std::sin(twoPi * 277.18f * seconds) +
                   std::sin(twoPi * 329.63f * seconds));
      const int sinceHat = static_cast<int>(m_frame % (beatLength / 2));
      const float hat = sinceHat < 2000 ? 0.05f * Noise() * (1.0f - sinceHat / 2000.0f) : 0.0f;
      m_block[2 * i] = kick + chord + hat;
      m_block[2 * i + 1] = kick + 0.8f * chord - hat;
    }
    return m_block;
  }

  // Seconds of music per block.
  static double BlockSeconds() { return static_cast<double>(kFramesPerBlock) / kSampleRate; }

 private:
  float Noise() {
    m_noise = m_noise * 1664525u + 1013904223u;
    return static_cast<float>(m_noise >> 8) / 8388608.0f - 1.0f;
  }

  uint32_t m_noise;
  uint64_t m_frame = 0;
  std::vector<float> m_block;
};
