// The start and stop scenes, and the restore of the prior state.
#include <string>
#include <vector>

#include "lights/Glowtide.h"
#include "protocol/LightScales.h"

namespace {

constexpr int kSceneTransitionTime = 30;

}  // namespace

StartScene Glowtide::Start() {
  StartScene scene;
  TurnLightsOn(activeHueData);
  activeHueData.bri = currentBri;
  activeHueData.sat = kFullLevel;
  activeHueData.hue = currentHue;
  activeHueData.transitionTime = kSceneTransitionTime;
  scene.active = activeHueData;
  UpdateLights(activeHueData);
  startSaturationDue = true;

  if (dimmedHueData.numLights > 0) {
    TurnLightsOn(dimmedHueData);
    dimmedHueData.transitionTime = kSceneTransitionTime;
    scene.dimmed = dimmedHueData;
    UpdateLights(dimmedHueData);
  }

  // Fewer points for players whose HDMI output cannot keep up; kept for the
  // rest of this load.
  if (fewerWaveformPoints) {
    waveformPoints = 180;
    waveformLastIndex = 179.0f;
  }
  return scene;
}

void Glowtide::Stop() {
  TurnLightsOff(activeHueData);
  if (dimmedHueData.numLights > 0) TurnLightsOff(dimmedHueData);
  if (afterHueData.numLights > 0) {
    TurnLightsOn(afterHueData);
    afterHueData.transitionTime = kSceneTransitionTime;
    UpdateLights(afterHueData);
  }
}

std::vector<std::string> Glowtide::RestoreState() {
  std::vector<std::string> ids;
  ids.reserve(savedStates.size());
  for (const LightCommand& state : savedStates) {
    QueueCommand(state);
    ids.push_back(state.lights.empty() ? std::string() : state.lights[0]);
  }
  return ids;
}
