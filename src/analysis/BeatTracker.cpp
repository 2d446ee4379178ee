#include "analysis/BeatTracker.h"

#include <cmath>

#include "analysis/StepMath.h"

namespace {

// An attack within this many windows (65 ms) of a predicted beat is that beat.
constexpr std::int64_t kSameBeatWindows = 10;
// The onsets' local mean forgets in about 30 windows (0.2 s); only what rises
// above it counts, so a dense, loud mix does not fill every window.
constexpr float kMeanKeep = 0.967f;
// Each window's score: this much of the best score a beat before, the rest
// its own onsets; the phase weighs about the last twenty beats.
constexpr float kScoreKeep = 0.95f;
// How much more the score counts the rise of the kick's bands (43 to 215 Hz)
// than that of all the bands together.
constexpr float kKickWeight = 4.0f;
// How sharply the score prefers a predecessor exactly one period back: the
// weight is exp(-(kTightness ln(span / period))^2 / 2).
constexpr float kTightness = 5.0f;
// The tempo is chosen again every 16 windows, about ten times a second.
constexpr int kTempoEvery = 16;
// A predicted beat is drawn to where a beat period after the last one lies,
// within about a fifth of a period.
constexpr float kExpectationWidth = 0.2f;
// A passed beat found its onsets when the strongest within ±5 windows (33 ms)
// stands this far above the local mean of the last beat period.
constexpr int kSupportReach = 5;
constexpr float kSupportRatio = 2.0f;
// ... and reaches this much at all: the slow ripple of held tones between
// overlapping windows is no onset, however regular.
constexpr float kLeastSupport = 2.0f;
// Two predicted beats in a row without onsets and the flashes stop: a
// ballad or a pad goes dark within two beats.
constexpr int kMostUnsupported = 2;
// The comb's reading of a tempo that is heard: about 1 for music without one,
// 1 to 1.5 for held strings and pads, 2.75 to 15 for songs with drums (the
// low end where dense hats fill every candidate's comb).
constexpr float kLeastPeriodicity = 2.75f;
// Once unsure, the flashes start again only after this many passed beats in a
// row found the tracker sure of them: a tracker that is sure for one beat at
// a time, in music whose beat it cannot tell, flashes on none of them. A new
// stream starts as sure as its first beats make it, so that a song's first
// beats are lit.
constexpr int kLeastAssuredBeats = 2;
// A window this quiet (the bands' plain magnitudes summed) is silence: about
// -70 dB of a full-scale tone.
constexpr float kSilentLevel = 3e-3f;
// The drums have stopped when the rise from 3.6 kHz up, averaged over about
// two seconds (0.997 a window), falls below this and below a third of the
// most it has been over the last twenty seconds (0.9997 a window): the
// hats, snares and cymbals that were playing have gone, and the notes left
// pulse, but not with a beat anyone drums. A song that never had them (a
// bare kick, strummed guitars) is not held to it.
constexpr float kHighKeep = 0.997f;
constexpr float kHighPeakKeep = 0.9997f;
constexpr float kLeastHighFlux = 0.18f;
constexpr float kStoppedShare = 0.35f;
// The onsets on a beat and between beats are read within 2 windows (13 ms)
// of where they should lie.
constexpr std::int64_t kNearWindows = 2;
// After this much silence the next attack is a first attack again.
constexpr int kSilenceWindows = 77;
// A first attack: an onset this strong once the music starts from silence.
constexpr float kAttackOnset = 8.0f;
// A window's onset strength peaks a little after the note that makes it
// starts: a sampled drum's attack takes a few milliseconds to build. The beats
// are handed out that much (8 ms) earlier, on the note.
constexpr std::int64_t kOnsetLagFrames = -353;

}  // namespace

BeatTracker::BeatTracker() = default;

void BeatTracker::Reset() {
  m_strength.Reset();
  m_tempo.Reset();
  for (float& v : m_cumulative) v = 0.0f;
  for (float& v : m_kick) v = 0.0f;
  m_contrast.Reset();
  m_highMean = 0.0f;
  m_highPeak = 0.0f;
  m_weightsPeriod = 0;
  m_onsetMean = 0.0f;
  m_kickMean = 0.0f;
  m_window = -1;
  m_nextBeat = -1;
  m_pendingFirst = 0;
  m_pendingCount = 0;
  m_predictAt = -1;
  m_checkBeat = -1;
  m_unsupported = 0;
  m_assuredBeats = kLeastAssuredBeats;
  m_quietWindows = 0;
  m_attackDue = true;
  m_attackWindow = -1;
}

std::int64_t BeatTracker::FrameOfWindow(std::int64_t window) const {
  return window * kHopFrames + kWindowFrames / 2 + kOnsetLagFrames;
}

