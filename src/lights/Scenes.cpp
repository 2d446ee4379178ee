// The start and stop scenes, and the lights' prior state read from the bridge.
#include <json/json.h>

#include <cctype>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lights/Glowtide.h"

namespace {

constexpr int kSceneTransitionTime = 30;
constexpr int kRestoreTransitionTime = 15;

std::string StripSpace(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

Glowtide::HueData OneLight(const std::string& id) {
  Glowtide::HueData data;
  data.lights.push_back(id);
  data.numLights = 1;
  return data;
}

// Appends what restores one light of the bridge's list. False, with nothing
// appended, when the value is not shaped like a light: the accessors of
// Json::Value throw on the wrong types, and nothing may end the host process.
bool ReadLight(const std::string& id, const Json::Value& light,
               std::vector<Glowtide::HueData>* states) {
  if (!light.isObject()) return false;
  // A light without a state reads like one whose state has no members.
  const Json::Value& state = light["state"];
  if (!state.isNull() && !state.isObject()) return false;
  const Json::Value& on = state["on"];
  if (!on.isConvertibleTo(Json::stringValue)) return false;

  if (on.asString() == "false") {
    Glowtide::HueData off = OneLight(id);
    off.off = true;
    states->push_back(std::move(off));
    return true;
  }

  const Json::Value& bri = state["bri"];
  const Json::Value& hue = state["hue"];
  const Json::Value& sat = state["sat"];
  if (!bri.isConvertibleTo(Json::intValue) || !hue.isConvertibleTo(Json::intValue) ||
      !sat.isConvertibleTo(Json::intValue)) {
    return false;
  }
  Glowtide::HueData switchOn = OneLight(id);
  switchOn.on = true;
  Glowtide::HueData colour = OneLight(id);
  colour.bri = bri.asInt();
  colour.hue = hue.asInt();
  colour.sat = sat.asInt();
  colour.transitionTime = kRestoreTransitionTime;
  states->push_back(std::move(switchOn));
  states->push_back(std::move(colour));
  return true;
}

}  // namespace

void Glowtide::Start() {
  TurnLightsOn(activeHueData);
  activeHueData.bri = currentBri;
  activeHueData.sat = 255;
  activeHueData.hue = currentHue;
  activeHueData.transitionTime = kSceneTransitionTime;
  UpdateLights(activeHueData);

  if (dimmedHueData.numLights > 0) {
    TurnLightsOn(dimmedHueData);
    dimmedHueData.transitionTime = kSceneTransitionTime;
    UpdateLights(dimmedHueData);
  }

  // Fewer points for players whose HDMI output cannot keep up; kept for the
  // rest of this load.
  if (cuboxHDMIFix) {
    waveformPoints = 180;
    waveformLastIndex = 179.0f;
  }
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

void Glowtide::SaveState(std::string reply) {
  const std::string text = StripSpace(reply);
  Json::Value root;
  Json::Reader reader;
  bool parsed = false;
  std::string error;
  try {
    parsed = reader.parse(text, root, false);
    if (!parsed) error = reader.getFormattedErrorMessages();
  } catch (const std::exception& failure) {
    // The reader gives up on very deep nesting by throwing.
    error = failure.what();
  }
  if (!parsed) {
    SendDebug("Failed to parse JSON " + error);
    return;
  }
  // The bridge answers an unknown user or a failed request with an array of
  // errors; the next start reads again.
  if (root.isArray()) {
    SendDebug("Bridge reply is not a light list; nothing saved.");
    return;
  }

  std::vector<HueData> states;
  if (root.isObject()) {
    for (Json::Value::const_iterator member = root.begin(); member != root.end(); ++member) {
      const std::string id = member.name();
      if (!ReadLight(id, *member, &states)) {
        SendDebug("Skipping light " + id + ": its entry is not a light state.");
        continue;
      }
      SendDebug("Saving hue data for light " + id);
    }
  }

  std::lock_guard<std::mutex> guard(modelLock);
  savedStates.insert(savedStates.end(), std::make_move_iterator(states.begin()),
                     std::make_move_iterator(states.end()));
  priorStateSaved = true;
}

void Glowtide::RestoreState() {
  // The ids are logged after the lock is let go: no log call under it.
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    ids.reserve(savedStates.size());
    for (const HueData& state : savedStates) {
      huePutRequest(state);
      ids.push_back(state.lights.empty() ? std::string() : state.lights[0]);
    }
  }
  for (const std::string& id : ids) SendDebug("Restoring hue data for light " + id);
}
