// The Kodi 20 add-on pairs by itself: on the lights' own thread, before a
// playback's start scene, when it has no user name or the bridge refused the
// one it has. The user is asked through a notification to press the link
// button; what pairing gives is saved in the add-on's own settings and handed
// to the session, so that the lights start in the same playback.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "session/Session.h"
#include "transport/BridgePairing.h"

// What pairing needs of the host, behind a small interface so that tests
// see the notices and the saved settings without Kodi.
class PairingHost {
 public:
  virtual ~PairingHost() = default;
  // A notification where the user looks, with its line in the host's log.
  // Never given a secret.
  virtual void Notify(const std::string& text) = 0;
  // Keeps `value` as the add-on's setting `key`, as if the user had typed it.
  virtual void Save(const std::string& key, const std::string& value) = 0;
  virtual void SaveBool(const std::string& key, bool value) = 0;
};

class AddonPairing {
 public:
  struct Options {
    BridgePairing::Clock::duration wait = std::chrono::seconds(30);
    BridgePairing::Clock::duration retry = std::chrono::seconds(1);
    std::string deviceType = "glowtide#kodi";
    // Where the bridge is when no address is set: its "hueBridgeIP" text,
    // or empty when none was found. None: no search.
    std::function<std::string()> findBridge;
  };

  AddonPairing(Session& session, PairingHost& host, Options options);
  AddonPairing(const AddonPairing&) = delete;
  AddonPairing& operator=(const AddonPairing&) = delete;

  // Whether the session has what it needs to send. False when pairing was due
  // and did not succeed: this playback goes without lights, said once.
  bool PrepareStart();
  // Any thread: a pairing under way ends now, and none starts again (the
  // add-on is going away).
  void Interrupt();

 private:
  // A pairing with the bridge at `address` that Interrupt reaches; null once
  // interrupted.
  std::unique_ptr<BridgePairing> PairingWith(const std::string& address);
  void Forget(std::unique_ptr<BridgePairing>& pairing);
  // Saves and applies one setting the session knows.
  void Keep(const std::string& key, const std::string& value);
  void KeepBool(const std::string& key, bool value);
  // When the user has chosen no lights: the first entertainment area's (to
  // stream when the bridge gave a client key), else the first room's. Says
  // which, for the notification; empty when it chose none.
  std::string ChooseLights(BridgePairing& pairing, const PairingOutcome& paired);

  Session& m_session;
  PairingHost& m_host;
  const Options m_options;
  std::mutex m_lock;
  BridgePairing* m_pairing = nullptr;  // the one under way, for Interrupt
  bool m_interrupted = false;
};
