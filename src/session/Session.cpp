#include "session/Session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "analysis/BlockAnalysis.h"
#include "display/WaveformShader.h"
#include "lights/LightModel.h"
#include "lights/PriorState.h"
#include "lights/Scenes.h"
#include "protocol/BridgeAnswer.h"
#include "protocol/BridgePaths.h"
#include "session/LightStream.h"
#include "session/ListOverlap.h"

namespace {

constexpr int kUnauthorizedUser = 1;

}  // namespace

Session::Session(Logger logTo)
    : m_log(std::move(logTo)),
      m_model(std::make_unique<LightModel>()),
      m_worker(m_log),
      m_lightStream(std::make_unique<LightStream>(m_log)) {
  // Until a start has taken the settings' bridge, whatever goes out goes over
  // HTTPS: never a user name in the clear before the bridge has said it has
  // no HTTPS.
  BridgeIdentity unknown;
  unknown.https = true;
  m_worker.SetIdentity(unknown);
  m_worker.WatchExchangesWith([this](const HttpExchange& exchange) { ReportFaults(exchange); });
}

Session::~Session() { m_worker.StopWorker(); }

bool Session::Streaming() const { return m_lightStream->Streaming(); }

FrameStreamerFigures Session::StreamFigures() const { return m_lightStream->Figures(); }

void Session::SeedDefaultLightLists() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_model->Groups().SeedDefaultLists();
}

SettingStatus Session::SetSetting(const char* key, const void* value) {
  if (!key || !value) return SettingStatus::Unknown;
  const SettingRow* row = FindSetting(key);
  if (!row) return SetSetting(key, SettingValue());
  return SetSetting(key, ReadHostValue(row->type, value));
}

SettingStatus Session::SetSetting(const char* key, const SettingValue& value) {
  if (!key) return SettingStatus::Unknown;
  const SettingRow* row = FindSetting(key);
  if (!row) {
    if (!IsSavedSettingsProbe(key)) m_log(std::string("Got unknown setting ") + key);
    return SettingStatus::Unknown;
  }
  if (row->type != SettingType::NotRead && value.type != row->type) {
    m_log(std::string("Setting ") + key + " refused: not a value of its type.");
    return SettingStatus::Refused;
  }
  if (const char* refusal = row->refuse ? row->refuse(value) : nullptr) {
    m_log(refusal);
    return SettingStatus::Refused;
  }
  if (row->store) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string bridgeBefore = m_model->Requests().Bridge();
    const std::string userBefore = m_model->Requests().User();
    row->store(*m_model, value);
    // Effects carry the address they were made for: those of beats heard
    // before pairing gave the user (held for the start scene pairing delays)
    // would go to the old one and have the bridge refuse the user. The
    // scenes are made anew; a flash of the old address is only dropped.
    if (m_model->Requests().Bridge() != bridgeBefore || m_model->Requests().User() != userBefore) {
      m_heldForStart.clear();
      m_model->Requests().DropEffects();
    }
  }
  // Another user or bridge may be known where the last one was not.
  if (std::strcmp(key, "hueBridgeUser") == 0 || std::strcmp(key, "hueBridgeIP") == 0) {
    m_userRefused.store(false);
  }
  return SettingStatus::Ok;
}

void Session::Inspect(const std::function<void(const LightModel&)>& look) const {
  std::lock_guard<std::mutex> guard(m_lock);
  look(*m_model);
}

void Session::ReadFrameTimeWith(FrameClockFn read) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_model->Reaction().ReadFrameTimeWith(read);
}

void Session::Step(const std::function<void(LightModel&)>& step) {
  std::lock_guard<std::mutex> guard(m_lock);
  step(*m_model);
}

namespace {

bool SameIdentity(const BridgeIdentity& a, const BridgeIdentity& b) {
  return a.bridgeId == b.bridgeId && a.pin == b.pin && a.https == b.https;
}

}  // namespace

void Session::TakeConfiguredIdentity(std::chrono::steady_clock::time_point deadline) {
  BridgeIdentity configured;
  std::string address;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    configured.bridgeId = m_model->Delivery().bridgeId;
    configured.pin = m_model->Delivery().bridgeCertificate;
    address = m_model->Requests().Bridge();
  }
  // HTTPS unless the bridge says it has none: every bridge but the first
  // generation speaks it.
  configured.https = true;
  if (!m_identityTaken || !SameIdentity(configured, m_configuredIdentity) ||
      address != m_identityAddress) {
    m_identityTaken = true;
    m_configuredIdentity = configured;
    m_identityAddress = address;
    m_sharedIdentity = configured;
    m_schemeKnown = !configured.pin.empty();
    m_worker.SetIdentity(configured);
  }
  if (m_schemeKnown) return;
  const BridgeScheme scheme = m_worker.AskScheme(address, configured.bridgeId, deadline);
  if (scheme == BridgeScheme::Unanswered) return;
  m_schemeKnown = true;
  if (scheme == BridgeScheme::Https) return;
  m_sharedIdentity.https = false;
  m_worker.SetIdentity(m_sharedIdentity);
  m_log("The bridge has no HTTPS (first generation): its requests go over plain HTTP.");
}

