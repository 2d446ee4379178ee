// Every-window analysis: the host's interleaved stereo blocks cut into
// analysis windows across block boundaries, each window scaled and
// low-passed as one stretch of a continuous stream. Fixed buffers only:
// nothing here allocates.
#pragma once

#include <cstring>

#include "analysis/HostSamples.h"

class WindowCutter {
 public:
  static constexpr int kFrames = 576;
  // Each window starts half a window after the one before. The transform's
  // envelope falls to nothing at a window's edges, so back-to-back windows
  // would all but miss an attack that lands near an edge; overlapping by half,
  // every moment of the stream is near the middle of some window.
  static constexpr int kHop = kFrames / 2;

  // Appends the whole frames of one block (an odd last float is half a frame
  // and is dropped) and calls onWindow(left, right) with kFrames host samples
  // per channel for every window the block completes, in order. The frames
  // not yet in a whole window wait for the next block.
  template <typename OnWindow>
  void Feed(const float* samples, int length, OnWindow&& onWindow) {
    if (samples == nullptr || length < 2) return;
    const int frames = length / 2;
    for (int f = 0; f < frames; ++f) {
      m_left[m_filled] = CleanSample(samples[2 * f]);
      m_right[m_filled] = CleanSample(samples[2 * f + 1]);
      if (++m_filled == kFrames) {
        onWindow(static_cast<const float*>(m_left), static_cast<const float*>(m_right));
        std::memmove(m_left, m_left + kHop, sizeof(float) * (kFrames - kHop));
        std::memmove(m_right, m_right + kHop, sizeof(float) * (kFrames - kHop));
        m_filled = kFrames - kHop;
      }
    }
  }

  // A new stream: the frames of an unfinished window are forgotten.
  void Reset() { m_filled = 0; }
  // The frames of the next window that have arrived.
  int PendingFrames() const { return m_filled; }

 private:
  float m_left[kFrames] = {};
  float m_right[kFrames] = {};
  int m_filled = 0;
};

// The scaling to the band normalisers' range and the light low-pass of one
// channel's windows. The windows follow on from each other, so entry 0 is
// averaged with the sample just before the window; only the first window of a
// stream averages entry 0 with itself.
class WindowLowPass {
 public:
  // raw[kFrames] host samples -> scaled[kFrames] and filtered[kFrames].
  void Apply(const float* raw, float* scaled, float* filtered);
  void Reset() { m_primed = false; }

 private:
  float m_previous = 0.0f;
  bool m_primed = false;
};
