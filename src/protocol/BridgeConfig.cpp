#include "protocol/BridgeConfig.h"

#include <json/json.h>

#include <cctype>
#include <memory>

namespace {

// A config answer is a few hundred bytes; a body far larger is not a bridge's.
constexpr size_t kConfigAnswerLimitBytes = 64 * 1024;

bool ReadText(const Json::Value& object, const char* key, std::string* out) {
  const Json::Value& value = object[key];
  if (!value.isString()) return false;
  *out = value.asString();
  return true;
}

}  // namespace

bool IsBridgeId(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string NormalBridgeId(const std::string& text) {
  if (!IsBridgeId(text)) return "";
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<BridgeConfig> ReadBridgeConfig(const std::string& answer) {
  if (answer.empty() || answer.size() > kConfigAnswerLimitBytes) return std::nullopt;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 20;
  builder["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(answer.data(), answer.data() + answer.size(), &root, &errors))
    return std::nullopt;
  if (!root.isObject()) return std::nullopt;
  BridgeConfig config;
  std::string id;
  if (!ReadText(root, "bridgeid", &id) || !IsBridgeId(id)) return std::nullopt;
  config.bridgeId = NormalBridgeId(id);
  if (!ReadText(root, "name", &config.name) || !ReadText(root, "modelid", &config.modelId))
    return std::nullopt;
  if (config.modelId.empty()) return std::nullopt;
  ReadText(root, "apiversion", &config.apiVersion);
  ReadText(root, "swversion", &config.swVersion);
  ReadText(root, "mac", &config.mac);
  return config;
}

bool ModelSpeaksHttps(const std::string& modelId) { return modelId != "BSB001"; }
