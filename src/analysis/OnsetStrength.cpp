#include "analysis/OnsetStrength.h"

#include <cmath>

#include "analysis/StepMath.h"

namespace {

constexpr int kBands = OnsetStrength::kBands;
// Bins are 43 Hz wide (44.1 kHz, 1024 points). Bin 0 is the offset, which the
// transform's weight zeroes. Bins 1 to 3 hold a kick's body (50-130 Hz); above
// that the bands widen by about a third.
constexpr int kBandEdge[kBands + 1] = {1,  2,  3,  4,  6,   8,   11,  15,  20,  27,
                                       36, 48, 64, 85, 113, 150, 200, 265, 350, 512};
constexpr float kEqualizeFactor = -0.02f;
// A band's peak falls by half in about three seconds: long enough to span a
// bar, short enough to follow a song getting louder or softer.
constexpr float kPeakKeep = 0.99853f;
// The compression: ln(1 + kGain * level / peak). A band at a tenth of its peak
// still moves the flux; one at a thousandth hardly does, so the hiss and the
// tails under a mix count for little.
constexpr float kGain = 10.0f;
// Below this a band's peak is not followed down: the hiss of silence is not
// amplified into onsets. About -90 dB of a full-scale tone's magnitude.
constexpr float kQuietestPeak = 3e-5f;
// A band's peak is never taken below a tenth of the loudest band's.
constexpr float kBandFloor = 0.1f;
// Bands 0 to 3: bins 1 to 5, 43 to 215 Hz, a kick's body.
constexpr int kKickBands = 4;
// Bands 14 to 18: bins 85 to 511, 3.6 to 22 kHz.
constexpr int kFirstHighBand = 14;

}  // namespace

OnsetStrength::OnsetStrength() {
  const float r = 1.0f / static_cast<float>(kBins);
  for (int i = 1; i < kBins; ++i) {
    const float weight = kEqualizeFactor * StepLog(static_cast<float>(kBins - i) * r);
    m_unweigh[i] = 1.0f / weight;
  }
}

void OnsetStrength::Reset() {
  for (int b = 0; b < kBands; ++b) {
    m_peak[b] = 0.0f;
    m_older[b] = 0.0f;
    m_previous[b] = 0.0f;
  }
  m_level = 0.0f;
  m_kickFlux = 0.0f;
  m_highFlux = 0.0f;
}

float OnsetStrength::Analyze(const float spectrum[2][kBins]) {
  float sums[kBands];
  float loudest = kQuietestPeak;
  float level = 0.0f;
  for (int b = 0; b < kBands; ++b) {
    float sum = 0.0f;
    for (int i = kBandEdge[b]; i < kBandEdge[b + 1]; ++i) {
      sum += (spectrum[0][i] + spectrum[1][i]) * m_unweigh[i];
    }
    // A sample fault upstream is cleaned there; a band that is still not a
    // finite number here counts as silent rather than poisoning the peak for
    // good.
    if (!(sum >= 0.0f) || !std::isfinite(sum)) sum = 0.0f;
    sums[b] = sum;
    level += sum;
    float peak = m_peak[b] * kPeakKeep;
    if (peak < sum) peak = sum;
    m_peak[b] = peak;
    if (loudest < peak) loudest = peak;
  }
  m_level = level;
  // A band far below the loudest is measured against the loudest: the leakage
  // of a held tone into an empty band flickers from window to window, and
  // against that band's own small peak the flicker would be an onset.
  const float floor = kBandFloor * loudest;
  float flux = 0.0f;
  m_kickFlux = 0.0f;
  m_highFlux = 0.0f;
  for (int b = 0; b < kBands; ++b) {
    const float peak = m_peak[b] < floor ? floor : m_peak[b];
    const float compressed = StepLog(1.0f + kGain * (sums[b] / peak));
    const float rise = compressed - m_older[b];
    if (rise > 0.0f) {
      flux += rise;
      if (b < kKickBands) m_kickFlux += rise;
      if (b >= kFirstHighBand) m_highFlux += rise;
    }
    m_older[b] = m_previous[b];
    m_previous[b] = compressed;
  }
  return flux;
}
