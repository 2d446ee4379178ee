// The lights' state before Glowtide took them over, read from the bridge's
// light list at the first start, so that the stop can give it back; and what
// the same list tells about the lights the settings name.
#pragma once

#include <string>
#include <vector>

#include "lights/Glowtide.h"
#include "transport/Log.h"

struct PriorStateRead {
  // False for an unreadable or refused list: nothing is kept, and the next
  // start reads again.
  bool saved = false;
  // What restores each light of the list, in its order.
  std::vector<LightCommand> restore;
  // The lights the list named, and whether it named every light the bridge has.
  std::vector<BridgeLight> lights;
  bool lightsWhole = false;
};

// Reads the reply to GET /api/<user>/lights. Each light is restored in its own
// colour mode: a light that was on gets "on" and then its colour; a light that
// was off gets "off", and before it its colour when it is one of `lit` (the
// lights the scenes switch on, which is why its colour is lost) and its colour
// could be read. Each light is logged as it is saved or skipped; an unreadable
// or refused list is logged and gives nothing.
PriorStateRead ReadPriorState(const std::string& reply, const std::vector<std::string>& lit,
                              const Logger& log);

// The ids the start scene switches on: the addressed active and dimmed lights.
std::vector<std::string> IdsTheStartLights(const Glowtide& model);
// The addressed ids of the active, dimmed and after lights that the bridge's
// whole list lacks, each once, in that order; none when the list was not read
// whole. The caller logs NotOnTheBridge for each, outside the model's lock.
std::vector<std::string> IdsNotOnTheBridge(const Glowtide& model);
std::string NotOnTheBridge(const std::string& id);
