// The mDNS browser of a module that searches by SSDP alone: the Kodi 20
// add-on, whose boxes have no avahi-core to load and may run an avahi-daemon
// on port 5353 of their own. Linked instead of MdnsBrowser.cpp; a discovery
// that asks it for a browse is told why not.
#include "transport/MdnsBrowser.h"

struct MdnsBrowser::State {};

MdnsBrowser::MdnsBrowser() = default;

MdnsBrowser::~MdnsBrowser() = default;

bool MdnsBrowser::Start(const LocalInterface&, const std::string&, Found, std::string* error) {
  *error = "mDNS is not part of this module: it searches by SSDP alone";
  return false;
}

void MdnsBrowser::Stop() {}
