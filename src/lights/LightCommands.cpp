// Light commands become one queued PUT per addressed light. Nothing is sent
// here; the caller holds modelLock.
#include <cstddef>
#include <string>
#include <utility>

#include "lights/Glowtide.h"
#include "lights/StreamFades.h"
#include "protocol/LightState.h"
#include "transport/BridgeUrl.h"

void Glowtide::QueueCommand(LightCommand data) {
  // numLights never exceeds the list where the model is kept consistent; a
  // count past the end must still not read beyond it.
  const size_t count = data.AddressedCount();
  // The effects run on every beat whether or not a light is addressed: no
  // body is built for nobody.
  if (count == 0) return;
  const std::string body = LightStateBody(data, true);
  std::string bodyWithoutHue;  // built once, for the first light that needs it
  for (size_t i = 0; i < count; ++i) {
    // Ids the bridge does not have are left out once its whole list is known.
    const BridgeLight* known = FindBridgeLight(data.lights[i]);
    if (known == nullptr && bridgeLightsWhole) continue;
    const bool withoutHue = known != nullptr && !known->takesHueAndSat;
    if (withoutHue && bodyWithoutHue.empty()) bodyWithoutHue = LightStateBody(data, false);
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
  if (m_streamFades != nullptr)
    m_streamFades->TakeStreamed(data, std::chrono::steady_clock::now() + EffectHold());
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
