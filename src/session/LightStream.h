// A session's streaming mode: while it streams, the effects' colours for the
// lights of one entertainment area go out as frames of the bridge's
// entertainment stream instead of REST commands. Start activates the area
// over REST and opens the encrypted stream; Stop ends both. When streaming
// cannot start, one log line says why and the session stays with REST.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "lights/LightRenderer.h"
#include "transport/CurlExchange.h"
#include "transport/DtlsStream.h"
#include "transport/FrameStreamer.h"

class Session;

class LightStream {
 public:
  using Clock = std::chrono::steady_clock;
  // The area's look-up and activation share this limit, on top of the
  // handshake's; its deactivation has the other, so that Stop with its stop
  // scene stays within the entry points' 3.5 s.
  static constexpr std::chrono::milliseconds kActivationLimit{1000};
  static constexpr std::chrono::milliseconds kHandshakeLimit{2000};
  static constexpr std::chrono::milliseconds kDeactivationLimit{500};

  LightStream();
  // Stops the frames and closes the stream without a word to the bridge's
  // REST interface, which ends an area that hears nothing by itself.
  ~LightStream();
  LightStream(const LightStream&) = delete;
  LightStream& operator=(const LightStream&) = delete;

  // GUI thread, after the start scene went out over REST; `bridgeDown` says
  // whether it found the bridge unreachable. Does nothing unless
  // "useStreaming" is on or when already streaming.
  void Start(Session& session, bool bridgeDown);
  // GUI thread, before the stop scene: stops the frames, closes the stream
  // and deactivates the area. Returns whether the bridge was found
  // unreachable, so that the stop scene need not wait for it again.
  bool Stop(Session& session);

  bool Streaming() const { return renderer != nullptr; }
  FrameStreamerFigures Figures() const { return frames.Figures(); }

 private:
  struct Plan;
  // Why the area cannot stream, or empty when it can; fills the plan's lights.
  std::string Activate(Plan& plan);
  bool Deactivate(const Plan& plan, Clock::time_point deadline);
  ExchangeResult Exchange(const std::string& method, const std::string& path,
                          const std::string& body, Clock::time_point deadline);

  std::unique_ptr<CurlExchange> exchange;
  std::unique_ptr<Plan> plan;
  std::unique_ptr<LightRenderer> renderer;
  DtlsStream stream;
  FrameStreamer frames;
};

// `text` with every occurrence of `secret` replaced by the log's mask, in
// either case of its hexadecimal digits.
std::string WithoutSecret(std::string text, const std::string& secret);
