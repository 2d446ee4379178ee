#include "protocol/AreaStreamFlag.h"

#include <json/json.h>

#include <exception>

AreaStreamFlag ReadAreaStreamFlag(const std::string& answer) {
  AreaStreamFlag flag;
  Json::Value root;
  Json::Reader reader;
  try {
    if (!reader.parse(answer, root, false)) return flag;
  } catch (const std::exception&) {
    // The reader gives up on very deep nesting by throwing.
    return flag;
  }
  if (root.isArray()) {
    for (const Json::Value& entry : root) {
      if (entry.isObject() && entry["error"].isObject()) flag.refused = true;
    }
    return flag;
  }
  if (!root.isObject() || !root["stream"].isObject()) return flag;
  const Json::Value& stream = root["stream"];
  if (!stream["active"].isBool()) return flag;
  flag.read = true;
  flag.active = stream["active"].asBool();
  if (stream["owner"].isString()) flag.owner = stream["owner"].asString();
  return flag;
}

bool StreamOwnedBy(const std::string& owner, const std::string& user) {
  static const std::string kUsers = "/users/";
  if (user.empty()) return false;
  return owner == user || owner == kUsers + user;
}
