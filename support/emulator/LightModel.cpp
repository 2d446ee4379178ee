/*
 * Models the state of emulated lights over time and applies the JSON bodies of state commands to
 * them. A LightTrack holds one fade, from one state to another over a duration, and its value at a
 * given time is computed on demand, so nothing ticks in the background. ApplyStateBody parses a
 * body, judges each parameter by itself, collects success and error entries, and hands the
 * accepted ones to ApplyChange as a single Change. LightStateValue turns a state into the JSON
 * object for a light, leaving out what its type lacks. No lock is taken here, so callers sharing a
 * track between threads must guard it themselves.
 */
#include "LightModel.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "BridgeJson.h"

namespace hue {

namespace {

// Rounds to the nearest integer instead of truncating: from 200 to 101 at f = 0.5 is 150.5, which
// gives 151.
int Interpolate(int from, int to, double f) {
  return static_cast<int>(std::lround(from + (to - from) * f));
}

// The bridge keeps xy to four decimals.
double RoundXy(double v) { return std::round(std::clamp(v, 0.0, 1.0) * 10000.0) / 10000.0; }

// A bridge's text of a JSON value inside its messages: numbers and words bare.
std::string ValueText(const Json::Value& value) {
  if (value.isString()) return value.asString();
  return Compact(value);
}

// Member names of a parsed object in the order they appear in the text: the
// answer lists them in the order the client sent them.
std::vector<std::string> MembersInTextOrder(const Json::Value& object) {
  // getMemberNames does not keep the order of the text, so each name is paired with its parse
  // offset and sorted on that. The offsets exist only because the object came from the parser; one
  // built in code would not have them.
  std::vector<std::pair<ptrdiff_t, std::string>> named;
  for (const std::string& name : object.getMemberNames()) {
    named.emplace_back(object[name].getOffsetStart(), name);
  }
  std::sort(named.begin(), named.end());
  std::vector<std::string> names;
  for (auto& entry : named) names.push_back(entry.second);
  return names;
}

bool IsXyPair(const Json::Value& value) {
  // The array and size tests must come first, since they guard the two index accesses.
  return value.isArray() && value.size() == 2 && value[0].isNumeric() && value[1].isNumeric();
}

// Whether a light of `type` has the state parameter at all; "transitiontime"
// and the switch belong to every light.
bool TypeHas(LightType type, const std::string& name) {
  if (name == "on" || name == "bri" || name == "transitiontime") return true;
  if (name == "hue" || name == "sat") return HasHueAndSat(type);
  if (name == "xy") return HasXy(type);
  if (name == "ct") return HasCt(type);
  return false;
}

// Names the parameters that are refused while the light is off; "transitiontime" is not among them
// and is accepted either way.
bool IsColourParameter(const std::string& name) {
  return name == "bri" || name == "hue" || name == "sat" || name == "xy" || name == "ct";
}

// The bridge's own default when a state change names no transition time.
constexpr int kDefaultTransitionTime = 4;

}  // namespace

// Any text not matched here, an unknown type included, counts as an extended colour light, the
// type that accepts every parameter.
LightType LightTypeOf(const std::string& typeName) {
  if (typeName == "Color light") return LightType::Color;
  if (typeName == "Color temperature light") return LightType::ColorTemperature;
  if (typeName == "Dimmable light") return LightType::Dimmable;
  return LightType::ExtendedColor;
}

std::string LightTypeName(LightType type) {
  switch (type) {
    case LightType::ExtendedColor: return "Extended color light";
    case LightType::Color: return "Color light";
    case LightType::ColorTemperature: return "Color temperature light";
    case LightType::Dimmable: return "Dimmable light";
  }
  return "Extended color light";
}

bool HasHueAndSat(LightType type) {
  return type == LightType::ExtendedColor || type == LightType::Color;
}
bool HasXy(LightType type) { return HasHueAndSat(type); }
bool HasCt(LightType type) {
  return type == LightType::ExtendedColor || type == LightType::ColorTemperature;
}

std::string ColourModeName(ColourMode mode) {
  switch (mode) {
    case ColourMode::HueSat: return "hs";
    case ColourMode::Xy: return "xy";
    case ColourMode::Ct: return "ct";
  }
  return "hs";
}

// The switch and the colour mode take their target value at once, even at or before the start,
// while the numbers fade linearly. With bri going from 100 to 200, start 10 and duration 0.4, t =
// 10.1 gives f = 0.25 and bri 125.
LightState LightTrack::At(double t) const {
  // Also keeps a zero duration away from the division below.
  if (duration <= 0.0 || t >= start + duration) return to;
  LightState s = from;
  s.on = to.on;
  s.mode = to.mode;
  if (t <= start) return s;
  double f = (t - start) / duration;
  s.bri = Interpolate(from.bri, to.bri, f);
  s.hue = Interpolate(from.hue, to.hue, f);
  s.sat = Interpolate(from.sat, to.sat, f);
  s.ct = Interpolate(from.ct, to.ct, f);
  s.x = RoundXy(from.x + (to.x - from.x) * f);
  s.y = RoundXy(from.y + (to.y - from.y) * f);
  return s;
}

// The current state has to be read before the track is overwritten: a change that arrives mid-fade
// then starts from the values reached so far, without a jump. Transition times are in tenths of a
// second, so 4 becomes 0.4 s; a change that sets no colour parameter takes effect at once.
void ApplyChange(LightTrack& track, const Change& change) {
  LightState now = track.At(change.time);
  track.from = now;
  track.to = change.applied;
  track.start = change.time;
  track.duration = change.SetsColour() ? change.transitionTime / 10.0 : 0.0;
}

std::vector<LightInfo> DefaultLights() {
  auto light = [](const char* id, const char* name, LightType type, const char* model, bool on,
                  int bri, int hue, int sat) {
    LightInfo info;
    info.id = id;
    info.name = name;
    info.type = LightTypeName(type);
    info.modelId = model;
    info.initial.on = on;
    info.initial.bri = bri;
    info.initial.hue = hue;
    info.initial.sat = sat;
    if (!HasHueAndSat(type)) info.initial.hue = info.initial.sat = 0;
    if (type == LightType::ColorTemperature) info.initial.mode = ColourMode::Ct;
    return info;
  };
  return {
      light("1", "Living room ceiling", LightType::ExtendedColor, "LCT007", true, 200, 8418, 140),
      light("2", "Floor lamp", LightType::ExtendedColor, "LCT007", true, 180, 8418, 140),
      light("3", "TV backlight", LightType::Color, "LST001", true, 120, 46920, 200),
      light("4", "Hallway", LightType::ExtendedColor, "LCT007", true, 90, 8418, 140),
      light("5", "Kitchen", LightType::ExtendedColor, "LCT007", false, 254, 8418, 140),
      light("6", "Desk lamp", LightType::ColorTemperature, "LTW001", false, 230, 0, 0),
      light("7", "Porch", LightType::Dimmable, "LWB010", false, 254, 0, 0),
  };
}

// Without a type the light is treated as extended colour, so no known parameter is refused as
// unavailable.
StateAnswer ApplyStateBody(LightTrack& track, const std::string& lightId, const std::string& body,
                           double t) {
  return ApplyStateBody(track, LightType::ExtendedColor, lightId, body, t);
}

// Parameters succeed or fail one by one: a refused one adds an error entry while the others still
// apply, so `error` and `changed` can both be true. Only a body that does not parse as an object
// is rejected whole, leaving the track untouched.
StateAnswer ApplyStateBody(LightTrack& track, LightType type, const std::string& lightId,
                           const std::string& body, double t) {
  StateAnswer result;
  const std::string base = "/lights/" + lightId + "/state";
  Json::Value root;
  if (!ParseObject(body, &root)) {
    result.json = ErrorJson(2, base, "body contains invalid json");
    result.error = true;
    return result;
  }

  // Parameters the body does not name keep the value they have at `t`, so a command sent mid-fade
  // halts the others where they are.
  LightState target = track.At(t);
  bool willBeOn = target.on;
  // The switch is looked up ahead of the loop so that its place in the body does not matter:
  // {"bri":100,"on":true} works on a light that is off, and {"on":false,"bri":100} has its bri
  // refused.
  if (root.isMember("on") && root["on"].isBool()) willBeOn = root["on"].asBool();

  Json::Value answer(Json::arrayValue);
  Change change;
  change.time = t;
  change.light = lightId;
  change.body = body;
  int transition = kDefaultTransitionTime;

  for (const std::string& name : MembersInTextOrder(root)) {
    const Json::Value& value = root[name];
    const std::string address = base + "/" + name;
    // Only records the error; the caller must `continue` afterwards, or the same parameter would
    // get a success entry too.
    auto refuse = [&](int errorType, const std::string& description) {
      answer.append(ErrorEntry(errorType, address, description));
      result.error = true;
    };
    const std::string invalid = "invalid value, " + ValueText(value) + ", for parameter, " + name;
    if (!TypeHas(type, name)) {
      refuse(6, "parameter, " + name + ", not available");
      continue;
    }
    // Checked before any conversion below, because asInt and asDouble throw on values they cannot
    // convert.
    const bool wellTyped = name == "on"   ? value.isBool()
                           : name == "xy" ? IsXyPair(value)
                                          : value.isInt();
    if (!wellTyped) {
      refuse(7, invalid);
      continue;
    }
    if (IsColourParameter(name) && !willBeOn) {
      refuse(201, "parameter, " + name + ", is not modifiable. Device is set to off.");
      continue;
    }
    // Out-of-range numbers are taken to the nearest end, as the lights do.
    if (name == "on") {
      target.on = value.asBool();
      change.setOn = true;
    } else if (name == "bri") {
      target.bri = std::clamp(value.asInt(), 1, 254);
      change.setBri = true;
    } else if (name == "hue") {
      // Each accepted colour parameter sets the mode, so with several in one body the last in text
      // order decides it.
      target.hue = std::clamp(value.asInt(), 0, 65535);
      target.mode = ColourMode::HueSat;
      change.setHue = true;
    } else if (name == "sat") {
      target.sat = std::clamp(value.asInt(), 0, 254);
      target.mode = ColourMode::HueSat;
      change.setSat = true;
    } else if (name == "ct") {
      target.ct = std::clamp(value.asInt(), 153, 500);
      target.mode = ColourMode::Ct;
      change.setCt = true;
    } else if (name == "xy") {
      target.x = RoundXy(value[0].asDouble());
      target.y = RoundXy(value[1].asDouble());
      target.mode = ColourMode::Xy;
      change.setXy = true;
    } else if (name == "transitiontime") {
      // Unlike the parameters above, a time out of range is refused, not clamped, and the earlier
      // transition stays in force.
      if (value.asInt() < 0 || value.asInt() > 65535) {
        refuse(7, invalid);
        continue;
      }
      transition = value.asInt();
    }
    // Passes on the value as sent, not as clamped: a bri of 300 is stored as 254 but answered with
    // 300.
    answer.append(SuccessEntry(address, value));
  }

  // Runs after the loop, so "transitiontime" counts wherever it stands in the body. Sent alone it
  // is answered with success but changes nothing.
  if (change.setOn || change.SetsColour()) {
    change.applied = target;
    change.transitionTime = transition;
    ApplyChange(track, change);
    result.changed = true;
    result.change = change;
  }
  result.json = Compact(answer);
  return result;
}

Json::Value LightStateValue(LightType type, const LightState& state, bool reachable) {
  Json::Value s;
  s["on"] = state.on;
  s["bri"] = state.bri;
  if (HasHueAndSat(type)) {
    s["hue"] = state.hue;
    s["sat"] = state.sat;
    s["effect"] = "none";
  }
  if (HasXy(type)) {
    s["xy"].append(state.x);
    s["xy"].append(state.y);
  }
  if (HasCt(type)) s["ct"] = state.ct;
  s["alert"] = "none";
  if (type != LightType::Dimmable) {
    ColourMode mode = state.mode;
    if (type == LightType::ColorTemperature) mode = ColourMode::Ct;
    // A colour light reports no ct, so a state left in that mode is shown as "hs" to keep the mode
    // consistent with the fields present.
    if (type == LightType::Color && mode == ColourMode::Ct) mode = ColourMode::HueSat;
    s["colormode"] = ColourModeName(mode);
  }
  s["mode"] = "homeautomation";
  s["reachable"] = reachable;
  return s;
}

}  // namespace hue
