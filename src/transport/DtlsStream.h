// The encrypted side of the entertainment stream: a DTLS 1.2 client with a
// pre-shared key (identity: the bridge user, key: the client key from pairing)
// on a connected UDP socket. One thread opens it; after that one thread at a
// time sends, and the same or a later one closes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr uint16_t kDtlsStreamPort = 2100;
constexpr size_t kStreamClientKeySize = 16;

struct DtlsStreamSettings {
  std::string host;  // a host name or an IPv4/IPv6 address, without a port
  uint16_t port = kDtlsStreamPort;
  std::string identity;   // the bridge user
  std::string clientKey;  // 32 hexadecimal digits
  std::chrono::milliseconds handshakeLimit{2000};
};

class DtlsStream {
 public:
  DtlsStream();
  ~DtlsStream();
  DtlsStream(const DtlsStream&) = delete;
  DtlsStream& operator=(const DtlsStream&) = delete;

  // Completes the handshake within `handshakeLimit` or gives up. On failure
  // `reason` is one line saying why, fit for the log: it never holds the key
  // nor the identity.
  bool Open(const DtlsStreamSettings& settings, std::string* reason);
  // One message in one record; false if it could not be sent.
  bool Send(const uint8_t* message, size_t size);
  // Tells the bridge the stream ends (one datagram, no wait) and frees
  // everything. Safe when not open.
  void Close();
  bool IsOpen() const { return m_connection != nullptr; }

 private:
  // The socket, the TLS state and its callbacks' context: one open stream.
  struct Connection;
  std::unique_ptr<Connection> m_connection;
};

// The 16 bytes of a client key written as 32 hexadecimal digits, either case.
bool ParseStreamClientKey(const std::string& hex, unsigned char key[kStreamClientKeySize]);
