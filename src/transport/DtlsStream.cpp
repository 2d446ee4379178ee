// mbedTLS rather than OpenSSL: its DTLS client is configured in a few calls
// with a caller-owned socket and caller-owned timeouts, it is the library of
// choice on small boards, and linking it does not tie the stream to the
// OpenSSL build that libcurl happens to use.
#include "transport/DtlsStream.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/ssl.h>
#include <mbedtls/timing.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "protocol/HexDigits.h"

namespace {

using Clock = std::chrono::steady_clock;

// Retransmission of a lost flight: first after 250 ms, doubling, so that a
// few attempts fit in the handshake's limit.
constexpr uint32_t kFirstRetransmitMs = 250;
constexpr uint32_t kLastRetransmitMs = 2000;
constexpr char kRandomPersonalisation[] = "glowtide-stream";
// Records read per send at most: a bridge sends next to nothing on a stream,
// and a flood of it must not hold up the frames.
constexpr int kMostRecordsPerSend = 4;

std::string DescribeTlsError(int code) {
  char text[160];
  mbedtls_strerror(code, text, sizeof(text));
  return text;
}

}  // namespace

struct DtlsStream::Connection {
  int socket = -1;
  bool handshaking = true;
  bool refused = false;  // the bridge's host answered that nothing listens
  bool heard = false;    // a datagram came from the bridge
  // Once open, reads take only what has arrived: the frame thread never waits.
  bool waitless = false;
  Clock::time_point deadline;
  unsigned char key[kStreamClientKeySize] = {};
  // Only the suite the bridge speaks; the list must outlive `config`.
  const int ciphersuites[2] = {MBEDTLS_TLS_PSK_WITH_AES_128_GCM_SHA256, 0};
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context random;
  mbedtls_ssl_config config;
  mbedtls_ssl_context ssl;
  mbedtls_timing_delay_context timer;

  Connection() {
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&random);
    mbedtls_ssl_config_init(&config);
    mbedtls_ssl_init(&ssl);
  }
  ~Connection() {
    mbedtls_ssl_free(&ssl);
    mbedtls_ssl_config_free(&config);
    mbedtls_ctr_drbg_free(&random);
    mbedtls_entropy_free(&entropy);
    mbedtls_platform_zeroize(key, sizeof(key));
    if (socket >= 0) close(socket);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  static int SendDatagram(void* context, const unsigned char* data, size_t size) {
    auto* connection = static_cast<Connection*>(context);
    const ssize_t sent = send(connection->socket, data, size, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno == ECONNREFUSED) connection->refused = true;
    if (errno == EAGAIN || errno == EINTR) return MBEDTLS_ERR_SSL_WANT_WRITE;
    return MBEDTLS_ERR_NET_SEND_FAILED;
  }

  // Waits for one datagram, never past the handshake's deadline: the library
  // asks for its retransmission timeout, which may be longer.
  static int ReceiveDatagram(void* context, unsigned char* data, size_t size, uint32_t timeoutMs) {
    auto* connection = static_cast<Connection*>(context);
    long long wait = timeoutMs == 0 ? -1 : static_cast<long long>(timeoutMs);
    if (connection->waitless) wait = 0;
    if (connection->handshaking) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(connection->deadline - Clock::now())
              .count();
      const long long bound = left > 0 ? left : 0;
      if (wait < 0 || wait > bound) wait = bound;
    }
    pollfd ready = {connection->socket, POLLIN, 0};
    const int events = poll(&ready, 1, static_cast<int>(wait));
    if (events == 0)
      return connection->waitless ? MBEDTLS_ERR_SSL_WANT_READ : MBEDTLS_ERR_SSL_TIMEOUT;
    if (events < 0) return errno == EINTR ? MBEDTLS_ERR_SSL_WANT_READ : MBEDTLS_ERR_NET_RECV_FAILED;
    const ssize_t got = recv(connection->socket, data, size, 0);
    if (got > 0) connection->heard = true;
    if (got >= 0) return static_cast<int>(got);
    if (errno == ECONNREFUSED) connection->refused = true;
    if (errno == EAGAIN || errno == EINTR) return MBEDTLS_ERR_SSL_WANT_READ;
    return MBEDTLS_ERR_NET_RECV_FAILED;
  }
};

const char* DescribeStreamFault(StreamFault fault) {
  switch (fault) {
    case StreamFault::kNone: return "the stream is open";
    case StreamFault::kRefused: return "the bridge's stream port no longer listens";
    case StreamFault::kClosed: return "the bridge ended the stream";
    case StreamFault::kSendsFailing: return "no message has reached the bridge for a second";
  }
  return "the stream failed";
}

DtlsStream::DtlsStream() = default;
DtlsStream::~DtlsStream() { Close(); }

