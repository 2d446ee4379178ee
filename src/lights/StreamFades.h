// The fades of an entertainment area's lights: each of the light effects'
// commands becomes a target shade per light with its transition, and every
// frame reads the shade each light has reached at that instant, as the bridge
// would have faded it. The effects run on the audio thread and the frames on
// the stream's thread, so every method takes the fades' own lock, briefly;
// nothing allocates after construction.
//
// Every light of the entertainment area is in every frame. A light that no
// command has reached is dark, so lights of the area that are neither active
// nor dimmed stay dark; a dimmed light of the area shows the dimmed setting
// once the start scene's command for it is handed over like any other.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lights/LightCommand.h"
#include "lights/StreamColour.h"
#include "protocol/StreamMessage.h"

// One light of the area: its id in the REST interface and its id in the
// stream (the same number in format version 1, the channel in version 2; a
// light may then have several channels).
struct StreamedLight {
  std::string lightId;
  uint16_t streamId = 0;
};

// What one light command asks of one light.
struct LightTarget {
  int bri = 0;
  int hue = 0;
  int sat = 0;             // 0 or less keeps the saturation the light has
  int transitionTime = 0;  // tenths of a second
};

class StreamFades {
 public:
  using Clock = std::chrono::steady_clock;
  // Commands of one light waiting out the light delay; past this the oldest
  // takes effect early rather than being lost.
  static constexpr size_t kPendingPerLight = 32;

  // `lightDelay` holds every command back, so that the lights change when the
  // audio that caused them is heard rather than when it was analysed.
  StreamFades(std::vector<StreamedLight> lights, StreamColourSpace space,
              std::chrono::milliseconds lightDelay = std::chrono::milliseconds(0));

  // One command of the light model (a colour, not a switch): its addressed
  // lights of the area take it and leave `data`, which keeps the others, in
  // order, for REST. Returns how many took it. Allocates nothing.
  size_t TakeStreamed(LightCommand& data, Clock::time_point now);

  // The commands still waiting to take effect after `time` go: the audio
  // they came from was handed over but will not be heard. Returns how many.
  size_t DropPendingAfter(Clock::time_point time);

  // The area's lights in construction order, at most `capacity` of them.
  size_t Render(Clock::time_point frameTime, StreamChannel* out, size_t capacity);

 private:
  struct Fade {
    LightShade from;
    LightShade to;  // its hue may lie outside 0..65535: the short way round
    Clock::time_point start;
    Clock::duration length{0};
  };
  struct Pending {
    LightTarget target;
    Clock::time_point due;
  };
  struct Light {
    StreamedLight id;
    Fade fade;
    std::array<Pending, kPendingPerLight> pending;
    size_t firstPending = 0;
    size_t pendingCount = 0;
  };

  // The first light of that id after `after` (from the first without one).
  Light* Find(const std::string& lightId, const Light* after = nullptr);
  void QueueCommand(Light* light, const LightTarget& target, Clock::time_point now);
  void Queue(Light* light, const Pending& command);
  static void Begin(Light* light, const Pending& command);
  static void CatchUp(Light* light, Clock::time_point time);
  static LightShade ShadeOf(const Fade& fade, Clock::time_point time);

  const StreamColourSpace m_space;
  const Clock::duration m_lightDelay;
  std::mutex m_mutex;
  std::vector<Light> m_lights;
};
