#include "BridgeDouble.h"

namespace {

hue::HueEmulator::Options DoubleOptions(const std::string& host, BridgeDouble::Serves serves) {
  hue::HueEmulator::Options options;
  options.host = host;
  options.anyUser = true;
  options.requestsPerConnection = 1;
  if (serves == BridgeDouble::Serves::Https) {
    options.certificate = hue::BridgeCertificate::SharedForBridgeId(options.identity.bridgeId);
  }
  return options;
}

}  // namespace

BridgeDouble::BridgeDouble(const std::string& host, Serves serves)
    : hue::HueEmulator(DoubleOptions(host, serves)) {
  SetLightList("{}");
  Start();
}
