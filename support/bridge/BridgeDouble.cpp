/*
 * Builds the emulator with fixed options and sets the light list before starting, so even the
 * first GET gets it.
 */
#include "BridgeDouble.h"

namespace {

hue::HueEmulator::Options DoubleOptions(const std::string& host) {
  hue::HueEmulator::Options options;
  options.host = host;
  options.anyUser = true;
  options.requestsPerConnection = 1;
  return options;
}

}  // namespace

BridgeDouble::BridgeDouble(const std::string& host) : hue::HueEmulator(DoubleOptions(host)) {
  SetLightList("{}");
  Start();
}
