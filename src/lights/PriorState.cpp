#include "lights/PriorState.h"

#include <string>
#include <utility>

#include "protocol/LightList.h"

namespace {

constexpr int kRestoreTransitionTime = 15;

Glowtide::HueData OneLight(const std::string& id) {
  Glowtide::HueData data;
  data.lights.push_back(id);
  data.numLights = 1;
  return data;
}

void Log(const LogFn& log, const std::string& text) {
  if (log) log(text);
}

}  // namespace

std::vector<Glowtide::HueData> ReadPriorState(const std::string& reply, const LogFn& log,
                                              bool* saved) {
  std::vector<Glowtide::HueData> states;
  *saved = false;
  const LightList list = ParseLightList(reply);
  if (!list.parsed) {
    Log(log, "Failed to parse JSON " + list.error);
    return states;
  }
  // The bridge answers an unknown user or a failed request with an array of
  // errors; the next start reads again.
  if (list.errorAnswer) {
    Log(log, "Bridge reply is not a light list; nothing saved.");
    return states;
  }
  for (const LightListEntry& entry : list.entries) {
    switch (entry.kind) {
      case LightListEntry::Kind::Invalid:
        Log(log, "Skipping light " + entry.id + ": its entry is not a light state.");
        continue;
      case LightListEntry::Kind::Off: {
        Glowtide::HueData off = OneLight(entry.id);
        off.off = true;
        states.push_back(std::move(off));
        break;
      }
      case LightListEntry::Kind::On: {
        Glowtide::HueData switchOn = OneLight(entry.id);
        switchOn.on = true;
        Glowtide::HueData colour = OneLight(entry.id);
        colour.bri = entry.bri;
        colour.hue = entry.hue;
        colour.sat = entry.sat;
        colour.transitionTime = kRestoreTransitionTime;
        states.push_back(std::move(switchOn));
        states.push_back(std::move(colour));
        break;
      }
    }
    Log(log, "Saving hue data for light " + entry.id);
  }
  // One line for all of them: a hostile list must not flood the host's log.
  if (list.overLimit > 0) {
    Log(log, "Skipped " + std::to_string(list.overLimit) +
                 " entries of the light list: more than " + std::to_string(LightList::kMaxLights) +
                 " lights, or ids longer than " + std::to_string(LightList::kMaxIdLength) +
                 " characters.");
  }
  *saved = true;
  return states;
}
