// Every-window analysis: the host's interleaved stereo blocks cut into
// consecutive analysis windows across block boundaries, each window scaled
// and low-passed as one stretch of a continuous stream. Fixed buffers only:
// nothing here allocates.
#pragma once

#include "analysis/HostSamples.h"

class WindowCutter {
 public:
  static constexpr int kFrames = 576;

  // Appends the whole frames of one block (an odd last float is half a frame
  // and is dropped) and calls onWindow(left, right) with kFrames host samples
  // per channel for every window the block completes, in order. The frames
  // past the last whole window wait for the next block.
  template <typename OnWindow>
  void Feed(const float* samples, int length, OnWindow&& onWindow) {
    if (samples == nullptr || length < 2) return;
    const int frames = length / 2;
    for (int f = 0; f < frames; ++f) {
      m_left[m_filled] = CleanSample(samples[2 * f]);
      m_right[m_filled] = CleanSample(samples[2 * f + 1]);
      if (++m_filled == kFrames) {
        m_filled = 0;
        onWindow(static_cast<const float*>(m_left), static_cast<const float*>(m_right));
      }
    }
  }

  // A new stream: the frames of an unfinished window are forgotten.
  void Reset() { m_filled = 0; }
  int PendingFrames() const { return m_filled; }

 private:
  float m_left[kFrames] = {};
  float m_right[kFrames] = {};
  int m_filled = 0;
};

// The scaling to the band normalisers' range and the light low-pass of one
// channel's windows. The windows follow each other without a gap, so entry 0
// is averaged with the last scaled sample of the window before; only the
// first window of a stream averages entry 0 with itself.
class WindowLowPass {
 public:
  // raw[kFrames] host samples -> scaled[kFrames] and filtered[kFrames].
  void Apply(const float* raw, float* scaled, float* filtered);
  void Reset() { m_primed = false; }

 private:
  float m_previous = 0.0f;
  bool m_primed = false;
};
