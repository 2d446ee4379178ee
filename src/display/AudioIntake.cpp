// Audio intake: every block the host plays becomes the waveform on screen and
// the two spectra that the beat detection listens to.
#include "display/AudioIntake.h"

#include "addon/EntryPoints.h"
#include "lights/Glowtide.h"
#include "transport/GlowtideThread.h"

#include <cstring>
#include <mutex>

float g_fWaveform[2][512] = {};

namespace {

constexpr int kWindowLength = 576;
constexpr int kWaveformLength = 512;
// Host samples in -1 .. 1 scaled to the range the band normalisers expect:
// a multiplication by 2^-15 and then one by 255, as two roundings.
constexpr float kSampleUnit = 1.0f / 32768.0f;
constexpr float kSampleScale = 255.0f;

}  // namespace

bool IntakeAudioBlock(Glowtide& model, const float* samples, int length) {
  if (samples == nullptr || length < 2) {
    return false;
  }
  // An odd last float is half a frame: it is never read.
  const int usable = length - (length & 1);

  float waveform[2][kWaveformLength];
  float leftWindow[kWindowLength];
  float rightWindow[kWindowLength];
  float* scaledLeft = model.scaledSamples[0];
  float* scaledRight = model.scaledSamples[1];

  // A block shorter than the window is read again from its start; a longer
  // one contributes only its first frames.
  int cursor = 0;
  for (int i = 0; i < kWindowLength; ++i) {
    const float left = samples[cursor];
    const float right = samples[cursor + 1];
    cursor += 2;
    if (cursor >= usable) {
      cursor = 0;
    }
    if (i < kWaveformLength) {
      waveform[0][i] = left;
      waveform[1][i] = right;
    }
    scaledLeft[i] = (left * kSampleUnit) * kSampleScale;
    scaledRight[i] = (right * kSampleUnit) * kSampleScale;
    // A light low-pass over consecutive window entries of this block only;
    // entry 0 has no predecessor and is averaged with itself.
    const int previous = (i > 0) ? i - 1 : 0;
    leftWindow[i] = (scaledLeft[i] + scaledLeft[previous]) * 0.5f;
    rightWindow[i] = (scaledRight[i] + scaledRight[previous]) * 0.5f;
  }

  // The transforms are most of the block's work and touch only fields the
  // audio thread alone uses, so Render and the settings need not wait for them.
  model.fft.time_to_frequency_domain(leftWindow, model.spectrum[0]);
  model.fft.time_to_frequency_domain(rightWindow, model.spectrum[1]);

  std::lock_guard<std::mutex> guard(model.modelLock);
  std::memcpy(g_fWaveform, waveform, sizeof g_fWaveform);
  model.AnalyzeSound();
  return true;
}

GLOWTIDE_EXPORT void AudioData(const float* audioData, int audioDataLength, float* /*freqData*/,
                               int /*freqDataLength*/) {
  try {
    if (IntakeAudioBlock(wt.glowtide, audioData, audioDataLength)) {
      wt.TransferQueueToThread();
    }
  } catch (...) {
    // Out of memory while queueing a light request: this block's lights are
    // lost, the host's audio path goes on.
  }
}
