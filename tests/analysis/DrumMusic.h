// Music made in code where every beat is known to the frame: kicks, snares,
// hats and held chords, as interleaved stereo at 44.1 kHz.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drum_music {

constexpr int kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

// Interleaved stereo music, built up part by part.
struct Music {
  std::vector<float> samples;
  explicit Music(double seconds) : samples(2 * static_cast<size_t>(seconds * kRate), 0.0f) {}
  size_t Frames() const { return samples.size() / 2; }
  void Add(size_t frame, float value) {
    if (frame >= Frames()) return;
    samples[2 * frame] += value;
    samples[2 * frame + 1] += value;
  }
  // A kick drum: a falling 55-Hz tone, a tenth of a second long.
  void Kick(size_t at) {
    for (size_t i = 0; i < kRate / 10; ++i) {
      const double t = static_cast<double>(i) / kRate;
      Add(at + i, static_cast<float>(0.6 * std::exp(-t * 30) * std::sin(kTwoPi * 55 * t)));
    }
  }
  // A snare or hat: seeded noise, `length` frames falling to nothing.
  void Noise(size_t at, size_t length, float level, std::uint32_t* seed) {
    for (size_t i = 0; i < length; ++i) {
      *seed = *seed * 1664525u + 1013904223u;
      const float n = static_cast<float>(*seed >> 8) / 8388608.0f - 1.0f;
      Add(at + i, level * n * (1.0f - static_cast<float>(i) / static_cast<float>(length)));
    }
  }
  // A held chord from `from` to `to` seconds, fading in and out over 50 ms.
  void Chord(double from, double to, float level) {
    const double fade = 0.05;
    for (size_t f = static_cast<size_t>(from * kRate); f < Frames() && f < to * kRate; ++f) {
      const double t = static_cast<double>(f) / kRate;
      const double gain = std::fmin(1.0, std::fmin((t - from) / fade, (to - t) / fade));
      const double v = std::sin(kTwoPi * 220 * t) + std::sin(kTwoPi * 277.18 * t) +
                       std::sin(kTwoPi * 329.63 * t);
      Add(f, static_cast<float>(level * gain * v));
    }
  }
};

// A drum pattern: a kick on every beat from `from` to `to` seconds, a snare
// on the second and fourth (the backbeat), hats on the eighths, the first beat
// at `from`.
inline std::vector<std::int64_t> Drums(Music* music, double bpm, double from, double to,
                                       bool hats = true, bool backbeat = true) {
  std::vector<std::int64_t> beats;
  std::uint32_t seed = 7;
  const double beat = 60.0 / bpm;
  int n = 0;
  for (double t = from; t < to - 1e-9; t += beat, ++n) {
    const auto at = static_cast<size_t>(std::lround(t * kRate));
    beats.push_back(static_cast<std::int64_t>(at));
    music->Kick(at);
    if (backbeat && n % 2 == 1) music->Noise(at, kRate / 8, 0.25f, &seed);
    if (hats) {
      music->Noise(at, kRate / 40, 0.06f, &seed);
      music->Noise(at + static_cast<size_t>(beat * kRate / 2), kRate / 40, 0.06f, &seed);
    }
  }
  return beats;
}

}  // namespace drum_music
