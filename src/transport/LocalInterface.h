// The one network interface discovery may use: everything it sends leaves by
// this interface alone, and every address it contacts lies on its network.
#pragma once

#include <netinet/in.h>

#include <string>

struct LocalInterface {
  std::string name;
  unsigned index = 0;
  in_addr address{};  // its first IPv4 address
  in_addr netmask{};

  // Whether `host` (network order) lies on the interface's own network.
  bool OnLink(in_addr host) const;
};

// The interface of that name with its first IPv4 address; false, with the
// reason, when there is none, it is down, or it cannot multicast.
bool FindLocalInterface(const std::string& name, LocalInterface* out, std::string* error);

// A UDP socket bound to the interface's address on an ephemeral port, whose
// multicasts leave by that interface alone (IP_MULTICAST_IF), go no further
// than the link, and loop back to this host's own listeners. -1 on failure.
int OpenMulticastSender(const LocalInterface& interface, std::string* error);
