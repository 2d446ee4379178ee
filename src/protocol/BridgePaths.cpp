#include "protocol/BridgePaths.h"

#include "protocol/HexDigits.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string EncodePathSegment(const std::string& segment) {
  // "." and ".." would be removed as dot segments by the client before the
  // request leaves, addressing the parent resource instead.
  bool dotSegment = segment == "." || segment == "..";
  std::string encoded;
  encoded.reserve(segment.size());
  for (unsigned char c : segment) {
    if (IsUnreserved(c) && !(dotSegment && c == '.')) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kUpperHexDigits[c >> 4];
      encoded += kUpperHexDigits[c & 0x0F];
    }
  }
  return encoded;
}

std::string BridgeApiPath(const std::string& user) { return "/api/" + EncodePathSegment(user); }

std::string LightStatePath(const std::string& user, const std::string& lightId) {
  return BridgeApiPath(user) + "/lights/" + EncodePathSegment(lightId) + "/state";
}

std::string LightListPath(const std::string& user) { return BridgeApiPath(user) + "/lights"; }

std::string GroupPath(const std::string& user, const std::string& groupId) {
  return BridgeApiPath(user) + "/groups/" + EncodePathSegment(groupId);
}

std::string ConfigPath(const std::string& user) { return BridgeApiPath(user) + "/config"; }

std::string PublicConfigPath() { return "/api/config"; }
std::string ClipResourcePath(const std::string& type) {
  return "/clip/v2/resource/" + EncodePathSegment(type);
}

std::string ClipResourcePath(const std::string& type, const std::string& id) {
  return ClipResourcePath(type) + "/" + EncodePathSegment(id);
}
