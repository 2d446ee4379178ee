// A light's brightness at any instant, from the states the bridge applied to
// it: each change starts from wherever the light stood (a running transition
// stops there) and moves linearly over its transition time. Beat flashes are
// judged by it: how bright each one peaked, and how bright the light rested
// just before it.
#pragma once

#include <string>
#include <vector>

#include "LightModel.h"

namespace hue {

class BrightnessHistory {
 public:
  // `changes` may hold every light's; only those of `light` count, in the
  // order they were applied.
  BrightnessHistory(const std::string& light, const LightState& initial,
                    const std::vector<Change>& changes);

  // The brightness at `seconds` (the bridge's clock), 0 while the light is off.
  int BrightnessAt(double seconds) const;
  // The changes of this light, in order.
  const std::vector<Change>& Changes() const { return m_changes; }

 private:
  LightState m_initial;
  std::vector<Change> m_changes;
  // The track after each change.
  std::vector<LightTrack> m_tracks;
};

// One beat flash as the light showed it: a brightness set with no transition.
struct FlashLook {
  double seconds = 0.0;
  int peak = 0;  // the flash's brightness
  int rest = 0;  // the brightness just before it
};

// Every flash of the history: a change that sets the brightness at once and
// does not switch the light.
std::vector<FlashLook> FlashesOf(const BrightnessHistory& history);

// What a run of flashes looked like, on the bridge's full scale of 254.
struct FlashVisibility {
  std::size_t flashes = 0;
  double peakShareP10 = 0.0, peakShareP50 = 0.0;  // peak / 254
  double contrastP10 = 0.0, contrastP50 = 0.0;    // peak / rest (rest at least 1)
  std::size_t belowRest = 0;                      // darker than the light was
  std::size_t visible = 0;                        // peak >= 60 % and >= 3 x rest
};

constexpr int kBridgeFullBrightness = 254;
// A flash one sees: well up the scale and well above the light's rest.
bool IsVisibleFlash(const FlashLook& flash);
FlashVisibility SummarizeFlashes(const std::vector<FlashLook>& flashes);

}  // namespace hue
