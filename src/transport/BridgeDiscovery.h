// Looking for bridges on one interface: an mDNS browse for their service and
// an SSDP search, run side by side; every place that answered is then asked
// for its config over HTTP, and whether it accepts HTTPS is tried. What the
// answers mean is the caller's (the bridge's vocabulary is not transport's):
// it hands in the search datagram and a reader for the SSDP answers.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transport/Log.h"

// Where a bridge may be, as it announced itself.
struct DiscoveryAnswer {
  std::string host;      // dotted IPv4 address
  int port = 80;         // of its plain HTTP interface
  std::string bridgeId;  // as announced, upper case; empty when not said
  std::string modelId;   // as announced (mDNS only); may be empty
};

// One place that answered, and what it said when asked for its config.
struct DiscoveredHost {
  DiscoveryAnswer answer;
  std::string via;  // "mDNS", "SSDP", or "mDNS+SSDP"
  bool configAnswered = false;
  std::string config;                          // the body of GET /api/config, within a bound
  bool httpsPortOpen = false;                  // a TCP connection to the HTTPS port was accepted
  std::chrono::milliseconds answeredAfter{0};  // from the search's start
};

struct DiscoveryOptions {
  std::string interfaceName = "lo";
  // All of it, the confirmations included, ends by then.
  std::chrono::milliseconds within{5000};
  // New answers are taken until `within` less this: the time left to confirm.
  std::chrono::milliseconds confirmTime{1000};
  std::string mdnsType = "_hue._tcp";  // empty: no mDNS
  // The SSDP search datagram (empty: no SSDP) and what an answer to it says;
  // nothing for one that says nothing of a bridge.
  std::string ssdpSearch;
  std::function<std::optional<DiscoveryAnswer>(const std::string& datagram)> readSsdpAnswer;
  std::string ssdpGroup = "239.255.255.250";
  int ssdpPort = 1900;
  int httpsPort = 443;
  Logger log;
};

// Every place that answered on the interface's own network, once per address
// and port, in the order they answered; false, with the reason, when the
// interface or the sockets could not be had (nothing was sent then).
bool DiscoverHosts(const DiscoveryOptions& options, std::vector<DiscoveredHost>* hosts,
                   std::string* error);
