// The newer API's entertainment configurations (an area as the bridge's CLIP
// interface keeps it) and what is needed to stream to one: its channels, the
// entertainment services each channel's members are, the light behind each
// service and that light's id in the older REST interface, whose ids the
// light lists hold. Every answer has the form {"errors":[...],"data":[...]}
// and is read without trusting it, like every answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/AreaStreamFlag.h"

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" of hexadecimal digits: the newer
// API's resource ids, and the configuration id a format-2 message carries.
bool IsClipResourceId(const std::string& text);

struct ConfigurationChannel {
  uint8_t channelId = 0;
  // The entertainment service of the channel's first member that is one of
  // the configuration's located services; empty when it has none.
  std::string service;
};

struct EntertainmentConfiguration {
  std::string id;  // a resource id (IsClipResourceId)
  std::string name;
  // "active" or "inactive", as the bridge says; empty for anything else.
  std::string status;
  std::vector<ConfigurationChannel> channels;
};

struct ClipAnswer {
  bool json = false;  // an object with a "data" array
  // The descriptions of "errors", in order; the bridge refused when any.
  std::vector<std::string> errors;
};

struct ConfigurationList {
  ClipAnswer answer;
  // In the bridge's order; entries without a resource id are left out, and
  // channels beyond a stream message's 20, or whose id is not one byte.
  std::vector<EntertainmentConfiguration> configurations;
};

// GET /clip/v2/resource/entertainment_configuration, or one of them by id.
ConfigurationList ReadEntertainmentConfigurations(const std::string& answer);

// GET /clip/v2/resource/entertainment: each entertainment service's light
// ("renderer_reference"), by service id; services that render nothing (a
// bridge's own) are left out.
std::map<std::string, std::string> ReadServiceLights(const std::string& answer);

// GET /clip/v2/resource/light: each light's id in the older interface
// ("id_v1": "/lights/<id>"), by its resource id.
std::map<std::string, std::string> ReadOlderLightIds(const std::string& answer);

// The answer to a change (the start or stop of a configuration's stream).
ClipAnswer ReadClipChange(const std::string& answer);

// One channel of a configuration and the light (in the older interface's
// ids) it shows.
struct ChannelLight {
  uint8_t channelId = 0;
  std::string lightId;
};

// The configuration's channels that reach a light, in channel order. A light
// with several channels (a gradient strip's segments) appears once for each.
std::vector<ChannelLight> ChannelLights(const EntertainmentConfiguration& configuration,
                                        const std::map<std::string, std::string>& serviceLights,
                                        const std::map<std::string, std::string>& olderLightIds);

// Whether the configuration of a single-configuration answer streams: the
// same record the older interface's group answer gives (without an owner,
// which the newer API names by another id).
AreaStreamFlag ReadConfigurationStreamFlag(const std::string& answer);
