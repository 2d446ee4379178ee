#include "transport/PeerCertificate.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Two common names would leave it to the reader which one counts: none does.
std::string CommonNameOf(X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0 || X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0) {
    return std::string();
  }
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return std::string();
  std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return name;
}

// The form libcurl's CURLOPT_PINNEDPUBLICKEY takes, so that a pin may be
// handed to either.
std::string PinOf(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  if (length <= 0) return std::string();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<std::size_t>(length), digest);
  OPENSSL_free(der);
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int written = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "sha256//" +
         std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(written));
}

}  // namespace

bool ReadPeerCertificate(const ssl_st* connection, PeerCertificate* peer) {
  if (!connection) return false;
  X509* certificate = SSL_get0_peer_certificate(connection);
  if (!certificate) return false;
  peer->commonName = CommonNameOf(certificate);
  peer->pin = PinOf(certificate);
  return true;
}
