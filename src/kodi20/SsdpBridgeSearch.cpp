#include "kodi20/SsdpBridgeSearch.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <optional>
#include <vector>

#include "protocol/BridgeConfig.h"
#include "transport/BridgeDiscovery.h"
#include "transport/SsdpBridgeAnswers.h"

std::string PlayerInterface() {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return "lo";
  std::string chosen = "lo";
  for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK)) continue;
    chosen = entry->ifa_name;
    break;
  }
  freeifaddrs(all);
  return chosen;
}

std::string SearchBridgeBySsdp(const std::string& interfaceName, std::chrono::milliseconds within,
                               const Logger& log) {
  DiscoveryOptions options;
  options.interfaceName = interfaceName;
  options.within = within;
  options.mdnsType.clear();
  AskBridgesBySsdp(&options);
  options.log = log;
  std::vector<DiscoveredHost> hosts;
  std::string error;
  if (!DiscoverHosts(options, &hosts, &error)) {
    log("Bridge search on " + interfaceName + " failed: " + error);
    return "";
  }
  for (const DiscoveredHost& host : hosts) {
    const std::optional<BridgeConfig> config =
        host.configAnswered ? ReadBridgeConfig(host.config) : std::nullopt;
    // An answer that names one bridge and a config of another is neither.
    if (!config || (!host.answer.bridgeId.empty() &&
                    NormalBridgeId(host.answer.bridgeId) != config->bridgeId)) {
      continue;
    }
    return host.answer.port == 80 ? host.answer.host
                                  : host.answer.host + ":" + std::to_string(host.answer.port);
  }
  return "";
}
