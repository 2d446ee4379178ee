// Building bridge URLs from texts that come from settings and from the bridge.
#pragma once

#include <string>

// Percent-encodes every byte outside RFC 3986's unreserved set, so that a light
// id or user name can never change which resource a path addresses.
std::string EncodePathSegment(const std::string& segment);

// A host name, dotted IPv4 address or bracketed IPv6 address, optionally
// followed by ":" and a port. Nothing else may become a URL's authority.
bool IsValidBridgeAddress(const std::string& address);

// "/api/<user>" with the user encoded as one segment.
std::string BridgeApiPath(const std::string& user);
// "/api/<user>/lights/<id>/state".
std::string LightStatePath(const std::string& user, const std::string& lightId);
// "/api/<user>/lights".
std::string LightListPath(const std::string& user);

// The path with the user segment after "/api/" replaced by a mask, for logging.
std::string MaskUserInPath(const std::string& path);
// `text` with every occurrence of the user name of `path` (as encoded in the
// path and as decoded) replaced by the same mask: request bodies and bridge
// replies are logged too, and none of them may carry the user name.
std::string MaskUserInText(const std::string& text, const std::string& path);
