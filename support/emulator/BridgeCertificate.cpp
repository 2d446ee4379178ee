#include "BridgeCertificate.h"

#include <cctype>
#include <map>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <utility>

namespace hue {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// P-256, as the bridges' own keys are; quick to make in every test.
Key NewKey() { return Key(EVP_EC_gen("P-256")); }

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// Signed by `issuerKey` as `issuer`, or by its own key when there is none.
Certificate NewCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer,
                           EVP_PKEY* issuerKey, bool authority) {
  Certificate certificate(X509_new());
  unsigned char serial[8];
  if (!certificate || RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7f;  // positive
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool numbered =
      number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  X509* self = certificate.get();
  X509_NAME* subject = X509_get_subject_name(self);
  const auto text = [](const std::string& value) {
    return reinterpret_cast<const unsigned char*>(value.c_str());
  };
  const bool made =
      numbered && X509_set_version(self, 2) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(self), -3600) &&
      X509_gmtime_adj(X509_getm_notAfter(self), 3600L * 24 * 365) &&
      X509_set_pubkey(self, key) == 1 &&
      X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, text("Emulated bridge maker"), -1, -1,
                                 0) == 1 &&
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, text(commonName), -1, -1, 0) == 1 &&
      X509_set_issuer_name(self, issuer ? X509_get_subject_name(issuer) : subject) == 1 &&
      AddExtension(self, issuer ? issuer : self, NID_basic_constraints,
                   authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
      X509_sign(self, issuer ? issuerKey : key, EVP_sha256()) > 0;
  return made ? std::move(certificate) : nullptr;
}

}  // namespace

struct BridgeCertificate::Credentials {
  Key key;
  Certificate leaf;
  Certificate intermediate;  // null when the leaf is signed by the root
};

BridgeCertificate::BridgeCertificate(std::string commonName)
    : m_commonName(std::move(commonName)), m_credentials(std::make_unique<Credentials>()) {}

BridgeCertificate::~BridgeCertificate() = default;

std::shared_ptr<const BridgeCertificate> BridgeCertificate::ForBridgeId(
    const std::string& bridgeId) {
  std::string commonName = bridgeId;
  for (char& c : commonName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Make(commonName);
}

std::shared_ptr<const BridgeCertificate> BridgeCertificate::SharedForBridgeId(
    const std::string& bridgeId) {
  static std::mutex guard;
  static std::map<std::string, std::shared_ptr<const BridgeCertificate>> made;
  const std::lock_guard<std::mutex> lock(guard);
  std::shared_ptr<const BridgeCertificate>& held = made[bridgeId];
  // One that could not be made is tried again by the next caller.
  if (!held) held = ForBridgeId(bridgeId);
  return held;
}

std::shared_ptr<const BridgeCertificate> BridgeCertificate::Make(const Options& options) {
  std::shared_ptr<BridgeCertificate> made(new BridgeCertificate(options.commonName));
  Credentials& held = *made->m_credentials;
  Key rootKey = NewKey();
  if (!rootKey) return nullptr;
  Certificate root =
      NewCertificate("emulated maker root", rootKey.get(), nullptr, nullptr, /*authority=*/true);
  if (!root) return nullptr;
  X509* signer = root.get();
  EVP_PKEY* signerKey = rootKey.get();
  Key intermediateKey;
  if (options.throughIntermediate) {
    intermediateKey = NewKey();
    if (!intermediateKey) return nullptr;
    held.intermediate = NewCertificate("emulated maker intermediate", intermediateKey.get(), signer,
                                       signerKey, /*authority=*/true);
    if (!held.intermediate) return nullptr;
    signer = held.intermediate.get();
    signerKey = intermediateKey.get();
  }
  held.key = NewKey();
  if (!held.key) return nullptr;
  held.leaf = NewCertificate(options.commonName, held.key.get(), signer, signerKey,
                             /*authority=*/false);
  if (!held.leaf) return nullptr;
  return made;
}

std::string BridgeCertificate::Pin() const {
  // From the key itself, not from the certificate, so that the pin the
  // client reads out of the certificate is checked against a second reading.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(m_credentials->key.get(), &der);
  if (length <= 0) return std::string();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(length), digest);
  OPENSSL_free(der);
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int written = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "sha256//" +
         std::string(reinterpret_cast<const char*>(base64), static_cast<size_t>(written));
}

bool BridgeCertificate::Install(ssl_ctx_st* context) const {
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) return false;
  // At most TLS 1.2, which is what a bridge offers: a resumed 1.2 session
  // needs no key exchange at all, so a double that closes after every answer
  // costs the client a resumption per request, as a bridge would, and not a
  // 1.3 key exchange per request that no bridge asks for.
  if (SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION) != 1) return false;
  // The bridge's own key exchanges, whatever the system's defaults prefer.
  if (SSL_CTX_set1_groups_list(context, "P-256:X25519") != 1) return false;
  if (SSL_CTX_use_certificate(context, m_credentials->leaf.get()) != 1) return false;
  if (SSL_CTX_use_PrivateKey(context, m_credentials->key.get()) != 1) return false;
  if (m_credentials->intermediate &&
      SSL_CTX_add1_chain_cert(context, m_credentials->intermediate.get()) != 1) {
    return false;
  }
  return SSL_CTX_check_private_key(context) == 1;
}

}  // namespace hue
