// The REST interface's paths, built from texts that come from settings and
// from the bridge: a light id or user name is pasted into a path only encoded,
// so that it can never change which resource the path addresses.
#pragma once

#include <string>

// Percent-encodes every byte outside RFC 3986's unreserved set.
std::string EncodePathSegment(const std::string& segment);

// "/api/<user>" with the user encoded as one segment.
std::string BridgeApiPath(const std::string& user);
// "/api/<user>/lights/<id>/state".
std::string LightStatePath(const std::string& user, const std::string& lightId);
// "/api/<user>/lights".
std::string LightListPath(const std::string& user);
// "/api/<user>/groups/<id>": a group, or an entertainment area.
std::string GroupPath(const std::string& user, const std::string& groupId);
// "/api/<user>/config".
std::string ConfigPath(const std::string& user);
// "/api/config" without a user: who the bridge is, which any client may ask.
std::string PublicConfigPath();
// "/clip/v2/resource/<type>": every resource of a type in the newer API.
std::string ClipResourcePath(const std::string& type);
// "/clip/v2/resource/<type>/<id>".
std::string ClipResourcePath(const std::string& type, const std::string& id);
// The newer API's resource types a stream needs.
constexpr char kEntertainmentConfigurationType[] = "entertainment_configuration";
constexpr char kEntertainmentServiceType[] = "entertainment";
constexpr char kLightResourceType[] = "light";
