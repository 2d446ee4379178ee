#include "Configurations.h"

#include <algorithm>

#include "BridgeJson.h"

namespace hue {

namespace {

// A resource id whose last group is the light's id, so that an answer read
// by eye tells the lights apart.
std::string ResourceId(const char* prefix, const std::string& lightId) {
  std::string tail = lightId.substr(0, 12);
  tail.insert(0, 12 - tail.size(), '0');
  return std::string(prefix) + "-0000-4000-8000-" + tail;
}

const char kBridgeServiceId[] = "5e000000-0000-4000-8000-b00000000000";
const char kBridgeDeviceId[] = "d0000000-0000-4000-8000-b00000000000";

Json::Value Reference(const std::string& rid, const char* rtype) {
  Json::Value reference;
  reference["rid"] = rid;
  reference["rtype"] = rtype;
  return reference;
}

Json::Value Position(double x, double y) {
  Json::Value position;
  position["x"] = x;
  position["y"] = y;
  position["z"] = 0.0;
  return position;
}

}  // namespace

std::vector<std::string> ConfigurationInfo::Lights() const {
  std::vector<std::string> lights;
  for (const ConfigurationChannelInfo& channel : channels) {
    if (std::find(lights.begin(), lights.end(), channel.lightId) == lights.end()) {
      lights.push_back(channel.lightId);
    }
  }
  return lights;
}

std::vector<ConfigurationInfo> DefaultConfigurations() {
  return {{"7a3c0e2e-5f1b-4c8e-9d2a-2b6f1e0c4d11", "TV area", {{0, "3"}, {1, "1"}, {2, "2"}}}};
}

std::vector<GroupInfo> RoomsOnly() {
  std::vector<GroupInfo> groups = DefaultGroups();
  groups.erase(std::remove_if(groups.begin(), groups.end(),
                              [](const GroupInfo& group) { return group.IsEntertainment(); }),
               groups.end());
  return groups;
}

std::string LightResourceId(const std::string& lightId) { return ResourceId("1b000000", lightId); }

std::string ServiceResourceId(const std::string& lightId) {
  return ResourceId("5e000000", lightId);
}

Json::Value ConfigurationValue(const ConfigurationInfo& configuration, bool active) {
  Json::Value value;
  value["id"] = configuration.id;
  value["type"] = "entertainment_configuration";
  value["metadata"]["name"] = configuration.name;
  value["configuration_type"] = "screen";
  value["status"] = active ? "active" : "inactive";
  value["channels"] = Json::Value(Json::arrayValue);
  double x = -1.0;
  for (const ConfigurationChannelInfo& channel : configuration.channels) {
    Json::Value entry;
    entry["channel_id"] = channel.channelId;
    entry["position"] = Position(x, 1.0);
    Json::Value member;
    member["service"] = Reference(ServiceResourceId(channel.lightId), "entertainment");
    member["index"] = 0;
    entry["members"].append(member);
    value["channels"].append(entry);
    x += 0.5;
  }
  value["locations"]["service_locations"] = Json::Value(Json::arrayValue);
  value["light_services"] = Json::Value(Json::arrayValue);
  for (const std::string& light : configuration.Lights()) {
    Json::Value location;
    location["service"] = Reference(ServiceResourceId(light), "entertainment");
    location["positions"].append(Position(0.0, 1.0));
    value["locations"]["service_locations"].append(location);
    value["light_services"].append(Reference(LightResourceId(light), "light"));
  }
  return value;
}

Json::Value ServiceValues(const std::vector<LightInfo>& lights) {
  Json::Value services(Json::arrayValue);
  Json::Value bridge;
  bridge["id"] = kBridgeServiceId;
  bridge["type"] = "entertainment";
  bridge["owner"] = Reference(kBridgeDeviceId, "device");
  bridge["renderer"] = false;
  services.append(bridge);
  for (const LightInfo& light : lights) {
    Json::Value service;
    service["id"] = ServiceResourceId(light.id);
    service["type"] = "entertainment";
    service["owner"] = Reference(ResourceId("d0000000", light.id), "device");
    service["renderer"] = true;
    service["renderer_reference"] = Reference(LightResourceId(light.id), "light");
    services.append(service);
  }
  return services;
}

Json::Value LightResourceValues(const std::vector<LightInfo>& lights) {
  Json::Value values(Json::arrayValue);
  for (const LightInfo& light : lights) {
    Json::Value value;
    value["id"] = LightResourceId(light.id);
    value["id_v1"] = "/lights/" + light.id;
    value["type"] = "light";
    value["metadata"]["name"] = light.name;
    value["owner"] = Reference(ResourceId("d0000000", light.id), "device");
    values.append(value);
  }
  return values;
}

std::string ClipJson(const Json::Value& data) {
  Json::Value answer;
  answer["errors"] = Json::Value(Json::arrayValue);
  answer["data"] = data;
  return Compact(answer);
}

std::string ClipErrorJson(const std::string& description) {
  Json::Value answer;
  Json::Value error;
  error["description"] = description;
  answer["errors"].append(error);
  answer["data"] = Json::Value(Json::arrayValue);
  return Compact(answer);
}

std::map<std::string, std::map<uint16_t, std::string>> ChannelLightsOf(
    const std::vector<ConfigurationInfo>& configurations) {
  std::map<std::string, std::map<uint16_t, std::string>> lights;
  for (const ConfigurationInfo& configuration : configurations) {
    for (const ConfigurationChannelInfo& channel : configuration.channels) {
      lights[configuration.id][static_cast<uint16_t>(channel.channelId)] = channel.lightId;
    }
  }
  return lights;
}

}  // namespace hue
