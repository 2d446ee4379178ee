#include "BridgeClient.h"

#include "protocol/BridgePaths.h"
#include "protocol/EntertainmentConfiguration.h"
#include "transport/BridgeRequest.h"
#include "transport/BridgeScheme.h"
#include "transport/ClipRequest.h"
#include "transport/CurlExchange.h"
#include "transport/CurlLibrary.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bridge {

namespace {

// Of two all-digit ids the shorter is the smaller, and at equal length text order is number order:
// "2" sorts before "10" because 1 digit is less than 2. No id is converted to an integer, so a
// long one cannot overflow.
bool NumericLess(const std::string& a, const std::string& b) {
  bool an = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos;
  bool bn = !b.empty() && b.find_first_not_of("0123456789") == std::string::npos;
  if (an && bn && a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

HttpResult Exchange(const std::string& method, const std::string& address, const std::string& path,
                    const std::string& body, long timeoutSeconds) {
  // The plug-in's own exchange: the same libcurl options, address check and
  // reply cap for the tools as for the lights.
  static CurlLibrary curl;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // HTTPS, as the plug-in speaks it, unless the bridge says it has none.
  BridgeIdentity identity;
  identity.https = true;
  CurlExchange exchange(identity);
  if (AskBridgeScheme(exchange, address, std::string(), deadline) == BridgeScheme::Plain) {
    identity.https = false;
    exchange.SetIdentity(identity);
  }
  BridgeRequest request;
  request.host = address;
  request.path = path;
  request.method = method;
  request.body = body;
  const ExchangeResult answer =
      exchange.Perform(request, deadline, CurlExchange::kLightListReplyCap);
  HttpResult result;
  result.reached = answer.completed;
  result.status = answer.status;
  result.body = answer.reply;
  if (!answer.completed) result.error = answer.failure;
  if (answer.peer == PeerVerdict::PinTaken) {
    result.bridgeId = answer.peerBridgeId;
    result.pin = answer.peerPin;
  }
  return result;
}

// False means only that the answer holds no error object, not that the request succeeded; `*error`
// is then left as it was.
bool FirstError(const std::string& answer, BridgeError* error) {
  const std::vector<BridgeError> errors = BridgeErrors(answer);
  if (errors.empty()) return false;
  *error = errors.front();
  return true;
}

bool ParseLightList(const std::string& answer, std::vector<Light>* lights, std::string* error) {
  // The leading :: is needed: unqualified, the name would find this three-argument function and
  // not compile.
  const LightList list = ::ParseLightList(answer);
  if (!list.parsed) {
    *error = "the bridge's answer is not JSON";
    return false;
  }
  if (!list.listed) {
    *error = "the bridge's answer is not a light list";
    return false;
  }
  *lights = list.entries;
  std::sort(lights->begin(), lights->end(),
            [](const Light& a, const Light& b) { return NumericLess(a.id, b.id); });
  return true;
}

bool ParseAreas(const std::string& answer, std::vector<Area>* areas, std::string* error) {
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(answer, root, false)) {
    *error = "the bridge's answer is not JSON";
    return false;
  }
  if (!root.isObject()) {
    *error = "the bridge's answer is not a group list";
    return false;
  }
  // Cleared only once the answer has proved usable, so a failed parse leaves the caller's areas
  // untouched.
  areas->clear();
  for (const std::string& id : root.getMemberNames()) {
    const Json::Value& group = root[id];
    if (!group.isObject() || group["type"].asString() != "Entertainment") continue;
    Area area;
    area.id = id;
    area.name = group["name"].isString() ? group["name"].asString() : "";
    for (const Json::Value& light : group["lights"]) {
      if (light.isString()) area.lights.push_back(light.asString());
    }
    // A group without "stream" gives null here, and so does its "active"; null is not a bool, so
    // the area counts as not streaming.
    area.streaming = group["stream"]["active"].isBool() && group["stream"]["active"].asBool();
    areas->push_back(area);
  }
  std::sort(areas->begin(), areas->end(),
            [](const Area& a, const Area& b) { return NumericLess(a.id, b.id); });
  return true;
}

std::vector<Area> NewerApiAreas(const std::string& address, const std::string& user,
                                long timeoutSeconds) {
  static CurlLibrary curl;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  CurlExchange exchange(ClipIdentity(BridgeIdentity()));
  auto get = [&](const char* type) {
    const ExchangeResult answer =
        exchange.Perform(ClipRequest(address, user, "GET", ClipResourcePath(type)), deadline,
                         CurlExchange::kLightListReplyCap);
    return answer.completed ? answer.reply : std::string();
  };
  std::vector<Area> areas;
  const ConfigurationList list =
      ReadEntertainmentConfigurations(get(kEntertainmentConfigurationType));
  if (list.configurations.empty()) return areas;
  const auto serviceLights = ReadServiceLights(get(kEntertainmentServiceType));
  const auto olderIds = ReadOlderLightIds(get(kLightResourceType));
  for (const EntertainmentConfiguration& configuration : list.configurations) {
    Area area;
    area.id = configuration.id;
    area.name = configuration.name;
    area.streaming = configuration.status == "active";
    for (const ChannelLight& channel : ChannelLights(configuration, serviceLights, olderIds)) {
      if (std::find(area.lights.begin(), area.lights.end(), channel.lightId) == area.lights.end()) {
        area.lights.push_back(channel.lightId);
      }
    }
    areas.push_back(area);
  }
  return areas;
}

std::string DescribeColour(const Light& light) {
  if (light.kind == Light::Kind::Invalid) return "state not readable";
  // Room for the longest hue text: three ints of up to 11 characters and 19 fixed ones make 52.
  char numbers[80];
  switch (light.mode) {
    case Light::Mode::None:
      // A light that lists no brightness either has nothing to describe; one with only a
      // brightness reads as "white (bri 254)".
      if (!light.listsBri) return "no colour";
      std::snprintf(numbers, sizeof numbers, " (bri %d)", light.bri);
      return std::string("white") + numbers;
    case Light::Mode::ColourTemperature: {
      // Mired: the higher, the warmer; 2700 K is about 370.
      const char* word = light.ct >= 350 ? "warm white" : light.ct <= 250 ? "cool white" : "white";
      std::snprintf(numbers, sizeof numbers, " (bri %d, ct %d)", light.bri, light.ct);
      return word + std::string(numbers);
    }
    case Light::Mode::Xy:
      std::snprintf(numbers, sizeof numbers, " (bri %d, xy %.4g %.4g)", light.bri, light.x,
                    light.y);
      return std::string("colour") + numbers;
    case Light::Mode::HueSat: break;
  }
  std::string word;
  // Saturation is judged first: under 40 the hue is ignored, from 40 to 119 its name gets "pale",
  // and from 120 it stands alone.
  if (light.sat < 40) {
    word = "white";
  } else {
    // Names for the bridge's hue circle, red at 0 and again at 65535.
    static const struct {
      int upTo;
      const char* name;
    } kNames[] = {
        {2500, "red"},      {9500, "orange"}, {12500, "yellow"}, {18000, "yellow-green"},
        {28000, "green"},   {36000, "cyan"},  {44000, "blue"},   {50000, "violet"},
        {59000, "magenta"}, {63000, "pink"},  {65536, "red"},
    };
    // The first bound above the hue wins, so the table must stay in ascending order. Hue 10000
    // passes 2500 and 9500 and stops at 12500, "yellow"; with sat 100 it becomes "pale yellow".
    for (const auto& name : kNames) {
      if (light.hue < name.upTo) {
        word = name.name;
        break;
      }
    }
    // Reached with no word only by a hue of 65536 or more, past the last bound.
    if (word.empty()) word = "red";
    if (light.sat < 120) word = "pale " + word;
  }
  if (light.satListed) {
    std::snprintf(numbers, sizeof numbers, " (bri %d, hue %d, sat %d)", light.bri, light.hue,
                  light.sat);
  } else {
    std::snprintf(numbers, sizeof numbers, " (bri %d, hue %d)", light.bri, light.hue);
  }
  return word + numbers;
}

}  // namespace bridge
