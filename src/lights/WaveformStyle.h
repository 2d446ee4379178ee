// How the waveform is drawn: whether at all, and with how many points.
#pragma once

class WaveformStyle {
 public:
  void SetShown(bool shown) { m_shown = shown; }
  bool Shown() const { return m_shown; }
  // The setting "cuboxHDMIFix": fewer points for players whose HDMI output
  // cannot keep up, from the next start on and for the rest of this load.
  void SetFewerPoints(bool fewer) { m_fewerPoints = fewer; }
  bool FewerPoints() const { return m_fewerPoints; }
  void Start();

  int Points() const { return m_points; }
  float LastIndex() const { return m_lastIndex; }
  void SetPoints(int points);

 private:
  bool m_shown = true;
  bool m_fewerPoints = false;
  int m_points = 256;
  float m_lastIndex = 255.0f;
};
