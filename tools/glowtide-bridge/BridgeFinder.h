// Finding the bridges on the network: the transport's mDNS browse and SSDP
// search, each place that answered confirmed by its config answer, read with
// the plug-in's own vocabulary. One entry per bridge, however it was found.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "transport/Log.h"

namespace bridge {

struct FoundBridge {
  std::string address;   // "A.B.C.D" for port 80, else "A.B.C.D:PORT": the setting's text
  std::string bridgeId;  // upper case
  std::string name;
  std::string modelId;
  std::string apiVersion;
  std::string swVersion;
  std::string mac;
  bool httpsByModel = false;                // every model but the first generation's (BSB001)
  bool httpsPortOpen = false;               // port 443 accepted a connection
  std::string via;                          // "mDNS", "SSDP" or "mDNS+SSDP"
  std::chrono::milliseconds foundAfter{0};  // from the search's start
};

struct FindOptions {
  std::string interfaceName = "lo";
  std::chrono::milliseconds within{5000};
  bool mdns = true;
  bool ssdp = true;
  int httpsPort = 443;
  Logger log;
};

// The bridges found within the time, in the order they answered; false, with
// the reason, when the search could not run at all.
bool FindBridges(const FindOptions& options, std::vector<FoundBridge>* bridges, std::string* error);

}  // namespace bridge
