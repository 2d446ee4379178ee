#include "BridgeDouble.h"

#include <cctype>

namespace {

hue::HueEmulator::Options DoubleOptions(const std::string& host, BridgeDouble::Serves serves) {
  hue::HueEmulator::Options options;
  options.host = host;
  options.anyUser = true;
  options.requestsPerConnection = 1;
  if (serves == BridgeDouble::Serves::Https) {
    // The certificate names the bridge id in lower case, as a bridge's does.
    std::string commonName = options.identity.bridgeId;
    for (char& c : commonName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    options.certificate = hue::BridgeCertificate::Make(commonName);
  }
  return options;
}

}  // namespace

BridgeDouble::BridgeDouble(const std::string& host, Serves serves)
    : hue::HueEmulator(DoubleOptions(host, serves)) {
  SetLightList("{}");
  Start();
}
