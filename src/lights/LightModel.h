// The light model of one playback: the light groups, the requests waiting to
// go out, the beat reaction, the prior state, the waveform's style and how
// the commands are delivered. Each part keeps its own state; this only holds
// them together, so that the settings and the session reach each by name.
// A plain object: its owner holds the lock that guards it.
#pragma once

#include <string>

#include "lights/BeatReaction.h"
#include "lights/LightGroups.h"
#include "lights/LightRequests.h"
#include "lights/PriorState.h"
#include "lights/WaveformStyle.h"

// How the light commands reach the bridge: a plain value.
struct DeliverySettings {
  // The effects' share of the bridge: light commands per second, averaged
  // over any 2 s; 0 sends every command as it comes.
  int maxCommandsPerSecond = 10;
  bool debug = false;
  // Entertainment streaming.
  bool useStreaming = false;
  std::string entertainmentArea;
  std::string bridgeClientKey;
  int lightDelayMs = 0;
  // The bridge as pairing found it: its id (16 hexadecimal digits) and the
  // pin of its certificate's key ("sha256//<base64>"); empty before pairing.
  std::string bridgeId;
  std::string bridgeCertificate;
};

class LightModel {
 public:
  LightModel();
  // The parts refer to each other.
  LightModel(const LightModel&) = delete;
  LightModel& operator=(const LightModel&) = delete;

  LightGroups& Groups() { return m_groups; }
  const LightGroups& Groups() const { return m_groups; }
  LightRequests& Requests() { return m_requests; }
  const LightRequests& Requests() const { return m_requests; }
  BeatReaction& Reaction() { return m_reaction; }
  const BeatReaction& Reaction() const { return m_reaction; }
  PriorState& Prior() { return m_prior; }
  const PriorState& Prior() const { return m_prior; }
  WaveformStyle& Waveform() { return m_waveform; }
  const WaveformStyle& Waveform() const { return m_waveform; }
  DeliverySettings& Delivery() { return m_delivery; }
  const DeliverySettings& Delivery() const { return m_delivery; }

 private:
  LightGroups m_groups;
  LightRequests m_requests;
  BeatReaction m_reaction;
  PriorState m_prior;
  WaveformStyle m_waveform;
  DeliverySettings m_delivery;
};
