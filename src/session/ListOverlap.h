// A light named in both "activeLights" and "dimmedLights": the start scene
// dims it with the dimmed lights, then every beat flashes it with the active
// ones, so the active list is the one that wins while the music plays.
#pragma once

#include <string>
#include <vector>

#include "lights/LightGroups.h"

// The addressed ids of the active list that the dimmed list addresses too,
// each once, in the active list's order.
std::vector<std::string> IdsActiveAndDimmed(const LightGroups& groups);
// The one log line for them; empty for none.
std::string ActiveAndDimmedLine(const std::vector<std::string>& ids);
