#include "kodi20/AddonPairing.h"

#include <optional>
#include <utility>

#include "protocol/GroupList.h"
#include "session/Settings.h"

namespace {

std::string Named(const std::string& name) { return name.empty() ? "" : " " + name; }

}  // namespace

AddonPairing::AddonPairing(Session& session, PairingHost& host, Options options)
    : m_session(session), m_host(host), m_options(std::move(options)) {}

void AddonPairing::Interrupt() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_interrupted = true;
  if (m_pairing) m_pairing->Interrupt();
}

void AddonPairing::Keep(const std::string& key, const std::string& value) {
  // A key this build's settings lack is not saved either: the host would
  // keep a value no one reads.
  if (!FindSetting(key.c_str())) return;
  m_host.Save(key, value);
  m_session.SetSetting(key.c_str(), SettingValue::Text(value));
}

void AddonPairing::KeepBool(const std::string& key, bool value) {
  if (!FindSetting(key.c_str())) return;
  m_host.SaveBool(key, value);
  m_session.SetSetting(key.c_str(), SettingValue::Bool(value));
}

std::string AddonPairing::ChooseLights(BridgePairing& pairing, const PairingOutcome& paired) {
  if (!m_session.LightListsAsSeeded()) return "";
  const std::optional<BridgeGroup> group =
      FirstAreaOrRoom(ReadGroupList(pairing.GroupListOf(paired.user)));
  if (!group) return "";
  std::string ids;
  for (const std::string& id : group->lights) ids += (ids.empty() ? "" : ",") + id;
  Keep("activeLights", ids);
  // The seeded dimmed and after lights are guesses no bridge need have.
  Keep("dimmedLights", "");
  Keep("afterLights", "");
  const bool area = group->type == "Entertainment";
  const bool streamed = area && !paired.clientKey.empty();
  if (streamed) {
    Keep("entertainmentArea", group->id);
    KeepBool("useStreaming", true);
  }
  return std::string(area ? " the entertainment area " : " the room ") + group->name + " (lights " +
         ids + (streamed ? ", streamed)" : ")");
}

std::unique_ptr<BridgePairing> AddonPairing::PairingWith(const std::string& address) {
  BridgePairing::Options options;
  options.address = address;
  options.deviceType = m_options.deviceType;
  options.wait = m_options.wait;
  options.retry = m_options.retry;
  // No pin: pairing takes whichever key the bridge shows now, which is what
  // a changed certificate, and pairing again, replace. HTTPS unless the
  // bridge says it has none, as the session decides.
  auto pairing = std::make_unique<BridgePairing>(options);
  pairing->SettleScheme();
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_interrupted) return nullptr;
  m_pairing = pairing.get();
  return pairing;
}

void AddonPairing::Forget(std::unique_ptr<BridgePairing>& pairing) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pairing = nullptr;
  }
  pairing.reset();
}

bool AddonPairing::PrepareStart() {
  if (m_session.HasUser() && !m_session.UserRefused()) return true;
  std::string address = m_session.BridgeAddress();
  std::unique_ptr<BridgePairing> pairing;
  // Declared after it, so ended before it: Interrupt never reaches a pairing
  // that is gone.
  const struct Unregister {
    AddonPairing& self;
    ~Unregister() {
      std::lock_guard<std::mutex> guard(self.m_lock);
      self.m_pairing = nullptr;
    }
  } unregister{*this};
  std::optional<BridgeConfig> config;
  if (!address.empty()) {
    pairing = PairingWith(address);
    if (!pairing) return false;
    config = pairing->ReadConfig();
  }
  // No address, or none that answers as a bridge (the settings' example
  // address, or one the network has since given another): searched for.
  if (!config && m_options.findBridge) {
    const std::string found = m_options.findBridge();
    if (!found.empty() && found != address) {
      Forget(pairing);
      address = found;
      pairing = PairingWith(address);
      if (!pairing) return false;
      config = pairing->ReadConfig();
    }
  }
  if (!pairing || address.empty()) {
    m_host.Notify(
        "No Hue bridge was found on this network: enter its address in the add-on's "
        "settings, then play again to pair.");
    return false;
  }
  const std::string name = config ? config->name : std::string();
  const PairingOutcome outcome = pairing->Run(
      [&] { m_host.Notify("Press the link button on your Hue bridge" + Named(name) + "."); });
  switch (outcome.end) {
    case PairingOutcome::End::Paired: break;
    case PairingOutcome::End::Interrupted: return false;
    case PairingOutcome::End::ButtonNotPressed:
      m_host.Notify("The link button of the Hue bridge" + Named(name) +
                    " was not pressed: this playback goes without lights. Play again to pair.");
      return false;
    default:
      m_host.Notify("Pairing with the Hue bridge" + Named(name) + " failed (" +
                    DescribePairingEnd(outcome.end) +
                    (outcome.why.empty() ? "" : ": " + outcome.why) +
                    "): this playback goes without lights.");
      return false;
  }
  if (address != m_session.BridgeAddress()) Keep("hueBridgeIP", address);
  if (!outcome.bridgeId.empty()) Keep("bridgeId", outcome.bridgeId);
  if (!outcome.pin.empty()) Keep("bridgeCertificate", outcome.pin);
  if (!outcome.clientKey.empty()) Keep("bridgeClientKey", outcome.clientKey);
  // Last: a new user name clears the bridge's refusal of the old one.
  Keep("hueBridgeUser", outcome.user);
  const std::string lights = ChooseLights(*pairing, outcome);
  m_host.Notify("Paired with the Hue bridge" + Named(name) + ": " +
                (lights.empty() ? "its lights" : "the lights of" + lights) + " follow the music.");
  return true;
}
