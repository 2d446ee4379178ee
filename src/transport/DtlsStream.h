// The encrypted side of the entertainment stream: a DTLS 1.2 client with a
// pre-shared key (identity: the bridge user, key: the client key from pairing)
// on a connected UDP socket. One thread opens it; after that one thread at a
// time sends, and the same or a later one closes it.
#pragma once

#include <atomic>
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

// What an open stream has learnt of its bridge's end: each but kNone means
// nothing sent arrives any more.
enum class StreamFault {
  kNone,
  kRefused,       // the bridge's host answered that nothing listens (ICMP port unreachable)
  kClosed,        // the bridge ended the session (close_notify or a fatal alert)
  kSendsFailing,  // every send has failed for kFailingSendsLimit
};

// One line for the log: what the fault says of the bridge.
const char* DescribeStreamFault(StreamFault fault);

class DtlsStream {
 public:
  // While a handshake finds nothing listening, it tries again this often
  // until its limit: a bridge opens its stream port a little after it has
  // accepted the activation.
  static constexpr std::chrono::milliseconds kRefusedRetry{20};
  // Sends that have failed this long without one getting through mean the
  // way to the bridge is gone.
  static constexpr std::chrono::milliseconds kFailingSendsLimit{1000};

  DtlsStream();
  ~DtlsStream();
  DtlsStream(const DtlsStream&) = delete;
  DtlsStream& operator=(const DtlsStream&) = delete;

  // Completes the handshake within `handshakeLimit` or gives up. On failure
  // `reason` is one line saying why, fit for the log: it never holds the key
  // nor the identity.
  bool Open(const DtlsStreamSettings& settings, std::string* reason);
  // One message in one record; false if it could not be sent. Reads what the
  // bridge sent meanwhile without waiting, to learn of its end.
  bool Send(const uint8_t* message, size_t size);
  // From any thread: what the sends have learnt since Open.
  StreamFault Fault() const { return m_fault.load(); }
  // Tells the bridge the stream ends (one datagram, no wait) and frees
  // everything. Safe when not open.
  void Close();
  bool IsOpen() const { return m_connection != nullptr; }

 private:
  // The socket, the TLS state and its callbacks' context: one open stream.
  struct Connection;
  // Notes the first fault; later ones say nothing new.
  void Learn(StreamFault fault);
  // Takes in what the bridge sent since the last send; false once it has
  // ended the session.
  bool HearTheBridge();

  std::unique_ptr<Connection> m_connection;
  std::atomic<StreamFault> m_fault{StreamFault::kNone};
  // Since when every send has failed; the sending thread's own.
  std::chrono::steady_clock::time_point m_failingSince{};
};

// The 16 bytes of a client key written as 32 hexadecimal digits, either case.
bool ParseStreamClientKey(const std::string& hex, unsigned char key[kStreamClientKeySize]);
