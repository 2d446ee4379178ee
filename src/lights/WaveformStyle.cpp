#include "lights/WaveformStyle.h"

namespace {

constexpr int kFewerPoints = 180;

}  // namespace

void WaveformStyle::Start() {
  if (m_fewerPoints) SetPoints(kFewerPoints);
}

void WaveformStyle::SetPoints(int points) {
  m_points = points;
  m_lastIndex = static_cast<float>(points - 1);
}
