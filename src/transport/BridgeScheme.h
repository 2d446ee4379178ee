// What a bridge that no certificate was pinned for is spoken to in. Every
// bridge but the first generation speaks HTTPS, and the first generation
// speaks nothing else; what a bridge is, GET /api/config tells anyone, over
// plain HTTP and without a user name. Once a certificate is pinned, nothing
// is asked: a pinned bridge is never spoken to in the clear.
#pragma once

#include <chrono>
#include <string>

#include "transport/CurlExchange.h"

enum class BridgeScheme {
  Https,       // the bridge said it speaks HTTPS, or said nothing a bridge says
  Plain,       // the bridge's model has no HTTPS (and it is the bridge configured)
  Unanswered,  // down, interrupted, no time, or no plain port: asked again later
};

// Asks the bridge at `host` on `exchange`, which keeps its identity. With
// `bridgeId` configured, only that bridge is taken at its word.
BridgeScheme AskBridgeScheme(CurlExchange& exchange, const std::string& host,
                             const std::string& bridgeId,
                             std::chrono::steady_clock::time_point deadline);
