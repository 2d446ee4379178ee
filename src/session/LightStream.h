// A session's streaming mode: while it streams, the effects' colours for the
// lights of one entertainment area go out as frames of the bridge's
// entertainment stream instead of REST commands. Start activates the area
// over REST and opens the encrypted stream; Stop ends both. When streaming
// cannot start, one log line says why and the session stays with REST.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lights/StartScene.h"
#include "lights/StreamFades.h"
#include "transport/BridgeIdentity.h"
#include "transport/CurlExchange.h"
#include "transport/DtlsStream.h"
#include "transport/FrameStreamer.h"
#include "transport/Log.h"
#include "transport/StreamWatch.h"

// What a stream needs from the session, copied under its lock: the bridge,
// the streaming settings and the start scene just sent over REST.
struct StreamRequest {
  std::string host;  // "hueBridgeIP"
  std::string user;
  std::string clientKey;
  // An older interface's group id, or the newer API's configuration id.
  std::string area;
  // The bridge the area's activation must reach, as the session found it;
  // the newer API's requests go to it over HTTPS whatever this says.
  BridgeIdentity identity;
  std::chrono::milliseconds lightDelay{0};
  StartScene scene;
  // When the host's Start must have returned: the area's look-up, its
  // activation, the handshake and a deactivation after a failed one all end
  // by then.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

class LightStream {
 public:
  using Clock = std::chrono::steady_clock;
  // The area's look-up and activation share this limit, the handshake has
  // the next and the deactivation the last, each cut short by the deadline
  // of the host call they are part of; the deactivation's share of a Start
  // is kept back from the handshake, so that a failed one can let the area go.
  // The newer API's look-up alone takes up to five exchanges before its start.
  static constexpr std::chrono::milliseconds kActivationLimit{2000};
  static constexpr std::chrono::milliseconds kHandshakeLimit{2000};
  static constexpr std::chrono::milliseconds kDeactivationLimit{500};

  // Says through `log` why streaming cannot start and how it went, with the
  // client key masked.
  explicit LightStream(Logger log);
  // Stops the frames and closes the stream without a word to the bridge's
  // REST interface, which ends an area that hears nothing by itself.
  ~LightStream();
  LightStream(const LightStream&) = delete;
  LightStream& operator=(const LightStream&) = delete;

  // GUI thread, when "useStreaming" is on, after the start scene went out
  // over REST; `bridgeDown` says whether it found the bridge unreachable.
  // Returns the fades that take the effects' colours for the area's lights
  // while it streams, or null when it does not stream; already streaming, the
  // running ones.
  // Should the stream die while it runs, `onDead` is called once, on a
  // thread of the stream's own, after the line that says so: from then on
  // the effects must no longer reach the fades (they go over REST for the
  // rest of the session). It may take the session's lock; Stop waits for it.
  StreamFades* Start(const StreamRequest& request, bool bridgeDown,
                     std::function<void()> onDead = {});
  // GUI thread, before the stop scene, once the effects no longer reach the
  // fades: stops the frames, closes the stream and deactivates the area.
  // Returns whether the bridge was found unreachable, so that the stop scene
  // need not wait for it again. The deactivation ends by `deadline`; one
  // already past leaves the area to end by itself.
  bool Stop(Clock::time_point deadline);

  bool Streaming() const { return m_fades != nullptr; }
  // The lights of the area the last Start activated, whether or not its
  // stream then opened; none when it activated nothing.
  const std::vector<std::string>& ActivatedLights() const { return m_activatedLights; }
  FrameStreamerFigures Figures() const { return m_frames.Figures(); }

 private:
  struct Plan;
  // Why the area cannot stream, or empty when it can; fills the plan's lights.
  // A group of the older interface is chosen first; on a bridge whose areas
  // live only in the newer API, the configuration named, else its first.
  std::string Activate(Plan& plan, Clock::time_point deadline);
  // Sets `*notAGroup` when the area is not one of the older interface's
  // entertainment groups, so that the newer API may be asked instead.
  std::string ActivateGroup(Plan& plan, Clock::time_point deadline, bool* notAGroup);
  // Sets `*noneChosen` when it ends before it found the configuration meant.
  std::string ActivateConfiguration(Plan& plan, Clock::time_point deadline, bool* noneChosen);
  // Whether the bridge's list of groups holds no entertainment area, so its
  // areas can only be the newer API's.
  bool AreasOnlyInNewerApi(const Plan& plan, Clock::time_point deadline);
  bool Deactivate(const Plan& plan, Clock::time_point deadline);
  // The watch's thread, once the stream has died.
  void GoOnOverRest(const StreamDeath& death, const std::function<void()>& onDead);
  ExchangeResult Exchange(const std::string& method, const std::string& path,
                          const std::string& body, Clock::time_point deadline);
  // A request of the newer API, over its own HTTPS connection.
  ExchangeResult ClipExchange(const std::string& method, const std::string& path,
                              const std::string& body, Clock::time_point deadline,
                              std::size_t replyCap = CurlExchange::kReplyCap);

  Logger m_log;
  std::unique_ptr<CurlExchange> m_exchange;
  std::unique_ptr<CurlExchange> m_clipExchange;
  std::unique_ptr<Plan> m_plan;
  std::unique_ptr<StreamFades> m_fades;
  std::vector<std::string> m_activatedLights;
  DtlsStream m_stream;
  FrameStreamer m_frames;
  StreamWatch m_watch;
};

// `text` with every occurrence of `secret` replaced by the log's mask, in
// either case of its hexadecimal digits.
std::string WithoutSecret(std::string text, const std::string& secret);
