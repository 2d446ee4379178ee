#include "DemoMusic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace music {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small fixed-seed noise source, so every run of the demo is the same.
class Noise {
 public:
  explicit Noise(uint32_t seed) : m_state(seed) {}
  double Next() {  // -1 .. 1
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return static_cast<double>(m_state) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t m_state;
};

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Chords of the four-bar loop, as MIDI notes: A minor, F, C, G.
const int kRoots[4] = {33, 29, 36, 31};  // A1, F1, C2, G1
const int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};

// Adds `fn(t)` (t since the event's start) to both channels over `length`
// seconds from `start`, with the given pan (-1 left .. 1 right).
template <typename Fn>
void AddEvent(std::vector<double>& left, std::vector<double>& right, int rate, double start,
              double length, double pan, Fn fn) {
  size_t first = static_cast<size_t>(start * rate);
  size_t count = static_cast<size_t>(length * rate);
  double gainLeft = std::sqrt(0.5 * (1.0 - pan));
  double gainRight = std::sqrt(0.5 * (1.0 + pan));
  for (size_t i = 0; i < count && first + i < left.size(); ++i) {
    double v = fn(static_cast<double>(i) / rate);
    left[first + i] += v * gainLeft;
    right[first + i] += v * gainRight;
  }
}

}  // namespace

bool DemoPlan::InBreak(double t) {
  double barSeconds = kBeatsPerBar * BeatSeconds();
  int bar = static_cast<int>(t / barSeconds);
  return bar >= kBreakFirstBar && bar < kBreakFirstBar + kBreakBars;
}

DemoMusic SynthesizeDemo(int sampleRate) {
  const double beat = DemoPlan::BeatSeconds();
  const double total = DemoPlan::Seconds();
  const size_t frames = static_cast<size_t>(total * sampleRate);
  std::vector<double> left(frames, 0.0), right(frames, 0.0);
  Noise noise(0x6c6f7774u);

  DemoMusic track;
  track.sampleRate = sampleRate;

  const int beats = DemoPlan::kBars * DemoPlan::kBeatsPerBar;
  for (int b = 0; b < beats; ++b) {
    const double t0 = b * beat;
    const int bar = b / DemoPlan::kBeatsPerBar;
    const int chord = bar % 4;
    const bool inBreak = DemoPlan::InBreak(t0);

    if (!inBreak) {
      // Kick: a falling sine, driven into soft saturation so that its
      // overtones reach the low mids where the plug-in listens for beats,
      // with a short knock on top.
      track.beats.push_back(t0);
      double phase = 0.0;
      AddEvent(left, right, sampleRate, t0, 0.35, 0.0, [&](double t) {
        double hz = 48.0 + 120.0 * std::exp(-t / 0.035);
        phase += 2.0 * kPi * hz / sampleRate;
        double body = std::sin(phase) * std::exp(-t / 0.16) * std::min(1.0, t / 0.002);
        double knock = std::sin(2.0 * kPi * 880.0 * t) * std::exp(-t / 0.012);
        return 0.75 * std::tanh(2.8 * body) + 0.25 * knock;
      });

      // Bass on the off-beat, a filtered saw on the chord's root.
      double hz = NoteHz(kRoots[chord]);
      double low = 0.0;
      AddEvent(left, right, sampleRate, t0 + beat / 2, beat / 2 * 0.9, 0.0, [&](double t) {
        double saw = 2.0 * std::fmod(t * hz, 1.0) - 1.0;
        low += 0.08 * (saw - low);
        return 0.30 * low * std::exp(-t / 0.18) * std::min(1.0, t / 0.004);
      });

      // Clap on two and four from the third bar on: filtered noise bursts.
      if (bar >= 2 && (b % 2) == 1) {
        double previous = 0.0;
        AddEvent(left, right, sampleRate, t0, 0.18, 0.1, [&](double t) {
          double n = noise.Next();
          double high = n - previous;
          previous = n;
          double flutter = t < 0.02 ? 0.6 + 0.4 * std::cos(2.0 * kPi * t / 0.01) : 1.0;
          return 0.22 * high * std::exp(-t / 0.05) * flutter;
        });
      }
    }

    // Hats on every eighth, quieter in the break.
    for (int half = 0; half < 2; ++half) {
      double previous = 0.0;
      double level = inBreak ? 0.025 : (half ? 0.07 : 0.045);
      AddEvent(left, right, sampleRate, t0 + half * beat / 2, 0.06, half ? 0.35 : -0.35,
               [&](double t) {
                 double n = noise.Next();
                 double high = n - previous;
                 previous = n;
                 return level * high * std::exp(-t / 0.018);
               });
    }
  }

  // The pad: one chord per bar, two slightly detuned voices per note, with a
  // slow swell; louder in the break so that the break is not silence.
  const double barSeconds = DemoPlan::kBeatsPerBar * beat;
  for (int bar = 0; bar < DemoPlan::kBars; ++bar) {
    const double t0 = bar * barSeconds;
    const bool inBreak = DemoPlan::InBreak(t0);
    const double level = inBreak ? 0.05 : 0.025;
    for (int note : kChords[bar % 4]) {
      for (int voice = 0; voice < 2; ++voice) {
        double hz = NoteHz(note) * (voice ? 1.0017 : 0.9983);
        double pan = voice ? 0.5 : -0.5;
        AddEvent(left, right, sampleRate, t0, barSeconds, pan, [&](double t) {
          double swell = std::sin(kPi * t / barSeconds);
          return level * swell * std::sin(2.0 * kPi * hz * t);
        });
      }
    }
  }

  // A crash at the top and again where the kicks come back after the break:
  // a short, loud, wide-band chord. It brings the plug-in's slow long-term
  // band averages up to the music's level at once instead of over several
  // seconds, so the lights follow the kicks from the first bar on.
  for (double at : {0.0, (DemoPlan::kBreakFirstBar + DemoPlan::kBreakBars) * barSeconds}) {
    const double length = 0.3;
    double previous = 0.0;
    AddEvent(left, right, sampleRate, at, length, 0.0, [&](double t) {
      double n = noise.Next();
      double high = n - previous;
      previous = n;
      double chord = 0.0;
      for (int note : {69, 72, 76, 81, 84, 88}) chord += std::sin(2.0 * kPi * NoteHz(note) * t);
      double envelope = std::min(1.0, t / 0.005) * std::exp(-t / (length * 0.6));
      return 2.0 * envelope * (chord / 6.0 + 0.5 * high);
    });
  }

  double peak = 0.0;
  for (size_t i = 0; i < frames; ++i)
    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  const double scale = peak > 0.0 ? 0.89 / peak : 1.0;
  track.samples.resize(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    track.samples[2 * i] = static_cast<float>(left[i] * scale);
    track.samples[2 * i + 1] = static_cast<float>(right[i] * scale);
  }
  return track;
}

}  // namespace music
