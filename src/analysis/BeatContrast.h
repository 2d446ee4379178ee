// Whether the beats the tracker hands out stand out from what lies between
// them: the onsets heard on each passed beat against those at the points a
// quarter, a third, a half, two thirds and three quarters of a beat before it,
// forgetting over the last two or three bars. A score locked half a beat off, or onto
// a swung off-beat, hears as much between its beats as on them; the tracker
// then stays dark rather than flash where the music has no beat.
#pragma once

class BeatContrast {
 public:
  static constexpr int kPoints = 5;
  // How far before a beat each point lies, in beats.
  static float PointBefore(int point);

  // One passed beat: the strongest onset near it and near each point before
  // it, and the kick's near it and near the half-beat before it.
  void AddBeat(float onBeat, const float between[kPoints], float kickOnBeat, float kickHalfBeat);
  bool BeatsStandOut() const;
  void Reset();

 private:
  float m_onBeat = 0.0f;
  float m_between[kPoints] = {};
  float m_kickOnBeat = 0.0f;
  float m_kickHalfBeat = 0.0f;
};
