// What the lights of an entertainment area show while it streams: each
// message sets every light it names at once, without a transition. The
// emulated bridge adds these to its timeline, so that a picture of the lights
// draws the streamed colours beside the REST commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "LightModel.h"
#include "StreamBridgeDouble.h"

namespace hue {

// The state a light shows for one stream entry in RGB: on while any channel
// is lit, the brightest channel as its brightness, hue and saturation from
// the colour.
LightState StreamedState(const uint16_t rgb[3]);

// The light each channel of a format-2 message shows, by the id of the
// entertainment configuration the message names.
using ChannelLightMap = std::map<std::string, std::map<uint16_t, std::string>>;

// `timeline` with a change for every streamed light whose state differs from
// what the stream gave it before, in time order. A format-2 message's
// channels are the lights `channelLights` gives them; channels it gives none,
// and messages in the xy colour space, are left out. Times are seconds since
// `origin`.
std::vector<Change> WithStreamedChanges(const std::vector<Change>& timeline,
                                        const std::vector<StreamBridgeDouble::Message>& messages,
                                        std::chrono::steady_clock::time_point origin,
                                        const ChannelLightMap& channelLights = {});

}  // namespace hue
