// The legacy front-end's process globals. Only this folder's entry points read
// them; the layers below take what they need as arguments.
#pragma once

#include "display/WaveformShader.h"
#include "session/Session.h"

// The one session of the module, from load to unload.
extern Session gSession;
// Built by ADDON_Create, deleted by ADDON_Destroy; null otherwise.
extern WaveformShader* gWaveformShader;
