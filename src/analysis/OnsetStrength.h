// How much new sound a window brings: the spectral flux of the window's
// spectra over bands from 43 Hz to the top, each band's level compressed
// against its own recent peak, so a kick's body, a snare and a hat each count
// about as much however loud the mix is. One value a window, never negative.
#pragma once

class OnsetStrength {
 public:
  static constexpr int kBins = 512;
  static constexpr int kBands = 19;

  OnsetStrength();

  // One window's spectra (both channels, as AudioIntake writes them).
  // Returns the window's onset strength.
  float Analyze(const float spectrum[2][kBins]);
  void Reset();

  // The window's whole level with the transform's equalisation undone: what
  // tells sound from silence.
  float Level() const { return m_level; }
  // The part of the latest onset strength from the kick's bands, 43 to 215 Hz.
  float KickFlux() const { return m_kickFlux; }
  // The part from 3.6 kHz up, where hats, snares and cymbals ring and most
  // tuned instruments have little left.
  float HighFlux() const { return m_highFlux; }

 private:
  // The transform weighs bin i by -0.02 ln(1 - i/512), nearly nothing below a
  // few hundred hertz; the bands add the bins' plain magnitudes instead.
  float m_unweigh[kBins] = {};
  float m_peak[kBands] = {};
  // The compressed levels of the last two windows: the flux compares with the
  // one before the last, the first window that does not overlap this one.
  // Before the stream there was silence, so a song that starts on a beat
  // starts with an onset.
  float m_older[kBands] = {};
  float m_previous[kBands] = {};
  float m_level = 0.0f;
  float m_kickFlux = 0.0f;
  float m_highFlux = 0.0f;
};
