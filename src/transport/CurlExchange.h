// One HTTP or HTTPS exchange with the bridge at a time, through libcurl's
// multi interface and one reused easy handle, so that the connection to the
// bridge stays open between requests. An exchange ends when it completes,
// when the deadline passes (one deadline may be shared by every exchange of a
// host call) or at once when another thread interrupts it.
//
// Over HTTPS the bridge's certificate is checked against the exchange's
// BridgeIdentity before every request, on a new connection and on a kept one
// alike, so that a refused bridge never sees the request: its path holds the
// user name.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "transport/BridgeIdentity.h"
#include "transport/BridgeRequest.h"
#include "transport/TlsSessionShare.h"

struct ExchangeResult {
  std::string reply;         // the reply body, NUL bytes kept; empty when over the cap
  long status = 0;           // the HTTP status, 0 when none arrived
  bool sent = false;         // a transfer was attempted (valid address, time left, not interrupted)
  bool completed = false;    // libcurl finished the transfer without error
  bool bridgeDown = false;   // not resolved, not connected, or any time-out, a stalled reply too
  bool interrupted = false;  // ended by Interrupt(); says nothing about the bridge
  bool replyTooLarge = false;  // the reply passed the cap and was abandoned
  bool invalidAddress = false;
  // Over HTTPS, what the certificate was found to be; refused (WrongBridge,
  // Changed) means the connection was made and nothing was sent on it.
  PeerVerdict peer = PeerVerdict::None;
  // The connection resumed an earlier TLS session (its certificate checked
  // all the same).
  bool resumedTls = false;
  // What the certificate names and the pin of its key, once one was read:
  // after first contact (PinTaken) what the caller saves as the bridge's.
  std::string peerBridgeId;
  std::string peerPin;
  // The numeric address the answer came from, when one came: a later
  // connection to the same bridge need not look its name up again.
  std::string peerAddress;
  // Why the exchange did not complete, for people; empty when it did.
  std::string failure;
};

class CurlExchange {
 public:
  using Clock = std::chrono::steady_clock;

  // The light list of a bridge with many lights fits; nothing else it sends
  // comes near the smaller cap.
  static constexpr std::size_t kLightListReplyCap = 1024 * 1024;
  static constexpr std::size_t kReplyCap = 64 * 1024;
  // No bridge header section is anywhere near this long.
  static constexpr std::size_t kHeaderCap = 64 * 1024;

  // libcurl must have been initialised (curl_global_init) before. Without an
  // identity: plain HTTP, as before pairing with a bridge that has no HTTPS.
  explicit CurlExchange(BridgeIdentity identity = BridgeIdentity());
  ~CurlExchange();
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  // The bridge the following exchanges must reach; not while one is in
  // flight. A kept connection is checked again before its next request.
  void SetIdentity(BridgeIdentity identity) { m_identity = std::move(identity); }
  // As set, with the bridge id and pin filled in once first contact took them.
  const BridgeIdentity& Identity() const { return m_identity; }

  // Whether libcurl gave us its handles; Perform fails without them.
  bool Ready() const { return m_multi && m_easy; }

  // One exchange, on the calling thread. Not to be called from two threads
  // at once.
  ExchangeResult Perform(const BridgeRequest& request, Clock::time_point deadline,
                         std::size_t replyCap = kReplyCap);

  // From any thread: the exchange in flight returns within `grace` (at once
  // without one), and every later one without sending, until Resume().
  // Sticky, so that an interruption that comes just before an exchange starts
  // is not lost. A grace lets a request already on its way be answered, so
  // that the bridge has applied it before whatever the caller sends next.
  void Interrupt(Clock::duration grace = Clock::duration::zero());
  void Resume() { m_interrupted.store(false); }
  bool Interrupted() const { return m_interrupted.load(); }

  // New connections libcurl opened over this object's life.
  std::size_t ConnectionsOpened() const { return m_connections; }

 private:
  struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  };
  struct HeaderListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  // The options every exchange shares, set once: the handle keeps them.
  void SetFixedOptions();
  // The options of one request.
  void Configure(const BridgeRequest& request, const std::string& url, long timeoutMs);
  // Drives the transfer until it ends. True when libcurl ended it (its result
  // in `code`), false when the deadline or an interruption came first.
  bool Drive(Clock::time_point deadline, ExchangeResult* result, CURLcode* code);
  // Called by libcurl once the connection stands, before the request goes:
  // judges the peer's certificate into the result in flight, and says
  // whether to send.
  static int BeforeRequest(void* self, char* peerIp, char* localIp, int peerPort, int localPort);
  PeerVerdict CheckPeer(ExchangeResult* result);

  // Declared first, so destroyed last: libcurl refuses to let a share go
  // while an easy handle still uses it.
  std::shared_ptr<TlsSessionShare> m_tlsSessions;
  // Declared before the easy handle, so destroyed after it: its cache holds
  // the open connection.
  std::unique_ptr<CURLM, MultiCleanup> m_multi;
  std::unique_ptr<CURL, EasyCleanup> m_easy;
  // The request's own headers, kept until the handle no longer points at them.
  std::unique_ptr<curl_slist, HeaderListCleanup> m_headers;
  std::atomic<bool> m_interrupted{false};
  // Until when an interrupted exchange may still finish, in the clock's ticks.
  std::atomic<Clock::rep> m_graceEnd{0};
  std::size_t m_connections = 0;
  BridgeIdentity m_identity;
  // The result the exchange in flight fills in, for BeforeRequest.
  ExchangeResult* m_inFlight = nullptr;
};
