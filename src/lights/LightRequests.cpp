#include "lights/LightRequests.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "lights/StreamFades.h"
#include "protocol/BridgePaths.h"
#include "protocol/LightState.h"

// A private LAN address and a placeholder user: the host's saved settings
// replace both before anything is sent.
const char* const kDefaultBridgeAddress = "192.168.1.2";
const char* const kDefaultBridgeUser = "glowtideUsr";

LightRequests::LightRequests(const LightGroups& groups)
    : m_groups(groups), m_bridgeAddress(kDefaultBridgeAddress), m_user(kDefaultBridgeUser) {}

void LightRequests::Put(const LightCommand& data) {
  // numLights never exceeds the list where the groups are kept consistent; a
  // count past the end must still not read beyond it.
  const size_t count = data.AddressedCount();
  // The effects run on every beat whether or not a light is addressed: no
  // body is built for nobody.
  if (count == 0) return;
  const std::string body = LightStateBody(data, true);
  std::string firstSendBody;
  if (data.firstSentSat > 0 && data.sat <= 0 && data.colour == LightState::Colour::Hue) {
    LightState first = data;
    first.sat = data.firstSentSat;
    firstSendBody = LightStateBody(first, true);
  }
  std::string bodyWithoutHue;  // built once, for the first light that needs it
  for (size_t i = 0; i < count; ++i) {
    // Ids the bridge does not have are left out once its whole list is known.
    const BridgeLight* known = m_groups.FindBridgeLight(data.lights[i]);
    if (known == nullptr && m_groups.BridgeLightsWhole()) continue;
    const bool withoutHue = known != nullptr && !known->takesHueAndSat;
    if (withoutHue && bodyWithoutHue.empty()) bodyWithoutHue = LightStateBody(data, false);
    BridgeRequest request;
    request.host = m_bridgeAddress;
    request.path = LightStatePath(m_user, data.lights[i]);
    request.method = "PUT";
    request.body = withoutHue ? bodyWithoutHue : body;
    if (!withoutHue) request.firstSendBody = firstSendBody;
    request.light = data.lights[i];
    m_outgoing.push_back(std::move(request));
  }
}

void LightRequests::Update(LightCommand data, std::chrono::steady_clock::duration hold) {
  data.on = false;
  data.off = false;
  if (m_streamFades != nullptr) {
    m_streamFades->TakeStreamed(data, std::chrono::steady_clock::now() + hold);
  }
  Put(data);
}

void LightRequests::SwitchOn(LightCommand data) {
  data.bri = data.sat = data.hue = data.transitionTime = 0;
  data.on = true;
  data.off = false;
  Put(data);
}

void LightRequests::SwitchOff(LightCommand data) {
  data.bri = data.sat = data.hue = data.transitionTime = 0;
  data.on = false;
  data.off = true;
  Put(data);
}

void LightRequests::MarkEffectEvent(size_t first, std::chrono::steady_clock::duration hold) {
  ++m_effectEvent;
  for (size_t i = first; i < m_outgoing.size(); ++i) {
    m_outgoing[i].kind = BridgeRequest::Kind::Effect;
    m_outgoing[i].event = m_effectEvent;
    m_outgoing[i].hold = hold;
  }
}

void LightRequests::Append(LightRequests&& other) {
  m_outgoing.insert(m_outgoing.end(), std::make_move_iterator(other.m_outgoing.begin()),
                    std::make_move_iterator(other.m_outgoing.end()));
  other.m_outgoing.clear();
}

void DropEffectRequests(std::deque<BridgeRequest>& queue) {
  queue.erase(std::remove_if(queue.begin(), queue.end(),
                             [](const BridgeRequest& record) {
                               return record.kind == BridgeRequest::Kind::Effect;
                             }),
              queue.end());
}

void LightRequests::DropEffects() { DropEffectRequests(m_outgoing); }

void LightRequests::DropUnheardEffects(std::chrono::steady_clock::time_point unheardAfter) {
  DropEffects();
  if (m_streamFades != nullptr) m_streamFades->DropPendingAfter(unheardAfter);
}

void KeepNewestEffectRequests(std::deque<BridgeRequest>& queue) {
  std::uint64_t newest = 0;
  for (const BridgeRequest& record : queue) {
    if (record.kind == BridgeRequest::Kind::Effect && record.event > newest) newest = record.event;
  }
  queue.erase(std::remove_if(queue.begin(), queue.end(),
                             [newest](const BridgeRequest& record) {
                               return record.kind == BridgeRequest::Kind::Effect &&
                                      record.event < newest;
                             }),
              queue.end());
}

void LightRequests::KeepNewestEffects() { KeepNewestEffectRequests(m_outgoing); }

void LightRequests::TakeEffects(std::deque<BridgeRequest>& into) {
  std::deque<BridgeRequest> scenes;
  for (BridgeRequest& record : m_outgoing) {
    (record.kind == BridgeRequest::Kind::Effect ? into : scenes).push_back(std::move(record));
  }
  m_outgoing.swap(scenes);
}
