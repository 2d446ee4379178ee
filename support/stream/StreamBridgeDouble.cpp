#include "StreamBridgeDouble.h"

#include <algorithm>

#include <arpa/inet.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/ssl_cookie.h>
#include <mbedtls/timing.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "transport/DtlsStream.h"

namespace {

// How often a wait looks at `stopping`.
constexpr int kPollSliceMs = 50;
// A client that goes quiet this long is taken for gone.
constexpr auto kIdleSessionLimit = std::chrono::seconds(3);
constexpr uint32_t kReadTimeoutMs = 100;
constexpr size_t kDatagramCapacity = 2048;
// The first byte of a record: its content type.
constexpr unsigned char kAlertRecord = 21;

}  // namespace

struct StreamBridgeDouble::Tls {
  StreamBridgeDouble* owner = nullptr;
  unsigned char key[kStreamClientKeySize] = {};
  // The library keeps a pointer to this zero-terminated list, not a copy, so it has to live as
  // long as `config`.
  const int ciphersuites[2] = {MBEDTLS_TLS_PSK_WITH_AES_128_GCM_SHA256, 0};
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context random;
  mbedtls_ssl_cookie_ctx cookies;
  mbedtls_ssl_config config;
  mbedtls_ssl_context ssl;
  mbedtls_timing_delay_context timer;
  bool ready = false;

  explicit Tls(StreamBridgeDouble* double_) : owner(double_) {
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&random);
    mbedtls_ssl_cookie_init(&cookies);
    mbedtls_ssl_config_init(&config);
    mbedtls_ssl_init(&ssl);
    ready = ParseStreamClientKey(owner->m_clientKey, key) && Configure();
  }
  ~Tls() {
    mbedtls_ssl_free(&ssl);
    mbedtls_ssl_config_free(&config);
    mbedtls_ssl_cookie_free(&cookies);
    mbedtls_ctr_drbg_free(&random);
    mbedtls_entropy_free(&entropy);
  }
  Tls(const Tls&) = delete;
  Tls& operator=(const Tls&) = delete;

  bool Configure() {
    // Seeding comes first because the cookie setup below already draws random bytes.
    if (mbedtls_ctr_drbg_seed(&random, mbedtls_entropy_func, &entropy, nullptr, 0) != 0) {
      return false;
    }
    if (mbedtls_ssl_config_defaults(&config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_DATAGRAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT) != 0) {
      return false;
    }
    // Version 3.3 as both minimum and maximum pins the session to TLS 1.2, which over datagrams is
    // DTLS 1.2.
    mbedtls_ssl_conf_min_version(&config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_max_version(&config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_ciphersuites(&config, ciphersuites);
    mbedtls_ssl_conf_rng(&config, mbedtls_ctr_drbg_random, &random);
    mbedtls_ssl_conf_read_timeout(&config, kReadTimeoutMs);
    // The wait before resending doubles from 250 ms to 2000 ms; a client silent throughout fails
    // the handshake after about 250 + 500 + 1000 + 2000 = 3750 ms.
    mbedtls_ssl_conf_handshake_timeout(&config, 250, 2000);
    mbedtls_ssl_conf_psk_cb(&config, ChooseKey, this);
    if (mbedtls_ssl_cookie_setup(&cookies, mbedtls_ctr_drbg_random, &random) != 0) return false;
    mbedtls_ssl_conf_dtls_cookies(&config, mbedtls_ssl_cookie_write, mbedtls_ssl_cookie_check,
                                  &cookies);
    if (mbedtls_ssl_setup(&ssl, &config) != 0) return false;
    // The plain receive callback is null because the one with a timeout takes its place.
    mbedtls_ssl_set_bio(&ssl, this, Send, nullptr, Receive);
    mbedtls_ssl_set_timer_cb(&ssl, &timer, mbedtls_timing_set_delay, mbedtls_timing_get_delay);
    return true;
  }

  static int ChooseKey(void* context, mbedtls_ssl_context* ssl, const unsigned char* id,
                       size_t size) {
    auto* tls = static_cast<Tls*>(context);
    const std::string& expected = tls->owner->m_identity;
    if (size != expected.size() || std::memcmp(id, expected.data(), size) != 0) return -1;
    return mbedtls_ssl_set_hs_psk(ssl, tls->key, sizeof(tls->key));
  }

  static int Send(void* context, const unsigned char* data, size_t size) {
    auto* tls = static_cast<Tls*>(context);
    StreamBridgeDouble* owner = tls->owner;
    if (owner->m_swallowAlerts && size > 0 && data[0] == kAlertRecord) {
      return static_cast<int>(size);
    }
    const ssize_t sent =
        sendto(owner->m_socket, data, size, MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&owner->m_peer), owner->m_peerLength);
    return sent >= 0 ? static_cast<int>(sent) : MBEDTLS_ERR_NET_SEND_FAILED;
  }

  // Waits in slices so that the destructor never waits for a client.
  static int Receive(void* context, unsigned char* data, size_t size, uint32_t timeoutMs) {
    auto* tls = static_cast<Tls*>(context);
    StreamBridgeDouble* owner = tls->owner;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (owner->m_stopping) return MBEDTLS_ERR_NET_RECV_FAILED;
      pollfd ready = {owner->m_socket, POLLIN, 0};
      if (poll(&ready, 1, kPollSliceMs) > 0) {
        sockaddr_storage from = {};
        socklen_t fromLength = sizeof(from);
        const ssize_t got = recvfrom(owner->m_socket, data, size, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Another client waits, retransmitting, until this session ends.
        if (got >= 0 && fromLength == owner->m_peerLength &&
            std::memcmp(&from, &owner->m_peer, fromLength) == 0) {
          return static_cast<int>(got);
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR && errno != ECONNREFUSED) {
          return MBEDTLS_ERR_NET_RECV_FAILED;
        }
      }
      if (timeoutMs != 0 && Clock::now() >= deadline) return MBEDTLS_ERR_SSL_TIMEOUT;
    }
  }
};

