// Finding the bridge from inside the Kodi 20 add-on, for pairing when no
// address is set: an SSDP search on the player's network, each answer
// confirmed by its config. SSDP alone: mDNS would need avahi-core, which Kodi
// boxes do not ship, beside the avahi-daemon many of them run.
#pragma once

#include <chrono>
#include <string>

#include "transport/Log.h"

// The player's network: its first interface that is up, multicasts and has
// an IPv4 address, loopback aside; lo when there is none (a box off the
// network, or a test's private namespace).
std::string PlayerInterface();

// The address of the first bridge found on `interfaceName` within `within`
// ("A.B.C.D", with ":PORT" when not 80), as the hueBridgeIP setting takes it;
// empty when none answered.
std::string SearchBridgeBySsdp(const std::string& interfaceName, std::chrono::milliseconds within,
                               const Logger& log);
