// One HTTP request to the bridge. A plain value: every queued request carries
// its own copies, so the worker never reads the light model.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct BridgeRequest {
  // What the request is to the pacing of the sends.
  enum class Kind {
    Scene,   // start, stop, restore: never dropped, merged or reordered
    Effect,  // beat flashes, their fades, the timed cycle
  };

  std::string host;  // the bridge address, "hueBridgeIP", with its port if any
  std::string path;  // "/api/<user>/...", built by protocol/BridgePaths.h
  std::string method = "PUT";
  std::string body;
  // The newer API ("/clip/v2/...") takes the user name in the
  // "hue-application-key" header instead of the path; empty for the older
  // interface. Never sent in the clear: without HTTPS the exchange refuses.
  std::string applicationKey;
  // For an effect: the body sent instead when it is the first effect sent to
  // its light in this playback (the start scene's saturation, which the
  // first effect's fade would otherwise cut short); empty, the body always.
  // Which effect that is only the pacing knows: earlier ones may be dropped.
  std::string firstSendBody;

  Kind kind = Kind::Scene;
  // Effect requests made together share it: a beat's flash and fade, one
  // timed cycle. Larger is newer.
  std::uint64_t event = 0;
  // The light the request addresses; a newer effect event for it makes the
  // waiting effects of older events pointless.
  std::string light;
  // When the audio path handed the request over, which is when the block that
  // made it starts to play. An effect made "at the epoch" is long stale.
  std::chrono::steady_clock::time_point made;
  // How long after `made` the request is due: a beat heard late in a long
  // block plays that long after the block was handed over, and a flash sent
  // before then would light up ahead of it. Its staleness counts from then.
  std::chrono::steady_clock::duration hold{0};
};
