#include "lights/Scenes.h"

#include "protocol/LightScales.h"

StartScene PlayStartScene(LightGroups& groups, BeatReaction& reaction, LightRequests& requests) {
  StartScene scene;
  requests.SwitchOn(groups.Of(LightGroup::Active));
  LightState active = groups.Of(LightGroup::Active);
  active.bri = reaction.CurrentBri();
  active.sat = kFullLevel;
  active.hue = reaction.CurrentHue();
  active.transitionTime = kSceneTransitionTime;
  groups.KeepSceneState(LightGroup::Active, active);
  scene.active = groups.Of(LightGroup::Active);
  requests.Update(scene.active);
  reaction.ExpectStartSaturation();

  if (groups.Of(LightGroup::Dimmed).numLights > 0) {
    requests.SwitchOn(groups.Of(LightGroup::Dimmed));
    LightState dimmed = groups.Of(LightGroup::Dimmed);
    dimmed.transitionTime = kSceneTransitionTime;
    groups.KeepSceneState(LightGroup::Dimmed, dimmed);
    scene.dimmed = groups.Of(LightGroup::Dimmed);
    requests.Update(scene.dimmed);
  }
  return scene;
}

void PlayStopScene(LightGroups& groups, LightRequests& requests) {
  requests.SwitchOff(groups.Of(LightGroup::Active));
  if (groups.Of(LightGroup::Dimmed).numLights > 0) {
    requests.SwitchOff(groups.Of(LightGroup::Dimmed));
  }
  if (groups.Of(LightGroup::After).numLights > 0) {
    requests.SwitchOn(groups.Of(LightGroup::After));
    LightState after = groups.Of(LightGroup::After);
    after.transitionTime = kSceneTransitionTime;
    groups.KeepSceneState(LightGroup::After, after);
    requests.Update(groups.Of(LightGroup::After));
  }
}
