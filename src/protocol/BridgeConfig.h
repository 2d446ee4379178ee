// What a bridge says of itself at GET /api/config, which needs no user: how a
// device that announced itself is told to be a bridge, and which one.
#pragma once

#include <optional>
#include <string>

struct BridgeConfig {
  std::string bridgeId;  // 16 hexadecimal digits, upper case as the bridge writes it
  std::string name;
  std::string modelId;  // "BSB001" round first generation, "BSB002" square, ...
  std::string apiVersion;
  std::string swVersion;
  std::string mac;
};

// True for 16 hexadecimal digits, in either case.
bool IsBridgeId(const std::string& text);
// The upper-case form the bridge uses in its answers; empty for no bridge id.
std::string NormalBridgeId(const std::string& text);

// The config answer of a bridge, or nothing for anything that is not one: not
// a JSON object, an error array, no valid "bridgeid", or a "name" or
// "modelid" that is missing or not text. The other fields may be absent.
std::optional<BridgeConfig> ReadBridgeConfig(const std::string& answer);

// Whether a bridge of this model answers HTTPS on port 443: every model but
// the round first generation, which has none.
bool ModelSpeaksHttps(const std::string& modelId);
