#include "analysis/TempoEstimate.h"

#include <cmath>

#include "analysis/StepMath.h"

namespace {

constexpr float kSlowestBpm = 60.0f;
// The correlation forgets with a time constant of four seconds: two bars at
// 120 beats a minute, enough to hold the tempo through a fill.
constexpr float kCorrelationKeep = 0.99837f;
// Where people tap: a log-normal weight centred on 120 beats a minute, an
// octave wide at about 0.6 of its height.
constexpr float kPreferredBpm = 120.0f;
constexpr float kPreferenceOctaves = 0.9f;
// The comb's multiples, each weighed less: the beat itself counts most.
constexpr int kMultiples = 4;
constexpr float kMultipleWeight[kMultiples] = {1.0f, 0.75f, 0.5f, 0.35f};
// A new period replaces the held one only when its comb is this much
// stronger: the estimate does not flicker between two close readings.
constexpr float kSwitchMargin = 1.1f;
// Half a second of onsets before the first estimate.
constexpr int kFirstEstimateWindows = 77;

}  // namespace

TempoEstimate::TempoEstimate() {
  for (int c = 0; c < kCandidates; ++c) {
    const float bpm = kSlowestBpm + static_cast<float>(c);
    m_candidatePeriod[c] = 60.0f * kWindowRate / bpm;
    const float octaves = StepLog(bpm / kPreferredBpm) / 0.69314718f / kPreferenceOctaves;
    m_candidatePrior[c] = StepExp(-0.5f * octaves * octaves);
  }
}

void TempoEstimate::Reset() {
  for (float& v : m_onsets) v = 0.0f;
  for (float& v : m_correlation) v = 0.0f;
  m_newest = 0;
  m_count = 0;
  m_period = 0.0f;
  m_periodicity = 0.0f;
}

void TempoEstimate::Add(float onset) {
  m_newest = (m_newest + 1) & (kHistory - 1);
  m_onsets[m_newest] = onset;
  if (m_count < kHistory) ++m_count;
  for (int lag = 0; lag <= kMaxLag; ++lag) {
    m_correlation[lag] = kCorrelationKeep * m_correlation[lag] + onset * Onset(lag);
  }
}

// The correlation at a fractional lag, read between its two neighbours.
float TempoEstimate::At(float lag) const {
  const int below = static_cast<int>(lag);
  if (below + 1 > kMaxLag) return 0.0f;
  const float above = lag - static_cast<float>(below);
  return m_correlation[below] + above * (m_correlation[below + 1] - m_correlation[below]);
}

// The weighed correlation at the period's first multiples.
float TempoEstimate::Comb(float period) const {
  float sum = 0.0f;
  for (int k = 0; k < kMultiples; ++k) {
    const float lag = period * static_cast<float>(k + 1);
    if (lag + 1.0f > static_cast<float>(kMaxLag)) break;
    sum += kMultipleWeight[k] * At(lag);
  }
  return sum;
}

void TempoEstimate::Update() {
  if (m_count < kFirstEstimateWindows) return;
  float best = 0.0f;
  float bestPeriod = 0.0f;
  float total = 0.0f;
  float held = 0.0f;
  for (int c = 0; c < kCandidates; ++c) {
    const float comb = Comb(m_candidatePeriod[c]);
    total += comb;
    const float score = comb * m_candidatePrior[c];
    if (score > best) {
      best = score;
      bestPeriod = m_candidatePeriod[c];
    }
  }
  if (m_period > 0.0f) {
    const float bpm = 60.0f * kWindowRate / m_period;
    const int c = static_cast<int>(bpm - kSlowestBpm + 0.5f);
    if (c >= 0 && c < kCandidates) held = Comb(m_period) * m_candidatePrior[c];
  }
  if (bestPeriod > 0.0f && (m_period <= 0.0f || best > kSwitchMargin * held)) {
    m_period = bestPeriod;
  }
  const float mean = total / static_cast<float>(kCandidates);
  m_periodicity = (mean > 0.0f && m_period > 0.0f) ? Comb(m_period) / mean : 0.0f;
}