float BeatTracker::CumulativeAt(std::int64_t window) const {
  if (window < 0 || window > m_window || m_window - window >= kRing) return 0.0f;
  return m_cumulative[window & (kRing - 1)];
}

void BeatTracker::BuildTransitionWeights() {
  const float period = m_tempo.PeriodWindows();
  m_weightsPeriod = static_cast<int>(period + 0.5f);
  m_spanFirst = static_cast<int>(period * 0.5f + 0.5f);
  m_spanLast = static_cast<int>(period * 2.0f + 0.5f);
  if (m_spanLast > kMaxSpan) m_spanLast = kMaxSpan;
  for (int v = m_spanFirst; v <= m_spanLast; ++v) {
    const float x = kTightness * StepLog(static_cast<float>(v) / period);
    m_transition[v] = StepExp(-0.5f * x * x);
  }
}

bool BeatTracker::Confident() const { return Assured() && m_assuredBeats >= kLeastAssuredBeats; }

bool BeatTracker::Assured() const {
  return m_tempo.Periodicity() >= kLeastPeriodicity && m_unsupported < kMostUnsupported &&
         m_contrast.BeatsStandOut() && !DrumsStopped();
}

bool BeatTracker::DrumsStopped() const {
  return m_highMean < kLeastHighFlux && m_highMean < kStoppedShare * m_highPeak;
}

float BeatTracker::OnsetNear(std::int64_t window) const {
  float strongest = 0.0f;
  for (std::int64_t w = window - kNearWindows; w <= window + kNearWindows; ++w) {
    if (w < 0 || w > m_window || m_window - w >= kRing) continue;
    const float v = m_tempo.Onset(static_cast<int>(m_window - w));
    if (v > strongest) strongest = v;
  }
  return strongest;
}

float BeatTracker::KickNear(std::int64_t window) const {
  float strongest = 0.0f;
  for (std::int64_t w = window - kNearWindows; w <= window + kNearWindows; ++w) {
    if (w < 0 || w > m_window || m_window - w >= kRing) continue;
    const float v = m_kick[w & (kRing - 1)];
    if (v > strongest) strongest = v;
  }
  return strongest;
}

void BeatTracker::Analyze(const float spectrum[2][kBins]) {
  ++m_window;
  const float onset = m_strength.Analyze(spectrum);
  const bool silent = m_strength.Level() < kSilentLevel;
  if (silent) {
    if (m_quietWindows < kSilenceWindows) ++m_quietWindows;
    if (m_quietWindows >= kSilenceWindows) m_attackDue = true;
  } else {
    m_quietWindows = 0;
  }

  m_onsetMean = kMeanKeep * m_onsetMean + (1.0f - kMeanKeep) * onset;
  float above = onset - m_onsetMean;
  if (above < 0.0f) above = 0.0f;
  m_tempo.Add(above);

  if (m_window % kTempoEvery == 0) {
    m_tempo.Update();
    const float period = m_tempo.PeriodWindows();
    if (period > 0.0f && static_cast<int>(period + 0.5f) != m_weightsPeriod) {
      BuildTransitionWeights();
    }
  }

  float best = 0.0f;
  if (m_weightsPeriod > 0) {
    for (int v = m_spanFirst; v <= m_spanLast; ++v) {
      const float candidate = m_transition[v] * CumulativeAt(m_window - v);
      if (candidate > best) best = candidate;
    }
  }
  // The phase listens hardest to the kick: a song's kick marks its beat,
  // while its hats and ride as often mark the off-beats.
  m_kickMean = kMeanKeep * m_kickMean + (1.0f - kMeanKeep) * m_strength.KickFlux();
  float kickAbove = m_strength.KickFlux() - m_kickMean;
  if (kickAbove < 0.0f) kickAbove = 0.0f;
  const float heard = above + kKickWeight * kickAbove;
  m_kick[m_window & (kRing - 1)] = kickAbove;
  m_highMean = kHighKeep * m_highMean + (1.0f - kHighKeep) * m_strength.HighFlux();
  m_highPeak *= kHighPeakKeep;
  if (m_highPeak < m_highMean) m_highPeak = m_highMean;
  m_cumulative[m_window & (kRing - 1)] = (1.0f - kScoreKeep) * heard + kScoreKeep * best;

  // A sharp attack out of silence: the song's first beat, lit at once.
  if (m_attackDue && !silent && onset >= kAttackOnset) {
    m_attackDue = false;
    m_attackWindow = m_window;
  }

  CheckPassedBeat();
  if (m_weightsPeriod > 0 && m_window >= m_predictAt) PredictNextBeat();
}

