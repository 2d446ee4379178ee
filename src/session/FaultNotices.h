// The bridge's faults as the user hears of them: each kind once per playback,
// however often the bridge repeats it, through a sink the front-end gives (a
// notification and a log line in Kodi 20). Without a sink nothing is said
// here: the session's own log lines stay as they are.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>

enum class BridgeFault {
  Unreachable,
  UnknownUser,         // the bridge does not know the user name: pairing again helps
  CertificateChanged,  // another bridge, or the bridge's key changed: pairing again helps
  StreamingRefused,    // the entertainment area could not stream: the effects go over REST
};

// One notice: what to show and what the log line says. Neither carries a
// secret (user name, client key).
struct FaultNotice {
  BridgeFault fault;
  std::string text;
};

using NoticeFn = std::function<void(const FaultNotice& notice)>;

class FaultNotices {
 public:
  // Any thread.
  void SetSink(NoticeFn sink);
  // The host's start of a playback: every kind may be said again.
  void NewPlayback();
  // Says the fault unless it was said this playback; returns whether it was
  // said now. The sink is called without the lock held.
  bool Report(BridgeFault fault);

 private:
  static constexpr std::size_t kKinds = 4;
  std::mutex m_lock;
  NoticeFn m_sink;
  std::array<bool, kKinds> m_told{};
};

// The words of each fault, for the user.
std::string FaultText(BridgeFault fault);