std::string OwnLoopbackAddress() {
  // 22 bits of process id and 2 of count fill the 24 bits below 127; the
  // process id 1, whose first address would be 127.0.0.1, is never a test.
  static std::atomic<unsigned> calls{0};
  const unsigned count = calls.fetch_add(1) % 4;
  const unsigned pid = static_cast<unsigned>(getpid()) & 0x3fffffu;
  const unsigned bits = (count << 22) | pid;
  return "127." + std::to_string((bits >> 16) & 0xff) + "." + std::to_string((bits >> 8) & 0xff) +
         "." + std::to_string(bits & 0xff);
}

StreamBridgeDouble::StreamBridgeDouble(std::string identity_, std::string clientKey_, bool silent_)
    : StreamBridgeDouble(std::move(identity_), std::move(clientKey_), "127.0.0.1", 0, silent_) {}

StreamBridgeDouble::StreamBridgeDouble(std::string identity_, std::string clientKey_,
                                       const std::string& host, uint16_t wantedPort, bool silent_)
    : m_identity(std::move(identity_)), m_clientKey(std::move(clientKey_)), m_silent(silent_) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(wantedPort);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
    return;
  }
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return;
  socklen_t length = sizeof(address);
  if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  if (!m_silent) {
    m_tls = std::make_unique<Tls>(this);
    if (!m_tls->ready) return;
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread(&StreamBridgeDouble::Serve, this);
}

StreamBridgeDouble::~StreamBridgeDouble() { Release(); }

void StreamBridgeDouble::Release() {
  m_stopping = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_socket >= 0) close(m_socket);
  m_socket = -1;
  m_port = 0;
}

void StreamBridgeDouble::Serve() {
  uint8_t scratch[kDatagramCapacity];
  while (!m_stopping) {
    pollfd ready = {m_socket, POLLIN, 0};
    if (poll(&ready, 1, kPollSliceMs) <= 0) continue;
    if (m_silent) {
      if (recv(m_socket, scratch, sizeof(scratch), 0) >= 0) {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_datagrams;
      }
      continue;
    }
    ServeOneClient();
  }
}

