// The every-window low-pass.
#include "analysis/WindowCutter.h"

#include "analysis/HostSamples.h"

void WindowLowPass::Apply(const float* raw, float* scaled, float* filtered) {
  for (int i = 0; i < WindowCutter::kFrames; ++i) {
    scaled[i] = ScaleSample(raw[i]);
  }
  const float first = m_primed ? m_previous : scaled[0];
  filtered[0] = (scaled[0] + first) * 0.5f;
  for (int i = 1; i < WindowCutter::kFrames; ++i) {
    filtered[i] = (scaled[i] + scaled[i - 1]) * 0.5f;
  }
  // The next window starts kHop frames into this one.
  m_previous = scaled[WindowCutter::kHop - 1];
  m_primed = true;
}
