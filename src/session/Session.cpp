#include "session/Session.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "analysis/BlockAnalysis.h"
#include "display/WaveformShader.h"
#include "lights/PriorState.h"
#include "protocol/BridgePaths.h"

namespace {

void DropEffects(std::deque<BridgeRequest>& queue) {
  queue.erase(std::remove_if(queue.begin(), queue.end(),
                             [](const BridgeRequest& record) {
                               return record.kind == BridgeRequest::Kind::Effect;
                             }),
              queue.end());
}

// Only the newest effect event of those waiting is worth sending.
void KeepNewestEffects(std::deque<BridgeRequest>& queue) {
  std::uint64_t newest = 0;
  for (const BridgeRequest& record : queue) {
    if (record.kind == BridgeRequest::Kind::Effect && record.event > newest) newest = record.event;
  }
  queue.erase(std::remove_if(queue.begin(), queue.end(),
                             [newest](const BridgeRequest& record) {
                               return record.kind == BridgeRequest::Kind::Effect &&
                                      record.event < newest;
                             }),
              queue.end());
}

}  // namespace

Session::Session(Logger logTo)
    : log(std::move(logTo)), glowtide(log), worker(log), lightStream(log) {}

Session::~Session() { worker.StopWorker(); }

void Session::SeedDefaultLightLists() {
  std::lock_guard<std::mutex> guard(modelLock);
  for (const char* id : {"1", "2", "3"}) glowtide.activeHueData.lights.push_back(id);
  for (const char* id : {"4", "5"}) glowtide.dimmedHueData.lights.push_back(id);
  glowtide.afterHueData.lights.push_back("4");
}

SettingStatus Session::SetSetting(const char* key, const void* value) {
  if (!key || !value) return SettingStatus::Unknown;
  const SettingRow* row = FindSetting(key);
  if (!row) {
    if (!IsSavedSettingsProbe(key)) log(std::string("Got unknown setting ") + key);
    return SettingStatus::Unknown;
  }
  if (const char* refusal = row->refuse ? row->refuse(value) : nullptr) {
    log(refusal);
    return SettingStatus::Refused;
  }
  if (row->store) {
    std::lock_guard<std::mutex> guard(modelLock);
    row->store(glowtide, value);
  }
  return SettingStatus::Ok;
}

bool Session::SendOutgoingNow(std::chrono::steady_clock::time_point deadline, bool bridgeDown) {
  std::deque<BridgeRequest> pending;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    pending.swap(glowtide.outgoing);
  }
  DropEffects(pending);
  return worker.SendNow(pending, deadline, bridgeDown);
}

bool Session::SendOutgoingNow(bool bridgeDown) {
  return SendOutgoingNow(std::chrono::steady_clock::now() + RestWorker::kHostCallLimit, bridgeDown);
}

bool Session::GetPriorState(std::chrono::steady_clock::time_point deadline) {
  log("Setting up GET packet.");
  BridgeRequest request;
  std::vector<std::string> lit;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    request.host = glowtide.hueBridgeIP;
    request.path = LightListPath(glowtide.hueBridgeUser);
    lit = IdsTheStartLights(glowtide);
  }
  request.method = "GET";
  log("Sending HTTPRequest.");
  // The light list of a bridge with many lights is the one long answer.
  HttpExchange exchange = worker.ExchangeNow(request, deadline, CurlExchange::kLightListReplyCap);
  log("Saving the response.");
  PriorStateRead read = ReadPriorState(exchange.reply, lit, log);
  // Logged once the lock is let go, like everything else.
  std::vector<std::string> missing;
  if (read.saved) {
    std::lock_guard<std::mutex> guard(modelLock);
    glowtide.savedStates.insert(glowtide.savedStates.end(),
                                std::make_move_iterator(read.restore.begin()),
                                std::make_move_iterator(read.restore.end()));
    glowtide.priorStateSaved = true;
    glowtide.bridgeLights = std::move(read.lights);
    glowtide.bridgeLightsWhole = read.lightsWhole;
    missing = IdsNotOnTheBridge(glowtide);
  }
  for (const std::string& id : missing) log(NotOnTheBridge(id));
  return exchange.unreachable;
}

void Session::PutPriorState() {
  // The requests are built on a model of their own, from copies of what the
  // light commands read (the saved states, the bridge's address, user and
  // lights), so that AudioData never waits for up to two requests a light to
  // be formatted. The lock is taken again only to queue them.
  Glowtide restorer;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    restorer.savedStates = glowtide.savedStates;
    restorer.hueBridgeIP = glowtide.hueBridgeIP;
    restorer.hueBridgeUser = glowtide.hueBridgeUser;
    restorer.bridgeLights = glowtide.bridgeLights;
    restorer.bridgeLightsWhole = glowtide.bridgeLightsWhole;
  }
  const std::vector<std::string> ids = restorer.RestoreState();
  {
    std::lock_guard<std::mutex> guard(modelLock);
    glowtide.outgoing.insert(glowtide.outgoing.end(),
                             std::make_move_iterator(restorer.outgoing.begin()),
                             std::make_move_iterator(restorer.outgoing.end()));
  }
  // The ids are logged after the lock is let go: no log call under it.
  for (const std::string& id : ids) log("Restoring hue data for light " + id);
}

