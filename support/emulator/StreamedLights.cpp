#include "StreamedLights.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string>

namespace hue {

namespace {

constexpr float kFullScale = 65535.0f;

// Leaves out ct, x, y and mode, which StreamedState gives the same values for every entry.
bool SameLook(const LightState& a, const LightState& b) {
  return a.on == b.on && a.bri == b.bri && a.hue == b.hue && a.sat == b.sat;
}

}  // namespace

LightState StreamedState(const uint16_t rgb[3]) {
  const float red = rgb[0] / kFullScale;
  const float green = rgb[1] / kFullScale;
  const float blue = rgb[2] / kFullScale;
  const float high = std::max({red, green, blue});
  const float low = std::min({red, green, blue});
  LightState state;
  state.mode = ColourMode::HueSat;
  state.on = high > 0.0f;
  // Black rounds to 0, which the clamp raises to 1, the lowest brightness on the scale.
  state.bri = std::clamp(static_cast<int>(std::lround(high * 254.0f)), 1, 254);
  state.sat = high > 0.0f ? static_cast<int>(std::lround((high - low) / high * 254.0f)) : 0;
  float hue = 0.0f;  // in turns
  const float spread = high - low;
  if (spread > 0.0f) {
    if (high == red) {
      hue = (green - blue) / spread / 6.0f;
    } else if (high == green) {
      hue = ((blue - red) / spread + 2.0f) / 6.0f;
    } else {
      hue = ((red - green) / spread + 4.0f) / 6.0f;
    }
    // Only the red case can go negative: red 65535, green 0, blue 32768 gives about -1/12 turn,
    // which wraps to 11/12, or hue 60074.
    if (hue < 0.0f) hue += 1.0f;
  }
  state.hue = static_cast<int>(std::lround(hue * 65535.0f)) % 65536;
  return state;
}

std::vector<Change> WithStreamedChanges(const std::vector<Change>& timeline,
                                        const std::vector<StreamBridgeDouble::Message>& messages,
                                        std::chrono::steady_clock::time_point origin,
                                        const ChannelLightMap& channelLights) {
  std::vector<Change> streamed;
  std::map<std::string, LightState> shown;
  for (const StreamBridgeDouble::Message& message : messages) {
    const DecodedStreamMessage& content = message.content;
    if (!message.decoded || content.space != StreamColourSpace::kRgb) continue;
    const std::map<uint16_t, std::string>* channelsLights = nullptr;
    if (content.version == 2) {
      const auto configuration = channelLights.find(content.areaId);
      if (configuration == channelLights.end()) continue;
      channelsLights = &configuration->second;
    }
    const double time = std::chrono::duration<double>(message.arrival - origin).count();
    for (const StreamChannel& channel : content.channels) {
      std::string light = std::to_string(channel.id);
      if (channelsLights != nullptr) {
        const auto shows = channelsLights->find(channel.id);
        if (shows == channelsLights->end()) continue;
        light = shows->second;
      }
      const LightState state = StreamedState(channel.values);
      auto before = shown.find(light);
      if (before != shown.end() && SameLook(before->second, state)) continue;
      shown[light] = state;
      Change change;
      change.time = time;
      change.light = light;
      change.applied = state;
      change.setOn = change.setBri = change.setHue = change.setSat = true;
      change.body = "stream";
      streamed.push_back(change);
    }
  }
  std::vector<Change> merged;
  merged.reserve(timeline.size() + streamed.size());
  std::merge(timeline.begin(), timeline.end(), streamed.begin(), streamed.end(),
             std::back_inserter(merged),
             [](const Change& a, const Change& b) { return a.time < b.time; });
  return merged;
}

}  // namespace hue
