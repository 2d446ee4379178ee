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
#include "protocol/EntertainmentConfiguration.h"
#include "protocol/StreamActivation.h"
#include "protocol/UserMask.h"
#include "transport/BridgeAddress.h"
#include "transport/ClipRequest.h"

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

// A frame shows what the fades hold at its own time, and the next one is a
// frame interval away: the light delay less that interval puts a change in
// the last frame before its audio is heard rather than in the first after.
std::chrono::milliseconds FadesDelay(std::chrono::milliseconds lightDelay,
                                     std::chrono::microseconds framePeriod) {
  const auto delay =
      lightDelay - std::chrono::duration_cast<std::chrono::milliseconds>(framePeriod);
  return delay > std::chrono::milliseconds(0) ? delay : std::chrono::milliseconds(0);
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
  // Set when the area is an entertainment configuration of the newer API:
  // its id, which every format-2 message carries.
  std::string configurationId;
  // The address the activation was answered from: the handshake goes there
  // without a second name look-up, which no deadline would bound.
  std::string streamHost;
  uint64_t framesBefore = 0;  // the frame clock counts over every session
  Logger log;                 // the session's, with the client key masked

  bool NewerApi() const { return !configurationId.empty(); }
  std::string AreaPath() const { return GroupPath(user, area); }
  std::string ConfigurationPath() const {
    return ClipResourcePath(kEntertainmentConfigurationType, configurationId);
  }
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

ExchangeResult LightStream::ClipExchange(const std::string& method, const std::string& path,
                                         const std::string& body, Clock::time_point deadline,
                                         std::size_t replyCap) {
  // A bridge already spoken to over HTTPS keeps its one connection.
  std::unique_ptr<CurlExchange>& exchange =
      UsesHttps(m_plan->identity) ? m_exchange : m_clipExchange;
  if (!exchange) exchange = std::make_unique<CurlExchange>();
  exchange->SetIdentity(ClipIdentity(m_plan->identity));
  return exchange->Perform(ClipRequest(m_plan->host, m_plan->user, method, path, body), deadline,
                           replyCap);
}

std::string LightStream::Activate(Plan& wanted, Clock::time_point callDeadline) {
  const Clock::time_point deadline = std::min(Clock::now() + kActivationLimit, callDeadline);
  bool noneChosen = false;
  if (IsClipResourceId(wanted.area)) return ActivateConfiguration(wanted, deadline, &noneChosen);
  bool notAGroup = false;
  const std::string refusal = ActivateGroup(wanted, deadline, &notAGroup);
  if (!notAGroup || !AreasOnlyInNewerApi(wanted, deadline)) return refusal;
  const std::string newer = ActivateConfiguration(wanted, deadline, &noneChosen);
  // A bridge without configurations says no more than the older interface did.
  return noneChosen ? refusal : newer;
}

std::string LightStream::ActivateGroup(Plan& wanted, Clock::time_point deadline, bool* notAGroup) {
  const ExchangeResult group = Exchange("GET", wanted.AreaPath(), "", deadline);
  if (group.invalidAddress) return "the bridge address is invalid";
  if (!group.completed) return "the bridge did not answer the look-up of the area";
  const GroupAnswer area = ReadGroupAnswer(group.reply);
  if (!area.json) return "the bridge's answer about the area is not JSON";
  if (area.refused) {
    *notAGroup = true;
    return "no such area (" + area.refusal + ")";
  }
  if (area.type != "Entertainment") {
    *notAGroup = true;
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

bool LightStream::AreasOnlyInNewerApi(const Plan& wanted, Clock::time_point deadline) {
  const ExchangeResult groups =
      Exchange("GET", BridgeApiPath(wanted.user) + "/groups", "", deadline);
  if (!groups.completed) return false;
  const GroupAnswer list = ReadGroupAnswer(groups.reply);
  return list.json && !list.refused && EntertainmentGroupIds(groups.reply).empty();
}

std::string LightStream::ActivateConfiguration(Plan& wanted, Clock::time_point deadline,
                                               bool* noneChosen) {
  *noneChosen = true;
  const std::string listPath = ClipResourcePath(kEntertainmentConfigurationType);
  // A bridge with many areas of many channels fills more than the smaller cap.
  const ExchangeResult listed =
      ClipExchange("GET", listPath, "", deadline, CurlExchange::kLightListReplyCap);
  if (!listed.completed) {
    return "the bridge's newer API did not answer the look-up of the area (" + listed.failure + ")";
  }
  const ConfigurationList list = ReadEntertainmentConfigurations(listed.reply);
  if (!list.answer.json) return "the bridge's answer about the area is not JSON";
  if (!list.answer.errors.empty()) return "no such area (" + list.answer.errors.front() + ")";
  const EntertainmentConfiguration* chosen = nullptr;
  for (const EntertainmentConfiguration& configuration : list.configurations) {
    if (configuration.id == wanted.area) chosen = &configuration;
  }
  // A setting that names none of them names an area of the older interface,
  // which this bridge does not have: its first area is the one meant.
  if (chosen == nullptr && !IsClipResourceId(wanted.area) && !list.configurations.empty()) {
    chosen = &list.configurations.front();
  }
  if (chosen == nullptr) return "no such area";
  *noneChosen = false;

  const ExchangeResult services = ClipExchange("GET", ClipResourcePath(kEntertainmentServiceType),
                                               "", deadline, CurlExchange::kLightListReplyCap);
  const ExchangeResult lights = ClipExchange("GET", ClipResourcePath(kLightResourceType), "",
                                             deadline, CurlExchange::kLightListReplyCap);
  if (!services.completed || !lights.completed) {
    return "the bridge did not answer the look-up of the area's lights";
  }
  for (const ChannelLight& channel :
       ChannelLights(*chosen, ReadServiceLights(services.reply), ReadOlderLightIds(lights.reply))) {
    wanted.lights.push_back(StreamedLight{channel.lightId, channel.channelId});
  }
  if (wanted.lights.empty()) return "the area has no lights";

  wanted.configurationId = chosen->id;
  const ExchangeResult activation =
      ClipExchange("PUT", wanted.ConfigurationPath(), ConfigurationActionBody(true), deadline);
  if (!activation.completed) return "the bridge did not answer the activation of the area";
  const ClipAnswer activated = ReadClipChange(activation.reply);
  if (!activated.json) return "the bridge's answer to the activation is not JSON";
  if (!activated.errors.empty()) {
    return "the bridge refused to stream (" + activated.errors.front() + ")";
  }
  m_activatedLights.clear();
  for (const StreamedLight& light : wanted.lights) {
    if (std::find(m_activatedLights.begin(), m_activatedLights.end(), light.lightId) ==
        m_activatedLights.end()) {
      m_activatedLights.push_back(light.lightId);
    }
  }
  wanted.streamHost = activation.peerAddress;
  if (wanted.area != chosen->id) {
    wanted.Say("Streaming: the bridge keeps its areas in the newer API only; entertainment area " +
               wanted.area + " is taken as its first, \"" + chosen->name + "\" (" + chosen->id +
               ").");
  }
  return std::string();
}

bool LightStream::Deactivate(const Plan& active, Clock::time_point deadline) {
  const ExchangeResult result =
      active.NewerApi() ? ClipExchange("PUT", active.ConfigurationPath(),
                                       ConfigurationActionBody(false), deadline)
                        : Exchange("PUT", active.AreaPath(), StreamActivationBody(false), deadline);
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

  FrameStreamerSettings framing;
  if (m_plan->NewerApi()) {
    framing.formatVersion = 2;
    framing.areaId = m_plan->configurationId;
  }
  const std::chrono::milliseconds fadesDelay = FadesDelay(m_plan->lightDelay, framing.framePeriod);
  m_fades = std::make_unique<StreamFades>(m_plan->lights, StreamColourSpace::kRgb, fadesDelay);
  const Clock::time_point now = Clock::now();
  LightCommand scene = m_plan->scene.active;
  m_fades->TakeStreamed(scene, now);
  scene = m_plan->scene.dimmed;
  m_fades->TakeStreamed(scene, now);
  m_plan->framesBefore = m_frames.Figures().frames;
  StreamFades* frameSource = m_fades.get();
  DtlsStream* frameSink = &m_stream;
  m_frames.Start(
      framing,
      [frameSource](Clock::time_point frameTime, StreamChannel* channels, size_t capacity) {
        return frameSource->Render(frameTime, channels, capacity);
      },
      [frameSink](const uint8_t* message, size_t size) { return frameSink->Send(message, size); });
  StreamWatchSettings watching;
  if (m_plan->NewerApi()) {
    watching.check = ClipRequest(m_plan->host, m_plan->user, "GET", m_plan->ConfigurationPath());
    watching.identity = ClipIdentity(m_plan->identity);
    watching.readFlag = ReadConfigurationStreamFlag;
  } else {
    watching.check.host = m_plan->host;
    watching.check.path = m_plan->AreaPath();
    watching.identity = m_plan->identity;
  }
  watching.user = m_plan->user;
  m_watch.Start(
      watching,
      [frameSink] {
        const StreamFault fault = frameSink->Fault();
        return fault == StreamFault::kNone ? std::string() : DescribeStreamFault(fault);
      },
      [this, onDead](const StreamDeath& death) { GoOnOverRest(death, onDead); });
  m_plan->Say(what + ": " + std::to_string(m_plan->lights.size()) +
              " lights at 50 frames per second, held back " + std::to_string(fadesDelay.count()) +
              " ms.");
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
