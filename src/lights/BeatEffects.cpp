// What the analysis makes of the lights: a beat flashes them, frame time runs
// the timed cycle and moves the brightness target.
#include "lights/Glowtide.h"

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

void Glowtide::AnalyzeSound(const float spectrum[2][BeatDetector::kBins]) {
  const BandRates& rates = beatAnalysis == 1 ? StreamWindowRates() : BlockRates();
  const bool beat = beats.Analyze(spectrum, beatThreshold, rates);
  const float beatTime = clock.totalTime + beatDelay;
  if (beat && beatTime - clock.lastCycleTime > kBeatHoldOff) {
    FastBeatLights();
    CycleHue(kBeatHueStep);
    clock.MarkCycleAt(beatTime);
  }
}

void Glowtide::AnalyzeHeldWindow(const float spectrum[2][BeatDetector::kBins], int heldFrames) {
  effectHold = std::chrono::nanoseconds(std::int64_t{heldFrames} * 1000000000 / kStreamRate);
  beatDelay = static_cast<float>(heldFrames) / static_cast<float>(kStreamRate);
  AnalyzeSound(spectrum);
  // The timed cycle of the frames in between is not held.
  effectHold = {};
  beatDelay = 0.0f;
}

void Glowtide::InitTime() { clock.Reset(); }

void Glowtide::UpdateTime() {
  clock.Tick();
  if (clock.CycleDue()) {
    CycleLights();
    clock.MarkCycle();
  }
  targetBri = brightness.Update(beats.bandAverage[1], maxBri, targetBri);
}
