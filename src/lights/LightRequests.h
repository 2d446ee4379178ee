// The requests the light model queued for the bridge: each light command
// becomes one PUT per addressed light, until the session hands them to the
// worker or sends them itself. Nothing is sent here; the owner holds the lock
// that guards it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "lights/LightCommand.h"
#include "lights/LightGroups.h"
#include "transport/BridgeRequest.h"

class StreamFades;

// Defaults for the bridge connection until the host's settings arrive.
extern const char* const kDefaultBridgeAddress;
extern const char* const kDefaultBridgeUser;

class LightRequests {
 public:
  // `groups` says which lights the bridge lacks (left out) and which take no
  // hue (sent the brightness alone); it outlives this.
  explicit LightRequests(const LightGroups& groups);

  void SetBridge(std::string address) { m_bridgeAddress = std::move(address); }
  void SetUser(std::string user) { m_user = std::move(user); }
  const std::string& Bridge() const { return m_bridgeAddress; }
  const std::string& User() const { return m_user; }

  // One request per addressed light, with the command's state as it is.
  void Put(const LightCommand& data);
  // A colour: while an area streams, its lights take it from the stream's
  // fades (`hold` after now); the rest still get requests.
  void Update(LightCommand data, std::chrono::steady_clock::duration hold = {});
  void SwitchOn(LightCommand data);
  void SwitchOff(LightCommand data);
  // The requests queued from index `first` on are one effect event: a beat's
  // flash and fade, or one timed cycle, each due `hold` after its hand-over.
  // The pacing drops a light's waiting effects once a newer event for it
  // arrives.
  void MarkEffectEvent(size_t first, std::chrono::steady_clock::duration hold);
  // The last effect event marked; larger is newer. 0 before the first.
  std::uint64_t LastEffectEvent() const { return m_effectEvent; }

  // While an area streams, its fades; null when nothing streams. Not owned.
  void StreamTo(StreamFades* fades) { m_streamFades = fades; }
  bool Streams() const { return m_streamFades != nullptr; }

  size_t Size() const { return m_outgoing.size(); }
  const std::deque<BridgeRequest>& Queued() const { return m_outgoing; }
  // Swaps the queue with `into`, which is left holding every queued request.
  void TakeAll(std::deque<BridgeRequest>& into) { m_outgoing.swap(into); }
  // Moves every request of `other` to the end of this queue.
  void Append(LightRequests&& other);
  // Nothing may follow the stop scene: the effects waiting go, the scenes stay.
  void DropEffects();
  // The host will not play the audio it handed over after `unheardAfter`:
  // the effects waiting here go (none is handed over yet, so none was due),
  // and so do the stream's commands due later.
  void DropUnheardEffects(std::chrono::steady_clock::time_point unheardAfter);
  // Only the newest effect event of those waiting is worth sending.
  void KeepNewestEffects();
  // Moves the waiting effects to the end of `into`, in order; the scenes stay.
  void TakeEffects(std::deque<BridgeRequest>& into);
  void Clear() { m_outgoing.clear(); }

 private:
  const LightGroups& m_groups;
  std::string m_bridgeAddress;
  std::string m_user;
  std::deque<BridgeRequest> m_outgoing;
  std::uint64_t m_effectEvent = 0;
  StreamFades* m_streamFades = nullptr;
};

// The effects dropped from a queue of requests: what DropEffects does, for a
// queue already taken.
void DropEffectRequests(std::deque<BridgeRequest>& queue);
// What KeepNewestEffects does, for a queue already taken.
void KeepNewestEffectRequests(std::deque<BridgeRequest>& queue);
