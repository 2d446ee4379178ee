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