void Session::ShareFoundIdentity() {
  const BridgeIdentity found = m_worker.HostIdentity();
  if (SameIdentity(found, m_sharedIdentity)) return;
  const bool pinTaken = found.pin != m_sharedIdentity.pin;
  // A bridge that showed a certificate speaks HTTPS, whatever it said before.
  if (!found.pin.empty()) m_schemeKnown = true;
  m_sharedIdentity = found;
  m_worker.SetIdentity(found);
  if (pinTaken) {
    m_log("Bridge " + found.bridgeId +
          " reached over HTTPS, its certificate taken at first contact: " + found.pin +
          " (bridgeCertificate).");
  }
}

bool Session::RefusedTheBridge() {
  const std::string refusal = m_worker.HostRefusal();
  if (refusal.empty()) return false;
  m_worker.StopWorker();
  m_log("Bridge refused, nothing is sent to it: " + refusal + ".");
  return true;
}

void Session::HoldEffectsLocked() {
  // Stamped as the worker would stamp them: their blocks play now.
  const std::size_t before = m_heldForStart.size();
  m_model->Requests().TakeEffects(m_heldForStart);
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = before; i < m_heldForStart.size(); ++i) m_heldForStart[i].made = now;
  KeepNewestEffectRequests(m_heldForStart);
}

bool Session::SendOutgoingNow(std::chrono::steady_clock::time_point deadline, bool bridgeDown) {
  std::deque<BridgeRequest> pending;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // A beat decided since the last block was handed over waits for the start
    // scene with the others, rather than going with the scene's drops.
    if (m_holdingForStart) HoldEffectsLocked();
    m_model->Requests().TakeAll(pending);
  }
  DropEffectRequests(pending);
  if (!pending.empty() && !bridgeDown) TakeConfiguredIdentity(deadline);
  const bool down = m_worker.SendNow(pending, deadline, bridgeDown);
  ShareFoundIdentity();
  return down;
}

bool Session::GetPriorState(std::chrono::steady_clock::time_point deadline) {
  m_log("Setting up GET packet.");
  BridgeRequest request;
  std::vector<std::string> lit;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    request.host = m_model->Requests().Bridge();
    request.path = LightListPath(m_model->Requests().User());
    lit = m_model->Groups().IdsTheStartLights();
  }
  request.method = "GET";
  m_log("Sending HTTPRequest.");
  TakeConfiguredIdentity(deadline);
  // The light list of a bridge with many lights is the one long answer.
  HttpExchange exchange = m_worker.ExchangeNow(request, deadline, CurlExchange::kLightListReplyCap);
  ShareFoundIdentity();
  m_log("Saving the response.");
  PriorStateRead read = ReadPriorState(exchange.reply, lit, m_log);
  // Logged once the lock is let go, like everything else.
  std::vector<std::string> missing;
  if (read.saved) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_model->Prior().Keep(std::move(read.restore), std::move(read.offColours));
    m_model->Groups().KnowBridgeLights(std::move(read.lights), read.lightsWhole);
    missing = m_model->Groups().IdsNotOnTheBridge();
  }
  for (const std::string& id : missing) m_log(NotOnTheBridge(id));
  return exchange.unreachable;
}

void Session::ReportFaults(const HttpExchange& exchange) {
  if (exchange.unreachable) m_notices.Report(BridgeFault::Unreachable);
  if (!exchange.refusal.empty()) m_notices.Report(BridgeFault::CertificateChanged);
  for (const BridgeError& error : BridgeErrors(exchange.reply)) {
    if (error.type != kUnauthorizedUser) continue;
    m_userRefused.store(true);
    m_notices.Report(BridgeFault::UnknownUser);
    break;
  }
}

std::string Session::BridgeAddress() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_model->Requests().Bridge();
}

bool Session::HasUser() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return !m_model->Requests().User().empty();
}

bool Session::LightListsAsSeeded() const {
  LightGroups seeded;
  seeded.SeedDefaultLists();
  std::lock_guard<std::mutex> guard(m_lock);
  for (LightGroup group : {LightGroup::Active, LightGroup::Dimmed, LightGroup::After}) {
    if (m_model->Groups().Of(group).lights != seeded.Of(group).lights) return false;
  }
  return true;
}

void Session::ForgetPriorState() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_model->Prior().Forget();
}

