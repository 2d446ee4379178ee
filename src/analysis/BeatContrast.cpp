#include "analysis/BeatContrast.h"

namespace {

constexpr int kPoints = BeatContrast::kPoints;
constexpr float kPointBefore[kPoints] = {0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.75f};
constexpr int kQuarterAfter = 4;  // three quarters before the beat
constexpr int kHalfBeat = 2;
constexpr int kQuarterBefore = 0;
// Each passed beat keeps this much of what the ones before it heard: about
// the last ten beats count, two or three bars.
constexpr float kKeep = 0.9f;
// The beats must hear this much more than the loudest point between them.
constexpr float kLeastContrast = 1.25f;
// A pulse twice as fast as the tempo: half-beats that hit the kick's bands
// nearly as hard as the beats, with nothing at the quarters between them. Its
// every other beat is still a beat, so the half-beats do not count against it.
constexpr float kFasterPulseKick = 0.8f;
constexpr float kEmptyQuarter = 0.2f;

}  // namespace

float BeatContrast::PointBefore(int point) { return kPointBefore[point]; }

void BeatContrast::AddBeat(float onBeat, const float between[kPoints], float kickOnBeat,
                           float kickHalfBeat) {
  m_onBeat = kKeep * m_onBeat + onBeat;
  for (int i = 0; i < kPoints; ++i) m_between[i] = kKeep * m_between[i] + between[i];
  m_kickOnBeat = kKeep * m_kickOnBeat + kickOnBeat;
  m_kickHalfBeat = kKeep * m_kickHalfBeat + kickHalfBeat;
}

bool BeatContrast::BeatsStandOut() const {
  const bool fasterPulse = m_kickHalfBeat >= kFasterPulseKick * m_kickOnBeat &&
                           m_between[kQuarterBefore] <= kEmptyQuarter * m_onBeat &&
                           m_between[kQuarterAfter] <= kEmptyQuarter * m_onBeat;
  float loudest = 0.0f;
  for (int i = 0; i < kPoints; ++i) {
    if (i == kHalfBeat && fasterPulse) continue;
    if (m_between[i] > loudest) loudest = m_between[i];
  }
  return m_onBeat >= kLeastContrast * loudest;
}

void BeatContrast::Reset() {
  m_onBeat = 0.0f;
  for (float& v : m_between) v = 0.0f;
  m_kickOnBeat = 0.0f;
  m_kickHalfBeat = 0.0f;
}
