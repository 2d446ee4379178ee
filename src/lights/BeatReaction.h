// What the music makes of the active lights: a beat past the hold-off
// flashes them and steps the hue, frame time runs the timed cycle, the hue
// sweeps between the two ends of the configured range and the brightness
// follows the music's level. It only changes its own state and queues
// requests; its owner holds the lock that guards it.
#pragma once

#include <chrono>
#include <optional>

#include "analysis/AutoGain.h"
#include "analysis/BeatDetector.h"
#include "analysis/BeatFollower.h"
#include "analysis/FrameClock.h"
#include "lights/LightGroups.h"
#include "lights/LightRequests.h"

// How bright a flash is ("brightnessGain"). The mid band's level, as earlier
// versions had it: the flash is half again the brightness that walks towards
// a target following the band's absolute level, and falls to near dark over
// a second. The automatic gain: the flash peaks between 70 % and all of
// "maxBri" as the music's level stands in its own recent range, and falls
// back within 200 ms to a fifth of "maxBri", where the light rests until the
// next beat.
constexpr int kLevelBrightness = 0;
constexpr int kAutoGainBrightness = 1;

class BeatReaction {
 public:
  // The every-window analysis takes the stream at this rate.
  static constexpr int kStreamRate = 44100;

  // The active lights come from `groups`, the requests go to `requests`;
  // both outlive this.
  BeatReaction(const LightGroups& groups, LightRequests& requests);

  // The settings.
  void SetThreshold(float threshold) { m_threshold = threshold; }
  float Threshold() const { return m_threshold; }
  // 0: the window at each block's start, as the legacy host has it; 1: every
  // window of the stream, whatever the block size; 2: the beat tracker's
  // predicted beats (TakePredictedBeats).
  void SetAnalysis(int beatAnalysis) { m_analysis = beatAnalysis; }
  int Analysis() const { return m_analysis; }
  void SetMaxBri(int maxBri) { m_maxBri = maxBri; }
  int MaxBri() const { return m_maxBri; }
  // Anything but the automatic gain is the mid band's level.
  void SetBrightnessGain(int brightnessGain) {
    m_brightnessGain = brightnessGain == kAutoGainBrightness ? brightnessGain : kLevelBrightness;
  }
  int BrightnessGain() const { return m_brightnessGain; }
  // Where the active lights rest between beats.
  int RestingBri() const;
  // With the automatic gain: what the next flash peaks at.
  int FlashPeakBri() const;
  // The upper end is where the sweep starts, so it sets the current hue too.
  void SetHueRangeUpper(int hue) { m_currentHue = m_otherHue = hue; }
  void SetHueRangeLower(int hue) { m_targetHue = hue; }

  // One analysed window's spectra through the beat detector; a beat past the
  // hold-off flashes the lights. The window's middle plays `heldFrames` (at
  // kStreamRate) after its block's hand-over: the effects it makes wait that
  // long (and over REST the light delay less the transport's latency on top),
  // and the hold-off counts from then.
  // With the beat tracker (2) the detector still follows the music's level,
  // but its beats flash nothing.
  void HearWindow(const float spectrum[2][BeatDetector::kBins], int heldFrames);
  // After a block's windows, with the beat tracker: flashes each predicted
  // beat the follower hands out, each held for when its flash is due. Over
  // REST that is the beat's time plus the light delay less the transport's
  // latency, so that a beat's flash leaves ahead of its beat by the latency
  // when there is no delay to take it from; a streamed area's fades add the
  // light delay, less their frame interval, themselves.
  void TakePredictedBeats(BeatFollower& follower);
  // How long after the host hands audio over it is heard ("lightDelayMs"):
  // every effect waits that long, so the lights change as their audio plays.
  void SetLightDelay(int lightDelayMs) { m_lightDelayMs = lightDelayMs; }
  // What the REST transport takes to show a command, as it measures it (0
  // until it does): every effect sent over REST leaves that much sooner.
  void SetTransportLatency(std::chrono::nanoseconds latency) { m_transportLatency = latency; }
  // How long an effect sent over REST waits beyond its audio's place in its
  // block: the light delay less the transport's latency, never below zero.
  // A streamed area's lights take none: their fades hold the delay themselves.
  std::chrono::nanoseconds RestDelay() const;
  // The next frame starts frame time again.
  void ResetFrameTime() { m_clock.Reset(); }
  // One frame: advances the clock, runs the timed cycle when due and moves the
  // brightness target.
  void AdvanceFrame();

  // The steps themselves.
  void CycleHue(int step);
  void AdjustBrightness();
  void CycleLights();
  void FastBeatLights();
  // The start scene fades the active lights' saturation up, and a bridge
  // stops a running fade at the next command to the light: the first effect
  // command after a start carries the saturation as well.
  void ExpectStartSaturation() { m_startSaturationDue = true; }

  // Where the walks stand. The hue walks from the current hue to the target,
  // then turns to the other end.
  int CurrentHue() const { return m_currentHue; }
  int TargetHue() const { return m_targetHue; }
  int OtherHue() const { return m_otherHue; }
  void SetHueWalk(int current, int target, int other);
  int CurrentBri() const { return m_currentBri; }
  int TargetBri() const { return m_targetBri; }
  void SetBriWalk(int current, int target);
  // The waveform's colour: the current hue at full saturation and value.
  const float* Colour() const { return m_rgb; }

  // Frame time read through `read` from the next frame on: a host that plays
  // recorded frame times, and tests, set the frames' instants themselves.
  void ReadFrameTimeWith(FrameClockFn read) { m_clock.ReadWith(read); }
  // Where frame time stands, and the bands as the last window left them.
  FrameTimes FrameTime() const { return m_clock.Times(); }
  BeatState Bands() const { return m_beats.State(); }

 private:
  // How long after its hand-over the effect being made is due, for a streamed
  // area's fades (which add the light delay) and over REST.
  struct EffectHolds {
    std::chrono::nanoseconds streamed{0};
    std::chrono::nanoseconds rest{0};
  };
  // While a window is heard or a predicted beat flashes, when that beat is to
  // be shown; otherwise (the timed cycle) at once, and over REST after the
  // REST delay.
  EffectHolds Holds() const;
  LightCommand ActiveCommand(int bri, int transitionTime);

  const LightGroups& m_groups;
  LightRequests& m_requests;
  BeatDetector m_beats;
  FrameClock m_clock;
  BrightnessTarget m_brightness;
  AutoGain m_gain;
  int m_brightnessGain = kAutoGainBrightness;
  float m_threshold = 0.25f;
  int m_analysis = 0;
  int m_currentHue = 0;
  int m_otherHue = 0;
  int m_targetHue = 0;
  int m_maxBri = 255;
  int m_targetBri = 0;
  int m_currentBri = 75;
  bool m_startSaturationDue = false;
  float m_rgb[3] = {1.0f, 1.0f, 1.0f};
  // Set while a beat's effects are made: their holds.
  std::optional<EffectHolds> m_beatHolds;
  int m_lightDelayMs = 0;
  std::chrono::nanoseconds m_transportLatency{0};
};
