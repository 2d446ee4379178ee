// What the start scene sent, for the stream that opens after it.
#pragma once

#include "lights/LightCommand.h"

// The colour commands of the start scene, as it sent them: the active lights
// fading up to the current hue and brightness, and the dimmed lights to their
// setting (none addressed when there are none).
struct StartScene {
  LightCommand active;
  LightCommand dimmed;
};