void Session::PutPriorState() {
  // The requests are built on parts of their own, from copies of what the
  // light commands read (the saved states, the bridge's address, user and
  // lights), so that AudioData never waits for up to two requests a light to
  // be formatted. The lock is taken again only to queue them.
  std::vector<LightCommand> states;
  LightGroups known;
  LightRequests restorer(known);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const PriorState& prior = m_model->Prior();
    std::vector<std::string> touched = m_model->Groups().IdsOfEveryList();
    touched.insert(touched.end(), prior.StreamedArea().begin(), prior.StreamedArea().end());
    states = prior.StatesOf(touched);
    known = m_model->Groups();
    restorer.SetBridge(m_model->Requests().Bridge());
    restorer.SetUser(m_model->Requests().User());
  }
  const std::vector<std::string> ids = QueueRestore(states, restorer);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_model->Requests().Append(std::move(restorer));
  }
  // The ids are logged after the lock is let go: no log call under it.
  for (const std::string& id : ids) m_log("Restoring hue data for light " + id);
}

void Session::ExpectStart() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_holdingForStart = true;
}

void Session::DropHeldEffects() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_holdingForStart = false;
  m_heldForStart.clear();
}

void Session::ReleaseHeldEffects() {
  // Twice: audio goes on holding while the first lot is handed over, so that
  // no newer effect reaches the worker ahead of the held ones.
  for (bool last : {false, true}) {
    std::deque<BridgeRequest> held;
    int budget;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      held.swap(m_heldForStart);
      if (last) m_holdingForStart = false;
      budget = m_model->Delivery().maxCommandsPerSecond;
    }
    // The hand-over stamps them anew: what is left of each one's hold keeps
    // it due when its audio plays, and one whose time has passed goes at once
    // instead of expiring, as the scene and not the music made it late.
    const auto now = std::chrono::steady_clock::now();
    for (BridgeRequest& record : held) {
      const auto due = record.made + record.hold;
      record.hold = due > now ? due - now : std::chrono::steady_clock::duration::zero();
    }
    if (!held.empty()) m_worker.HandOver(held, budget);
  }
}

void Session::Start() {
  ExpectStart();
  std::lock_guard<std::mutex> serial(m_hostCalls);
  // One limit for the read, the whole scene and the stream: any time-out on
  // the way counts as the bridge being down for the rest of this call.
  const auto deadline = std::chrono::steady_clock::now() + RestWorker::kHostCallLimit;
  m_notices.NewPlayback();
  m_startedSinceStop = true;
  bool saved;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    saved = m_model->Prior().Saved();
  }
  // Read once per session, whatever "priorState" says: the user may turn it on later.
  const bool bridgeDown = saved ? false : GetPriorState(deadline);
  if (!saved && RefusedTheBridge()) {
    m_startedSinceStop = false;
    DropHeldEffects();
    return;
  }
  if (m_userRefused.load()) {
    // Every request would be refused the same way: none is sent, and the
    // stop has no scene to undo.
    m_startedSinceStop = false;
    m_log("Bridge does not know the user: nothing is sent until it is paired again.");
    return;
  }
  bool streaming;
  StreamRequest stream;
  std::vector<std::string> inBothLists;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    inBothLists = IdsActiveAndDimmed(m_model->Groups());
    stream.scene = PlayStartScene(m_model->Groups(), m_model->Reaction(), m_model->Requests());
    m_model->Waveform().Start();
    const DeliverySettings& delivery = m_model->Delivery();
    streaming = delivery.useStreaming;
    if (streaming) {
      stream.host = m_model->Requests().Bridge();
      stream.user = m_model->Requests().User();
      stream.clientKey = delivery.bridgeClientKey;
      stream.area = delivery.entertainmentArea;
      stream.lightDelay = std::chrono::milliseconds(delivery.lightDelayMs);
      stream.deadline = deadline;
    }
  }
  // Said once, not at every start, until the lists change.
  if (inBothLists != m_toldInBothLists) {
    m_toldInBothLists = inBothLists;
    if (!inBothLists.empty()) m_log(ActiveAndDimmedLine(inBothLists));
  }
  const bool startBridgeDown = SendOutgoingNow(deadline, bridgeDown);
  if (startBridgeDown) m_notices.Report(BridgeFault::Unreachable);
  if (RefusedTheBridge()) {
    m_startedSinceStop = false;
    DropHeldEffects();
    return;
  }
  stream.identity = m_sharedIdentity;
  // Only now: a worker started by audio meanwhile could have taken the start
  // scene from the queue and sent it after effects.
  m_worker.AllowWorker();
  ReleaseHeldEffects();
  StreamFades* fades = nullptr;
  if (streaming) {
    fades = m_lightStream->Start(stream, startBridgeDown, [this] {
      std::lock_guard<std::mutex> guard(m_lock);
      m_model->Requests().StreamTo(nullptr);
    });
    if (fades == nullptr && !startBridgeDown) m_notices.Report(BridgeFault::StreamingRefused);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_model->Prior().SetStreamedArea(streaming ? m_lightStream->ActivatedLights()
                                             : std::vector<std::string>());
  if (fades != nullptr) m_model->Requests().StreamTo(fades);
}

