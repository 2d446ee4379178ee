// The demo music of the stand-in host: twenty seconds made in code, the same
// samples on every run, with the times of its kicks.
#pragma once

#include <vector>

namespace music {

// The demo's plan: 120 beats per minute, four beats a bar, ten bars. A kick on
// every beat with a bass line on the off-beats and hats throughout, claps on
// two and four from the third bar on, a quiet pad under everything, and a
// two-bar break (bars seven and eight) with only the pad and soft hats.
struct DemoPlan {
  static constexpr double kTempo = 120.0;
  static constexpr int kBeatsPerBar = 4;
  static constexpr int kBars = 10;
  static constexpr int kBreakFirstBar = 6;  // counting from 0
  static constexpr int kBreakBars = 2;
  static double BeatSeconds() { return 60.0 / kTempo; }
  static double Seconds() { return kBars * kBeatsPerBar * BeatSeconds(); }
  static bool InBreak(double t);
};

struct DemoMusic {
  int sampleRate = 44100;
  std::vector<float> samples;  // interleaved stereo, each in -1 .. 1
  std::vector<double> beats;   // the kicks, in seconds
};

// The whole demo, about 20 s.
DemoMusic SynthesizeDemo(int sampleRate = 44100);

}  // namespace music