bool DtlsStream::Open(const DtlsStreamSettings& settings, std::string* reason) {
  Close();
  m_fault.store(StreamFault::kNone);
  m_failingSince = Clock::time_point{};
  auto opening = std::make_unique<Connection>();
  if (settings.clientKey.empty()) {
    *reason = "no client key: pair again with a client key";
    return false;
  }
  if (!ParseStreamClientKey(settings.clientKey, opening->key)) {
    *reason = "the client key is not 32 hexadecimal digits";
    return false;
  }
  if (settings.identity.empty()) {
    *reason = "no bridge user";
    return false;
  }

  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const std::string port = std::to_string(settings.port);
  if (getaddrinfo(settings.host.c_str(), port.c_str(), &hints, &addresses) != 0) {
    *reason = "the bridge address does not resolve";
    return false;
  }
  for (addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    const int candidate =
        socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (candidate < 0) continue;
    if (connect(candidate, address->ai_addr, address->ai_addrlen) == 0) {
      opening->socket = candidate;
      break;
    }
    close(candidate);
  }
  freeaddrinfo(addresses);
  if (opening->socket < 0) {
    *reason = "no UDP socket to the bridge";
    return false;
  }

  mbedtls_ssl_config* config = &opening->config;
  int result = mbedtls_ctr_drbg_seed(&opening->random, mbedtls_entropy_func, &opening->entropy,
                                     reinterpret_cast<const unsigned char*>(kRandomPersonalisation),
                                     sizeof(kRandomPersonalisation) - 1);
  if (result == 0) {
    result = mbedtls_ssl_config_defaults(
        config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_DATAGRAM, MBEDTLS_SSL_PRESET_DEFAULT);
  }
  if (result == 0) {
    mbedtls_ssl_conf_min_version(config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_max_version(config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_ciphersuites(config, opening->ciphersuites);
    mbedtls_ssl_conf_rng(config, mbedtls_ctr_drbg_random, &opening->random);
    mbedtls_ssl_conf_handshake_timeout(config, kFirstRetransmitMs, kLastRetransmitMs);
    result = mbedtls_ssl_conf_psk(config, opening->key, sizeof(opening->key),
                                  reinterpret_cast<const unsigned char*>(settings.identity.data()),
                                  settings.identity.size());
  }
  if (result == 0) result = mbedtls_ssl_setup(&opening->ssl, config);
  if (result != 0) {
    *reason = "the DTLS client could not be set up (" + DescribeTlsError(result) + ")";
    return false;
  }
  mbedtls_ssl_set_bio(&opening->ssl, opening.get(), Connection::SendDatagram, nullptr,
                      Connection::ReceiveDatagram);
  mbedtls_ssl_set_timer_cb(&opening->ssl, &opening->timer, mbedtls_timing_set_delay,
                           mbedtls_timing_get_delay);

  opening->deadline = Clock::now() + settings.handshakeLimit;
  for (;;) {
    result = mbedtls_ssl_handshake(&opening->ssl);
    if (result == 0) break;
    const std::string limit = std::to_string(settings.handshakeLimit.count()) + " ms";
    if (opening->refused) {
      // The bridge opens its stream port a little after it has accepted the
      // activation: the refusal of a port not open yet is not the last word.
      if (Clock::now() + kRefusedRetry >= opening->deadline) {
        *reason = "the bridge refused the stream: nothing listens on UDP port " + port +
                  " (tried for " + limit + ")";
        return false;
      }
      std::this_thread::sleep_for(kRefusedRetry);
      opening->refused = false;
      result = mbedtls_ssl_session_reset(&opening->ssl);
      if (result == 0) continue;
    }
    const bool retry = result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE;
    if (result == MBEDTLS_ERR_SSL_TIMEOUT || (retry && Clock::now() >= opening->deadline)) {
      *reason = "no DTLS handshake within " + limit + " on UDP port " + port;
      // A bridge that answered and then went quiet has not taken our last
      // flight: with the right user, that is what a wrong key looks like.
      if (opening->heard) *reason += ": the bridge answered, so the client key is likely wrong";
      return false;
    }
    if (!retry) {
      *reason = "the bridge ended the DTLS handshake (" + DescribeTlsError(result) +
                "): check the user and the client key";
      return false;
    }
  }
  opening->handshaking = false;
  opening->waitless = true;
  m_connection = std::move(opening);
  return true;
}

void DtlsStream::Learn(StreamFault fault) {
  StreamFault none = StreamFault::kNone;
  m_fault.compare_exchange_strong(none, fault);
}

bool DtlsStream::HearTheBridge() {
  Connection& connection = *m_connection;
  for (int record = 0; record < kMostRecordsPerSend; ++record) {
    unsigned char ignored[64];
    const int got = mbedtls_ssl_read(&connection.ssl, ignored, sizeof(ignored));
    if (connection.refused) {
      Learn(StreamFault::kRefused);
      return false;
    }
    if (got > 0) continue;  // nothing the stream uses
    if (got == 0 || got == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY ||
        got == MBEDTLS_ERR_SSL_FATAL_ALERT_MESSAGE) {
      Learn(StreamFault::kClosed);
      return false;
    }
    // Nothing more has arrived, or a record that does not read, which DTLS
    // leaves unanswered.
    return true;
  }
  return true;
}

bool DtlsStream::Send(const uint8_t* message, size_t size) {
  if (!m_connection || m_fault.load() != StreamFault::kNone) return false;
  if (!HearTheBridge()) return false;
  const bool sent = mbedtls_ssl_write(&m_connection->ssl, message, size) == static_cast<int>(size);
  if (m_connection->refused) {
    Learn(StreamFault::kRefused);
    return false;
  }
  const Clock::time_point now = Clock::now();
  if (sent) {
    m_failingSince = Clock::time_point{};
  } else if (m_failingSince == Clock::time_point{}) {
    m_failingSince = now;
  } else if (now - m_failingSince >= kFailingSendsLimit) {
    Learn(StreamFault::kSendsFailing);
  }
  return sent;
}

void DtlsStream::Close() {
  if (!m_connection) return;
  mbedtls_ssl_close_notify(&m_connection->ssl);
  m_connection.reset();
}

bool ParseStreamClientKey(const std::string& hex, unsigned char key[kStreamClientKeySize]) {
  if (hex.size() != 2 * kStreamClientKeySize) return false;
  for (size_t i = 0; i < kStreamClientKeySize; ++i) {
    const int high = HexDigitValue(static_cast<unsigned char>(hex[2 * i]));
    const int low = HexDigitValue(static_cast<unsigned char>(hex[2 * i + 1]));
    if (high < 0 || low < 0) return false;
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}
