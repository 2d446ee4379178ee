// A bridge's TLS credentials, made at run time: a key of its own and a
// certificate whose subject's common name is the bridge id, signed by an
// emulated maker's CA (through an intermediate, as third-generation bridges
// chain, when asked). Each one made has a new key, so two made for the same
// id are the "certificate changed" case.
#pragma once

#include <memory>
#include <string>

struct ssl_ctx_st;

namespace hue {

class BridgeCertificate {
 public:
  struct Options {
    std::string commonName = "0017880000c0ffee";
    bool throughIntermediate = false;
  };

  // Null when OpenSSL could not make it.
  static std::shared_ptr<const BridgeCertificate> Make(const Options& options);
  static std::shared_ptr<const BridgeCertificate> Make(const std::string& commonName) {
    Options options;
    options.commonName = commonName;
    return Make(options);
  }

  // A bridge's own: its common name is the bridge id in lower case, as a
  // bridge's certificate writes it.
  static std::shared_ptr<const BridgeCertificate> ForBridgeId(const std::string& bridgeId);
  // The same as ForBridgeId, but made once per process and id and handed to
  // every caller: for doubles that only need a bridge to speak HTTPS, whose
  // keys cost more than the rest of a test on a slow board. A case about a
  // changed certificate makes its second one with ForBridgeId.
  static std::shared_ptr<const BridgeCertificate> SharedForBridgeId(const std::string& bridgeId);

  ~BridgeCertificate();
  BridgeCertificate(const BridgeCertificate&) = delete;
  BridgeCertificate& operator=(const BridgeCertificate&) = delete;

  const std::string& CommonName() const { return m_commonName; }
  // "sha256//<base64>" of the leaf's public key, libcurl's pinned-key form.
  std::string Pin() const;
  // Gives a server's context the key and the chain below the root.
  bool Install(ssl_ctx_st* context) const;

 private:
  struct Credentials;
  explicit BridgeCertificate(std::string commonName);

  std::string m_commonName;
  std::unique_ptr<Credentials> m_credentials;
};

}  // namespace hue
