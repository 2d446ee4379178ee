// The special values of the arithmetic are part of the behaviour: a band that
// is 0/0 gives a level that is not a number, and every comparison with it fails.
#include "analysis/BeatDetector.h"

#include <cmath>

#include "analysis/WindowCutter.h"

namespace {

constexpr int kBands = BeatDetector::kBands;
constexpr int kBins = BeatDetector::kBins;
// Band edges grow by this ratio: equal steps on a logarithmic scale.
constexpr float kEdgeRatio = 3.8058314f;
constexpr float kEdgeScale = 102400.0f;
constexpr float kEdgeDivisor = 11025.0f;
// Fixed per band, so that the levels of typical music land near 1.
constexpr float kBandNormaliser[kBands] = {0.32678157f, 0.38087377f};
// The averaging rates are tuned per block at 14 blocks per second.
constexpr float kReferenceRate = 14.0f;
constexpr float kTargetRate = 60.0f;
constexpr float kRiseRate = 0.2f;
constexpr float kFallRate = 0.5f;
constexpr float kLongRate = 0.91f;

constexpr float kLevelKeepPerBlock = 0.5f;
// About 87 dB below a full-scale tone in either band: the last bit or two of
// a stream's near-silence (an offset, a click before the music) would
// otherwise flash the lights, there being nothing louder yet to hear it
// against.
constexpr float kQuietestBand = 1e-8f;

struct BandConstants {
  int first[kBands];
  int last[kBands];
  float count2[kBands];  // both channels' bins, as the divisor of the mean
};

// Computed once, exactly as the per-block steps would compute them.
const BandConstants& Constants() {
  static const BandConstants constants = [] {
    BandConstants c{};
    int edge[kBands + 1];
    for (int k = 0; k <= kBands; ++k) {
      edge[k] =
          static_cast<int>(powf(kEdgeRatio, static_cast<float>(k)) * kEdgeScale / kEdgeDivisor);
    }
    for (int b = 0; b < kBands; ++b) {
      c.first[b] = edge[b] < 0 ? 0 : edge[b];
      const int end = edge[b + 1] > kBins ? kBins : edge[b + 1];
      c.last[b] = end - 1;
      c.count2[b] = static_cast<float>(2 * (c.last[b] - c.first[b] + 1));
    }
    return c;
  }();
  return constants;
}

// Clamps to -1 .. 1 in two steps; a value that is not a number passes through.
float ClampUnit(float value) {
  const float x = (1.0f < value) ? 1.0f : value;
  return (x < -1.0f) ? -1.0f : x;
}

float SmoothLevel(float level, float relative, const BandRates& rates) {
  float next = ClampUnit(rates.levelWeight * relative + rates.levelKeep * level);
  if (next < 0.0f) {
    next = -next;
  }
  return next;
}

}  // namespace

float AdjustRateToFPS(float rate, float fromFps, float toFps) {
  return powf(powf(rate, fromFps), 1.0f / toFps);
}

namespace {

// The factors for `stepRate` steps a second, the level kept by `levelKeep`
// each step. Each weight of a new value is 1 - its rate, and the threshold is
// scaled to the slope it is from one block to the next at 60 blocks a second
// (at 60 steps a second, by exactly 1).
BandRates RatesFor(float stepRate, float levelKeep) {
  BandRates r{};
  r.stepRate = stepRate;
  r.rise = AdjustRateToFPS(kRiseRate, kReferenceRate, stepRate);
  r.riseWeight = 1.0f - r.rise;
  r.fall = AdjustRateToFPS(kFallRate, kReferenceRate, stepRate);
  r.fallWeight = 1.0f - r.fall;
  r.slow = AdjustRateToFPS(kLongRate, kReferenceRate, stepRate);
  r.slowWeight = 1.0f - r.slow;
  r.levelKeep = levelKeep;
  r.levelWeight = 1.0f - levelKeep;
  r.thresholdScale = kTargetRate / stepRate;
  return r;
}

}  // namespace

const BandRates& BlockRates() {
  static const BandRates rates = [] {
    BandRates r = RatesFor(kTargetRate, kLevelKeepPerBlock);
    r.quietestBand = 0.0f;
    r.weighAverages = false;
    return r;
  }();
  return rates;
}

BandRates EveryWindowRates(float sampleRate) {
  const float windowRate = sampleRate / static_cast<float>(WindowCutter::kHop);
  BandRates r = RatesFor(windowRate, AdjustRateToFPS(kLevelKeepPerBlock, kTargetRate, windowRate));
  r.quietestBand = kQuietestBand;
  r.weighAverages = true;
  return r;
}

bool BeatDetector::Analyze(const float spectrum[2][kBins], float threshold,
                           const BandRates& rates) {
  const BandConstants& c = Constants();
  BeatState& s = m_state;

  for (int b = 0; b < kBands; ++b) {
    float sum = 0.0f;
    for (int j = c.first[b]; j <= c.last[b]; ++j) {
      sum += spectrum[0][j];
      sum += spectrum[1][j];
    }
    s.bandEnergy[b] = (sum / c.count2[b]) / kBandNormaliser[b];
    if (s.bandEnergy[b] < rates.quietestBand) s.bandEnergy[b] = 0.0f;
  }

  for (int b = 0; b < kBands; ++b) {
    const bool rising = s.bandEnergy[b] > s.bandAverage[b];
    const float r = rising ? rates.rise : rates.fall;
    const float w = rising ? rates.riseWeight : rates.fallWeight;
    s.bandAverage[b] = r * s.bandAverage[b] + w * s.bandEnergy[b];
    s.bandAverageWeight[b] = r * s.bandAverageWeight[b] + w;
    s.bandLongAverage[b] = rates.slow * s.bandLongAverage[b] + rates.slowWeight * s.bandEnergy[b];
  }
  s.longAverageWeight = rates.slow * s.longAverageWeight + rates.slowWeight;

  float relative[kBands];
  for (int b = 0; b < kBands; ++b) {
    float recent = s.bandAverage[b];
    float heard = s.bandLongAverage[b];
    if (rates.weighAverages) {
      recent = recent / s.bandAverageWeight[b];
      heard = heard / s.longAverageWeight;
    }
    relative[b] = ClampUnit(2.0f * ((recent - heard) / heard));
  }

  s.prevBassLevel = s.bassLevel;
  s.prevMidLevel = s.midLevel;
  // A level lost to 0/0 starts again from 0; its previous value stays the
  // not-a-number, so that block cannot beat through this band.
  if (std::isnan(s.bassLevel)) {
    s.bassLevel = 0.0f;
  }
  if (std::isnan(s.midLevel)) {
    s.midLevel = 0.0f;
  }
  s.bassLevel = SmoothLevel(s.bassLevel, relative[0], rates);
  s.midLevel = SmoothLevel(s.midLevel, relative[1], rates);

  const float rise = threshold * rates.thresholdScale;
  return (s.midLevel - s.prevMidLevel > rise) || (s.bassLevel - s.prevBassLevel > rise);
}
