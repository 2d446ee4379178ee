// What the analysis makes of the lights: a beat flashes them, frame time runs
// the timed cycle and moves the brightness target.
#include "lights/Glowtide.h"

#include <cstdint>

#include "analysis/BlockAnalysis.h"

namespace {

// Beats closer together than this (in frame time) flash the lights only once.
constexpr float kBeatHoldOff = 0.3f;
constexpr int kBeatHueStep = 1500;

// The factors of an every-window step at the stream's sample rate: the same
// for every model, so computed once.
const BandRates& StreamWindowRates() {
  static const BandRates rates = EveryWindowRates(static_cast<float>(Glowtide::kStreamRate));
  return rates;
}

}  // namespace

void Glowtide::HearWindow(const float spectrum[2][BeatDetector::kBins], int heldFrames) {
  m_heldFrames = heldFrames;
  const BandRates& rates =
      beatAnalysis == kEveryWindowAnalysis ? StreamWindowRates() : BlockRates();
  const bool beat = beats.Analyze(spectrum, beatThreshold, rates);
  // The hold-off between flashes counts from when each beat plays, not from
  // when its block arrived.
  const float beatTime =
      clock.totalTime + static_cast<float>(heldFrames) / static_cast<float>(kStreamRate);
  if (beat && beatTime - clock.lastCycleTime > kBeatHoldOff) {
    FastBeatLights();
    CycleHue(kBeatHueStep);
    clock.MarkCycleAt(beatTime);
  }
  // The timed cycle of the frames in between is not held.
  m_heldFrames = 0;
}

std::chrono::steady_clock::duration Glowtide::EffectHold() const {
  return std::chrono::nanoseconds(std::int64_t{m_heldFrames} * 1000000000 / kStreamRate);
}

void Glowtide::ResetFrameTime() { clock.Reset(); }

void Glowtide::AdvanceFrame() {
  clock.Tick();
  if (clock.CycleDue()) {
    CycleLights();
    clock.MarkCycle();
  }
  targetBri = brightness.Update(beats.bandAverage[1], maxBri, targetBri);
}
