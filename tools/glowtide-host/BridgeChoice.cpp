#include "BridgeChoice.h"

#include <chrono>

#include "BridgeClient.h"
#include "StreamBridgeDouble.h"
#include "protocol/BridgePaths.h"
#include "protocol/UserMask.h"

namespace {

// The last word of the settings, as the plug-in ends up with it.
bool TurnsStreamingOn(const RunSettings& settings) {
  // Later entries override earlier ones, so true followed by false ends as false. Without such an
  // entry streaming stays off.
  bool on = false;
  for (const TypedSetting& s : settings.settings) {
    if (s.key == "useStreaming") on = s.boolValue;
  }
  return on;
}

// The declared default (empty) comes first; a key of the settings file or
// --set comes later and wins over the emulated one.
void GiveText(const std::string& key, const std::string& text, RunSettings* settings) {
  for (TypedSetting& s : settings->settings) {
    if (s.key == key && s.text.empty()) {
      s.text = text;
      return;
    }
  }
}

int StartEmulated(const RunOptions& options, ChosenBridge* out) {
  hue::HueEmulator::Options emulated;
  if (out->streaming) emulated.host = OwnLoopbackAddress();
  // HTTPS, as every bridge but the first generation serves.
  emulated.certificate = hue::BridgeCertificate::ForBridgeId(emulated.identity.bridgeId);
  if (!emulated.certificate) return Fail("cannot make the emulated bridge's certificate");
  emulated.pace = std::chrono::milliseconds(options.bridgePaceMs);
  if (options.newerApiAreas) {
    emulated.groups = hue::RoomsOnly();
    emulated.configurations = hue::DefaultConfigurations();
  }
  out->emulator = std::make_unique<hue::HueEmulator>(emulated);
  std::string error;
  if (!out->emulator->Start(&error)) return Fail("cannot start the emulated bridge: " + error);
  out->address = out->emulator->Address();
  out->user = out->emulator->User();
  out->lights = out->emulator->Lights();
  out->words = "emulated bridge at " + out->address;
  if (options.bridgePaceMs > 0)
    out->words += ", one command per " + std::to_string(options.bridgePaceMs) + " ms";
  if (options.newerApiAreas) out->words += ", its area in the newer API only";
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
    // The user name is the key to the bridge: the message names the option
    // instead, and what the bridge said is masked as any logged answer.
    return Fail(
        "the bridge at " + address + " refused the user given with --user: " +
        MaskUserInText(refusal.description, LightListPath(out->user)) + " (error " +
        std::to_string(refusal.type) + ")" +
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
    info.initial.on = light.kind == bridge::Light::Kind::On;
    if (light.listsBri) info.initial.bri = light.bri;
    info.initial.hue = light.hue;
    info.initial.sat = light.sat;
    if (light.mode == bridge::Light::Mode::ColourTemperature) {
      info.initial.ct = light.ct;
      info.initial.mode = hue::ColourMode::Ct;
    } else if (light.mode == bridge::Light::Mode::Xy) {
      info.initial.x = light.x;
      info.initial.y = light.y;
      info.initial.mode = hue::ColourMode::Xy;
    }
    out->lights.push_back(info);
  }
  out->words = "bridge at " + address;
  out->bridgeId = answer.bridgeId;
  out->pin = answer.pin;
  return 0;
}

}  // namespace

int ChooseBridge(const RunOptions& options, RunSettings* settings, ChosenBridge* out) {
  out->streaming = TurnsStreamingOn(*settings);
  if (!options.bridgeAddress.empty()) {
    const int status = ReadGiven(options, out);
    // The plug-in is held to the certificate this first contact found, as
    // pairing would leave it, unless the settings name one.
    if (status == 0) {
      GiveText("bridgeId", out->bridgeId, settings);
      GiveText("bridgeCertificate", out->pin, settings);
    }
    return status;
  }
  const int status = StartEmulated(options, out);
  if (status != 0) return status;
  GiveText("bridgeClientKey", out->emulator->ClientKey(out->user), settings);
  // Paired as pairing would leave it: the plug-in holds the emulated bridge
  // to its id and certificate.
  GiveText("bridgeId", out->emulator->Identity().bridgeId, settings);
  GiveText("bridgeCertificate", out->emulator->CertificatePin(), settings);
  return status;
}
