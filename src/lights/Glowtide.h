// The light model: the lights' settings, the beat-driven walk of hue and
// brightness, the requests waiting to go out, and the analysis state that
// drives them. A plain object: its owner holds the lock that guards it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "analysis/BeatDetector.h"
#include "analysis/FrameClock.h"
#include "lights/LightCommand.h"
#include "transport/BridgeRequest.h"
#include "transport/Log.h"

class StreamFades;

// The colour commands of the start scene, as it sent them: the active lights
// fading up to the current hue and brightness, and the dimmed lights to their
// setting (none addressed when there are none).
struct StartScene {
  LightCommand active;
  LightCommand dimmed;
};

class Glowtide {
 public:
  explicit Glowtide(Logger log = {});

  // Light commands: each queues one request per addressed light on outgoing.
  void QueueCommand(LightCommand data);
  void UpdateLights(LightCommand data);
  void TurnLightsOn(LightCommand data);
  void TurnLightsOff(LightCommand data);
  // The requests queued on outgoing from index `first` on are one effect
  // event: a beat's flash and fade, or one timed cycle. The pacing drops a
  // light's waiting effects once a newer event for it arrives.
  void MarkEffectEvent(size_t first);

  // Scenes and prior state.
  StartScene Start();
  void Stop();
  // Queues the saved prior state and returns the ids it addressed, in order.
  std::vector<std::string> RestoreState();

  // Beat-driven effects.
  void CycleHue(int step);
  void AdjustBrightness();
  void CycleLights();
  void FastBeatLights();

  // One analysed window's spectra through the beat detector; a beat past the
  // hold-off flashes the lights. The window's middle plays `heldFrames` (at
  // kStreamRate) after its block's hand-over: the effects it makes wait that
  // long, and the hold-off counts from then.
  void HearWindow(const float spectrum[2][BeatDetector::kBins], int heldFrames);
  // The next frame starts frame time again.
  void ResetFrameTime();
  // One frame: advances the clock, runs the timed cycle when due and moves the
  // brightness target.
  void AdvanceFrame();

  Logger log;
  BeatDetector beats;
  FrameClock clock;
  BrightnessTarget brightness;

  std::string hueBridgeIP;
  std::string hueBridgeUser;
  LightCommand afterHueData;
  LightCommand dimmedHueData;
  LightCommand activeHueData;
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
  // The every-window analysis takes the stream at this rate.
  static constexpr int kStreamRate = 44100;
  std::deque<BridgeRequest> outgoing;
  // The last effect event marked; larger is newer.
  std::uint64_t effectEvent = 0;
  // The effects' share of the bridge: light commands per second, averaged
  // over any 2 s; 0 sends every command as it comes.
  int maxCommandsPerSecond = 10;
  bool useWaveForm = true;
  bool priorState = false;
  std::vector<LightCommand> savedStates;
  bool priorStateSaved = false;
  // The bridge's lights, from the light list read at the first start. Only
  // when that list was read whole are configured ids it lacks left out of
  // every command; until then every id is addressed with the whole command.
  std::vector<BridgeLight> bridgeLights;
  bool bridgeLightsWhole = false;
  // A light's entry, or null when the list did not name it.
  const BridgeLight* FindBridgeLight(const std::string& id) const;
  // The start scene fades the active lights' saturation up, and a bridge
  // stops a running fade at the next command to the light: the first effect
  // command after a start carries the saturation as well.
  bool startSaturationDue = false;
  float rgb[3] = {1.0f, 1.0f, 1.0f};
  int waveformPoints = 256;
  float waveformLastIndex = 255.0f;
  // The setting "cuboxHDMIFix": fewer waveform points from the next start on.
  bool fewerWaveformPoints = false;
  bool debug = false;
  // Entertainment streaming: the settings.
  bool useStreaming = false;
  std::string entertainmentArea;
  std::string bridgeClientKey;
  int lightDelayMs = 0;

  // While an area streams, its fades take the effects' colours for its
  // lights instead of outgoing; null when nothing streams. Not owned.
  void StreamTo(StreamFades* fades) { m_streamFades = fades; }

 private:
  // While a window is heard: how long after its block's hand-over its middle
  // plays, at kStreamRate. The effects it makes wait that long, so that a
  // flash lands on its beat. Zero otherwise.
  std::chrono::steady_clock::duration EffectHold() const;
  int m_heldFrames = 0;
  StreamFades* m_streamFades = nullptr;
};

// Defaults for the bridge connection until the host's settings arrive.
extern const char* const kDefaultBridgeAddress;
extern const char* const kDefaultBridgeUser;
