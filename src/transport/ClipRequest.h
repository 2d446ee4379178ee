// Requests to the bridge's newer API: the user goes in a header rather than
// the path, and only ever over HTTPS, to the same bridge the older interface
// reaches.
#pragma once

#include <string>

#include "transport/BridgeIdentity.h"
#include "transport/BridgeRequest.h"

// `method` on `path` ("/clip/v2/resource/...", protocol/BridgePaths.h) of the
// bridge at `host`, as `user`.
BridgeRequest ClipRequest(const std::string& host, const std::string& user,
                          const std::string& method, const std::string& path,
                          const std::string& body = std::string());

// The identity that reaches the same bridge for the newer API: HTTPS whatever
// the older interface uses, with the bridge id and pin that pairing found.
BridgeIdentity ClipIdentity(BridgeIdentity identity);
