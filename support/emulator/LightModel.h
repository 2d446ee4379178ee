// The lights of the emulated bridge: what each type of light can show, how a
// state change is applied and answered as a bridge does, and how a light fades
// over its transition. Pure functions over plain values, so that the stand-in
// host can replay requests it only knows from the wire through the same rules.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

namespace hue {

// The light types of the bridge's "type" field that change what a light takes.
enum class LightType {
  ExtendedColor,     // "Extended color light": hue/sat, xy and ct
  Color,             // "Color light": hue/sat and xy
  ColorTemperature,  // "Color temperature light": ct
  Dimmable,          // "Dimmable light": brightness only
};

// The type of a bridge's "type" text. Types this model does not know (plugs,
// lights of other makers) are taken for extended colour lights, so that a
// replay never drops a change a real bridge may have applied.
LightType LightTypeOf(const std::string& typeName);
std::string LightTypeName(LightType type);
bool HasHueAndSat(LightType type);
bool HasXy(LightType type);
bool HasCt(LightType type);

// Which colour a light last took, as the bridge reports in "colormode".
enum class ColourMode { HueSat, Xy, Ct };
std::string ColourModeName(ColourMode mode);

// What a light shows, on the bridge's scales.
struct LightState {
  bool on = false;
  int bri = 254;  // 1 .. 254
  int hue = 0;    // 0 .. 65535
  int sat = 0;    // 0 .. 254
  int ct = 366;   // mired, 153 .. 500
  double x = 0.4573, y = 0.4100;
  ColourMode mode = ColourMode::HueSat;
};

// A light's state with the transition it is in: `from` at `start`, `to` after
// `duration` seconds, linear in between. On/off and the colour mode switch at
// once.
struct LightTrack {
  LightState from;
  LightState to;
  double start = 0.0;
  double duration = 0.0;

  LightState At(double t) const;
};

// One change as applied: the light's target state after the request, and the
// transition it started.
struct Change {
  double time = 0.0;  // seconds since the emulator started
  std::string light;
  LightState applied;
  int transitionTime = 0;  // tenths of a second, as requested (0 if absent)
  bool setOn = false, setBri = false, setHue = false, setSat = false;
  bool setCt = false, setXy = false;
  std::string body;

  bool SetsColour() const { return setBri || setHue || setSat || setCt || setXy; }
};

struct LightInfo {
  std::string id;
  std::string name;
  std::string type;  // the bridge's text, e.g. "Extended color light"
  std::string modelId;
  bool reachable = true;
  LightState initial;
};

// A small living room: ids "1" .. "5" are colour lights ("3" a plain colour
// light, the others extended colour lights, "5" off), "6" a colour
// temperature light and "7" a dimmable one, both switched off and named in
// no default setting of the plug-in.
std::vector<LightInfo> DefaultLights();

// The answer to a state change. `body` must be a JSON object; members are
// applied and answered in the order they appear in the text.
struct StateAnswer {
  std::string json;
  bool error = false;
  bool changed = false;
  Change change;
};

// Applies a state body to a light of `type` at time `t` as a bridge does:
// a success entry for every accepted member; error 6 for a parameter the type
// lacks, 201 for colour sent to a light that is off without "on":true in the
// same body, 7 for a value of the wrong kind, 2 for a body that is no object.
StateAnswer ApplyStateBody(LightTrack& track, LightType type, const std::string& lightId,
                           const std::string& body, double t);
// The same for an extended colour light, which takes every parameter.
StateAnswer ApplyStateBody(LightTrack& track, const std::string& lightId, const std::string& body,
                           double t);

// Starts the change on the track: from wherever the light is at the change's
// time (a running transition stops there) to its applied state, over its
// transition time when it sets a colour value (switching alone happens at
// once).
void ApplyChange(LightTrack& track, const Change& change);

// The "state" object of a light of `type` as the bridge lists it: only the
// members that type has.
Json::Value LightStateValue(LightType type, const LightState& state, bool reachable);

}  // namespace hue
