// Band-energy beat detection: a bass and a mid band, each followed by a short
// and a long average, whose gap becomes a smoothed level in 0 .. 1; a level
// that jumps by more than the threshold within one block is a beat.
#pragma once

// The per-block averaging rates are tuned for this many blocks a second and
// converted to another rate as r' = (r^from)^(1/to).
float AdjustRateToFPS(float rate, float fromFps, float toFps);

// The factors of one analysis step: the averaging rates, the level's
// smoothing and the scale of the threshold. The tuned rates (per step at 14
// steps a second) are converted for the step rate, so every time constant in
// seconds stays what it is at 60 blocks a second.
struct BandRates {
  float stepRate;  // steps a second
  float rise, riseWeight;
  float fall, fallWeight;
  float slow, slowWeight;
  float levelKeep, levelWeight;  // level = |clamp(levelWeight * relative + levelKeep * level)|
  // A beat is a level rise of threshold * thresholdScale from one step to the
  // next: the slope the threshold is from one block to the next at 60 blocks
  // a second.
  float thresholdScale;
  // A band quieter than this counts as silent (its energy as 0).
  float quietestBand;
  // Both averages start from nothing: the relative level compares each
  // divided by the weight it has gathered since the analysis began, the mean
  // of what it has heard rather than that mean pulled towards zero.
  bool weighAverages;
};

// One step per block, the first window of each: the rates for 60 blocks a
// second, the level halved each block, the threshold as set.
const BandRates& BlockRates();
// One step per window, a window every WindowCutter::kHop frames at
// `sampleRate`, in single precision, step for step as the reference model
// computes them.
BandRates EveryWindowRates(float sampleRate);

// A detector's state after a step: a plain snapshot, in the order the
// analysis computes it.
struct BeatState {
  static constexpr int kBands = 2;
  float bandEnergy[kBands] = {};
  float bandAverage[kBands] = {};
  float bandLongAverage[kBands] = {};
  float bassLevel = 0, prevBassLevel = 0, midLevel = 0, prevMidLevel = 0;
  // The weight each average has gathered: its average of a stream of ones,
  // kept in every mode so that a change of mode finds it true.
  float bandAverageWeight[kBands] = {};
  float longAverageWeight = 0;
};

class BeatDetector {
 public:
  static constexpr int kBands = BeatState::kBands;
  static constexpr int kBins = 512;
  // The band whose short average the brightness follows.
  static constexpr int kMidBand = 1;

  BeatDetector() = default;
  // Carries on from a recorded state, as a recording of the analysis starts.
  explicit BeatDetector(const BeatState& from) : m_state(from) {}

  // Updates the bands from one window's spectra (both channels) at `rates`
  // and says whether a level jumped by more than `threshold`. The hold-off
  // between flashes is the caller's: it runs on frame time.
  bool Analyze(const float spectrum[2][kBins], float threshold, const BandRates& rates);

  const BeatState& State() const { return m_state; }
  float MidAverage() const { return m_state.bandAverage[kMidBand]; }

 private:
  BeatState m_state;
};
