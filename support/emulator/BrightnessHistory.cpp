#include "BrightnessHistory.h"

#include <algorithm>
#include <cstddef>

namespace hue {

namespace {

constexpr double kVisiblePeakShare = 0.6;
constexpr int kVisibleContrast = 3;
// Just before a change: well inside the gap between two requests.
constexpr double kJustBeforeSeconds = 1e-6;

double Contrast(const FlashLook& flash) {
  return static_cast<double>(flash.peak) / static_cast<double>(std::max(1, flash.rest));
}

// The value below which `share` of the sorted values lie.
double Quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  return values[at];
}

}  // namespace

BrightnessHistory::BrightnessHistory(const std::string& light, const LightState& initial,
                                     const std::vector<Change>& changes)
    : m_initial(initial) {
  LightTrack track;
  track.from = track.to = initial;
  for (const Change& change : changes) {
    if (change.light != light) continue;
    ApplyChange(track, change);
    m_changes.push_back(change);
    m_tracks.push_back(track);
  }
}

int BrightnessHistory::BrightnessAt(double seconds) const {
  // The last change applied at or before `seconds`.
  const auto after =
      std::upper_bound(m_changes.begin(), m_changes.end(), seconds,
                       [](double t, const Change& change) { return t < change.time; });
  if (after == m_changes.begin()) return m_initial.on ? m_initial.bri : 0;
  const LightState state =
      m_tracks[static_cast<std::size_t>(after - m_changes.begin()) - 1].At(seconds);
  return state.on ? state.bri : 0;
}

std::vector<FlashLook> FlashesOf(const BrightnessHistory& history) {
  std::vector<FlashLook> flashes;
  for (const Change& change : history.Changes()) {
    if (!change.setBri || change.setOn || change.transitionTime != 0) continue;
    FlashLook flash;
    flash.seconds = change.time;
    flash.peak = history.BrightnessAt(change.time);
    flash.rest = history.BrightnessAt(change.time - kJustBeforeSeconds);
    flashes.push_back(flash);
  }
  return flashes;
}

bool IsVisibleFlash(const FlashLook& flash) {
  return flash.peak >= kVisiblePeakShare * kBridgeFullBrightness &&
         flash.peak >= kVisibleContrast * std::max(1, flash.rest);
}

FlashVisibility SummarizeFlashes(const std::vector<FlashLook>& flashes) {
  FlashVisibility figures;
  figures.flashes = flashes.size();
  std::vector<double> shares;
  std::vector<double> contrasts;
  for (const FlashLook& flash : flashes) {
    shares.push_back(static_cast<double>(flash.peak) / kBridgeFullBrightness);
    contrasts.push_back(Contrast(flash));
    if (flash.peak < flash.rest) ++figures.belowRest;
    if (IsVisibleFlash(flash)) ++figures.visible;
  }
  figures.peakShareP10 = Quantile(shares, 0.1);
  figures.peakShareP50 = Quantile(shares, 0.5);
  figures.contrastP10 = Quantile(contrasts, 0.1);
  figures.contrastP50 = Quantile(contrasts, 0.5);
  return figures;
}

}  // namespace hue
