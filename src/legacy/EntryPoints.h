// The C entry points the host resolves by name. Each comment says who calls it
// and on which thread; none lets an exception out.
#pragma once

#include "legacy/HostInterface.h"

#define GLOWTIDE_EXPORT extern "C" __attribute__((visibility("default")))

// GUI thread, GL context current. Binds the helper, builds the shader program,
// seeds the default light lists. Never touches the network.
GLOWTIDE_EXPORT ADDON_STATUS ADDON_Create(void* hostHandle, void* props);
// GUI thread. Joins the worker (milliseconds), then sends the stop scene or the
// prior state on this thread: within RestWorker::kHostCallLimit (3.5 s)
// whatever the bridge does.
GLOWTIDE_EXPORT void ADDON_Stop();
// GUI thread, GL context current. Joins a live worker, ends a stream (its
// area let go within half a second), releases the helper and the shader
// program. Harmless without ADDON_Create.
GLOWTIDE_EXPORT void ADDON_Destroy();
GLOWTIDE_EXPORT ADDON_STATUS ADDON_GetStatus();
GLOWTIDE_EXPORT bool ADDON_HasSettings();
GLOWTIDE_EXPORT unsigned int ADDON_GetSettings(ADDON_StructSetting*** settings);
GLOWTIDE_EXPORT void ADDON_FreeSettings();
// GUI thread, any time after ADDON_Create. Takes the model lock briefly.
GLOWTIDE_EXPORT ADDON_STATUS ADDON_SetSetting(const char* key, const void* value);
GLOWTIDE_EXPORT void ADDON_Announce(const char* flag, const char* sender, const char* message,
                                    const void* data);
GLOWTIDE_EXPORT void get_addon(Visualisation* table);

// GUI thread. Reads the prior state once per load, then sends the start scene on
// this thread: within RestWorker::kHostCallLimit (3.5 s) whatever the
// bridge does.
GLOWTIDE_EXPORT void Start(int channels, int samplesPerSec, int bitsPerSample,
                           const char* songName);
// Audio thread, one period per call. Never waits for the network: requests go
// to the worker. Takes the model lock for the analysis only.
GLOWTIDE_EXPORT void AudioData(const float* audioData, int audioDataLength, float* freqData,
                               int freqDataLength);
// GUI thread, GL context current, once per frame. Copies what it draws under
// the model lock and draws after releasing it.
GLOWTIDE_EXPORT void Render();
GLOWTIDE_EXPORT void GetInfo(VIS_INFO* info);
GLOWTIDE_EXPORT bool OnAction(long action, const void* param);
GLOWTIDE_EXPORT unsigned int GetPresets(char*** presets);
GLOWTIDE_EXPORT unsigned int GetPreset();
GLOWTIDE_EXPORT unsigned int GetSubModules(char*** modules);
GLOWTIDE_EXPORT bool IsLocked();
