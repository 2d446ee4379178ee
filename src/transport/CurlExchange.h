// One HTTP exchange with the bridge at a time, through libcurl's multi
// interface and one reused easy handle, so that the connection to the bridge
// stays open between requests. An exchange ends when it completes, when the
// deadline passes (one deadline may be shared by every exchange of a host
// call) or at once when another thread interrupts it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "transport/BridgeRequest.h"

struct ExchangeResult {
  std::string reply;         // the reply body, NUL bytes kept; empty when over the cap
  long status = 0;           // the HTTP status, 0 when none arrived
  bool sent = false;         // a transfer was attempted (valid address, time left, not interrupted)
  bool completed = false;    // libcurl finished the transfer without error
  bool bridgeDown = false;   // not resolved, not connected, or any time-out, a stalled reply too
  bool interrupted = false;  // ended by Interrupt(); says nothing about the bridge
  bool replyTooLarge = false;  // the reply passed the cap and was abandoned
  bool invalidAddress = false;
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

  // libcurl must have been initialised (curl_global_init) before.
  CurlExchange();
  ~CurlExchange();
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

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

  // The options every exchange shares, set once: the handle keeps them.
  void SetFixedOptions();
  // The options of one request.
  void Configure(const BridgeRequest& request, const std::string& url, long timeoutMs);
  // Drives the transfer until it ends. True when libcurl ended it (its result
  // in `code`), false when the deadline or an interruption came first.
  bool Drive(Clock::time_point deadline, ExchangeResult* result, CURLcode* code);

  // Declared first, so destroyed last: its cache holds the open connection.
  std::unique_ptr<CURLM, MultiCleanup> m_multi;
  std::unique_ptr<CURL, EasyCleanup> m_easy;
  std::atomic<bool> m_interrupted{false};
  // Until when an interrupted exchange may still finish, in the clock's ticks.
  std::atomic<Clock::rep> m_graceEnd{0};
  std::size_t m_connections = 0;
};
