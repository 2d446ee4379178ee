#include "BridgeAnnouncer.h"

#include <cctype>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool BridgeAnnouncer::Start(const hue::BridgeIdentity& identity, const std::string& address,
                            std::string* error, const std::string& interfaceName) {
  size_t colon = address.rfind(':');
  MdnsResponder::Service service;
  service.interfaceName = interfaceName;
  service.hostName = "glowtide-bridge-" + Lower(identity.bridgeId);
  service.address = address.substr(0, colon);
  service.port = colon == std::string::npos ? 80 : std::stoi(address.substr(colon + 1));
  std::string suffix = identity.bridgeId.size() >= 6
                           ? identity.bridgeId.substr(identity.bridgeId.size() - 6)
                           : identity.bridgeId;
  service.instance = "Hue Bridge - " + suffix;
  // A bridge writes its id in lower case here, and in upper case elsewhere.
  service.txt = {"bridgeid=" + Lower(identity.bridgeId), "modelid=" + identity.modelId};
  if (!m_mdns.Start(service, error)) return false;
  if (!m_ssdp.Start(interfaceName, {SsdpBridgeAnswer(identity.bridgeId, address)}, error)) {
    m_mdns.Stop();
    return false;
  }
  return true;
}

void BridgeAnnouncer::Stop() {
  m_ssdp.Stop();
  m_mdns.Stop();
}

bool BridgeAnnouncer::WaitUntilAnnounced(std::chrono::milliseconds timeout) const {
  return m_mdns.WaitUntilAnnounced(timeout);
}
