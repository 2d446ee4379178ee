#include "lights/PriorState.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>

#include "protocol/LightList.h"

namespace {

constexpr int kRestoreTransitionTime = 15;
// A light that goes off right after its colour is not watched fading into it,
// and switching it off would stop the fade halfway.
constexpr int kBeforeOffTransitionTime = 0;

using Colour = LightState::Colour;

LightCommand OneLight(const std::string& id) {
  LightCommand data;
  data.lights.push_back(id);
  data.numLights = 1;
  return data;
}

LightCommand ColourOf(const LightListEntry& entry, int transitionTime) {
  LightCommand colour = OneLight(entry.id);
  colour.bri = entry.bri;
  colour.transitionTime = transitionTime;
  switch (entry.mode) {
    case LightListEntry::Mode::HueSat:
      colour.hue = entry.hue;
      colour.sat = entry.sat;
      // A saturation the light did not list is not made up.
      colour.colour = entry.satListed ? Colour::HueAndSat : Colour::Hue;
      break;
    case LightListEntry::Mode::ColourTemperature:
      colour.ct = entry.ct;
      colour.colour = Colour::Ct;
      break;
    case LightListEntry::Mode::Xy:
      colour.x = entry.x;
      colour.y = entry.y;
      colour.colour = Colour::Xy;
      break;
    case LightListEntry::Mode::None: colour.colour = Colour::BrightnessOnly; break;
  }
  return colour;
}

LightCommand Switch(const std::string& id, bool on) {
  LightCommand data = OneLight(id);
  data.on = on;
  data.off = !on;
  return data;
}

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

PriorStateRead ReadPriorState(const std::string& reply, const std::vector<std::string>& lit,
                              const Logger& log) {
  PriorStateRead read;
  const LightList list = ParseLightList(reply);
  if (!list.parsed) {
    log("Failed to parse JSON " + list.error);
    return read;
  }
  // The bridge answers an unknown user or a failed request with an array of
  // errors; the next start reads again.
  if (list.errorAnswer) {
    log("Bridge reply is not a light list; nothing saved.");
    return read;
  }
  for (const LightListEntry& entry : list.entries) {
    BridgeLight light;
    light.id = entry.id;
    light.type = entry.type;
    // A light that lists its brightness or colour temperature but no hue is
    // one without colour. What an unreadable entry or one that lists nothing
    // of its state takes is not known: it is sent what any light is.
    const bool listsItsState = entry.listsBri || entry.listsCt || entry.listsHueOrSat;
    light.takesHueAndSat =
        entry.kind == LightListEntry::Kind::Invalid || !listsItsState || entry.listsHueOrSat;
    read.lights.push_back(std::move(light));

    switch (entry.kind) {
      case LightListEntry::Kind::Invalid:
        log("Skipping light " + entry.id + ": its entry is not a light state.");
        continue;
      case LightListEntry::Kind::Off:
        // A light that lists no brightness has no colour to give back.
        if (entry.colourRead && entry.listsBri) {
          LightCommand colour = ColourOf(entry, kBeforeOffTransitionTime);
          if (Contains(lit, entry.id)) {
            read.restore.push_back(std::move(colour));
          } else {
            read.offColours.push_back(Switch(entry.id, true));
            read.offColours.push_back(std::move(colour));
          }
        }
        read.restore.push_back(Switch(entry.id, false));
        break;
      case LightListEntry::Kind::On:
        read.restore.push_back(Switch(entry.id, true));
        read.restore.push_back(ColourOf(entry, kRestoreTransitionTime));
        break;
    }
    log("Saving hue data for light " + entry.id);
  }
  // One line for all of them: a hostile list must not flood the host's log.
  if (list.overLimit > 0) {
    log("Skipped " + std::to_string(list.overLimit) + " entries of the light list: more than " +
        std::to_string(LightList::kMaxLights) + " lights, or ids longer than " +
        std::to_string(LightList::kMaxIdLength) + " characters.");
  }
  read.lightsWhole = list.Whole();
  read.saved = true;
  return read;
}

std::string NotOnTheBridge(const std::string& id) {
  return "Light " + id + " is not on the bridge: skipped.";
}

void PriorState::Keep(std::vector<LightCommand> restore, std::vector<LightCommand> offColours) {
  m_states.insert(m_states.end(), std::make_move_iterator(restore.begin()),
                  std::make_move_iterator(restore.end()));
  m_offColours.insert(m_offColours.end(), std::make_move_iterator(offColours.begin()),
                      std::make_move_iterator(offColours.end()));
  m_saved = true;
}

std::vector<LightCommand> PriorState::StatesOf(const std::vector<std::string>& touched) const {
  std::vector<LightCommand> states;
  std::vector<std::string> given;
  for (const LightCommand& state : m_states) {
    if (state.lights.empty() || !Contains(touched, state.lights[0])) continue;
    const std::string& id = state.lights[0];
    if (!Contains(given, id)) {
      given.push_back(id);
      if (Contains(m_streamedArea, id)) {
        for (const LightCommand& colour : m_offColours) {
          if (colour.lights[0] == id) states.push_back(colour);
        }
      }
    }
    states.push_back(state);
  }
  return states;
}

std::vector<std::string> QueueRestore(const std::vector<LightCommand>& states,
                                      LightRequests& requests) {
  std::vector<std::string> ids;
  ids.reserve(states.size());
  for (const LightCommand& state : states) {
    requests.Put(state);
    ids.push_back(state.lights.empty() ? std::string() : state.lights[0]);
  }
  return ids;
}

void PriorState::Forget() {
  m_saved = false;
  m_states.clear();
  m_offColours.clear();
}
