// The bridge user name is the key to the bridge: no log line may carry it.
// These hide it in what is logged of a request, by the path the request
// addresses.
#pragma once

#include <string>

// The path with the user segment after "/api/" replaced by a mask.
std::string MaskUserInPath(const std::string& path);
// `text` with every occurrence of the user name of `path` (as encoded in the
// path and as decoded) replaced by the same mask: request bodies and bridge
// replies are logged too, and none of them may carry the user name.
std::string MaskUserInText(const std::string& text, const std::string& path);
