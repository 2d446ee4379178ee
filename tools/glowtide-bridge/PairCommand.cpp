#include "PairCommand.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BridgeFinder.h"
#include "transport/BridgeAddress.h"
#include "transport/BridgePairing.h"

namespace {

const char kPairUsage[] =
    "usage: glowtide-bridge pair [--bridge ADDRESS] [--wait SECONDS] [--devicetype NAME]\n"
    "                            [--interface NAME]\n"
    "\n"
    "Asks the bridge for a user name for the plug-in and a client key for\n"
    "streaming, over HTTPS with the certificate it shows pinned, and prints the\n"
    "settings to enter, one per line.\n"
    "Press the round link button on the bridge when asked; it is tried for\n"
    "30 s (--wait). Without --bridge the bridge is looked for on one interface\n"
    "(lo unless --interface; on a player that is its network's, e.g. eth0).\n"
    "A round first-generation bridge, which has no HTTPS, is paired in the clear.\n";

struct PairArguments {
  std::string address;
  std::string interfaceName = "lo";
  std::string deviceType;
  double waitSeconds = 30.0;
  // Known from discovery: the found bridge's model says; else the bridge is asked.
  bool schemeKnown = false;
  bool http = false;
};

int Usage(const std::string& message) {
  std::fprintf(stderr, "glowtide-bridge: %s\n%s", message.c_str(), kPairUsage);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "glowtide-bridge: %s\n", message.c_str());
  return 1;
}

std::string DeviceType() {
  char host[64] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "host");
  std::string name = std::string("glowtide#") + host;
  return name.substr(0, 40);  // the bridge takes at most 40 characters
}

// -1 when the arguments are fine, else the exit status after saying why.
int ParsePairArguments(int argc, char** argv, PairArguments* args) {
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "-h" || name == "--help") {
      std::fputs(kPairUsage, stdout);
      return 0;
    }
    if (name != "--bridge" && name != "--wait" && name != "--devicetype" && name != "--interface") {
      return Usage("unknown option " + name + " for pair");
    }
    if (i + 1 >= argc) return Usage(name + " needs a value");
    const std::string value = argv[++i];
    if (name == "--bridge") {
      if (!IsValidBridgeAddress(value)) return Usage("not a bridge address: " + value);
      args->address = value;
    } else if (name == "--devicetype") {
      args->deviceType = value;
    } else if (name == "--interface") {
      args->interfaceName = value;
    } else {
      char* end = nullptr;
      const double seconds = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(seconds >= 0.0) || seconds > 3600.0) {
        return Usage("--wait takes a number of seconds");
      }
      args->waitSeconds = seconds;
    }
  }
  if (args->deviceType.empty()) args->deviceType = DeviceType();
  return -1;
}

// The one bridge on the interface, or the exit status after saying why not.
int FindTheBridge(PairArguments* args) {
  bridge::FindOptions options;
  options.interfaceName = args->interfaceName;
  options.within = std::chrono::milliseconds(4000);
  std::vector<bridge::FoundBridge> bridges;
  std::string error;
  std::fprintf(stderr, "Looking for bridges on %s...\n", options.interfaceName.c_str());
  if (!bridge::FindBridges(options, &bridges, &error)) return Fail(error);
  if (bridges.empty()) {
    return Fail("no bridge found on " + options.interfaceName +
                ". Give its address with --bridge, or the interface of its network with "
                "--interface.");
  }
  if (bridges.size() > 1) {
    std::string list;
    for (const bridge::FoundBridge& found : bridges) {
      list += "\n  " + found.address + "  " + found.bridgeId + "  " + found.name;
    }
    return Fail(std::to_string(bridges.size()) +
                " bridges found; choose one with --bridge:" + list);
  }
  const bridge::FoundBridge& found = bridges.front();
  args->address = found.address;
  // A bridge that should speak HTTPS but does not accept it is paired in the
  // clear only when it says it is of the first generation.
  args->http = !found.httpsByModel;
  args->schemeKnown = true;
  std::fprintf(stderr, "Found %s (%s) at %s.\n", found.name.c_str(), found.bridgeId.c_str(),
               found.address.c_str());
  return -1;
}

std::string Unreachable(const std::string& address, const std::string& why) {
  return "cannot reach the bridge at " + address + ": " + why +
         "\n  Check the address (the bridge's IP address is in the Hue app under Settings >"
         " Bridges) and that this machine is on the same network.";
}

}  // namespace

int PairCommand(int argc, char** argv) {
  PairArguments args;
  const int parsed = ParsePairArguments(argc, argv, &args);
  if (parsed >= 0) return parsed;
  if (args.address.empty()) {
    const int found = FindTheBridge(&args);
    if (found >= 0) return found;
  }
  BridgePairing::Options options;
  options.address = args.address;
  options.deviceType = args.deviceType;
  options.identity.https = !args.http;
  options.wait = std::chrono::duration_cast<BridgePairing::Clock::duration>(
      std::chrono::duration<double>(args.waitSeconds));
  BridgePairing pairing(options);
  if (!args.schemeKnown) pairing.SettleScheme();
  const PairingOutcome outcome = pairing.Run([&args] {
    std::fprintf(stderr,
                 "Press the round link button on top of the bridge at %s now; waiting for it "
                 "for %.0f s...\n",
                 args.address.c_str(), args.waitSeconds);
  });
  char waited[32];
  std::snprintf(waited, sizeof waited, "%g", args.waitSeconds);
  switch (outcome.end) {
    case PairingOutcome::End::Paired: break;
    case PairingOutcome::End::Unreachable: return Fail(Unreachable(args.address, outcome.why));
    case PairingOutcome::End::ButtonNotPressed:
      return Fail(std::string("the link button was not pressed within ") + waited +
                  " s (the bridge answered: " + outcome.why +
                  "). Press it, then run this again within 30 s.");
    case PairingOutcome::End::CertificateRefused:
      return Fail("the bridge at " + args.address + " was refused: " + outcome.why);
    case PairingOutcome::End::Refused:
      return Fail("the bridge at " + args.address + " refused to pair: " + outcome.why);
    case PairingOutcome::End::NotABridge:
    case PairingOutcome::End::Interrupted:
      return Fail("the bridge at " + args.address + " gave " + outcome.why);
  }
  // The lines are the settings as glowtide-host's --set and the media
  // centre's settings take them; empty ones are left out.
  std::printf("hueBridgeIP=%s\n", args.address.c_str());
  std::printf("hueBridgeUser=%s\n", outcome.user.c_str());
  if (!outcome.clientKey.empty()) std::printf("bridgeClientKey=%s\n", outcome.clientKey.c_str());
  if (!outcome.bridgeId.empty()) std::printf("bridgeId=%s\n", outcome.bridgeId.c_str());
  if (!outcome.pin.empty()) std::printf("bridgeCertificate=%s\n", outcome.pin.c_str());
  std::fprintf(stderr,
               "Paired with the bridge at %s. Enter the settings above in the plug-in's\n"
               "settings (the add-on for Kodi 20 saves them by itself), or try them with:\n"
               "  glowtide-bridge lights --bridge %s --user %s\n",
               args.address.c_str(), args.address.c_str(), outcome.user.c_str());
  std::fprintf(stderr, "%s\n",
               outcome.clientKey.empty()
                   ? "The bridge gave no client key: it cannot stream to entertainment areas "
                     "(its firmware may be too old)."
                   : "bridgeClientKey is the key for streaming to an entertainment area.");
  if (outcome.pin.empty()) {
    std::fprintf(stderr, "Paired without HTTPS: nothing proves later that it is this bridge.\n");
  }
  return 0;
}
