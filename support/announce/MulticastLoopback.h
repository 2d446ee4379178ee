// Multicast on loopback for the discovery tests and benchmark: lo multicasts, and the
// multicast groups are routed to it, so that mDNS and SSDP run for real
// between the test's bridges and its searches. Only inside a private network
// namespace whose one interface is lo (scripts/run-tests.sh as root): on any
// other host they do not run, and nothing there is changed.
#pragma once

#include <net/if.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Empty when multicast on lo is ready; else why the test cannot run.
inline std::string PrepareMulticastLoopback() {
  if (geteuid() != 0) return "needs root in a private network namespace";
  struct if_nameindex* names = if_nameindex();
  if (!names) return "cannot list the interfaces";
  bool loopbackOnly = true;
  for (struct if_nameindex* name = names; name->if_index != 0; ++name)
    loopbackOnly = loopbackOnly && std::string(name->if_name) == "lo";
  if_freenameindex(names);
  if (!loopbackOnly) return "needs a private network namespace with lo alone";
  if (std::system("ip link set lo up multicast on") != 0) return "cannot switch on lo multicast";
  // "replace": the route may be there from an earlier test of the suite.
  if (std::system("ip route replace 224.0.0.0/4 dev lo") != 0)
    return "cannot route multicast to lo";
  return "";
}