void Session::Start() {
  // One limit for the read and the whole scene: any time-out on the way
  // counts as the bridge being down for the rest of this call.
  const auto deadline = std::chrono::steady_clock::now() + RestWorker::kHostCallLimit;
  startedSinceStop = true;
  bool saved;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    saved = glowtide.priorStateSaved;
  }
  // Read once per session, whatever "priorState" says: the user may turn it on later.
  const bool bridgeDown = saved ? false : GetPriorState(deadline);
  bool streaming;
  StreamRequest stream;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    stream.scene = glowtide.Start();
    streaming = glowtide.useStreaming;
    if (streaming) {
      stream.host = glowtide.hueBridgeIP;
      stream.user = glowtide.hueBridgeUser;
      stream.clientKey = glowtide.bridgeClientKey;
      stream.area = glowtide.entertainmentArea;
      stream.lightDelay = std::chrono::milliseconds(glowtide.lightDelayMs);
    }
  }
  const bool startBridgeDown = SendOutgoingNow(deadline, bridgeDown);
  // Only now: a worker started by audio meanwhile could have taken the start
  // scene from outgoing and sent it after effects.
  worker.AllowWorker();
  if (!streaming) return;
  StreamFades* fades = lightStream.Start(stream, startBridgeDown);
  if (fades == nullptr) return;
  std::lock_guard<std::mutex> guard(modelLock);
  glowtide.StreamTo(fades);
}

void Session::Stop() {
  const auto deadline = std::chrono::steady_clock::now() + RestWorker::kHostCallLimit;
  // Stopped first: no audio block restarts the worker, and what it had not
  // sent is dropped. The stop requests go out from this thread alone.
  worker.StopWorker();
  {
    std::lock_guard<std::mutex> guard(modelLock);
    glowtide.StreamTo(nullptr);
  }
  const bool streamBridgeDown = lightStream.Stop();
  if (!startedSinceStop) return;
  startedSinceStop = false;
  bool restore;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    restore = glowtide.priorState;
    if (!restore) glowtide.Stop();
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
    std::lock_guard<std::mutex> guard(modelLock);
    mode = glowtide.beatAnalysis;
    budget = glowtide.maxCommandsPerSecond;
  }
  // Each window's transforms run unlocked; its beat decision takes the lock.
  const bool taken = AnalyseBlock(intake, mode, samples, length, block, [this](int heldFrames) {
    std::lock_guard<std::mutex> guard(modelLock);
    glowtide.HearWindow(intake.spectrum, heldFrames);
  });
  if (!taken) return false;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    std::memcpy(waveform, block, sizeof waveform);
    if (worker.Stopped()) {
      // Nothing may follow the stop scene; the scene itself, queued by the
      // GUI thread, stays for it to send.
      DropEffects(glowtide.outgoing);
    } else if (!glowtide.outgoing.empty()) {
      handOver.swap(glowtide.outgoing);
    }
  }
  worker.HandOver(handOver, budget);
  return true;
}

FrameSnapshot Session::Snapshot() {
  FrameSnapshot frame;
  std::lock_guard<std::mutex> guard(modelLock);
  frame.useWaveForm = glowtide.useWaveForm;
  if (!frame.useWaveForm) return frame;
  frame.rgb[0] = glowtide.rgb[0];
  frame.rgb[1] = glowtide.rgb[1];
  frame.rgb[2] = glowtide.rgb[2];
  frame.points = glowtide.waveformPoints;
  frame.lastIndex = glowtide.waveformLastIndex;
  // Only the first kMaxPoints columns can ever be drawn.
  std::memcpy(frame.samples[0], waveform[0], sizeof frame.samples[0]);
  std::memcpy(frame.samples[1], waveform[1], sizeof frame.samples[1]);
  return frame;
}

void Session::Render(WaveformShader* shader) {
  const FrameSnapshot frame = Snapshot();
  // A host that renders before its shader is built (or after it failed) must
  // not crash the process; the frame is simply not drawn.
  if (frame.useWaveForm && shader != nullptr && shader->IsLinked()) {
    DrawWaveform(*shader, frame);
  }
  std::lock_guard<std::mutex> guard(modelLock);
  glowtide.AdvanceFrame();
  // Frames go on while the music is paused, and with no audio nothing hands
  // outgoing over: a timed cycle replaces the effects still waiting there,
  // as the pacing would, instead of piling up behind them until the stop.
  KeepNewestEffects(glowtide.outgoing);
}
