#include "analysis/AutoGain.h"

namespace {

// Per frame: the level follows within about 20 frames (a third of a second
// at 60 frames a second), the range forgets within about 500 (eight seconds).
constexpr float kLevelRate = 0.05f;
constexpr float kRangeRate = 0.002f;
// A range narrower than this share of its top is steady music: full gain, so
// that a song that never swells still flashes at full scale.
constexpr float kSteadyShare = 0.05f;

}  // namespace

float AutoGain::Update(float midAverage) {
  if (!(midAverage >= 0.0f) || midAverage > 3.0e38f) return m_gain;
  if (!m_started) {
    m_level = m_floor = m_ceiling = midAverage;
    m_started = true;
  } else {
    m_level = m_level + (midAverage - m_level) * kLevelRate;
  }
  m_ceiling = m_level > m_ceiling ? m_level : m_ceiling + (m_level - m_ceiling) * kRangeRate;
  m_floor = m_level < m_floor ? m_level : m_floor + (m_level - m_floor) * kRangeRate;
  const float span = m_ceiling - m_floor;
  if (span <= kSteadyShare * m_ceiling) {
    m_gain = 1.0f;
  } else {
    m_gain = (m_level - m_floor) / span;
  }
  return m_gain;
}
