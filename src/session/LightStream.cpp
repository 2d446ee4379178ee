// The area's lights are dark in the stream until a command reaches them: the
// start scene's commands are handed to the renderer as the stream opens, so
// the active lights fade up as they do over REST and dimmed lights of the
// area keep the dimmed setting; lights of the area in neither list stay dark.
#include "session/LightStream.h"

#include <cctype>
#include <utility>
#include <vector>

#include "protocol/BridgeAnswer.h"
#include "protocol/BridgePaths.h"
#include "protocol/UserMask.h"
#include "session/Session.h"
#include "transport/BridgeAddress.h"

namespace {

constexpr char kMask[] = "***";
// The start scene's fade, as the REST scene has it, in tenths of a second.
constexpr int kSceneTransitionTime = 30;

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
  std::chrono::milliseconds lightDelay{0};
  Glowtide::LightCommand activeScene;
  Glowtide::LightCommand dimmedScene;
  std::vector<StreamedLight> lights;
  uint64_t framesBefore = 0;  // the frame clock counts over every session
  Logger log;                 // the session's, with the client key masked

  std::string AreaPath() const { return GroupPath(user, area); }
  void Say(const std::string& text) const { log(MaskUserInText(text, AreaPath())); }
};

LightStream::LightStream() = default;

LightStream::~LightStream() {
  frames.Stop();
  stream.Close();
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
  request.host = plan->host;
  request.path = path;
  request.method = method;
  request.body = body;
  if (!exchange) exchange = std::make_unique<CurlExchange>();
  return exchange->Perform(request, deadline);
}

std::string LightStream::Activate(Plan& wanted) {
  const Clock::time_point deadline = Clock::now() + kActivationLimit;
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
      Exchange("PUT", wanted.AreaPath(), "{\"stream\":{\"active\":true}}", deadline);
  if (!activation.completed) return "the bridge did not answer the activation of the area";
  const GroupAnswer activated = ReadGroupAnswer(activation.reply);
  if (!activated.json) return "the bridge's answer to the activation is not JSON";
  if (activated.refused) return "the bridge refused to stream (" + activated.refusal + ")";
  return std::string();
}

bool LightStream::Deactivate(const Plan& active, Clock::time_point deadline) {
  const ExchangeResult result =
      Exchange("PUT", active.AreaPath(), "{\"stream\":{\"active\":false}}", deadline);
  return result.bridgeDown;
}

void LightStream::Start(Session& session, bool bridgeDown) {
  if (Streaming()) return;
  auto wanted = std::make_unique<Plan>();
  {
    std::lock_guard<std::mutex> guard(session.modelLock);
    const Glowtide& model = session.glowtide;
    if (!model.useStreaming) return;
    wanted->host = model.hueBridgeIP;
    wanted->user = model.hueBridgeUser;
    wanted->clientKey = model.bridgeClientKey;
    wanted->area = model.entertainmentArea;
    wanted->lightDelay = std::chrono::milliseconds(model.lightDelayMs);
    wanted->activeScene = model.activeHueData;
    wanted->dimmedScene = model.dimmedHueData;
  }
  const std::string key = wanted->clientKey;
  Logger log = session.log;
  wanted->log = LogFn([log, key](const std::string& text) { log(WithoutSecret(text, key)); });
  const std::string what = "Streaming to entertainment area " + wanted->area;
  // Still the plan's owner's once `plan` holds it.
  const Plan* saying = wanted.get();
  auto fallBack = [&](const std::string& why) {
    saying->Say(what + " is off for this session: " + why + "; the lights go over REST.");
  };
  unsigned char parsedKey[kStreamClientKeySize];
  if (wanted->clientKey.empty()) return fallBack("no client key (pair again with a client key)");
  if (!ParseStreamClientKey(wanted->clientKey, parsedKey)) {
    return fallBack("the client key is not 32 hexadecimal digits");
  }
  if (wanted->area.empty()) return fallBack("no entertainment area chosen");
  if (bridgeDown) return fallBack("the bridge is unreachable");

  plan = std::move(wanted);
  const std::string refusal = Activate(*plan);
  if (!refusal.empty()) {
    fallBack(refusal);
    plan.reset();
    return;
  }
  DtlsStreamSettings settings;
  settings.host = HostOfBridgeAddress(plan->host);
  settings.identity = plan->user;
  settings.clientKey = plan->clientKey;
  settings.handshakeLimit = kHandshakeLimit;
  std::string reason;
  if (!stream.Open(settings, &reason)) {
    Deactivate(*plan, Clock::now() + kDeactivationLimit);
    fallBack(reason);
    plan.reset();
    return;
  }

  renderer =
      std::make_unique<LightRenderer>(plan->lights, StreamColourSpace::kRgb, plan->lightDelay);
  const Clock::time_point now = Clock::now();
  Glowtide::LightCommand scene = plan->activeScene;
  renderer->TakeStreamed(scene, now);
  if (plan->dimmedScene.numLights > 0) {
    scene = plan->dimmedScene;
    scene.transitionTime = kSceneTransitionTime;
    renderer->TakeStreamed(scene, now);
  }
  plan->framesBefore = frames.Figures().frames;
  LightRenderer* frameSource = renderer.get();
  DtlsStream* frameSink = &stream;
  frames.Start(
      FrameStreamerSettings(),
      [frameSource](Clock::time_point frameTime, StreamChannel* channels, size_t capacity) {
        return frameSource->Render(frameTime, channels, capacity);
      },
      [frameSink](const uint8_t* message, size_t size) { return frameSink->Send(message, size); });
  {
    std::lock_guard<std::mutex> guard(session.modelLock);
    session.glowtide.streamRenderer = renderer.get();
  }
  plan->Say(what + ": " + std::to_string(plan->lights.size()) +
            " lights at 50 frames per second, held back " +
            std::to_string(plan->lightDelay.count()) + " ms.");
}

bool LightStream::Stop(Session& session) {
  if (!Streaming()) return false;
  {
    std::lock_guard<std::mutex> guard(session.modelLock);
    session.glowtide.streamRenderer = nullptr;
  }
  frames.Stop();
  stream.Close();
  const bool bridgeDown = Deactivate(*plan, Clock::now() + kDeactivationLimit);
  const FrameStreamerFigures sent = frames.Figures();
  plan->Say("Streaming to entertainment area " + plan->area +
            " ended: " + std::to_string(sent.frames - plan->framesBefore) + " frames" +
            (bridgeDown ? "; the bridge did not answer the deactivation." : "."));
  renderer.reset();
  plan.reset();
  return bridgeDown;
}
