// Which bridge the exchanges must reach, as pairing found it: the id its
// certificate names, the public key pinned then, and whether it speaks HTTPS
// at all. A plain value that every exchange takes; the settings fill it.
#pragma once

#include <string>

struct BridgeIdentity {
  // The bridge id, 16 hexadecimal digits (the certificate's common name has
  // them in lower case, /api/config in upper); empty before pairing: any
  // bridge id is taken.
  std::string bridgeId;
  // "sha256//" and the base64 of the SHA-256 of the certificate's public key
  // (libcurl's pinned-key form); empty before pairing: the first certificate
  // seen is pinned.
  std::string pin;
  // False only for a bridge without HTTPS (first generation: see
  // protocol/BridgeConfig.h's ModelSpeaksHttps).
  bool https = false;
};

// What an exchange made of the bridge's certificate before sending.
enum class PeerVerdict {
  None,         // plain HTTP, or no connection came about: nothing was checked
  Matched,      // the configured bridge id and the pinned key
  PinTaken,     // nothing was pinned: the certificate's id and key are now pinned
  WrongBridge,  // names another bridge id, or no bridge id at all: nothing was sent
  Changed,      // names the bridge but holds another key than the pinned one: nothing was sent
};

// HTTPS when the bridge speaks it, and always once a key is pinned: a pinned
// bridge is never spoken to in the clear, whatever the other field says.
bool UsesHttps(const BridgeIdentity& identity);

// The URL of `path` on the bridge at `address` in the scheme the identity
// calls for.
std::string BridgeUrlFor(const BridgeIdentity& identity, const std::string& address,
                         const std::string& path);

// A bridge id in the certificate's form: 16 hexadecimal digits of either
// case (protocol/BridgeConfig.h's IsBridgeId), lowered; empty for anything
// else.
std::string CanonicalBridgeId(const std::string& text);

// The verdict on a certificate whose subject's common name is `commonName`
// and whose public key has `pin`, for a bridge expected to be `expected`.
// The id is checked before the key: another bridge is another bridge, not a
// changed certificate.
PeerVerdict JudgePeer(const BridgeIdentity& expected, const std::string& commonName,
                      const std::string& pin);

// Whether the verdict lets the request go.
bool PeerAccepted(PeerVerdict verdict);

// The one line a refusal gives, for people; empty for a verdict that is none.
std::string RefusalLine(PeerVerdict verdict);
