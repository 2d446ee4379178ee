// One block of the host's audio through the beat analysis the settings chose:
// the one dispatch every caller shares, so that what is measured and replayed
// is what plays.
#pragma once

#include "analysis/AudioIntake.h"
#include "analysis/BeatFollower.h"

// "beatAnalysis" 1: every window of the stream, whatever the block size.
// 2: every window too, each also through the beat tracker, which predicts the
// beats. Anything else: the window at each block's start, as the legacy host
// has it.
constexpr int kEveryWindowAnalysis = 1;
constexpr int kBeatTrackingAnalysis = 2;

// Fills `waveform` with the block's first frames and runs
// onWindow(heldFrames) for each window analysed, the intake's spectrum holding
// that window's spectra. `heldFrames` is how long after the block's hand-over
// the window's middle plays; 0 for the window at the block's start. Returns
// false, doing nothing, for a block without a whole frame. Allocates nothing.
template <typename OnWindow>
bool AnalyseBlock(AudioIntake& intake, int beatAnalysis, const float* samples, int length,
                  float waveform[2][AudioIntake::kWaveformLength], OnWindow&& onWindow) {
  if (beatAnalysis == kEveryWindowAnalysis) {
    return intake.TakeEveryWindow(samples, length, waveform, onWindow);
  }
  if (!intake.Take(samples, length, waveform)) return false;
  onWindow(0);
  return true;
}

// The same, with the beat tracker's follower: in mode 2 every window goes
// through `follower` before onWindow, and the follower learns where the
// block starts, so that its predicted beats can be taken after the block
// (BeatFollower::NextBeat). In the other modes the follower is left alone.
template <typename OnWindow>
bool AnalyseBlock(AudioIntake& intake, BeatFollower& follower, int beatAnalysis,
                  const float* samples, int length, float waveform[2][AudioIntake::kWaveformLength],
                  OnWindow&& onWindow) {
  if (beatAnalysis != kBeatTrackingAnalysis) {
    return AnalyseBlock(intake, beatAnalysis, samples, length, waveform, onWindow);
  }
  if (samples == nullptr || length < 2) return false;
  follower.BeginBlock(length / 2);
  return intake.TakeEveryWindow(samples, length, waveform, [&](int heldFrames) {
    follower.Window(intake.Spectrum());
    onWindow(heldFrames);
  });
}
