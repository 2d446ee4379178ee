// What the bridge's certificate says of it, read from a TLS connection that
// libcurl made with OpenSSL: the subject's common name and the pin of the
// public key. The chain is not checked here: the maker's CA is private, so
// the pin taken at pairing is what vouches for the key.
#pragma once

#include <string>

// OpenSSL's connection, as libcurl hands it out (CURLINFO_TLS_SSL_PTR).
struct ssl_st;

struct PeerCertificate {
  std::string commonName;  // as written; empty when none, or more than one
  std::string pin;         // "sha256//<base64>" of the SubjectPublicKeyInfo
};

// The leaf certificate of `connection`; false when it has none.
bool ReadPeerCertificate(const ssl_st* connection, PeerCertificate* peer);
