#include "transport/CurlExchange.h"

#include <openssl/ssl.h>

#include <algorithm>

#include "transport/BridgeAddress.h"
#include "transport/PeerCertificate.h"

namespace {

// What the callbacks fill in. libcurl calls them from C: nothing may throw
// through them, so every allocation is caught and turned into a refusal.
struct Sink {
  std::string* text = nullptr;
  std::size_t cap = 0;
  bool overCap = false;
};

size_t KeepBody(char* data, size_t size, size_t count, void* userp) noexcept {
  auto* sink = static_cast<Sink*>(userp);
  const size_t bytes = size * count;
  if (sink->text->size() + bytes > sink->cap) {
    sink->overCap = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  try {
    sink->text->append(data, bytes);
  } catch (...) {
    sink->overCap = true;
    return 0;
  }
  return bytes;
}

// Headers are only counted, so a bridge that sends them without end is cut
// off like a body that is too long.
size_t CountHeader(char*, size_t size, size_t count, void* userp) noexcept {
  auto* headerBytes = static_cast<std::size_t*>(userp);
  const size_t bytes = size * count;
  *headerBytes += bytes;
  return *headerBytes > CurlExchange::kHeaderCap ? 0 : bytes;
}

bool MeansBridgeDown(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    // Also when the status line or part of the reply came: a bridge that
    // stalls mid-reply holds the caller as long as one that never answers.
    case CURLE_OPERATION_TIMEDOUT: return true;
    default: return false;
  }
}

// A header line ends at a line break: a key holding one would add headers of
// its own.
bool FitsInAHeader(const std::string& value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

long MillisecondsLeft(CurlExchange::Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CurlExchange::Clock::now());
  return static_cast<long>(left.count());
}

}  // namespace

CurlExchange::CurlExchange(BridgeIdentity identity)
    : m_tlsSessions(TlsSessionShare::Current()),
      m_multi(curl_multi_init()),
      m_easy(curl_easy_init()),
      m_identity(std::move(identity)) {
  if (m_easy) SetFixedOptions();
}

CurlExchange::~CurlExchange() = default;

void CurlExchange::Interrupt(Clock::duration grace) {
  m_graceEnd.store((Clock::now() + grace).time_since_epoch().count());
  m_interrupted.store(true);
  // Safe from any thread: a poll in progress returns at once, and one that
  // starts later returns at once too.
  if (m_multi) curl_multi_wakeup(m_multi.get());
}

void CurlExchange::SetFixedOptions() {
  CURL* easy = m_easy.get();
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  // We run inside the host process: no alarm signals for name look-ups.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The bridge is on the local network; a proxy named in the host's
  // environment must never see the requests, whose paths hold the user name.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // With the threaded resolver a look-up that hangs is abandoned at the
  // deadline; quick exit lets libcurl leave its resolver thread to finish on
  // its own instead of waiting for it when the transfer is removed.
#if LIBCURL_VERSION_NUM >= 0x075700
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &KeepBody);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CountHeader);
  // The bridge's certificate is signed by its maker's private CA and names
  // the bridge id, not the address the bridge is reached by: neither of
  // libcurl's checks can pass, and BeforeRequest does what fits instead.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // The key exchanges a bridge takes, P-256 first: the hello carries a key
  // of the first group whatever the bridge later picks, and a system's
  // default list may put a curve first that OpenSSL computes slowly (P-384,
  // which unlike P-256 has no tuned code), a cost paid on every connection,
  // also on one that only resumes a session.
  curl_easy_setopt(easy, CURLOPT_SSL_EC_CURVES, "P-256:X25519");
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlExchange::BeforeRequest);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  // One request at a time on one connection, as the bridge serves them.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  if (m_tlsSessions) curl_easy_setopt(easy, CURLOPT_SHARE, m_tlsSessions->Handle());
}

int CurlExchange::BeforeRequest(void* self, char*, char*, int, int) {
  auto* exchange = static_cast<CurlExchange*>(self);
  if (!exchange->m_inFlight) return CURL_PREREQFUNC_ABORT;
  try {
    return PeerAccepted(exchange->CheckPeer(exchange->m_inFlight)) ? CURL_PREREQFUNC_OK
                                                                   : CURL_PREREQFUNC_ABORT;
  } catch (...) {
    // Nothing may throw through libcurl; a check that could not be made
    // refuses.
    exchange->m_inFlight->peer = PeerVerdict::WrongBridge;
    return CURL_PREREQFUNC_ABORT;
  }
}

