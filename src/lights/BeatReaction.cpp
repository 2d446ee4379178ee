#include "lights/BeatReaction.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "analysis/BlockAnalysis.h"
#include "lights/HsvColour.h"
#include "protocol/LightScales.h"

namespace {

// Beats closer together than this (in frame time) flash the lights only once.
constexpr float kBeatHoldOff = 0.3f;
constexpr int kBeatHueStep = 1500;
constexpr int kCycleHueStep = 3000;
constexpr int kBrightnessStep = 7;
constexpr int kFlashFadeBrightness = 5;
// Tenths of a second.
constexpr int kFlashTransition = 0;
constexpr int kFadeTransition = 10;
// The automatic gain's flash: from 70 % of "maxBri" on the quietest music to
// all of it on the loudest, falling back to a fifth of it within 200 ms, so
// the light rests before the next beat however fast the music (the beats that
// flash are at least 300 ms apart).
constexpr float kQuietFlashShare = 0.7f;
constexpr int kRestDivisor = 5;
constexpr int kShortFadeTransition = 2;

// "maxBri" is any 32-bit value; the lights take 0 .. full scale.
int HeldBri(int maxBri) { return maxBri < 0 ? 0 : maxBri > kFullLevel ? kFullLevel : maxBri; }

// The factors of an every-window step at the stream's sample rate: the same
// for every reaction, so computed once.
const BandRates& StreamWindowRates() {
  static const BandRates rates = EveryWindowRates(static_cast<float>(BeatReaction::kStreamRate));
  return rates;
}

}  // namespace

BeatReaction::BeatReaction(const LightGroups& groups, LightRequests& requests)
    : m_groups(groups), m_requests(requests) {
  m_clock.Reset();
}

void BeatReaction::HearWindow(const float spectrum[2][BeatDetector::kBins], int heldFrames) {
  const BandRates& rates = m_analysis == kEveryWindowAnalysis || m_analysis == kBeatTrackingAnalysis
                               ? StreamWindowRates()
                               : BlockRates();
  const bool beat =
      m_beats.Analyze(spectrum, m_threshold, rates) && m_analysis != kBeatTrackingAnalysis;
  // The hold-off between flashes counts from when each beat plays, not from
  // when its block arrived.
  const float beatTime = m_clock.Times().frameSeconds +
                         static_cast<float>(heldFrames) / static_cast<float>(kStreamRate);
  if (beat && beatTime - m_clock.Times().lastCycleSeconds > kBeatHoldOff) {
    const std::chrono::nanoseconds heard(std::int64_t{heldFrames} * 1000000000 / kStreamRate);
    m_beatHolds = EffectHolds{heard, heard + RestDelay()};
    FastBeatLights();
    CycleHue(kBeatHueStep);
    m_clock.MarkCycleAt(beatTime);
    m_beatHolds.reset();
  }
}

void BeatReaction::TakePredictedBeats(BeatFollower& follower) {
  if (m_analysis != kBeatTrackingAnalysis) return;
  const bool rest = !m_requests.Streams();
  const int lightDelayMs = rest ? m_lightDelayMs : 0;
  const std::chrono::nanoseconds latency = rest ? m_transportLatency : std::chrono::nanoseconds(0);
  PredictedBeat beat;
  while (follower.NextBeat(lightDelayMs, latency, &beat)) {
    const std::int64_t heldFrames = beat.flashHold.count() * kStreamRate / 1000000000;
    const std::chrono::nanoseconds hold(heldFrames * 1000000000 / kStreamRate);
    // Over REST the follower has taken the delay in already; while an area
    // streams it is the fades', and the lights outside the area wait for it.
    m_beatHolds = rest ? EffectHolds{hold, hold} : EffectHolds{hold, hold + RestDelay()};
    FastBeatLights();
    CycleHue(kBeatHueStep);
    // The timed cycle waits from the flash, as it does from any beat's.
    m_clock.MarkCycleAt(m_clock.Times().frameSeconds +
                        static_cast<float>(heldFrames) / static_cast<float>(kStreamRate));
    m_beatHolds.reset();
  }
}

std::chrono::nanoseconds BeatReaction::RestDelay() const {
  const std::chrono::nanoseconds delay =
      std::chrono::milliseconds(m_lightDelayMs) - m_transportLatency;
  return delay > std::chrono::nanoseconds(0) ? delay : std::chrono::nanoseconds(0);
}

BeatReaction::EffectHolds BeatReaction::Holds() const {
  return m_beatHolds.value_or(EffectHolds{std::chrono::nanoseconds(0), RestDelay()});
}

