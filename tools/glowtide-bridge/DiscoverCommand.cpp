#include "DiscoverCommand.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BridgeFinder.h"

namespace {

const char kDiscoverUsage[] =
    "usage: glowtide-bridge discover [--interface NAME] [--within SECONDS] [--verbose]\n"
    "\n"
    "Looks for bridges by mDNS and SSDP on one interface (lo unless told; on a\n"
    "player that is its network's, e.g. eth0 or wlan0) and lists those that\n"
    "answer as bridges, within 5 s (--within).\n";

std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "glowtide-bridge: %s\n%s", message.c_str(), kDiscoverUsage);
  return 2;
}

}  // namespace

int DiscoverCommand(int argc, char** argv) {
  bridge::FindOptions options;
  bool verbose = false;
  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "-h" || name == "--help") {
      std::fputs(kDiscoverUsage, stdout);
      return 0;
    }
    if (name == "--verbose") {
      verbose = true;
      continue;
    }
    if (name != "--interface" && name != "--within") return Usage("unknown option " + name);
    if (i + 1 >= argc) return Usage(name + " needs a value");
    std::string value = argv[++i];
    if (name == "--interface") {
      options.interfaceName = value;
      continue;
    }
    char* end = nullptr;
    double seconds = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(seconds >= 1.0) || seconds > 60.0)
      return Usage("--within takes 1 to 60 seconds");
    options.within = std::chrono::milliseconds(static_cast<long>(seconds * 1000.0));
  }
  if (verbose)
    options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

  std::vector<bridge::FoundBridge> bridges;
  std::string error;
  if (!bridge::FindBridges(options, &bridges, &error)) {
    std::fprintf(stderr, "glowtide-bridge: %s\n", error.c_str());
    return 1;
  }
  if (verbose) {
    for (const bridge::FoundBridge& found : bridges)
      std::fprintf(stderr, "discovery: %s answered by %s after %lld ms\n", found.bridgeId.c_str(),
                   found.via.c_str(), static_cast<long long>(found.foundAfter.count()));
  }
  size_t addressWidth = 9;
  size_t nameWidth = 6;
  for (const bridge::FoundBridge& found : bridges) {
    addressWidth = std::max(addressWidth, found.address.size() + 2);
    nameWidth = std::max(nameWidth, found.name.size() + 2);
  }
  std::string out = Pad("ADDRESS", addressWidth) + Pad("BRIDGE ID", 18) + Pad("NAME", nameWidth) +
                    Pad("MODEL", 8) + Pad("HTTPS", 7) + "PORT 443\n";
  for (const bridge::FoundBridge& found : bridges) {
    out += Pad(found.address, addressWidth) + Pad(found.bridgeId, 18) + Pad(found.name, nameWidth) +
           Pad(found.modelId, 8) + Pad(found.httpsByModel ? "yes" : "no", 7) +
           (found.httpsPortOpen ? "open" : "closed") + "\n";
  }
  if (!bridges.empty()) std::fputs(out.c_str(), stdout);
  std::fprintf(stderr, "%zu bridge%s found on %s.\n", bridges.size(),
               bridges.size() == 1 ? "" : "s", options.interfaceName.c_str());
  return 0;
}
