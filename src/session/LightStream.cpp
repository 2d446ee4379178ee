// The area's lights are dark in the stream until a command reaches them: the
// start scene's commands are handed to the fades as the stream opens, so
// the active lights fade up as they do over REST and dimmed lights of the
// area keep the dimmed setting; lights of the area in neither list stay dark.
#include "session/LightStream.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "protocol/BridgeAnswer.h"
#include "protocol/BridgePaths.h"
#include "protocol/StreamActivation.h"
#include "protocol/UserMask.h"
#include "transport/BridgeAddress.h"

namespace {

constexpr char kMask[] = "***";

bool StreamIdOf(const std::string& lightId, uint16_t* id) {
  if (lightId.empty() || lightId.size() > 5) return false;
  unsigned value = 0;
  for (char digit : lightId) {
    if (!std::isdigit(static_cast<unsigned char>(digit))) return false;
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  if (value > 0xffff) return false;
  *id = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

struct LightStream::Plan {
  std::string host;  // "hueBridgeIP"
  std::string user;
  std::string clientKey;
  std::string area;
  BridgeIdentity identity;
  std::chrono::milliseconds lightDelay{0};
  StartScene scene;
  std::vector<StreamedLight> lights;
  // The address the activation was answered from: the handshake goes there
  // without a second name look-up, which no deadline would bound.
  std::string streamHost;
  uint64_t framesBefore = 0;  // the frame clock counts over every session
  Logger log;                 // the session's, with the client key masked

  std::string AreaPath() const { return GroupPath(user, area); }
  void Say(const std::string& text) const { log(MaskUserInText(text, AreaPath())); }
};

LightStream::LightStream(Logger log) : m_log(std::move(log)) {}

LightStream::~LightStream() {
  m_watch.Stop();
  m_frames.Stop();
  m_stream.Close();
}

std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string wanted = lower(secret);
  std::string folded = lower(text);
  for (size_t at = folded.find(wanted); at != std::string::npos;
       at = folded.find(wanted, at + sizeof kMask - 1)) {
    text.replace(at, wanted.size(), kMask);
    folded.replace(at, wanted.size(), kMask);
  }
  return text;
}

ExchangeResult LightStream::Exchange(const std::string& method, const std::string& path,
                                     const std::string& body, Clock::time_point deadline) {
  BridgeRequest request;
  request.host = m_plan->host;
  request.path = path;
  request.method = method;
  request.body = body;
  if (!m_exchange) m_exchange = std::make_unique<CurlExchange>();
  // Given again for every exchange: a Start may find the bridge anew.
  m_exchange->SetIdentity(m_plan->identity);
  return m_exchange->Perform(request, deadline);
}

std::string LightStream::Activate(Plan& wanted, Clock::time_point callDeadline) {
  const Clock::time_point deadline = std::min(Clock::now() + kActivationLimit, callDeadline);
  const ExchangeResult group = Exchange("GET", wanted.AreaPath(), "", deadline);
  if (group.invalidAddress) return "the bridge address is invalid";
  if (!group.completed) return "the bridge did not answer the look-up of the area";
  const GroupAnswer area = ReadGroupAnswer(group.reply);
  if (!area.json) return "the bridge's answer about the area is not JSON";
  if (area.refused) return "no such area (" + area.refusal + ")";
  if (area.type != "Entertainment") {
    return "group " + wanted.area + " is not an entertainment area";
  }
  for (const std::string& lightId : area.lights) {
    StreamedLight streamed;
    streamed.lightId = lightId;
    if (StreamIdOf(streamed.lightId, &streamed.streamId) &&
        wanted.lights.size() < kStreamMaxChannels) {
      wanted.lights.push_back(streamed);
    }
  }
  if (wanted.lights.empty()) return "the area has no lights";

  const ExchangeResult activation =
      Exchange("PUT", wanted.AreaPath(), StreamActivationBody(true), deadline);
  if (!activation.completed) return "the bridge did not answer the activation of the area";
  const GroupAnswer activated = ReadGroupAnswer(activation.reply);
  if (!activated.json) return "the bridge's answer to the activation is not JSON";
  if (activated.refused) return "the bridge refused to stream (" + activated.refusal + ")";
  // The bridge has changed every light of the area to the stream's colour mode.
  m_activatedLights = area.lights;
  wanted.streamHost = activation.peerAddress;
  return std::string();
}

bool LightStream::Deactivate(const Plan& active, Clock::time_point deadline) {
  const ExchangeResult result =
      Exchange("PUT", active.AreaPath(), StreamActivationBody(false), deadline);
  return result.bridgeDown;
}

StreamFades* LightStream::Start(const StreamRequest& request, bool bridgeDown,
                                std::function<void()> onDead) {
  if (Streaming()) return m_fades.get();
  m_activatedLights.clear();
  auto wanted = std::make_unique<Plan>();
  wanted->host = request.host;
  wanted->user = request.user;
  wanted->clientKey = request.clientKey;
  wanted->area = request.area;
  wanted->identity = request.identity;
  wanted->lightDelay = request.lightDelay;
  wanted->scene = request.scene;
  const std::string key = wanted->clientKey;
  Logger log = m_log;
  wanted->log = LogFn([log, key](const std::string& text) { log(WithoutSecret(text, key)); });
  const std::string what =
      wanted->area.empty() ? "Streaming" : "Streaming to entertainment area " + wanted->area;
  // Still the plan's owner's once `m_plan` holds it.
  const Plan* saying = wanted.get();
  auto fallBack = [&](const std::string& why) -> StreamFades* {
    saying->Say(what + " is off for this session: " + why + "; the lights go over REST.");
    return nullptr;
  };
  unsigned char parsedKey[kStreamClientKeySize];
  if (wanted->clientKey.empty()) return fallBack("no client key (pair again with a client key)");
  if (!ParseStreamClientKey(wanted->clientKey, parsedKey)) {
    return fallBack("the client key is not 32 hexadecimal digits");
  }
  if (wanted->area.empty()) return fallBack("no entertainment area chosen");
  if (bridgeDown) return fallBack("the bridge is unreachable");

  m_plan = std::move(wanted);
  const std::string refusal = Activate(*m_plan, request.deadline);
  if (!refusal.empty()) {
    fallBack(refusal);
    m_plan.reset();
    return nullptr;
  }
  DtlsStreamSettings settings;
  settings.host =
      m_plan->streamHost.empty() ? HostOfBridgeAddress(m_plan->host) : m_plan->streamHost;
  settings.identity = m_plan->user;
  settings.clientKey = m_plan->clientKey;
  const auto handshakeTime = std::chrono::duration_cast<std::chrono::milliseconds>(
      request.deadline - kDeactivationLimit - Clock::now());
  settings.handshakeLimit = std::min(kHandshakeLimit, handshakeTime);
  std::string reason = "no time left in this start for the handshake";
  if (settings.handshakeLimit.count() <= 0 || !m_stream.Open(settings, &reason)) {
    Deactivate(*m_plan, std::min(Clock::now() + kDeactivationLimit, request.deadline));
    fallBack(reason);
    m_plan.reset();
    return nullptr;
  }

  m_fades =
      std::make_unique<StreamFades>(m_plan->lights, StreamColourSpace::kRgb, m_plan->lightDelay);
  const Clock::time_point now = Clock::now();
  LightCommand scene = m_plan->scene.active;
  m_fades->TakeStreamed(scene, now);
  scene = m_plan->scene.dimmed;
  m_fades->TakeStreamed(scene, now);
  m_plan->framesBefore = m_frames.Figures().frames;
  StreamFades* frameSource = m_fades.get();
  DtlsStream* frameSink = &m_stream;
  m_frames.Start(
      FrameStreamerSettings(),
      [frameSource](Clock::time_point frameTime, StreamChannel* channels, size_t capacity) {
        return frameSource->Render(frameTime, channels, capacity);
      },
      [frameSink](const uint8_t* message, size_t size) { return frameSink->Send(message, size); });
  StreamWatchSettings watching;
  watching.check.host = m_plan->host;
  watching.check.path = m_plan->AreaPath();
  watching.identity = m_plan->identity;
  watching.user = m_plan->user;
  m_watch.Start(
      watching,
      [frameSink] {
        const StreamFault fault = frameSink->Fault();
        return fault == StreamFault::kNone ? std::string() : DescribeStreamFault(fault);
      },
      [this, onDead](const StreamDeath& death) { GoOnOverRest(death, onDead); });
  m_plan->Say(what + ": " + std::to_string(m_plan->lights.size()) +
              " lights at 50 frames per second, held back " +
              std::to_string(m_plan->lightDelay.count()) + " ms.");
  return m_fades.get();
}

void LightStream::GoOnOverRest(const StreamDeath& death, const std::function<void()>& onDead) {
  m_plan->Say("Streaming to entertainment area " + m_plan->area + " stopped: " + death.why +
              "; the lights go over REST for the rest of this session.");
  if (onDead) onDead();
  m_frames.Stop();
  m_stream.Close();
  // Until it is switched off the bridge ignores REST commands to the area's lights.
  if (death.areaStillOurs) Deactivate(*m_plan, Clock::now() + kDeactivationLimit);
}

bool LightStream::Stop(Clock::time_point deadline) {
  if (!Streaming()) return false;
  // Joined first: a death found meanwhile has been dealt with when it returns.
  m_watch.Stop();
  m_frames.Stop();
  m_stream.Close();
  // A dead stream's area was switched off then, or is not ours to switch off.
  const Clock::time_point now = Clock::now();
  const bool bridgeDown = !m_watch.Died() && deadline > now &&
                          Deactivate(*m_plan, std::min(now + kDeactivationLimit, deadline));
  const FrameStreamerFigures sent = m_frames.Figures();
  m_plan->Say("Streaming to entertainment area " + m_plan->area +
              " ended: " + std::to_string(sent.frames - m_plan->framesBefore) + " frames" +
              (bridgeDown ? "; the bridge did not answer the deactivation." : "."));
  m_fades.reset();
  m_plan.reset();
  return bridgeDown;
}
