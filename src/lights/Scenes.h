// The start and stop scenes: what the lights are sent when the music starts
// and when it stops (unless the prior state is given back instead).
#pragma once

#include "lights/BeatReaction.h"
#include "lights/LightCommand.h"
#include "lights/LightGroups.h"
#include "lights/LightRequests.h"
#include "lights/StartScene.h"

// The scenes fade over this, in tenths of a second.
constexpr int kSceneTransitionTime = 30;

// Switches the active and dimmed lights on and fades them in; the groups
// keep the scene's values. The first effect after it carries the saturation.
StartScene PlayStartScene(LightGroups& groups, BeatReaction& reaction, LightRequests& requests);
// Switches the active and dimmed lights off and fades the after lights in.
void PlayStopScene(LightGroups& groups, LightRequests& requests);
