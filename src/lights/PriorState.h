// The lights' state before Glowtide took them over, read from the bridge's
// light list at the first start, so that the stop can give it back.
#pragma once

#include <string>
#include <vector>

#include "lights/Glowtide.h"
#include "transport/Log.h"

// What restores each light of the list, in its order: an "on" and a colour
// command for a light that was on, an "off" for one that was off. Each light is
// logged as it is saved or skipped; an unreadable or refused list is logged
// and gives nothing, with `*saved` false so that the next start reads again.
std::vector<Glowtide::HueData> ReadPriorState(const std::string& reply, const LogFn& log,
                                              bool* saved);
