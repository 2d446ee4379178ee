// The music's level against its own recent range: near 0 at the quietest it
// has been lately, 1 at the loudest. A quietly mastered song and a loud one
// both span the whole range, so the lights follow the music's swells rather
// than how loud it happens to be. Single precision, one step per frame.
#pragma once

class AutoGain {
 public:
  // One frame's mid band average; returns the gain, 0 .. 1. A value that is
  // not a number, or is negative, leaves everything as it was.
  float Update(float midAverage);
  float Gain() const { return m_gain; }

 private:
  bool m_started = false;
  float m_level = 0.0f;    // the mid band, smoothed over a few hundred ms
  float m_floor = 0.0f;    // the quietest level of late, rising slowly
  float m_ceiling = 0.0f;  // the loudest level of late, falling slowly
  float m_gain = 1.0f;
};