void BeatTracker::PredictNextBeat() {
  const float period = m_tempo.PeriodWindows();
  const int reach = static_cast<int>(period + 0.5f);
  // Where the score says the last beat was: its best window of the last
  // period. A beat period on from there is where the next is expected; the
  // phase follows the score, not the beats handed out before.
  float bestLast = -1.0f;
  std::int64_t last = m_window;
  for (int age = 0; age < reach; ++age) {
    const float c = CumulativeAt(m_window - age);
    if (c > bestLast) {
      bestLast = c;
      last = m_window - age;
    }
  }
  float expected = static_cast<float>(last) + period;
  while (expected <= static_cast<float>(m_window)) expected += period;
  const float width = kExpectationWidth * period;
  float bestScore = -1.0f;
  std::int64_t bestWindow = -1;
  for (int ahead = 1; ahead <= reach; ++ahead) {
    const std::int64_t t = m_window + ahead;
    // Never two beats within half a period.
    if (m_nextBeat >= 0 && t - m_nextBeat < reach / 2) continue;
    float score = 0.0f;
    const int first = ahead > m_spanFirst ? ahead : m_spanFirst;
    for (int v = first; v <= m_spanLast; ++v) {
      const float candidate = m_transition[v] * CumulativeAt(t - v);
      if (candidate > score) score = candidate;
    }
    const float off = (static_cast<float>(t) - expected) / width;
    score *= StepExp(-0.5f * off * off);
    if (score > bestScore) {
      bestScore = score;
      bestWindow = t;
    }
  }
  if (bestWindow < 0) {
    m_predictAt = m_window + 1;
    return;
  }
  if (m_nextBeat >= 0 && m_checkBeat < 0) m_checkBeat = m_nextBeat;
  m_nextBeat = bestWindow;
  AddPending(bestWindow);
  m_predictAt = bestWindow + reach / 2;
}

void BeatTracker::CheckPassedBeat() {
  if (m_checkBeat < 0 || m_window < m_checkBeat + kSupportReach) return;
  const float period = m_tempo.PeriodWindows();
  const int span = static_cast<int>(period + 0.5f);
  // The beat lies `since` windows back; the mean is that of the period
  // before the beat's reach.
  const int since = static_cast<int>(m_window - m_checkBeat);
  float peak = 0.0f;
  for (int age = since - kSupportReach; age <= since + kSupportReach; ++age) {
    const float v = m_tempo.Onset(age);
    if (v > peak) peak = v;
  }
  float sum = 0.0f;
  for (int age = since; age < since + span; ++age) sum += m_tempo.Onset(age);
  const float mean = span > 0 ? sum / static_cast<float>(span) : 0.0f;
  const bool supported = peak >= kLeastSupport && peak >= kSupportRatio * mean;
  m_unsupported =
      supported ? 0 : (m_unsupported < kMostUnsupported ? m_unsupported + 1 : m_unsupported);
  float between[BeatContrast::kPoints];
  for (int i = 0; i < BeatContrast::kPoints; ++i) {
    const float before = BeatContrast::PointBefore(i) * period;
    between[i] = OnsetNear(m_checkBeat - static_cast<std::int64_t>(before + 0.5f));
  }
  const auto halfBeat = static_cast<std::int64_t>(0.5f * period + 0.5f);
  m_contrast.AddBeat(OnsetNear(m_checkBeat), between, KickNear(m_checkBeat),
                     KickNear(m_checkBeat - halfBeat));
  if (!Assured()) {
    m_assuredBeats = 0;
  } else if (m_assuredBeats < kLeastAssuredBeats) {
    ++m_assuredBeats;
  }
  m_checkBeat = -1;
}

bool BeatTracker::TakeBeat(std::int64_t horizonFrame, std::int64_t* beatFrame) {
  if (m_attackWindow >= 0) {
    *beatFrame = FrameOfWindow(m_attackWindow);
    if (*beatFrame >= horizonFrame) return false;
    // A predicted beat this close to the attack is the same beat.
    while (m_pendingCount > 0 && m_pending[m_pendingFirst] - m_attackWindow < kSameBeatWindows) {
      DropOldestPending();
    }
    m_attackWindow = -1;
    return true;
  }
  // Beats predicted while the tracker is unsure are never shown, not even
  // late once it is sure again.
  if (!Confident()) m_pendingCount = 0;
  if (m_pendingCount == 0) return false;
  const std::int64_t frame = FrameOfWindow(m_pending[m_pendingFirst]);
  if (frame >= horizonFrame) return false;
  DropOldestPending();
  *beatFrame = frame;
  return true;
}

void BeatTracker::DropOldestPending() {
  m_pendingFirst = (m_pendingFirst + 1) % kMostPending;
  --m_pendingCount;
}

void BeatTracker::AddPending(std::int64_t window) {
  if (m_pendingCount == kMostPending) DropOldestPending();
  m_pending[(m_pendingFirst + m_pendingCount) % kMostPending] = window;
  ++m_pendingCount;
}