void Session::End() {
  std::lock_guard<std::mutex> serial(m_hostCalls);
  DropHeldEffects();
  m_worker.StopWorker();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_model->Requests().StreamTo(nullptr);
  }
  m_lightStream->Stop(std::chrono::steady_clock::now() + LightStream::kDeactivationLimit);
}

void Session::Stop() {
  std::lock_guard<std::mutex> serial(m_hostCalls);
  const auto deadline = std::chrono::steady_clock::now() + RestWorker::kHostCallLimit;
  // Stopped first: no audio block restarts the worker, and what it had not
  // sent is dropped. The stop requests go out from this thread alone.
  DropHeldEffects();
  m_worker.StopWorker();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_model->Requests().StreamTo(nullptr);
  }
  const bool streamBridgeDown = m_lightStream->Stop(deadline);
  if (!m_startedSinceStop) return;
  m_startedSinceStop = false;
  bool restore;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    restore = m_model->Prior().RestoresAtStop();
    if (!restore) PlayStopScene(m_model->Groups(), m_model->Requests());
  }
  if (restore) PutPriorState();
  SendOutgoingNow(deadline, streamBridgeDown);
}

bool Session::AudioData(const float* samples, int length) {
  float block[2][AudioIntake::kWaveformLength];
  // The transforms are most of the block's work and touch only the intake,
  // which the audio thread alone uses, so Render and the settings need not
  // wait for them.
  int mode;
  int budget;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    mode = m_model->Reaction().Analysis();
    budget = m_model->Delivery().maxCommandsPerSecond;
    m_model->Reaction().SetTransportLatency(m_worker.Latency());
  }
  // Each window's transforms run unlocked; its beat decision takes the lock.
  const bool taken =
      AnalyseBlock(m_intake, m_follower, mode, samples, length, block, [this](int heldFrames) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_model->Reaction().HearWindow(m_intake.Spectrum(), heldFrames);
      });
  if (!taken) return false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_model->Reaction().TakePredictedBeats(m_follower);
    std::memcpy(m_waveform, block, sizeof m_waveform);
    if (m_holdingForStart && !m_userRefused.load()) {
      HoldEffectsLocked();
    } else if (m_worker.Stopped() || m_userRefused.load()) {
      // A user the bridge refused gets nothing more: every request would be
      // refused alike.
      // Nothing may follow the stop scene; the scene itself, queued by the
      // GUI thread, stays for it to send.
      m_model->Requests().DropEffects();
    } else if (m_model->Requests().Size() > 0) {
      m_model->Requests().TakeAll(m_handOver);
    }
  }
  m_worker.HandOver(m_handOver, budget);
  return true;
}

void Session::DropUnheardEffects() {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_model->Requests().DropUnheardEffects(now);
    // Those a start scene still holds as well: it would hand them over after.
    m_heldForStart.erase(std::remove_if(m_heldForStart.begin(), m_heldForStart.end(),
                                        [now](const BridgeRequest& record) {
                                          return record.made + record.hold > now;
                                        }),
                         m_heldForStart.end());
  }
  m_worker.DropEffectsDueAfter(now);
}

FrameSnapshot Session::Snapshot() {
  FrameSnapshot frame;
  std::lock_guard<std::mutex> guard(m_lock);
  const WaveformStyle& style = m_model->Waveform();
  frame.useWaveForm = style.Shown();
  if (!frame.useWaveForm) return frame;
  const float* rgb = m_model->Reaction().Colour();
  frame.rgb[0] = rgb[0];
  frame.rgb[1] = rgb[1];
  frame.rgb[2] = rgb[2];
  frame.points = style.Points();
  frame.lastIndex = style.LastIndex();
  // Only the first kMaxPoints columns can ever be drawn.
  std::memcpy(frame.samples[0], m_waveform[0], sizeof frame.samples[0]);
  std::memcpy(frame.samples[1], m_waveform[1], sizeof frame.samples[1]);
  return frame;
}

void Session::Render(WaveformShader* shader) {
  const FrameSnapshot frame = Snapshot();
  // A host that renders before its shader is built (or after it failed) must
  // not crash the process; the frame is simply not drawn.
  if (frame.useWaveForm && shader != nullptr && shader->IsLinked()) {
    DrawWaveform(*shader, frame);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_model->Reaction().AdvanceFrame();
  // Frames go on while the music is paused, and with no audio nothing hands
  // the queue over: a timed cycle replaces the effects still waiting there,
  // as the pacing would, instead of piling up behind them until the stop.
  m_model->Requests().KeepNewestEffects();
}
