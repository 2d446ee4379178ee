// The light model: everything Glowtide knows between host calls.
#pragma once

#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/FFT.h"
#include "transport/SocketData.h"

class Glowtide {
 public:
  // One light command for a list of lights; a plain value.
  struct HueData {
    int bri = 0;
    int sat = 0;  // 0 or less leaves "sat" out of the body
    int hue = 0;
    int transitionTime = 0;
    int numLights = 0;  // leading entries of `lights` addressed
    std::vector<std::string> lights;
    bool on = false;
    bool off = false;
  };

  Glowtide();
  Glowtide(const Glowtide&) = delete;
  Glowtide& operator=(const Glowtide&) = delete;

  // Hands text to the host log at debug level, verbatim; dropped while no
  // helper is bound.
  void SendDebug(std::string text);

  // Light commands: each queues one request per addressed light on mainQueue.
  void huePutRequest(HueData data);
  void UpdateLights(HueData data);
  void TurnLightsOn(HueData data);
  void TurnLightsOff(HueData data);

  // Scenes and prior state.
  void Start();
  void Stop();
  // Parses the bridge's light list and keeps it; takes `modelLock` only to store.
  void SaveState(std::string reply);
  // Queues every saved state; takes `modelLock` itself, because it logs.
  void RestoreState();

  // Beat-driven effects.
  void CycleHue(int step);
  void AdjustBrightness();
  void CycleLights();
  void FastBeatLights();
  static void hsvToRgb(float h, float s, float v, float* out);

  // Analysis and frame timing.
  void AnalyzeSound();
  static float AdjustRateToFPS(float rate, float fromFps, float toFps);
  void InitTime();
  void UpdateTime();

  float bandEnergy[2] = {};
  float bandAverage[2] = {};
  float bandLongAverage[2] = {};
  float scaledSamples[2][576] = {};
  float spectrum[2][512] = {};
  float bassLevel = 0, prevBassLevel = 0, midLevel = 0, prevMidLevel = 0;
  float midHistory[128] = {};
  std::string hueBridgeIP;
  std::string hueBridgeUser;
  HueData afterHueData;
  HueData dimmedHueData;
  HueData activeHueData;
  int currentHue = 0;
  int otherHue = 0;
  int targetHue = 0;
  int maxBri = 0;
  int targetBri = 0;
  int currentBri = 75;
  float beatThreshold = 0.25f;
  std::deque<SocketData> mainQueue;
  bool useWaveForm = true;
  bool priorState = false;
  std::vector<HueData> savedStates;
  bool priorStateSaved = false;
  float rgb[3] = {1.0f, 1.0f, 1.0f};
  FFT fft;
  int waveformPoints = 256;
  float waveformLastIndex = 255.0f;
  bool cuboxHDMIFix = false;
  bool debug = false;
  timespec clockReading = {};
  float currentTime = 0, deltaTime = 0, totalTime = 0, lastTime = 0, lastCycleTime = 0;

  // The host calls AudioData on its audio thread and everything else on its GUI
  // thread, so the two can overlap. This lock guards every field above except
  // scaledSamples, spectrum and fft, which only the audio thread uses (the
  // transforms run outside the lock), and it guards g_fWaveform; it is held
  // for short, bounded work only: never across a transfer, a GL call or a log
  // call.
  std::mutex modelLock;
};

// Defaults for the bridge connection until the host's settings arrive.
extern const char* const kDefaultBridgeAddress;
extern const char* const kDefaultBridgeUser;
