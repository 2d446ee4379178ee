// The bridge's entertainment stream port on 127.0.0.1: a DTLS 1.2 server with
// a pre-shared key, built on the same library as the client, that keeps every
// message it receives with its arrival time and decoded colours. One client
// at a time, one after another.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/StreamMessage.h"

// A loopback address of this process's own (127.a.b.c from the process id and
// a count), so that a bridge double of each test process can take the
// stream's fixed port at once. Each call gives another, four per process.
std::string OwnLoopbackAddress();

class StreamBridgeDouble {
 public:
  using Clock = std::chrono::steady_clock;

  struct Message {
    Clock::time_point arrival;
    std::vector<uint8_t> bytes;
    bool decoded = false;
    DecodedStreamMessage content;
  };

  // Accepts `identity` with `clientKey` (32 hexadecimal digits) and nothing
  // else. A silent double reads every datagram and never answers, like a
  // bridge whose stream port is filtered.
  StreamBridgeDouble(std::string identity, std::string clientKey, bool silent = false);
  // The same on a given IPv4 loopback address and port, as a bridge has it:
  // the stream on UDP port 2100 of the bridge's own address. Not listening
  // when the port is taken.
  StreamBridgeDouble(std::string identity, std::string clientKey, const std::string& address,
                     uint16_t port, bool silent = false);
  ~StreamBridgeDouble();
  StreamBridgeDouble(const StreamBridgeDouble&) = delete;
  StreamBridgeDouble& operator=(const StreamBridgeDouble&) = delete;

  bool Listening() const { return m_port != 0; }
  const std::string& Identity() const { return m_identity; }
  // Stops serving and lets the port go, keeping what was received: the host
  // answers the client's next datagram "port unreachable".
  void Release();
  // Ends the session being served with a close_notify, as a bridge does
  // when it ends a stream, and serves the next client.
  void EndSession() { m_endSession = true; }
  // From now on sends no alert, like a server that drops a record it cannot
  // read (OpenSSL's DTLS server does with a wrong key's last flight): the
  // client hears the first flights and then nothing.
  void SwallowAlerts() { m_swallowAlerts = true; }
  uint16_t Port() const { return m_port; }

  std::vector<Message> Messages() const;
  // Each waits at most `limit` and says whether the count was reached.
  bool WaitForMessages(size_t count, std::chrono::milliseconds limit) const;
  bool WaitForCloses(int count, std::chrono::milliseconds limit) const;

  int Handshakes() const;
  int FailedHandshakes() const;
  int Closes() const;               // sessions the client ended with close_notify
  int Datagrams() const;            // everything a silent double dropped
  std::string Ciphersuite() const;  // of the last completed handshake

 private:
  struct Tls;
  void Serve();
  void ServeOneClient();

  const std::string m_identity;
  const std::string m_clientKey;
  const bool m_silent;
  int m_socket = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_endSession{false};
  std::atomic<bool> m_swallowAlerts{false};
  // The client of the session being served; the server thread's own.
  sockaddr_storage m_peer = {};
  socklen_t m_peerLength = 0;
  std::unique_ptr<Tls> m_tls;
  std::thread m_thread;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Message> m_messages;
  int m_handshakes = 0;
  int m_failedHandshakes = 0;
  int m_closes = 0;
  int m_datagrams = 0;
  std::string m_ciphersuite;
};

// A flash raises a light by at least this part of full scale from one frame
// to the next; the effects' 1-s fades rise by 0.02 at most.
constexpr double kStreamFlashRise = 0.025;

// Whether a decoded message raises some light by a flash over the frame
// before; `lastLevel` carries each light's level from message to message.
bool RaisesAFlash(const StreamBridgeDouble::Message& message,
                  std::map<uint16_t, double>* lastLevel);
