// What the analysis makes of the lights: a beat flashes them, frame time runs
// the timed cycle and moves the brightness target.
#include "lights/Glowtide.h"

namespace {

// Beats closer together than this (in frame time) flash the lights only once.
constexpr float kBeatHoldOff = 0.3f;
constexpr int kBeatHueStep = 1500;

}  // namespace

void Glowtide::AnalyzeSound(const float spectrum[2][BeatDetector::kBins]) {
  const BandRates& rates = beatAnalysis == 1 ? windowRates : BlockRates();
  const bool beat = beats.Analyze(spectrum, beatThreshold, rates);
  const float beatTime = clock.totalTime + beatDelay;
  if (beat && beatTime - clock.lastCycleTime > kBeatHoldOff) {
    FastBeatLights();
    CycleHue(kBeatHueStep);
    clock.MarkCycleAt(beatTime);
  }
}

void Glowtide::HoldEffects(int frames) {
  effectHold = std::chrono::nanoseconds(std::int64_t{frames} * 1000000000 / kStreamRate);
  beatDelay = static_cast<float>(frames) / static_cast<float>(kStreamRate);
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
