// Announces one DNS-SD service over mDNS on one interface, as a bridge
// announces `_hue._tcp`: through Avahi's embeddable stack, which needs no
// daemon, with a host name of its own so that several run side by side.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class MdnsResponder {
 public:
  struct Service {
    std::string interfaceName = "lo";
    std::string hostName;               // without ".local"; unique per responder
    std::string address = "127.0.0.1";  // the host name's A record
    std::string instance;               // e.g. "Hue Bridge - 4A3B2C"
    std::string type = "_hue._tcp";
    int port = 80;
    std::vector<std::string> txt;  // "key=value" entries
  };

  MdnsResponder();
  ~MdnsResponder();
  MdnsResponder(const MdnsResponder&) = delete;
  MdnsResponder& operator=(const MdnsResponder&) = delete;

  bool Start(const Service& service, std::string* error);
  void Stop();
  // Whether the records were probed and announced (a responder answers
  // queries only then) before the time ran out.
  bool WaitUntilAnnounced(std::chrono::milliseconds timeout) const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
