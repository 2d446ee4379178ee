#include "addon/Session.h"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "display/VisGUIShader.h"
#include "lights/PriorState.h"
#include "transport/BridgeUrl.h"

Session::Session(LogFn logTo) : log(std::move(logTo)), glowtide(log), worker(log) {}

Session::~Session() { worker.StopWorker(); }

void Session::SendDebug(const std::string& text) const {
  if (log) log(text);
}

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
    if (!IsSavedSettingsProbe(key)) SendDebug(std::string("Got unknown setting ") + key);
    return SettingStatus::Unknown;
  }
  if (const char* refusal = row->refuse ? row->refuse(value) : nullptr) {
    SendDebug(refusal);
    return SettingStatus::Refused;
  }
  if (row->store) {
    std::lock_guard<std::mutex> guard(modelLock);
    row->store(glowtide, value);
  }
  return SettingStatus::Ok;
}

bool Session::TransferQueueToMain(bool bridgeDown) {
  std::deque<SocketData> pending;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    pending.swap(glowtide.mainQueue);
  }
  return worker.SendNow(pending, bridgeDown);
}

bool Session::GetPriorState() {
  SendDebug("Setting up GET packet.");
  SocketData request;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    request.host = glowtide.hueBridgeIP;
    request.path = LightListPath(glowtide.hueBridgeUser);
  }
  request.method = "GET";
  request.body.clear();
  SendDebug("Sending HTTPRequest.");
  HttpExchange exchange = worker.HTTPRequest(std::move(request));
  SendDebug("Saving the response.");
  bool saved = false;
  std::vector<Glowtide::HueData> states = ReadPriorState(exchange.reply, log, &saved);
  if (saved) {
    std::lock_guard<std::mutex> guard(modelLock);
    glowtide.savedStates.insert(glowtide.savedStates.end(),
                                std::make_move_iterator(states.begin()),
                                std::make_move_iterator(states.end()));
    glowtide.priorStateSaved = true;
  }
  return exchange.unreachable;
}

void Session::PutPriorState() {
  // The ids are logged after the lock is let go: no log call under it.
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    ids = glowtide.RestoreState();
  }
  for (const std::string& id : ids) SendDebug("Restoring hue data for light " + id);
}

void Session::Start() {
  bool saved;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    saved = glowtide.priorStateSaved;
  }
  // Read once per session, whatever "priorState" says: the user may turn it on later.
  const bool bridgeDown = saved ? false : GetPriorState();
  {
    std::lock_guard<std::mutex> guard(modelLock);
    glowtide.Start();
  }
  TransferQueueToMain(bridgeDown);
}

void Session::Stop() {
  // The stop requests go out from this thread alone.
  worker.StopWorker();
  bool restore;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    restore = glowtide.priorState;
    if (!restore) glowtide.Stop();
  }
  if (restore) PutPriorState();
  TransferQueueToMain();
}

bool Session::AudioData(const float* samples, int length) {
  float block[2][AudioIntake::kWaveformLength];
  // The transforms are most of the block's work and touch only the intake,
  // which the audio thread alone uses, so Render and the settings need not
  // wait for them.
  int mode;
  {
    std::lock_guard<std::mutex> guard(modelLock);
    mode = glowtide.beatAnalysis;
  }
  if (mode == 1) {
    // Each window's transforms run unlocked; its beat decision takes the lock.
    const bool taken = intake.TakeEveryWindow(samples, length, block, [this] {
      std::lock_guard<std::mutex> guard(modelLock);
      glowtide.AnalyzeSound(intake.spectrum);
    });
    if (!taken) return false;
  } else if (!intake.Take(samples, length, block)) {
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(modelLock);
    std::memcpy(waveform, block, sizeof waveform);
    if (mode != 1) glowtide.AnalyzeSound(intake.spectrum);
    if (!glowtide.mainQueue.empty()) handOver.swap(glowtide.mainQueue);
  }
  worker.HandOver(handOver);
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

void Session::Render(CVisGUIShader* shader) {
  const FrameSnapshot frame = Snapshot();
  // A host that renders before its shader is built (or after it failed) must
  // not crash the process; the frame is simply not drawn.
  if (frame.useWaveForm && shader != nullptr && shader->m_isLinked) {
    DrawWaveform(*shader, frame);
  }
  std::lock_guard<std::mutex> guard(modelLock);
  glowtide.UpdateTime();
}
