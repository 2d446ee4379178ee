// Asking a bridge for a user name and a client key: POST /api until its link
// button is pressed or the wait is over. Over HTTPS the first answer's
// certificate is pinned, so what pairing hands back is everything a later
// session needs to reach this bridge and no other. Used by the tools and by
// the Kodi 20 add-on, which pairs by itself on its lights' own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "protocol/BridgeConfig.h"
#include "transport/BridgeIdentity.h"
#include "transport/CurlExchange.h"
#include "transport/CurlLibrary.h"

struct PairingOutcome {
  enum class End {
    Paired,
    ButtonNotPressed,    // the bridge said "link button not pressed" until the wait was over
    Refused,             // the bridge refused for another reason (its words in `why`)
    Unreachable,         // no answer came
    CertificateRefused,  // the certificate names another bridge, or not the pinned key
    NotABridge,          // an answer came, but no bridge's
    Interrupted,
  };
  End end = End::Unreachable;
  // Paired: the secrets and who gave them. The bridge id is in the bridge's
  // own upper-case form; id and pin are empty over plain HTTP.
  std::string user;
  std::string clientKey;  // empty when the bridge gives none (older firmware)
  std::string bridgeId;
  std::string pin;
  // For people, never a secret: the bridge's refusal or why no answer came.
  std::string why;
};

class BridgePairing {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::string address;     // the "hueBridgeIP" text
    std::string deviceType;  // "glowtide#<device>", at most 40 characters
    // Whom to accept: empty id and pin take the first certificate seen.
    BridgeIdentity identity;
    Clock::duration wait = std::chrono::seconds(30);
    // Between two questions: a bridge counts the button for 30 s, so once a
    // second is soon enough and little load.
    Clock::duration retry = std::chrono::seconds(1);
  };

  explicit BridgePairing(Options options);
  BridgePairing(const BridgePairing&) = delete;
  BridgePairing& operator=(const BridgePairing&) = delete;

  // For a caller that does not know what the bridge speaks: asks it
  // (BridgeScheme.h) and speaks that from then on. A bridge that does not
  // say is spoken to over HTTPS.
  void SettleScheme();
  // Asks until paired or the wait is over, on the calling thread.
  // `buttonAsked` runs once, when the bridge first says its button is not
  // pressed: the moment to ask the user to press it.
  PairingOutcome Run(const std::function<void()>& buttonAsked = {});
  // The name the bridge gives itself at /api/config, which needs no user; empty
  // when it gives none. Over HTTPS its certificate is pinned here already.
  std::string BridgeName();
  // The whole config answer; nothing when no bridge answered.
  std::optional<BridgeConfig> ReadConfig();
  // After pairing, the body of GET /api/<user>/groups over the same pinned
  // connection; empty when none came.
  std::string GroupListOf(const std::string& user);
  // From any thread: Run returns soon with Interrupted.
  void Interrupt();

 private:
  // One question; false when the outcome is final.
  bool Ask(Clock::time_point deadline, PairingOutcome* outcome);
  // The bridge's config answer, which needs no user.
  std::optional<BridgeConfig> Config(Clock::time_point deadline);
  // Waits until `until` or an interruption; false when interrupted.
  bool Pause(Clock::time_point until);

  const Options m_options;
  CurlLibrary m_curl;
  CurlExchange m_exchange;
  std::mutex m_lock;
  std::condition_variable m_woken;
  bool m_interrupted = false;
};

// "Paired", "link button not pressed", ...: one short phrase per end, for
// log lines and notifications.
std::string DescribePairingEnd(PairingOutcome::End end);
