#include "transport/LocalInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool LocalInterface::OnLink(in_addr host) const {
  return (host.s_addr & netmask.s_addr) == (address.s_addr & netmask.s_addr);
}

bool FindLocalInterface(const std::string& name, LocalInterface* out, std::string* error) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    *error = std::string("cannot list the network interfaces: ") + std::strerror(errno);
    return false;
  }
  bool found = false;
  unsigned flags = 0;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (name != entry->ifa_name) continue;
    out->name = name;
    out->address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    out->netmask = entry->ifa_netmask
                       ? reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr
                       : in_addr{INADDR_BROADCAST};
    flags = entry->ifa_flags;
    found = true;
    break;
  }
  freeifaddrs(list);
  if (!found) {
    *error = "no IPv4 address on interface " + name;
    return false;
  }
  if (!(flags & IFF_UP)) {
    *error = "interface " + name + " is down";
    return false;
  }
  if (!(flags & IFF_MULTICAST)) {
    *error = "interface " + name + " does not multicast";
    return false;
  }
  out->index = if_nametoindex(name.c_str());
  if (out->index == 0) {
    *error = "no interface index for " + name;
    return false;
  }
  return true;
}

int OpenMulticastSender(const LocalInterface& interface, std::string* error) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
    return -1;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = interface.address;
  ip_mreqn via{};
  via.imr_address = interface.address;
  via.imr_ifindex = static_cast<int>(interface.index);
  // The bridge sits on the player's own link; nothing is routed beyond it.
  unsigned char hops = 1;
  unsigned char loop = 1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
    *error = "cannot send multicasts by " + interface.name + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}
