// The newer API's side of the emulated bridge: entertainment configurations
// (areas as the CLIP interface keeps them), the entertainment service of each
// light and the lights with their ids in the older interface, as
// /clip/v2/resource/... answers them. A bridge "whose areas live only in the
// newer API" has these and no entertainment group among its older groups.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Groups.h"
#include "LightModel.h"

namespace hue {

struct ConfigurationChannelInfo {
  int channelId = 0;
  std::string lightId;  // the older interface's id of the light it shows
};

struct ConfigurationInfo {
  std::string id;  // a resource id, 36 characters
  std::string name;
  std::vector<ConfigurationChannelInfo> channels;
  // The configuration's lights in the older interface's ids, once each.
  std::vector<std::string> Lights() const;
};

// The TV area of the default groups as such a bridge keeps it: channel 0
// shows light "3", channel 1 light "1" and channel 2 light "2", so that no
// channel is its light's number.
std::vector<ConfigurationInfo> DefaultConfigurations();
// The default groups without their entertainment area: the rooms alone.
std::vector<GroupInfo> RoomsOnly();

// The resource ids the emulated bridge gives a light of the older interface,
// and the entertainment service that renders it.
std::string LightResourceId(const std::string& lightId);
std::string ServiceResourceId(const std::string& lightId);

// The entries of /clip/v2/resource/entertainment_configuration, .../entertainment
// (one per light, and the bridge's own, which renders nothing) and .../light.
Json::Value ConfigurationValue(const ConfigurationInfo& configuration, bool active);
Json::Value ServiceValues(const std::vector<LightInfo>& lights);
Json::Value LightResourceValues(const std::vector<LightInfo>& lights);

// {"errors":[],"data":data}, and an answer of one error.
std::string ClipJson(const Json::Value& data);
std::string ClipErrorJson(const std::string& description);

// For each configuration, the light each of its channels shows.
std::map<std::string, std::map<uint16_t, std::string>> ChannelLightsOf(
    const std::vector<ConfigurationInfo>& configurations);

}  // namespace hue
