// Watches a running entertainment stream from a thread of its own and says
// once, within two seconds, that it has died: the stream has learnt that the
// bridge's end is gone (polled often, it costs nothing; the bridge is then
// asked whose the area is), or the bridge, asked about the area now and then,
// says it no longer streams for us or does not answer at all. The stream itself hears nothing back
// from a bridge that is simply gone, so only that question notices it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "protocol/AreaStreamFlag.h"
#include "transport/BridgeIdentity.h"
#include "transport/BridgeRequest.h"
#include "transport/CurlExchange.h"
#include "transport/CurlLibrary.h"

struct StreamWatchSettings {
  // The GET of the area, "/api/<user>/groups/<id>", or of the newer API's
  // entertainment configuration, over the bridge reached as `identity`.
  BridgeRequest check;
  BridgeIdentity identity;
  // What the check's answer says of the stream: the older interface's group,
  // or protocol/EntertainmentConfiguration.h's ReadConfigurationStreamFlag.
  AreaStreamFlag (*readFlag)(const std::string& answer) = ReadAreaStreamFlag;
  std::string user;  // who the area streams for while the stream is ours
  // A check starts this long after the last one started and may take its
  // limit: a bridge gone just after a check is noticed within the two.
  std::chrono::milliseconds checkPeriod{750};
  std::chrono::milliseconds checkLimit{1000};
  // How often the stream's own fault is looked at between checks.
  std::chrono::milliseconds faultPeriod{100};
};

// How the stream died, for the log and for what is left to do.
struct StreamDeath {
  std::string why;  // one line, without the user
  // Whether the area may still stream for us at the bridge, so that it is
  // ours to switch off; not when the bridge says it streams for no one or
  // for someone else.
  bool areaStillOurs = true;
};

class StreamWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // Why the stream says it is dead, or empty while it is not: called on the
  // watch's thread, so it must be safe from there and quick.
  using FaultFn = std::function<std::string()>;
  // Called once, on the watch's thread, when the stream has died.
  using DeadFn = std::function<void(const StreamDeath& death)>;

  StreamWatch() = default;
  ~StreamWatch() { Stop(); }
  StreamWatch(const StreamWatch&) = delete;
  StreamWatch& operator=(const StreamWatch&) = delete;

  // False when already watching or when no thread can be started.
  bool Start(StreamWatchSettings settings, FaultFn fault, DeadFn onDead);
  // Ends the check in flight and joins the thread: once this returns, onDead
  // is not running and will not be called. Not from onDead itself.
  void Stop();
  // From any thread: whether the watch found the stream dead.
  bool Died() const { return m_died.load(); }

 private:
  void Run();
  // What a check's answer says: a death, or an empty why while it streams.
  StreamDeath Judge(const ExchangeResult& answer) const;

  CurlLibrary m_curl;
  StreamWatchSettings m_settings;
  FaultFn m_fault;
  DeadFn m_onDead;
  CurlExchange m_exchange;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::atomic<bool> m_died{false};
};
