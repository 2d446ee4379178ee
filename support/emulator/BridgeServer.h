// The emulated bridge's HTTP server: plain, as a first-generation bridge
// serves, or HTTPS with the given certificate, as every later one does.
#pragma once

#include <memory>

#include "BridgeCertificate.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace hue {

// Plain HTTP without a certificate; null when the TLS context cannot be made.
std::unique_ptr<httplib::Server> MakeBridgeServer(const BridgeCertificate* certificate);

}  // namespace hue
