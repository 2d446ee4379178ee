#include "transport/BridgeIdentity.h"

#include "protocol/BridgeConfig.h"
#include "protocol/HexDigits.h"

namespace {

constexpr char kLowerHexDigits[] = "0123456789abcdef";

}  // namespace

bool UsesHttps(const BridgeIdentity& identity) { return identity.https || !identity.pin.empty(); }

std::string BridgeUrlFor(const BridgeIdentity& identity, const std::string& address,
                         const std::string& path) {
  return (UsesHttps(identity) ? "https://" : "http://") + address + path;
}

std::string CanonicalBridgeId(const std::string& text) {
  if (!IsBridgeId(text)) return std::string();
  std::string id;
  id.reserve(text.size());
  for (unsigned char c : text) id += kLowerHexDigits[HexDigitValue(c)];
  return id;
}

PeerVerdict JudgePeer(const BridgeIdentity& expected, const std::string& commonName,
                      const std::string& pin) {
  const std::string peerId = CanonicalBridgeId(commonName);
  // A configured id that is not one matches nothing, rather than everything.
  if (peerId.empty() || pin.empty()) return PeerVerdict::WrongBridge;
  if (!expected.bridgeId.empty() && peerId != CanonicalBridgeId(expected.bridgeId)) {
    return PeerVerdict::WrongBridge;
  }
  if (expected.pin.empty()) return PeerVerdict::PinTaken;
  return pin == expected.pin ? PeerVerdict::Matched : PeerVerdict::Changed;
}

bool PeerAccepted(PeerVerdict verdict) {
  return verdict != PeerVerdict::WrongBridge && verdict != PeerVerdict::Changed;
}

std::string RefusalLine(PeerVerdict verdict) {
  switch (verdict) {
    case PeerVerdict::WrongBridge:
      return "the bridge's certificate names another bridge: pair again";
    case PeerVerdict::Changed: return "the bridge's certificate changed: pair again";
    default: return std::string();
  }
}
