#include "BridgeClient.h"

#include <curl/curl.h>
#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bridge {

namespace {

size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

bool Parse(const std::string& text, Json::Value* root) {
  Json::Reader reader;
  return reader.parse(text, *root, false);
}

bool NumericLess(const std::string& a, const std::string& b) {
  bool an = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos;
  bool bn = !b.empty() && b.find_first_not_of("0123456789") == std::string::npos;
  if (an && bn && a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

HttpResult Exchange(const std::string& method, const std::string& address, const std::string& path,
                    const std::string& body, long timeoutSeconds) {
  HttpResult result;
  CURL* handle = curl_easy_init();
  if (!handle) {
    result.error = "cannot set up an HTTP transfer";
    return result;
  }
  std::string url = "http://" + address + path;
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method != "GET") curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);
  CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK) {
    result.reached = true;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
  } else {
    result.error = message[0] ? message : curl_easy_strerror(code);
  }
  curl_easy_cleanup(handle);
  return result;
}

bool FirstError(const std::string& answer, BridgeError* error) {
  Json::Value root;
  if (!Parse(answer, &root) || !root.isArray()) return false;
  for (const Json::Value& entry : root) {
    if (entry.isObject() && entry["error"].isObject()) {
      const Json::Value& e = entry["error"];
      error->type = e["type"].isInt() ? e["type"].asInt() : 0;
      error->address = e["address"].isString() ? e["address"].asString() : "";
      error->description = e["description"].isString() ? e["description"].asString() : "";
      return true;
    }
  }
  return false;
}

std::vector<BridgeError> Errors(const std::string& answer) {
  std::vector<BridgeError> errors;
  Json::Value root;
  if (!Parse(answer, &root) || !root.isArray()) return errors;
  for (const Json::Value& entry : root) {
    if (!entry.isObject() || !entry["error"].isObject()) continue;
    const Json::Value& e = entry["error"];
    BridgeError error;
    error.type = e["type"].isInt() ? e["type"].asInt() : 0;
    error.address = e["address"].isString() ? e["address"].asString() : "";
    error.description = e["description"].isString() ? e["description"].asString() : "";
    errors.push_back(error);
  }
  return errors;
}

bool ParseLightList(const std::string& answer, std::vector<Light>* lights, std::string* error) {
  Json::Value root;
  if (!Parse(answer, &root)) {
    *error = "the bridge's answer is not JSON";
    return false;
  }
  if (!root.isObject()) {
    *error = "the bridge's answer is not a light list";
    return false;
  }
  lights->clear();
  for (const std::string& id : root.getMemberNames()) {
    const Json::Value& value = root[id];
    if (!value.isObject()) continue;
    const Json::Value& state = value["state"];
    Light light;
    light.id = id;
    light.name = value["name"].isString() ? value["name"].asString() : "";
    light.type = value["type"].isString() ? value["type"].asString() : "";
    light.reachable = state["reachable"].isBool() && state["reachable"].asBool();
    light.on = state["on"].isBool() && state["on"].asBool();
    light.hasBri = state["bri"].isInt();
    light.hasHueSat = state["hue"].isInt() && state["sat"].isInt();
    light.hasCt = state["ct"].isInt();
    light.bri = light.hasBri ? state["bri"].asInt() : 0;
    light.hue = light.hasHueSat ? state["hue"].asInt() : 0;
    light.sat = light.hasHueSat ? state["sat"].asInt() : 0;
    light.ct = light.hasCt ? state["ct"].asInt() : 0;
    light.colormode = state["colormode"].isString() ? state["colormode"].asString() : "";
    lights->push_back(light);
  }
  std::sort(lights->begin(), lights->end(),
            [](const Light& a, const Light& b) { return NumericLess(a.id, b.id); });
  return true;
}

bool PairedUser(const std::string& answer, std::string* user, std::string* clientKey) {
  Json::Value root;
  if (!Parse(answer, &root) || !root.isArray()) return false;
  for (const Json::Value& entry : root) {
    if (entry.isObject() && entry["success"]["username"].isString()) {
      const Json::Value& success = entry["success"];
      *user = success["username"].asString();
      if (clientKey)
        *clientKey = success["clientkey"].isString() ? success["clientkey"].asString() : "";
      return !user->empty();
    }
  }
  return false;
}

bool ParseAreas(const std::string& answer, std::vector<Area>* areas, std::string* error) {
  Json::Value root;
  if (!Parse(answer, &root)) {
    *error = "the bridge's answer is not JSON";
    return false;
  }
  if (!root.isObject()) {
    *error = "the bridge's answer is not a group list";
    return false;
  }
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
    area.streaming = group["stream"]["active"].isBool() && group["stream"]["active"].asBool();
    areas->push_back(area);
  }
  std::sort(areas->begin(), areas->end(),
            [](const Area& a, const Area& b) { return NumericLess(a.id, b.id); });
  return true;
}

std::string DescribeColour(const Light& light) {
  char numbers[64];
  if (!light.hasHueSat && !light.hasCt) {
    if (!light.hasBri) return "no colour";
    std::snprintf(numbers, sizeof numbers, " (bri %d)", light.bri);
    return std::string("white") + numbers;
  }
  if (light.hasCt && (!light.hasHueSat || light.colormode == "ct")) {
    // Mired: the higher, the warmer; 2700 K is about 370.
    const char* word = light.ct >= 350 ? "warm white" : light.ct <= 250 ? "cool white" : "white";
    std::snprintf(numbers, sizeof numbers, " (bri %d, ct %d)", light.bri, light.ct);
    return word + std::string(numbers);
  }
  std::string word;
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
    for (const auto& name : kNames) {
      if (light.hue < name.upTo) {
        word = name.name;
        break;
      }
    }
    if (word.empty()) word = "red";
    if (light.sat < 120) word = "pale " + word;
  }
  std::snprintf(numbers, sizeof numbers, " (bri %d, hue %d, sat %d)", light.bri, light.hue,
                light.sat);
  return word + numbers;
}

}  // namespace bridge
