#include "BridgeFinder.h"

#include "protocol/BridgeConfig.h"
#include "transport/BridgeDiscovery.h"
#include "transport/SsdpBridgeAnswers.h"

namespace bridge {

bool FindBridges(const FindOptions& options, std::vector<FoundBridge>* bridges,
                 std::string* error) {
  bridges->clear();
  DiscoveryOptions discovery;
  discovery.interfaceName = options.interfaceName;
  discovery.within = options.within;
  discovery.mdnsType = options.mdns ? "_hue._tcp" : "";
  if (options.ssdp) AskBridgesBySsdp(&discovery);
  discovery.httpsPort = options.httpsPort;
  discovery.log = options.log;
  std::vector<DiscoveredHost> hosts;
  if (!DiscoverHosts(discovery, &hosts, error)) return false;

  for (const DiscoveredHost& host : hosts) {
    const std::string where = host.answer.host + ":" + std::to_string(host.answer.port);
    std::optional<BridgeConfig> config =
        host.configAnswered ? ReadBridgeConfig(host.config) : std::nullopt;
    if (!config) {
      options.log("discovery: " + where + " answered by " + host.via +
                  (host.configAnswered ? " but its config is not a bridge's"
                                       : " but gave no config in time"));
      continue;
    }
    // An announcement names the bridge it is for; another's config is not it.
    if (!host.answer.bridgeId.empty() && NormalBridgeId(host.answer.bridgeId) != config->bridgeId) {
      options.log("discovery: " + where + " announced " + host.answer.bridgeId + " but is bridge " +
                  config->bridgeId);
      continue;
    }
    FoundBridge* same = nullptr;
    for (FoundBridge& known : *bridges)
      if (known.bridgeId == config->bridgeId) same = &known;
    if (same) {
      if (same->via != host.via) same->via = "mDNS+SSDP";
      continue;
    }
    FoundBridge found;
    found.address = host.answer.port == 80 ? host.answer.host : where;
    found.bridgeId = config->bridgeId;
    found.name = config->name;
    found.modelId = config->modelId;
    found.apiVersion = config->apiVersion;
    found.swVersion = config->swVersion;
    found.mac = config->mac;
    found.httpsByModel = ModelSpeaksHttps(config->modelId);
    found.httpsPortOpen = host.httpsPortOpen;
    found.via = host.via;
    found.foundAfter = host.answeredAfter;
    bridges->push_back(found);
  }
  return true;
}

}  // namespace bridge
