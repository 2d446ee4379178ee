// How soon a search finds one and two announced bridges on loopback, by
// mDNS, by SSDP and by both: the time from the search's start to each
// bridge's first answer, and the time the whole search takes. Run as root in
// a private network namespace (scripts/isolated.sh), where lo multicasts.
//   discovery_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BridgeAnnouncer.h"
#include "HueEmulator.h"
#include "MulticastLoopback.h"
#include "protocol/SsdpSearch.h"
#include "transport/BridgeDiscovery.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Bridge {
  std::unique_ptr<hue::HueEmulator> emulator;
  BridgeAnnouncer announcer;
};

// The search as glowtide-bridge runs it, the answers read by the protocol's reader.
DiscoveryOptions SearchBy(bool mdns, bool ssdp) {
  DiscoveryOptions options;
  options.mdnsType = mdns ? "_hue._tcp" : "";
  if (ssdp) {
    options.ssdpSearch = SsdpSearchRequest(1);
    options.readSsdpAnswer = [](const std::string& datagram) -> std::optional<DiscoveryAnswer> {
      std::optional<SsdpAnswer> answer = ReadSsdpAnswer(datagram);
      if (!answer) return std::nullopt;
      return DiscoveryAnswer{answer->locationHost, answer->locationPort, answer->bridgeId, ""};
    };
  }
  return options;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Largest(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1) rounds = 1;
  std::string why = PrepareMulticastLoopback();
  if (!why.empty()) {
    std::fprintf(stderr, "discovery_bench: %s (run it through scripts/isolated.sh)\n", why.c_str());
    return 1;
  }
  std::printf("%-8s %-10s %6s %14s %14s %12s\n", "bridges", "by", "found", "first ms med",
              "last ms max", "search ms");
  for (int count : {1, 2}) {
    std::vector<std::unique_ptr<Bridge>> bridges;
    for (int i = 0; i < count; ++i) {
      auto bridge = std::make_unique<Bridge>();
      hue::HueEmulator::Options options;
      options.identity.bridgeId = "001788FFFE90000" + std::to_string(i);
      bridge->emulator = std::make_unique<hue::HueEmulator>(options);
      std::string error;
      if (!bridge->emulator->Start(&error) ||
          !bridge->announcer.Start(bridge->emulator->Identity(), bridge->emulator->Address(),
                                   &error) ||
          !bridge->announcer.WaitUntilAnnounced(std::chrono::seconds(5))) {
        std::fprintf(stderr, "discovery_bench: %s\n", error.c_str());
        return 1;
      }
      bridges.push_back(std::move(bridge));
    }
    struct Way {
      const char* name;
      bool mdns;
      bool ssdp;
    };
    for (const Way& way :
         {Way{"mDNS", true, false}, Way{"SSDP", false, true}, Way{"both", true, true}}) {
      std::vector<double> first;
      std::vector<double> last;
      std::vector<double> search;
      size_t foundLeast = static_cast<size_t>(count);
      for (int round = 0; round < rounds; ++round) {
        DiscoveryOptions options = SearchBy(way.mdns, way.ssdp);
        std::vector<DiscoveredHost> found;
        std::string error;
        Clock::time_point start = Clock::now();
        if (!DiscoverHosts(options, &found, &error)) {
          std::fprintf(stderr, "discovery_bench: %s\n", error.c_str());
          return 1;
        }
        search.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        foundLeast = std::min(foundLeast, found.size());
        double soonest = 1e9;
        double latest = 0.0;
        for (const DiscoveredHost& one : found) {
          double ms = static_cast<double>(one.answeredAfter.count());
          soonest = std::min(soonest, ms);
          latest = std::max(latest, ms);
        }
        if (!found.empty()) {
          first.push_back(soonest);
          last.push_back(latest);
        }
      }
      std::printf("%-8d %-10s %6zu %14.0f %14.0f %12.0f\n", count, way.name, foundLeast,
                  Median(first), Largest(last), Median(search));
    }
  }
  return 0;
}
