#include "BeatScore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

struct Matching {
  std::vector<double> offsetsMs;
  double firstHit = -1;
};

// Each flash takes the nearest beat within the tolerance that no earlier
// flash took.
Matching Match(const std::vector<double>& beats, const std::vector<double>& flashes, double from) {
  Matching m;
  std::vector<bool> taken(beats.size(), false);
  size_t low = 0;
  for (double flash : flashes) {
    while (low < beats.size() && beats[low] < flash - kBeatToleranceSeconds) ++low;
    size_t best = beats.size();
    for (size_t b = low; b < beats.size() && beats[b] <= flash + kBeatToleranceSeconds; ++b) {
      if (taken[b]) continue;
      if (best == beats.size() || std::fabs(beats[b] - flash) < std::fabs(beats[best] - flash)) {
        best = b;
      }
    }
    if (best == beats.size()) continue;
    taken[best] = true;
    if (m.firstHit < 0) m.firstHit = flash;
    if (beats[best] >= from && flash >= from) m.offsetsMs.push_back((flash - beats[best]) * 1e3);
  }
  return m;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void Ratios(BeatScore* s, double minutes) {
  s->recall = s->beats > 0 ? static_cast<double>(s->matched) / s->beats : 0;
  s->precision = s->flashes > 0 ? static_cast<double>(s->matched) / s->flashes : 0;
  s->f =
      s->recall + s->precision > 0 ? 2 * s->recall * s->precision / (s->recall + s->precision) : 0;
  s->flashesPerMinute = minutes > 0 ? s->flashes / minutes : 0;
}

}  // namespace

std::vector<double> HitOffsetsMs(const std::vector<double>& beats,
                                 const std::vector<double>& flashes) {
  return Match(beats, flashes, kScoredFromSeconds).offsetsMs;
}

BeatScore ScoreFlashes(const std::vector<double>& beats, const std::vector<double>& flashes,
                       double seconds) {
  BeatScore s;
  const Matching m = Match(beats, flashes, kScoredFromSeconds);
  s.beats = static_cast<int>(
      std::count_if(beats.begin(), beats.end(), [](double b) { return b >= kScoredFromSeconds; }));
  s.flashes = static_cast<int>(std::count_if(flashes.begin(), flashes.end(),
                                             [](double f) { return f >= kScoredFromSeconds; }));
  s.matched = static_cast<int>(m.offsetsMs.size());
  s.medianOffsetMs = Median(m.offsetsMs);
  // A hit up to 70 ms ahead of the first beat is on it: no time at all.
  if (m.firstHit >= 0 && !beats.empty()) {
    s.firstHitSeconds = std::max(0.0, m.firstHit - beats.front());
  }
  Ratios(&s, std::max(0.0, seconds - kScoredFromSeconds) / 60.0);
  return s;
}

void PooledScore::Add(const BeatScore& score, const std::vector<double>& offsets, double seconds) {
  beats += score.beats;
  flashes += score.flashes;
  matched += score.matched;
  minutes += std::max(0.0, seconds - kScoredFromSeconds) / 60.0;
  offsetsMs.insert(offsetsMs.end(), offsets.begin(), offsets.end());
  if (score.firstHitSeconds >= 0) {
    firstHitsSeconds.push_back(score.firstHitSeconds);
  } else if (score.beats > 0) {
    ++tracksWithoutHit;
  }
}

BeatScore PooledScore::Total() const {
  BeatScore s;
  s.beats = beats;
  s.flashes = flashes;
  s.matched = matched;
  s.medianOffsetMs = Median(offsetsMs);
  s.firstHitSeconds = firstHitsSeconds.empty() ? -1 : Median(firstHitsSeconds);
  Ratios(&s, minutes);
  return s;
}