// The socket stays unconnected, so that a client arriving during a session is
// not answered "port unreachable" by the host; the session's peer is the
// sender of the first datagram.
void StreamBridgeDouble::ServeOneClient() {
  uint8_t first = 0;
  m_peerLength = sizeof(m_peer);
  if (recvfrom(m_socket, &first, 1, MSG_PEEK, reinterpret_cast<sockaddr*>(&m_peer), &m_peerLength) <
      0) {
    return;
  }
  mbedtls_ssl_context* ssl = &m_tls->ssl;
  auto restart = [&] {
    mbedtls_ssl_session_reset(ssl);
    mbedtls_ssl_set_client_transport_id(ssl, reinterpret_cast<const unsigned char*>(&m_peer),
                                        m_peerLength);
  };
  restart();
  int result = 0;
  while ((result = mbedtls_ssl_handshake(ssl)) != 0 && !m_stopping) {
    if (result == MBEDTLS_ERR_SSL_HELLO_VERIFY_REQUIRED) {
      restart();
    } else if (result != MBEDTLS_ERR_SSL_WANT_READ && result != MBEDTLS_ERR_SSL_WANT_WRITE) {
      break;
    }
  }
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (result == 0) {
      ++m_handshakes;
      m_ciphersuite = mbedtls_ssl_get_ciphersuite(ssl);
    } else {
      ++m_failedHandshakes;
    }
  }
  m_changed.notify_all();

  auto lastHeard = Clock::now();
  while (result == 0 && !m_stopping) {
    if (m_endSession.exchange(false)) {
      mbedtls_ssl_close_notify(ssl);
      break;
    }
    uint8_t data[kDatagramCapacity];
    const int got = mbedtls_ssl_read(ssl, data, sizeof(data));
    const auto arrival = Clock::now();
    if (got > 0) {
      lastHeard = arrival;
      Message message;
      message.arrival = arrival;
      message.bytes.assign(data, data + got);
      message.decoded = DecodeStreamMessage(data, static_cast<size_t>(got), &message.content);
      {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_messages.push_back(std::move(message));
      }
      m_changed.notify_all();
    } else if (got == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
      {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_closes;
      }
      m_changed.notify_all();
      break;
    } else if (got == MBEDTLS_ERR_SSL_TIMEOUT || got == MBEDTLS_ERR_SSL_WANT_READ) {
      if (arrival - lastHeard > kIdleSessionLimit) break;
    } else {
      break;
    }
  }
}

std::vector<StreamBridgeDouble::Message> StreamBridgeDouble::Messages() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_messages;
}

bool StreamBridgeDouble::WaitForMessages(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, limit, [&] { return m_messages.size() >= count; });
}

bool StreamBridgeDouble::WaitForCloses(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, limit, [&] { return m_closes >= count; });
}

int StreamBridgeDouble::Handshakes() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_handshakes;
}

int StreamBridgeDouble::FailedHandshakes() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_failedHandshakes;
}

int StreamBridgeDouble::Closes() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_closes;
}

int StreamBridgeDouble::Datagrams() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_datagrams;
}

std::string StreamBridgeDouble::Ciphersuite() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_ciphersuite;
}

bool RaisesAFlash(const StreamBridgeDouble::Message& message,
                  std::map<uint16_t, double>* lastLevel) {
  // A light's level is its largest component over full scale. From 0.47 to 0.50 is a flash, from
  // 0.48 to 0.50 is not, and a channel's first appearance never is. The loop runs on after a flash
  // so that every channel's level is stored for the next message.
  bool flash = false;
  for (const StreamChannel& channel : message.content.channels) {
    const double level =
        std::max({channel.values[0], channel.values[1], channel.values[2]}) / 65535.0;
    auto before = lastLevel->find(channel.id);
    if (before != lastLevel->end() && level - before->second >= kStreamFlashRise) flash = true;
    (*lastLevel)[channel.id] = level;
  }
  return flash;
}
