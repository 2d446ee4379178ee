// One light state for a list of lights, and a light as the bridge's light
// list described it: the plain values the light model's parts pass around.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "protocol/LightState.h"

struct LightCommand : LightState {
  // Above 0, and with no "sat" of its own: the saturation of the first effect
  // sent to each light in a playback.
  int firstSentSat = 0;
  int numLights = 0;  // leading entries of `lights` addressed
  std::vector<std::string> lights;
  // The entries addressed: numLights of them, never past the list, none for a
  // count of 0 or less.
  size_t AddressedCount() const {
    return numLights > 0 ? std::min(static_cast<size_t>(numLights), lights.size()) : 0;
  }
};

// A light the bridge listed at the first start, and whether its state lists
// "hue" and "sat" (a bridge lists only what the light's type takes).
struct BridgeLight {
  std::string id;
  std::string type;
  bool takesHueAndSat = true;
};
