// The beat-driven light effects: a hue that sweeps between the two ends of the
// configured range, and a brightness that follows the music's level. They only
// change the model and queue requests; the caller holds the model lock.
#include "lights/Glowtide.h"
#include "lights/HsvColour.h"
#include "protocol/LightScales.h"

#include <cstddef>
#include <cstdlib>
#include <utility>

namespace {

constexpr int kBrightnessStep = 7;
constexpr int kMaxBrightness = 255;
constexpr int kFlashFadeBrightness = 5;
// Tenths of a second.
constexpr int kFlashTransition = 0;
constexpr int kFadeTransition = 10;

// The saturation of the start scene.
constexpr int kStartSaturation = 255;

// The active lights at the current hue; sat 0 leaves them the saturation of
// the start scene. The first command after a start gives that saturation
// itself, since it stops the start's fade wherever the fade is.
LightCommand ActiveCommand(Glowtide& model, int bri, int transitionTime) {
  LightCommand command;
  command.bri = bri;
  command.sat = model.startSaturationDue ? kStartSaturation : 0;
  model.startSaturationDue = false;
  command.hue = model.currentHue;
  command.transitionTime = transitionTime;
  command.lights = model.activeHueData.lights;
  command.numLights = model.activeHueData.numLights;
  return command;
}

}  // namespace

void Glowtide::CycleHue(int step) {
  // The ends of the range are the host's settings, any 32-bit values: their
  // distance is taken in 64 bits. A step is taken only when it stays short
  // of the target, so the hue itself never leaves the range.
  const long long distance = std::llabs(static_cast<long long>(currentHue) - targetHue);
  if (distance > step) {
    if (currentHue > targetHue) {
      currentHue -= step;
    } else {
      currentHue += step;
    }
  } else {
    // Land on the end of the range and turn round.
    currentHue = targetHue;
    std::swap(targetHue, otherHue);
  }
  HsvToRgb(static_cast<float>(currentHue) / kHueScale, 1.0f, 1.0f, rgb);
}

void Glowtide::AdjustBrightness() {
  // The target follows "maxBri", any 32-bit value: the gap is taken in 64 bits.
  const long long difference = static_cast<long long>(currentBri) - targetBri;
  if (difference > kBrightnessStep) {
    currentBri -= kBrightnessStep;
  } else if (difference < -kBrightnessStep) {
    currentBri += kBrightnessStep;
  } else {
    currentBri = targetBri;
  }
}

void Glowtide::CycleLights() {
  CycleHue(3000);
  AdjustBrightness();
  const size_t first = outgoing.size();
  UpdateLights(ActiveCommand(*this, currentBri, kFadeTransition));
  MarkEffectEvent(first);
}

void Glowtide::FastBeatLights() {
  AdjustBrightness();
  int flash = static_cast<int>(static_cast<float>(currentBri) * 1.5f);
  if (flash > kMaxBrightness) {
    flash = kMaxBrightness;
  }
  // The flash and its fade are one event: the fade never goes without it.
  const size_t first = outgoing.size();
  UpdateLights(ActiveCommand(*this, flash, kFlashTransition));
  UpdateLights(ActiveCommand(*this, kFlashFadeBrightness, kFadeTransition));
  MarkEffectEvent(first);
}
