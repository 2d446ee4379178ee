#include "BridgeChoice.h"

#include <chrono>

#include "BridgeClient.h"
#include "transport/BridgeUrl.h"

namespace {

int StartEmulated(const RunOptions& options, ChosenBridge* out) {
  hue::HueEmulator::Options emulated;
  emulated.pace = std::chrono::milliseconds(options.bridgePaceMs);
  out->emulator = std::make_unique<hue::HueEmulator>(emulated);
  std::string error;
  if (!out->emulator->Start(&error)) return Fail("cannot start the emulated bridge: " + error);
  out->address = out->emulator->Address();
  out->user = out->emulator->User();
  out->lights = out->emulator->Lights();
  out->words = "emulated bridge at " + out->address;
  if (options.bridgePaceMs > 0)
    out->words += ", one command per " + std::to_string(options.bridgePaceMs) + " ms";
  return 0;
}

int ReadGiven(const RunOptions& options, ChosenBridge* out) {
  out->address = options.bridgeAddress;
  out->user = options.bridgeUser;
  const std::string& address = out->address;
  bridge::HttpResult answer = bridge::Exchange("GET", address, LightListPath(out->user), "");
  if (!answer.reached) return Fail("cannot reach the bridge at " + address + ": " + answer.error);
  bridge::BridgeError refusal;
  if (bridge::FirstError(answer.body, &refusal)) {
    return Fail(
        "the bridge at " + address + " refused the user " + out->user + ": " + refusal.description +
        " (error " + std::to_string(refusal.type) + ")" +
        (refusal.type == 1 ? "; pair first: glowtide-bridge pair --bridge " + address : ""));
  }
  std::vector<bridge::Light> found;
  std::string error;
  if (!bridge::ParseLightList(answer.body, &found, &error)) {
    return Fail("the bridge at " + address + " did not list its lights: " + error);
  }
  for (const bridge::Light& light : found) {
    hue::LightInfo info;
    info.id = light.id;
    info.name = light.name;
    info.type = light.type;
    info.reachable = light.reachable;
    info.initial.on = light.on;
    info.initial.bri = light.bri;
    info.initial.hue = light.hue;
    info.initial.sat = light.sat;
    if (light.hasCt) info.initial.ct = light.ct;
    out->lights.push_back(info);
  }
  out->words = "bridge at " + address;
  return 0;
}

}  // namespace

int ChooseBridge(const RunOptions& options, ChosenBridge* out) {
  return options.bridgeAddress.empty() ? StartEmulated(options, out) : ReadGiven(options, out);
}
