// Beats against flashes, as beat trackers are scored: a flash within 70 ms of
// a beat not yet taken is a hit, counted from the fifth second on, when any
// tracker has had time to find the tempo.
#pragma once

#include <vector>

struct BeatScore {
  int beats = 0;    // from the fifth second on
  int flashes = 0;  // from the fifth second on
  int matched = 0;
  double recall = 0, precision = 0, f = 0;
  double medianOffsetMs = 0;  // flash minus beat, over the hits
  double flashesPerMinute = 0;
  // From the track's first beat to the first flash that hits one, over the
  // whole track (0 for a hit just ahead of it); negative when no flash hits.
  double firstHitSeconds = -1;
};

constexpr double kBeatToleranceSeconds = 0.070;
constexpr double kScoredFromSeconds = 5.0;

// `beats` and `flashes` in seconds, ascending; `seconds` the track's length.
BeatScore ScoreFlashes(const std::vector<double>& beats, const std::vector<double>& flashes,
                       double seconds);

// Scores added up: the counts summed, the ratios of the sums, the median of
// every hit's offset and the flashes over all the minutes.
struct PooledScore {
  int beats = 0, flashes = 0, matched = 0;
  double minutes = 0;
  std::vector<double> offsetsMs;
  std::vector<double> firstHitsSeconds;  // of the tracks with a hit
  int tracksWithoutHit = 0;              // of the tracks with beats
  void Add(const BeatScore& score, const std::vector<double>& offsetsMs, double seconds);
  // The median of the first hits lands in Total()'s firstHitSeconds.
  BeatScore Total() const;
};

// The offsets of the hits, in ms, as ScoreFlashes matches them.
std::vector<double> HitOffsetsMs(const std::vector<double>& beats,
                                 const std::vector<double>& flashes);
