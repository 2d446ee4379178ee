#include "protocol/LightState.h"

#include <charconv>

namespace {

using Colour = LightState::Colour;

// The shortest text that reads back as the same double: the bridge's own four
// decimals come back as they were listed.
std::string NumberText(double value) {
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

}  // namespace

std::string LightStateBody(const LightState& state, bool takesHueAndSat) {
  if (state.on) return "{\"on\":true}";
  if (state.off) return "{\"on\":false}";
  Colour colour = state.colour;
  if (!takesHueAndSat && (colour == Colour::Hue || colour == Colour::HueAndSat)) {
    colour = Colour::BrightnessOnly;
  }
  std::string body = "{\"bri\":" + std::to_string(state.bri);
  switch (colour) {
    case Colour::Hue:
      body += ",\"hue\":" + std::to_string(state.hue);
      if (state.sat > 0) body += ",\"sat\":" + std::to_string(state.sat);
      break;
    case Colour::HueAndSat:
      body += ",\"hue\":" + std::to_string(state.hue) + ",\"sat\":" + std::to_string(state.sat);
      break;
    case Colour::Ct: body += ",\"ct\":" + std::to_string(state.ct); break;
    case Colour::Xy:
      body += ",\"xy\":[" + NumberText(state.x) + "," + NumberText(state.y) + "]";
      break;
    case Colour::BrightnessOnly: break;
  }
  body += ",\"transitiontime\":" + std::to_string(state.transitionTime) + "}";
  return body;
}
