// Browsing one mDNS service type on one interface through Avahi's embeddable
// stack (avahi-core): it needs no avahi-daemon, so it works the same on a
// player that runs one and on one that does not, and its sockets share port
// 5353 with a daemon that is there. Answers are resolved to an IPv4 address,
// a port and the TXT record's pairs, on a thread of the browser's own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "transport/LocalInterface.h"

struct MdnsService {
  std::string name;  // the instance name, e.g. "Hue Bridge - 2A3B4C"
  in_addr address{};
  int port = 0;
  std::map<std::string, std::string> txt;  // keys in lower case
};

class MdnsBrowser {
 public:
  using Found = std::function<void(const MdnsService& service)>;
  MdnsBrowser();
  // Stops the browsing thread before anything is freed.
  ~MdnsBrowser();
  MdnsBrowser(const MdnsBrowser&) = delete;
  MdnsBrowser& operator=(const MdnsBrowser&) = delete;

  // Browses `type` (e.g. "_hue._tcp") in .local on `interface` only; `found`
  // is called from the browser's thread for every service resolved.
  bool Start(const LocalInterface& interface, const std::string& type, Found found,
             std::string* error);
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
