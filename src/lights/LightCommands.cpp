// Light commands become one queued PUT per addressed light. Nothing is sent
// here; the caller holds modelLock.
#include <charconv>
#include <cstddef>
#include <string>
#include <utility>

#include "lights/Glowtide.h"
#include "lights/LightRenderer.h"
#include "protocol/BridgePaths.h"

namespace {

using Colour = Glowtide::LightCommand::Colour;

// The shortest text that reads back as the same double: the bridge's own four
// decimals come back as they were listed.
std::string NumberText(double value) {
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

// A light that takes no hue and saturation (a dimmable or a colour
// temperature light) would refuse them; it still follows the brightness.
std::string CommandBody(const Glowtide::LightCommand& data, bool takesHueAndSat) {
  if (data.on) return "{\"on\":true}";
  if (data.off) return "{\"on\":false}";
  Colour colour = data.colour;
  if (!takesHueAndSat && (colour == Colour::Hue || colour == Colour::HueAndSat)) {
    colour = Colour::BrightnessOnly;
  }
  std::string body = "{\"bri\":" + std::to_string(data.bri);
  switch (colour) {
    case Colour::Hue:
      body += ",\"hue\":" + std::to_string(data.hue);
      if (data.sat > 0) body += ",\"sat\":" + std::to_string(data.sat);
      break;
    case Colour::HueAndSat:
      body += ",\"hue\":" + std::to_string(data.hue) + ",\"sat\":" + std::to_string(data.sat);
      break;
    case Colour::Ct: body += ",\"ct\":" + std::to_string(data.ct); break;
    case Colour::Xy:
      body += ",\"xy\":[" + NumberText(data.x) + "," + NumberText(data.y) + "]";
      break;
    case Colour::BrightnessOnly: break;
  }
  body += ",\"transitiontime\":" + std::to_string(data.transitionTime) + "}";
  return body;
}

}  // namespace

void Glowtide::QueueCommand(LightCommand data) {
  // numLights never exceeds the list where the model is kept consistent; a
  // count past the end must still not read beyond it.
  const size_t count = data.AddressedCount();
  // The effects run on every beat whether or not a light is addressed: no
  // body is built for nobody.
  if (count == 0) return;
  const std::string body = CommandBody(data, true);
  std::string bodyWithoutHue;  // built once, for the first light that needs it
  for (size_t i = 0; i < count; ++i) {
    // Ids the bridge does not have are left out once its whole list is known.
    const BridgeLight* known = FindBridgeLight(data.lights[i]);
    if (known == nullptr && bridgeLightsWhole) continue;
    const bool withoutHue = known != nullptr && !known->takesHueAndSat;
    if (withoutHue && bodyWithoutHue.empty()) bodyWithoutHue = CommandBody(data, false);
    BridgeRequest request;
    request.host = hueBridgeIP;
    request.path = LightStatePath(hueBridgeUser, data.lights[i]);
    request.method = "PUT";
    request.body = withoutHue ? bodyWithoutHue : body;
    request.light = data.lights[i];
    outgoing.push_back(std::move(request));
  }
}

void Glowtide::MarkEffectEvent(size_t first) {
  ++effectEvent;
  for (size_t i = first; i < outgoing.size(); ++i) {
    outgoing[i].kind = BridgeRequest::Kind::Effect;
    outgoing[i].event = effectEvent;
    outgoing[i].hold = EffectHold();
  }
}

void Glowtide::UpdateLights(LightCommand data) {
  data.on = false;
  data.off = false;
  // While an area streams its lights take the effects' colours from the
  // stream; the rest still get requests.
  if (streamRenderer != nullptr)
    streamRenderer->TakeStreamed(data, std::chrono::steady_clock::now() + EffectHold());
  QueueCommand(std::move(data));
}

void Glowtide::TurnLightsOn(LightCommand data) {
  data.bri = data.sat = data.hue = data.transitionTime = 0;
  data.on = true;
  data.off = false;
  QueueCommand(std::move(data));
}

void Glowtide::TurnLightsOff(LightCommand data) {
  data.bri = data.sat = data.hue = data.transitionTime = 0;
  data.on = false;
  data.off = true;
  QueueCommand(std::move(data));
}