PeerVerdict CurlExchange::CheckPeer(ExchangeResult* result) {
  if (!UsesHttps(m_identity)) return result->peer = PeerVerdict::None;
  // The connection's own, also when it is a kept one: what was checked when
  // it was opened may have been checked against another identity.
  curl_tlssessioninfo* tls = nullptr;
  const CURLcode got = curl_easy_getinfo(m_easy.get(), CURLINFO_TLS_SSL_PTR, &tls);
  PeerCertificate certificate;
  // Only OpenSSL's connection can be read; any other TLS library refuses.
  const bool read = got == CURLE_OK && tls && tls->backend == CURLSSLBACKEND_OPENSSL &&
                    ReadPeerCertificate(static_cast<const ssl_st*>(tls->internals), &certificate);
  if (!read) return result->peer = PeerVerdict::WrongBridge;
  result->resumedTls = SSL_session_reused(static_cast<const ssl_st*>(tls->internals)) == 1;
  result->peerBridgeId = CanonicalBridgeId(certificate.commonName);
  result->peerPin = certificate.pin;
  result->peer = JudgePeer(m_identity, certificate.commonName, certificate.pin);
  if (result->peer == PeerVerdict::PinTaken) {
    // Trust on first use: from now on this exchange holds the bridge to it.
    m_identity.bridgeId = result->peerBridgeId;
    m_identity.pin = result->peerPin;
  }
  return result->peer;
}

void CurlExchange::Configure(const BridgeRequest& request, const std::string& url, long timeoutMs) {
  CURL* easy = m_easy.get();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // Always given, also when empty, so every request carries a length.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers.get());
  // The whole exchange, name look-up included, ends by the deadline.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
}

bool CurlExchange::Drive(Clock::time_point deadline, ExchangeResult* result, CURLcode* code) {
  CURLM* multi = m_multi.get();
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      *code = CURLE_FAILED_INIT;
      return true;
    }
    if (running == 0) break;
    Clock::time_point until = deadline;
    if (m_interrupted.load()) {
      const Clock::time_point graceEnd{Clock::duration(m_graceEnd.load())};
      if (Clock::now() >= graceEnd) {
        result->interrupted = true;
        return false;
      }
      until = std::min(deadline, graceEnd);
    }
    const long left = MillisecondsLeft(until);
    if (left <= 0) {
      if (until != deadline) {
        result->interrupted = true;
      } else {
        result->bridgeDown = true;
      }
      return false;
    }
    // libcurl shortens the wait to its own next timer; the wakeup ends it.
    const int waitMs = static_cast<int>(std::min<long>(left, 1000));
    if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
      *code = CURLE_FAILED_INIT;
      return true;
    }
  }

  int queued = 0;
  *code = CURLE_FAILED_INIT;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy.get()) {
      *code = message->data.result;
    }
  }
  return true;
}

ExchangeResult CurlExchange::Perform(const BridgeRequest& request, Clock::time_point deadline,
                                     std::size_t replyCap) {
  ExchangeResult result;
  if (!IsValidBridgeAddress(request.host)) {
    result.invalidAddress = true;
    result.bridgeDown = true;
    result.failure = "the bridge address is not valid";
    return result;
  }
  if (m_interrupted.load()) {
    result.interrupted = true;
    return result;
  }
  const long timeoutMs = MillisecondsLeft(deadline);
  if (timeoutMs <= 0) {
    // The caller's time is used up: as far as it is concerned the bridge is
    // not there.
    result.bridgeDown = true;
    result.failure = "no time left";
    return result;
  }
  if (!Ready()) return result;

  if (!request.applicationKey.empty() && !UsesHttps(m_identity)) {
    result.failure = "the newer API is spoken over HTTPS only";
    return result;
  }
  if (!FitsInAHeader(request.applicationKey)) {
    result.failure = "the user name cannot be sent in a header";
    return result;
  }

  std::string url;
  try {
    url = BridgeUrlFor(m_identity, request.host, request.path);
    m_headers.reset();
    if (!request.applicationKey.empty()) {
      const std::string header = "hue-application-key: " + request.applicationKey;
      m_headers.reset(curl_slist_append(nullptr, header.c_str()));
      if (!m_headers) return result;
    }
  } catch (...) {
    return result;
  }
  Sink body{&result.reply, replyCap};
  std::size_t headerBytes = 0;
  Configure(request, url, timeoutMs);
  CURL* easy = m_easy.get();
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headerBytes);

  if (curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK) return result;
  result.sent = true;
  CURLcode code = CURLE_OK;
  m_inFlight = &result;
  const bool finished = Drive(deadline, &result, &code);
  m_inFlight = nullptr;
  long connects = 0;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
  char* peer = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer != nullptr) {
    result.peerAddress = peer;
  }
  // Removing the handle abandons a transfer still in progress; its
  // connection is closed rather than kept, since it is mid-reply.
  curl_multi_remove_handle(m_multi.get(), easy);
  // Nothing the callbacks point at may be used by a later transfer.
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  m_headers.reset();
  m_connections += static_cast<std::size_t>(std::max(0L, connects));

  if (finished) {
    result.completed = code == CURLE_OK;
    result.bridgeDown = MeansBridgeDown(code);
  }
  if (body.overCap) {
    result.replyTooLarge = true;
    result.reply.clear();
  }
  if (!PeerAccepted(result.peer)) {
    result.completed = false;
    result.bridgeDown = false;
    result.failure = RefusalLine(result.peer);
  } else if (result.replyTooLarge) {
    result.failure = "the answer was too large";
  } else if (result.interrupted) {
    result.failure = "interrupted";
  } else if (!finished) {
    result.failure = "no answer in time";
  } else if (!result.completed) {
    result.failure = curl_easy_strerror(code);
  }
  return result;
}
