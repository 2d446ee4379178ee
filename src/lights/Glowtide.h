// The light model: the lights' settings, the beat-driven walk of hue and
// brightness, the requests waiting to go out, and the analysis state that
// drives them. A plain object: its owner holds the lock that guards it.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "analysis/BeatDetector.h"
#include "analysis/FrameClock.h"
#include "transport/Log.h"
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

  explicit Glowtide(LogFn log = {});

  // Hands text to the log given at construction, verbatim.
  void SendDebug(const std::string& text) const;

  // Light commands: each queues one request per addressed light on mainQueue.
  void huePutRequest(HueData data);
  void UpdateLights(HueData data);
  void TurnLightsOn(HueData data);
  void TurnLightsOff(HueData data);

  // Scenes and prior state.
  void Start();
  void Stop();
  // Queues the saved prior state and returns the ids it addressed, in order.
  std::vector<std::string> RestoreState();

  // Beat-driven effects.
  void CycleHue(int step);
  void AdjustBrightness();
  void CycleLights();
  void FastBeatLights();
  static void hsvToRgb(float h, float s, float v, float* out);

  // One block's spectra through the beat detector; a beat past the hold-off
  // flashes the lights.
  void AnalyzeSound(const float spectrum[2][BeatDetector::kBins]);
  // One frame: advances the clock, runs the timed cycle when due and moves the
  // brightness target.
  void InitTime();
  void UpdateTime();

  LogFn log;
  BeatDetector beats;
  FrameClock clock;
  BrightnessTarget brightness;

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
  // 0: the window at each block's start, as the legacy host has it; 1: every
  // window of the stream, whatever the block size.
  int beatAnalysis = 0;
  // The factors of an every-window step at the stream's sample rate.
  BandRates windowRates = EveryWindowRates(44100.0f);
  std::deque<SocketData> mainQueue;
  bool useWaveForm = true;
  bool priorState = false;
  std::vector<HueData> savedStates;
  bool priorStateSaved = false;
  float rgb[3] = {1.0f, 1.0f, 1.0f};
  int waveformPoints = 256;
  float waveformLastIndex = 255.0f;
  bool cuboxHDMIFix = false;
  bool debug = false;
};

// Defaults for the bridge connection until the host's settings arrive.
extern const char* const kDefaultBridgeAddress;
extern const char* const kDefaultBridgeUser;
