// Follows the beat of a song: the onset strength of every window, a running
// tempo, and a cumulative beat score (each window's onsets plus the best score
// one beat period before, weighed by how near it lies to that period) that
// locks the phase onto the onsets and predicts the next beat half a beat
// ahead. Beats are handed out only while the onsets repeat at the tempo, the
// recent predicted beats found onsets and stood out from what lay between
// them, and the drums that were playing have not stopped, each for two beats
// in a row; a sharp first attack after silence
// is a beat of its own, before any tempo is known. Fixed arrays only: nothing
// allocates after construction.
#pragma once

#include <cstdint>

#include "analysis/BeatContrast.h"
#include "analysis/OnsetStrength.h"
#include "analysis/TempoEstimate.h"

class BeatTracker {
 public:
  static constexpr int kBins = OnsetStrength::kBins;
  // The windows the tracker reads start this many frames apart, at 44.1 kHz.
  static constexpr int kHopFrames = 288;
  static constexpr int kWindowFrames = 576;

  BeatTracker();

  // The next window's spectra; windows follow on from each other, the first
  // starting at frame 0 of the stream.
  void Analyze(const float spectrum[2][kBins]);

  // The next beat, as a frame of the stream (counted as Analyze counts them),
  // once it lies before `horizonFrame` and the tracker is sure of it; each beat
  // is handed out once. A beat may lie ahead of the latest window: it is a
  // prediction, to be shown when that frame plays.
  bool TakeBeat(std::int64_t horizonFrame, std::int64_t* beatFrame);

  // A new stream: everything heard is forgotten.
  void Reset();

  float BeatsPerMinute() const { return m_tempo.BeatsPerMinute(); }
  float Periodicity() const { return m_tempo.Periodicity(); }
  bool Confident() const;
  std::int64_t Windows() const { return m_window; }

 private:
  void BuildTransitionWeights();
  float CumulativeAt(std::int64_t window) const;
  void PredictNextBeat();
  void CheckPassedBeat();
  float OnsetNear(std::int64_t window) const;
  float KickNear(std::int64_t window) const;
  bool DrumsStopped() const;
  // Sure of the beat now, whether or not for long enough to flash.
  bool Assured() const;
  std::int64_t FrameOfWindow(std::int64_t window) const;
  void AddPending(std::int64_t window);
  void DropOldestPending();

  static constexpr int kRing = TempoEstimate::kHistory;
  static constexpr int kMaxSpan = 320;  // two beat periods at 60 a minute

  OnsetStrength m_strength;
  TempoEstimate m_tempo;
  float m_cumulative[kRing] = {};
  // Each window's rise in the kick's bands above their local mean.
  float m_kick[kRing] = {};
  BeatContrast m_contrast;
  float m_transition[kMaxSpan + 1] = {};
  int m_spanFirst = 0;
  int m_spanLast = 0;
  int m_weightsPeriod = 0;
  float m_onsetMean = 0.0f;
  float m_kickMean = 0.0f;
  // The rise from 3.6 kHz up, averaged over about two seconds, and the most
  // it has been of late: hats, snares and cymbals playing, or stopped.
  float m_highMean = 0.0f;
  float m_highPeak = 0.0f;
  std::int64_t m_window = -1;  // the latest window analysed
  // The beat predicted last, in windows, and when to predict the one after it.
  std::int64_t m_nextBeat = -1;
  // The predicted beats not yet handed out, oldest first: with a long light
  // delay a beat is handed out only after the next has been predicted.
  static constexpr int kMostPending = 4;
  std::int64_t m_pending[kMostPending] = {};
  int m_pendingFirst = 0;
  int m_pendingCount = 0;
  std::int64_t m_predictAt = -1;
  std::int64_t m_checkBeat = -1;  // a passed beat whose onsets are still to be checked
  int m_unsupported = 0;
  int m_assuredBeats = 2;  // as Reset() leaves it: kLeastAssuredBeats
  // The first attack after silence.
  int m_quietWindows = 0;
  bool m_attackDue = true;
  std::int64_t m_attackWindow = -1;
};
