// The every-window low-pass.
#include "analysis/WindowCutter.h"

#include "analysis/HostSamples.h"

void WindowLowPass::Apply(const float* raw, float* scaled, float* filtered) {
  // Entry 0's predecessor is the sample just before the window, or entry 0
  // itself at a stream's start.
  float before = m_primed ? m_previous : ScaleSample(raw[0]);
  for (int i = 0; i < WindowCutter::kFrames; ++i) {
    scaled[i] = ScaleSample(raw[i]);
    filtered[i] = (scaled[i] + before) * 0.5f;
    before = scaled[i];
  }
  // The next window starts kHop frames into this one.
  m_previous = scaled[WindowCutter::kHop - 1];
  m_primed = true;
}
