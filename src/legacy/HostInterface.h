// What the media centre passes across the visualisation add-on boundary, as far
// as Glowtide reads or writes it. The host owns these records; we only rely on
// the layout of the fields named here.
#pragma once

#include <cstdint>

extern "C" {

// Status values of the host's enumeration that Glowtide returns.
enum ADDON_STATUS {
  ADDON_STATUS_OK = 0,
  ADDON_STATUS_UNKNOWN = 4,
  ADDON_STATUS_NEED_SAVEDSETTINGS = 5,
  ADDON_STATUS_PERMANENT_FAILURE = 6,
};

// First argument of ADDON_Create. Only the first field is read: the directory
// under which the host keeps its add-on support libraries. The handle itself is
// handed back to the helper library on every call.
struct AddonHostHandle {
  const char* libBasePath;
};

// Second argument of ADDON_Create: tested for null only.
struct VisualisationProperties;

// The info record GetInfo fills: frequency data wanted, synchronisation delay.
struct VIS_INFO {
  int32_t bWantsFreq;
  int32_t iSyncDelay;
};

// The ten-slot function table get_addon fills. The sixth slot belongs to the
// host and is left exactly as it was passed.
struct Visualisation {
  void (*Start)(int channels, int samplesPerSec, int bitsPerSample, const char* songName);
  void (*AudioData)(const float* audioData, int audioDataLength, float* freqData,
                    int freqDataLength);
  void (*Render)();
  void (*GetInfo)(VIS_INFO* info);
  bool (*OnAction)(long action, const void* param);
  void* hostSlot;
  unsigned int (*GetPresets)(char*** presets);
  unsigned int (*GetPreset)();
  unsigned int (*GetSubModules)(char*** modules);
  bool (*IsLocked)();
};

// Settings array the host could ask for; Glowtide never hands one over.
struct ADDON_StructSetting;

}  // extern "C"
