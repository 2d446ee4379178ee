#include "protocol/BridgeAnswer.h"

#include <json/json.h>

#include <exception>

namespace {

// An answer is an array; anything else, or text the reader gives up on,
// holds no entries.
bool ReadArray(const std::string& text, Json::Value* root) {
  Json::Reader reader;
  try {
    return reader.parse(text, *root, false) && root->isArray();
  } catch (const std::exception&) {
    // The reader gives up on very deep nesting by throwing.
    return false;
  }
}

std::string TextOf(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  return value.isString() ? value.asString() : std::string();
}

// A value as text where it reads as text (a number as its digits); an array
// or an object, which the reader would throw on, as none.
std::string AsText(const Json::Value& value) {
  return value.isConvertibleTo(Json::stringValue) ? value.asString() : std::string();
}

void ReadGroup(const Json::Value& root, GroupAnswer* group) {
  if (root.isArray()) {
    for (const Json::Value& entry : root) {
      if (entry.isObject() && entry["error"].isObject()) {
        group->refused = true;
        group->refusal = AsText(entry["error"]["description"]);
        return;
      }
    }
    return;
  }
  if (!root.isObject()) return;
  group->type = AsText(root["type"]);
  const Json::Value& lights = root["lights"];
  if (!lights.isArray() && !lights.isObject()) return;
  for (const Json::Value& light : lights) {
    if (light.isConvertibleTo(Json::stringValue)) group->lights.push_back(light.asString());
  }
}

}  // namespace

std::vector<BridgeError> BridgeErrors(const std::string& answer) {
  std::vector<BridgeError> errors;
  Json::Value root;
  if (!ReadArray(answer, &root)) return errors;
  for (const Json::Value& entry : root) {
    if (!entry.isObject() || !entry["error"].isObject()) continue;
    const Json::Value& e = entry["error"];
    BridgeError error;
    error.type = e["type"].isInt() ? e["type"].asInt() : 0;
    error.address = TextOf(e, "address");
    error.description = TextOf(e, "description");
    errors.push_back(error);
  }
  return errors;
}

GroupAnswer ReadGroupAnswer(const std::string& answer) {
  GroupAnswer group;
  Json::Value root;
  Json::Reader reader;
  try {
    if (!reader.parse(answer, root, false)) return group;
  } catch (const std::exception&) {
    // The reader gives up on very deep nesting by throwing.
    return group;
  }
  group.json = true;
  ReadGroup(root, &group);
  return group;
}

std::vector<std::string> EntertainmentGroupIds(const std::string& answer) {
  std::vector<std::string> ids;
  Json::Value root;
  Json::Reader reader;
  try {
    if (!reader.parse(answer, root, false) || !root.isObject()) return ids;
  } catch (const std::exception&) {
    return ids;
  }
  for (const std::string& id : root.getMemberNames()) {
    const Json::Value& group = root[id];
    if (group.isObject() && AsText(group["type"]) == "Entertainment") ids.push_back(id);
  }
  return ids;
}

std::string PairingRequest(const std::string& deviceType) {
  Json::Value body(Json::objectValue);
  body["devicetype"] = deviceType;
  body["generateclientkey"] = true;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, body);
}

bool PairedUser(const std::string& answer, std::string* user, std::string* clientKey) {
  Json::Value root;
  if (!ReadArray(answer, &root)) return false;
  for (const Json::Value& entry : root) {
    if (!entry.isObject() || !entry["success"].isObject()) continue;
    const Json::Value& success = entry["success"];
    if (!success["username"].isString()) continue;
    *user = success["username"].asString();
    if (clientKey) *clientKey = TextOf(success, "clientkey");
    return !user->empty();
  }
  return false;
}
