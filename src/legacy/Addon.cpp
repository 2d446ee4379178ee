// The legacy host's exported entry points and the globals that live as long
// as the module: thin adapters onto one Session. This is the only place that
// speaks the host's C types; no exception leaves it.
#include "display/WaveformShader.h"
#include "legacy/EntryPoints.h"
#include "legacy/HostHelper.h"
#include "legacy/LegacyGlobals.h"

// Constructed at load with every default, destroyed at unload: settings, light
// lists, the saved prior state and the analysis carry over between creates.
Session gSession([](const std::string& text) { HostLog(text); });
WaveformShader* gWaveformShader = nullptr;

namespace {

// The worker logs through gHostHelper, so it must be gone before the helper is. The
// stopped state it leaves keeps any audio block, on the host's other thread,
// from starting a new one meanwhile: only ADDON_Create and Start end it.
void StopWorkerAndReleaseHelper() {
  gSession.StopWorker();
  if (gHostHelper) {
    gHostHelper->UnregisterMe();
    delete gHostHelper;
    gHostHelper = nullptr;
  }
}

void ReleaseHostObjects() {
  StopWorkerAndReleaseHelper();
  if (gWaveformShader) {
    gWaveformShader->Release();
    delete gWaveformShader;
    gWaveformShader = nullptr;
  }
}

// The host may unload the module without ADDON_Destroy. Nothing of ours may
// outlive it then: the worker is joined first (it logs through gHostHelper), then the
// helper binding is released. The program object is deleted without Release: no
// GL context can be assumed current at unload, and the context's objects go
// with it. Defined after `gSession`, so this runs before `gSession` is taken apart.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() {
    StopWorkerAndReleaseHelper();
    delete gWaveformShader;
    gWaveformShader = nullptr;
  }
} releaseAtUnload;

ADDON_STATUS Create(void* hostHandle, void* props) {
  if (!hostHandle || !props) return ADDON_STATUS_UNKNOWN;
  // A second create without a destroy in between: take the first one down
  // rather than leak its helper binding and program. Even with nothing bound,
  // audio before this create may have started a worker, which logs through
  // the helper written below: it is stopped first.
  ReleaseHostObjects();

  gHostHelper = new HostHelper;
  if (!gHostHelper->RegisterMe(hostHandle)) {
    delete gHostHelper;
    gHostHelper = nullptr;
    return ADDON_STATUS_PERMANENT_FAILURE;
  }
  // The helper is bound: a worker may log through it again, also when no
  // program can be built below (frames still time the lights then).
  gSession.AllowWorker();

  gWaveformShader = new WaveformShader;
  if (!gWaveformShader->Build(WaveformSources(GlFlavour::Gles2))) {
    delete gWaveformShader;
    gWaveformShader = nullptr;
    return ADDON_STATUS_UNKNOWN;
  }

  gSession.SeedDefaultLightLists();
  return ADDON_STATUS_NEED_SAVEDSETTINGS;
}

}  // namespace

GLOWTIDE_EXPORT ADDON_STATUS ADDON_Create(void* hostHandle, void* props) {
  try {
    return Create(hostHandle, props);
  } catch (...) {
    return ADDON_STATUS_UNKNOWN;
  }
}

GLOWTIDE_EXPORT void ADDON_Stop() {
  try {
    gSession.Stop();
  } catch (...) {
  }
}

GLOWTIDE_EXPORT void ADDON_Destroy() {
  try {
    // The stream's frames would otherwise go on after this, and the next
    // session's settings would not reach a stream still open.
    gSession.End();
    ReleaseHostObjects();
  } catch (...) {
  }
}

GLOWTIDE_EXPORT ADDON_STATUS ADDON_GetStatus() { return ADDON_STATUS_OK; }

GLOWTIDE_EXPORT bool ADDON_HasSettings() { return true; }

// The host keeps the settings itself; nothing is handed back.
GLOWTIDE_EXPORT unsigned int ADDON_GetSettings(ADDON_StructSetting*** /*settings*/) { return 0; }

GLOWTIDE_EXPORT void ADDON_FreeSettings() {}

GLOWTIDE_EXPORT void ADDON_Announce(const char* /*flag*/, const char* /*sender*/,
                                    const char* /*message*/, const void* /*data*/) {}

GLOWTIDE_EXPORT void get_addon(Visualisation* table) {
  if (!table) return;
  table->Start = Start;
  table->AudioData = AudioData;
  table->Render = Render;
  table->GetInfo = GetInfo;
  table->OnAction = OnAction;
  // The sixth slot belongs to the host.
  table->GetPresets = GetPresets;
  table->GetPreset = GetPreset;
  table->GetSubModules = GetSubModules;
  table->IsLocked = IsLocked;
}

GLOWTIDE_EXPORT ADDON_STATUS ADDON_SetSetting(const char* key, const void* value) {
  try {
    return gSession.SetSetting(key, value) == SettingStatus::Ok ? ADDON_STATUS_OK
                                                                : ADDON_STATUS_UNKNOWN;
  } catch (...) {
    return ADDON_STATUS_UNKNOWN;
  }
}

GLOWTIDE_EXPORT void Start(int /*channels*/, int /*samplesPerSec*/, int /*bitsPerSample*/,
                           const char* /*songName*/) {
  try {
    gSession.Start();
  } catch (...) {
  }
}

GLOWTIDE_EXPORT void AudioData(const float* audioData, int audioDataLength, float* /*freqData*/,
                               int /*freqDataLength*/) {
  try {
    gSession.AudioData(audioData, audioDataLength);
  } catch (...) {
    // Out of memory while queueing a light request: this block's lights are
    // lost, the host's audio path goes on.
  }
}

GLOWTIDE_EXPORT void Render() {
  try {
    gSession.Render(gWaveformShader);
  } catch (...) {
    // A frame's timed cycle that could not queue its requests is skipped.
  }
}

// Glowtide computes its own spectra and wants no delay.
GLOWTIDE_EXPORT void GetInfo(VIS_INFO* info) {
  if (!info) return;
  info->bWantsFreq = 0;
  info->iSyncDelay = 0;
}

GLOWTIDE_EXPORT bool OnAction(long /*action*/, const void* /*param*/) { return false; }

GLOWTIDE_EXPORT unsigned int GetPresets(char*** /*presets*/) { return 0; }

GLOWTIDE_EXPORT unsigned int GetPreset() { return 0; }

GLOWTIDE_EXPORT unsigned int GetSubModules(char*** /*modules*/) { return 0; }

GLOWTIDE_EXPORT bool IsLocked() { return true; }
