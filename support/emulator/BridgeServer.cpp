#include "BridgeServer.h"

#include <httplib.h>

namespace hue {

std::unique_ptr<httplib::Server> MakeBridgeServer(const BridgeCertificate* certificate) {
  if (!certificate) return std::make_unique<httplib::Server>();
  auto server = std::make_unique<httplib::SSLServer>(
      [certificate](SSL_CTX& context) { return certificate->Install(&context); });
  if (!server->is_valid()) return nullptr;
  return server;
}

}  // namespace hue
