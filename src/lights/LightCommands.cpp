// Light commands become one queued PUT per addressed light. Nothing is sent
// here; the caller holds modelLock.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "lights/Glowtide.h"
#include "transport/BridgeUrl.h"

namespace {

std::string CommandBody(const Glowtide::HueData& data) {
  if (data.on) return "{\"on\":true}";
  if (data.off) return "{\"on\":false}";
  std::string body =
      "{\"bri\":" + std::to_string(data.bri) + ",\"hue\":" + std::to_string(data.hue);
  if (data.sat > 0) body += ",\"sat\":" + std::to_string(data.sat);
  body += ",\"transitiontime\":" + std::to_string(data.transitionTime) + "}";
  return body;
}

}  // namespace

void Glowtide::huePutRequest(HueData data) {
  // numLights never exceeds the list where the model is kept consistent; a
  // count past the end must still not read beyond it.
  const size_t count =
      data.numLights > 0 ? std::min(static_cast<size_t>(data.numLights), data.lights.size()) : 0;
  // The effects run on every beat whether or not a light is addressed: no
  // body is built for nobody.
  if (count == 0) return;
  const std::string body = CommandBody(data);
  for (size_t i = 0; i < count; ++i) {
    SocketData request;
    request.host = hueBridgeIP;
    request.path = LightStatePath(hueBridgeUser, data.lights[i]);
    request.method = "PUT";
    request.body = body;
    mainQueue.push_back(std::move(request));
  }
}

void Glowtide::UpdateLights(HueData data) {
  data.on = false;
  data.off = false;
  huePutRequest(std::move(data));
}

void Glowtide::TurnLightsOn(HueData data) {
  data.bri = data.sat = data.hue = data.transitionTime = 0;
  data.on = true;
  data.off = false;
  huePutRequest(std::move(data));
}

void Glowtide::TurnLightsOff(HueData data) {
  data.bri = data.sat = data.hue = data.transitionTime = 0;
  data.on = false;
  data.off = true;
  huePutRequest(std::move(data));
}
