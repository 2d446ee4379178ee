// The start and stop scenes: what the lights are sent when the music starts
// and when it stops (unless the prior state is given back instead).
#pragma once

#include "lights/BeatReaction.h"
#include "lights/LightCommand.h"
#include "lights/LightGroups.h"
#include "lights/LightRequests.h"

// The scenes fade over this, in tenths of a second.
constexpr int kSceneTransitionTime = 30;

// The colour commands of the start scene, as it sent them: the active lights
// fading up to the current hue and brightness, and the dimmed lights to their
// setting (none addressed when there are none).
struct StartScene {
  LightCommand active;
  LightCommand dimmed;
};

// Switches the active and dimmed lights on and fades them in; the groups
// keep the scene's values. The first effect after it carries the saturation.
StartScene PlayStartScene(LightGroups& groups, BeatReaction& reaction, LightRequests& requests);
// Switches the active and dimmed lights off and fades the after lights in.
void PlayStopScene(LightGroups& groups, LightRequests& requests);
