// The running tempo: an autocorrelation of the onset strengths that forgets
// over a few seconds, read through a comb of the first four multiples of each
// candidate beat period from 60 to 200 beats a minute, weighed towards the
// tempi people tap to. Periods are in analysis windows (kHop frames apart).
#pragma once

class TempoEstimate {
 public:
  // Windows a second at 44.1 kHz, 288 frames apart.
  static constexpr float kWindowRate = 44100.0f / 288.0f;
  static constexpr int kHistory = 1024;    // a power of two: the ring's mask
  static constexpr int kMaxLag = 620;      // four beats at 60 a minute
  static constexpr int kCandidates = 141;  // 60 .. 200 beats a minute, one apart

  TempoEstimate();

  // One window's onset strength, with its local mean already taken off.
  void Add(float onset);
  // Chooses the period from what has been gathered; cheap enough to run a few
  // times a second, not every window.
  void Update();
  void Reset();

  // The beat period in windows (0 before any estimate) and how clearly the
  // onsets repeat at it: the comb's value over what the comb gives on average
  // across all candidates (about 1 for music without a beat).
  float PeriodWindows() const { return m_period; }
  float Periodicity() const { return m_periodicity; }
  float BeatsPerMinute() const { return m_period > 0.0f ? 60.0f * kWindowRate / m_period : 0.0f; }
  // The onset strength `age` windows ago (0: the latest), for 0 <= age < kHistory.
  float Onset(int age) const { return m_onsets[(m_newest - age) & (kHistory - 1)]; }

 private:
  float At(float lag) const;
  float Comb(float period) const;

  float m_onsets[kHistory] = {};
  float m_correlation[kMaxLag + 1] = {};
  float m_candidatePeriod[kCandidates] = {};
  float m_candidatePrior[kCandidates] = {};
  int m_newest = 0;
  int m_count = 0;
  float m_period = 0.0f;
  float m_periodicity = 0.0f;
};
