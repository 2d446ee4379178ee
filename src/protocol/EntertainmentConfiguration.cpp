// A configuration's channel names entertainment services as its members; a
// member counts only when the configuration also locates that service, so a
// channel never drives a light that is not part of the area.
#include "protocol/EntertainmentConfiguration.h"

#include <json/json.h>

#include <exception>
#include <set>

#include "protocol/HexDigits.h"
#include "protocol/StreamMessage.h"

namespace {

constexpr size_t kResourceIdSize = 36;
const char kOlderLightPrefix[] = "/lights/";

bool Parse(const std::string& text, Json::Value* root) {
  Json::Reader reader;
  try {
    return reader.parse(text, *root, false);
  } catch (const std::exception&) {
    // The reader gives up on very deep nesting by throwing.
    return false;
  }
}

std::string TextOf(const Json::Value& object, const char* name) {
  if (!object.isObject()) return std::string();
  const Json::Value& value = object[name];
  return value.isString() ? value.asString() : std::string();
}

// The "rid" of a reference of type `rtype`; empty for anything else.
std::string ReferenceOf(const Json::Value& object, const char* name, const char* rtype) {
  if (!object.isObject()) return std::string();
  const Json::Value& reference = object[name];
  if (TextOf(reference, "rtype") != rtype) return std::string();
  const std::string rid = TextOf(reference, "rid");
  return IsClipResourceId(rid) ? rid : std::string();
}

// The answer's "data" entries, or none; `answer` says what it was.
const Json::Value& DataOf(const std::string& text, Json::Value* root, ClipAnswer* answer) {
  static const Json::Value kNone(Json::arrayValue);
  if (!Parse(text, root) || !root->isObject()) return kNone;
  const Json::Value& errors = (*root)["errors"];
  if (errors.isArray()) {
    for (const Json::Value& error : errors) {
      const std::string description = TextOf(error, "description");
      answer->errors.push_back(description.empty() ? "an error without a description"
                                                   : description);
    }
  }
  const Json::Value& data = (*root)["data"];
  if (!data.isArray()) return kNone;
  answer->json = true;
  return data;
}

std::set<std::string> LocatedServices(const Json::Value& configuration) {
  std::set<std::string> located;
  const Json::Value& locations = configuration["locations"];
  if (!locations.isObject() || !locations["service_locations"].isArray()) return located;
  for (const Json::Value& location : locations["service_locations"]) {
    const std::string service = ReferenceOf(location, "service", "entertainment");
    if (!service.empty()) located.insert(service);
  }
  return located;
}

bool ReadChannel(const Json::Value& entry, const std::set<std::string>& located,
                 ConfigurationChannel* channel) {
  if (!entry.isObject() || !entry["channel_id"].isUInt()) return false;
  const unsigned id = entry["channel_id"].asUInt();
  if (id > 0xff) return false;
  channel->channelId = static_cast<uint8_t>(id);
  const Json::Value& members = entry["members"];
  if (!members.isArray()) return true;
  for (const Json::Value& member : members) {
    const std::string service = ReferenceOf(member, "service", "entertainment");
    if (located.count(service) != 0) {
      channel->service = service;
      break;
    }
  }
  return true;
}

bool ReadConfiguration(const Json::Value& entry, EntertainmentConfiguration* configuration) {
  if (!entry.isObject()) return false;
  configuration->id = TextOf(entry, "id");
  if (!IsClipResourceId(configuration->id)) return false;
  configuration->name = TextOf(entry["metadata"], "name");
  const std::string status = TextOf(entry, "status");
  if (status == "active" || status == "inactive") configuration->status = status;
  const Json::Value& channels = entry["channels"];
  if (!channels.isArray()) return true;
  const std::set<std::string> located = LocatedServices(entry);
  for (const Json::Value& channelEntry : channels) {
    if (configuration->channels.size() == kStreamMaxChannels) break;
    ConfigurationChannel channel;
    if (ReadChannel(channelEntry, located, &channel)) configuration->channels.push_back(channel);
  }
  return true;
}

}  // namespace

bool IsClipResourceId(const std::string& text) {
  if (text.size() != kResourceIdSize) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : HexDigitValue(static_cast<unsigned char>(text[i])) < 0) {
      return false;
    }
  }
  return true;
}

ConfigurationList ReadEntertainmentConfigurations(const std::string& answer) {
  ConfigurationList list;
  Json::Value root;
  for (const Json::Value& entry : DataOf(answer, &root, &list.answer)) {
    EntertainmentConfiguration configuration;
    if (ReadConfiguration(entry, &configuration)) list.configurations.push_back(configuration);
  }
  return list;
}

std::map<std::string, std::string> ReadServiceLights(const std::string& answer) {
  std::map<std::string, std::string> lights;
  Json::Value root;
  ClipAnswer read;
  for (const Json::Value& entry : DataOf(answer, &root, &read)) {
    const std::string id = TextOf(entry, "id");
    const std::string light = ReferenceOf(entry, "renderer_reference", "light");
    if (IsClipResourceId(id) && !light.empty()) lights[id] = light;
  }
  return lights;
}

std::map<std::string, std::string> ReadOlderLightIds(const std::string& answer) {
  std::map<std::string, std::string> ids;
  Json::Value root;
  ClipAnswer read;
  const std::string prefix = kOlderLightPrefix;
  for (const Json::Value& entry : DataOf(answer, &root, &read)) {
    const std::string id = TextOf(entry, "id");
    const std::string older = TextOf(entry, "id_v1");
    if (!IsClipResourceId(id) || older.size() <= prefix.size() ||
        older.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string lightId = older.substr(prefix.size());
    if (lightId.find('/') == std::string::npos) ids[id] = lightId;
  }
  return ids;
}

ClipAnswer ReadClipChange(const std::string& answer) {
  ClipAnswer read;
  Json::Value root;
  DataOf(answer, &root, &read);
  return read;
}

std::vector<ChannelLight> ChannelLights(const EntertainmentConfiguration& configuration,
                                        const std::map<std::string, std::string>& serviceLights,
                                        const std::map<std::string, std::string>& olderLightIds) {
  std::vector<ChannelLight> lights;
  for (const ConfigurationChannel& channel : configuration.channels) {
    const auto light = serviceLights.find(channel.service);
    if (light == serviceLights.end()) continue;
    const auto older = olderLightIds.find(light->second);
    if (older == olderLightIds.end()) continue;
    lights.push_back(ChannelLight{channel.channelId, older->second});
  }
  return lights;
}

AreaStreamFlag ReadConfigurationStreamFlag(const std::string& answer) {
  AreaStreamFlag flag;
  const ConfigurationList list = ReadEntertainmentConfigurations(answer);
  if (!list.answer.errors.empty()) {
    flag.refused = true;
    return flag;
  }
  if (list.configurations.size() != 1 || list.configurations[0].status.empty()) return flag;
  flag.read = true;
  flag.active = list.configurations[0].status == "active";
  return flag;
}
