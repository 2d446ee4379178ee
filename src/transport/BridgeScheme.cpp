#include "transport/BridgeScheme.h"

#include <optional>
#include <utility>

#include "protocol/BridgeConfig.h"
#include "protocol/BridgePaths.h"

BridgeScheme AskBridgeScheme(CurlExchange& exchange, const std::string& host,
                             const std::string& bridgeId,
                             std::chrono::steady_clock::time_point deadline) {
  BridgeRequest ask;
  ask.host = host;
  ask.method = "GET";
  ask.path = PublicConfigPath();
  const BridgeIdentity kept = exchange.Identity();
  exchange.SetIdentity(BridgeIdentity());
  const ExchangeResult answer = exchange.Perform(ask, deadline);
  exchange.SetIdentity(kept);
  // A bridge that is down says nothing, nor does one that has closed its
  // plain port: HTTPS is what is tried, and the next start asks again.
  if (answer.interrupted || answer.bridgeDown || !answer.sent) return BridgeScheme::Unanswered;
  if (!answer.completed || answer.status != 200) return BridgeScheme::Https;
  const std::optional<BridgeConfig> config = ReadBridgeConfig(answer.reply);
  if (!config || ModelSpeaksHttps(config->modelId)) return BridgeScheme::Https;
  if (!bridgeId.empty() && CanonicalBridgeId(config->bridgeId) != CanonicalBridgeId(bridgeId)) {
    return BridgeScheme::Https;
  }
  return BridgeScheme::Plain;
}
