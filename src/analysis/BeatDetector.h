// Band-energy beat detection: a bass and a mid band, each followed by a short
// and a long average, whose gap becomes a smoothed level in 0 .. 1; a level
// that jumps by more than the threshold within one block is a beat.
#pragma once

// The per-block averaging rates are tuned for this many blocks a second and
// converted to another rate as r' = (r^from)^(1/to).
float AdjustRateToFPS(float rate, float fromFps, float toFps);

class BeatDetector {
 public:
  static constexpr int kBands = 2;
  static constexpr int kBins = 512;

  // Updates the bands from one block's spectra (both channels) and says
  // whether a level jumped by more than `threshold`. The hold-off between
  // flashes is the caller's: it runs on frame time.
  bool Analyze(const float spectrum[2][kBins], float threshold);

  float bandEnergy[kBands] = {};
  float bandAverage[kBands] = {};
  float bandLongAverage[kBands] = {};
  float bassLevel = 0, prevBassLevel = 0, midLevel = 0, prevMidLevel = 0;
};