void BeatReaction::AdvanceFrame() {
  m_clock.Tick();
  if (m_clock.CycleDue()) {
    CycleLights();
    m_clock.MarkCycle();
  }
  m_targetBri = m_brightness.Update(m_beats.MidAverage(), m_maxBri, m_targetBri);
  m_gain.Update(m_beats.MidAverage());
}

int BeatReaction::RestingBri() const {
  if (m_brightnessGain != kAutoGainBrightness) return m_currentBri;
  return HeldBri(m_maxBri) / kRestDivisor;
}

int BeatReaction::FlashPeakBri() const {
  const float share = kQuietFlashShare + (1.0f - kQuietFlashShare) * m_gain.Gain();
  return static_cast<int>(static_cast<float>(HeldBri(m_maxBri)) * share);
}

void BeatReaction::SetHueWalk(int current, int target, int other) {
  m_currentHue = current;
  m_targetHue = target;
  m_otherHue = other;
}

void BeatReaction::SetBriWalk(int current, int target) {
  m_currentBri = current;
  m_targetBri = target;
}

// The active lights at the current hue; sat 0 leaves them the saturation of
// the start scene. The first command after a start gives that saturation
// itself, since it stops the start's fade wherever the fade is; and since the
// pacing may drop that one for a light, so does the first sent to each light.
LightCommand BeatReaction::ActiveCommand(int bri, int transitionTime) {
  const LightCommand& active = m_groups.Of(LightGroup::Active);
  LightCommand command;
  command.bri = bri;
  command.sat = m_startSaturationDue ? kFullLevel : 0;
  command.firstSentSat = kFullLevel;
  m_startSaturationDue = false;
  command.hue = m_currentHue;
  command.transitionTime = transitionTime;
  command.lights = active.lights;
  command.numLights = active.numLights;
  return command;
}

void BeatReaction::CycleHue(int step) {
  // The ends of the range are the host's settings, any 32-bit values: their
  // distance is taken in 64 bits. A step is taken only when it stays short
  // of the target, so the hue itself never leaves the range.
  const long long distance = std::llabs(static_cast<long long>(m_currentHue) - m_targetHue);
  if (distance > step) {
    if (m_currentHue > m_targetHue) {
      m_currentHue -= step;
    } else {
      m_currentHue += step;
    }
  } else {
    // Land on the end of the range and turn round.
    m_currentHue = m_targetHue;
    std::swap(m_targetHue, m_otherHue);
  }
  HsvToRgb(static_cast<float>(m_currentHue) / kHueScale, 1.0f, 1.0f, m_rgb);
}

void BeatReaction::AdjustBrightness() {
  // The target follows "maxBri", any 32-bit value: the gap is taken in 64 bits.
  const long long difference = static_cast<long long>(m_currentBri) - m_targetBri;
  if (difference > kBrightnessStep) {
    m_currentBri -= kBrightnessStep;
  } else if (difference < -kBrightnessStep) {
    m_currentBri += kBrightnessStep;
  } else {
    m_currentBri = m_targetBri;
  }
}

void BeatReaction::CycleLights() {
  CycleHue(kCycleHueStep);
  if (m_brightnessGain != kAutoGainBrightness) AdjustBrightness();
  const size_t first = m_requests.Size();
  const EffectHolds holds = Holds();
  m_requests.Update(ActiveCommand(RestingBri(), kFadeTransition), holds.streamed);
  m_requests.MarkEffectEvent(first, holds.rest);
}

void BeatReaction::FastBeatLights() {
  if (m_brightnessGain == kAutoGainBrightness) {
    const size_t first = m_requests.Size();
    const EffectHolds holds = Holds();
    m_requests.Update(ActiveCommand(FlashPeakBri(), kFlashTransition), holds.streamed);
    m_requests.Update(ActiveCommand(RestingBri(), kShortFadeTransition), holds.streamed);
    m_requests.MarkEffectEvent(first, holds.rest);
    return;
  }
  AdjustBrightness();
  int flash = static_cast<int>(static_cast<float>(m_currentBri) * 1.5f);
  if (flash > kFullLevel) {
    flash = kFullLevel;
  }
  // The flash and its fade are one event: the fade never goes without it.
  const size_t first = m_requests.Size();
  const EffectHolds holds = Holds();
  m_requests.Update(ActiveCommand(flash, kFlashTransition), holds.streamed);
  m_requests.Update(ActiveCommand(kFlashFadeBrightness, kFadeTransition), holds.streamed);
  m_requests.MarkEffectEvent(first, holds.rest);
}
