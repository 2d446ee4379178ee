// Announces an emulated bridge the way a bridge on the network announces
// itself: `_hue._tcp` over mDNS with its id and model in the TXT record, and
// answers to SSDP searches that point at its description.xml.
#pragma once

#include <chrono>
#include <string>

#include "BridgeIdentity.h"
#include "MdnsResponder.h"
#include "SsdpResponder.h"

class BridgeAnnouncer {
 public:
  // `address`: "127.0.0.1:PORT", where the bridge's HTTP interface listens.
  bool Start(const hue::BridgeIdentity& identity, const std::string& address, std::string* error,
             const std::string& interfaceName = "lo");
  void Stop();
  // Whether the mDNS records are announced (SSDP answers from Start on).
  bool WaitUntilAnnounced(std::chrono::milliseconds timeout) const;
  size_t SearchesAnswered() const { return m_ssdp.SearchesAnswered(); }

 private:
  MdnsResponder m_mdns;
  SsdpResponder m_ssdp;
};
