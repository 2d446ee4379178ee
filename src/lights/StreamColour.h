// A light's hue, saturation and brightness as the bridge's REST interface
// writes them, turned into the entertainment stream's 16-bit values.
#pragma once

#include <cstdint>

#include "protocol/StreamMessage.h"

struct LightShade {
  float bri = 0.0f;  // 0 to 255
  float hue = 0.0f;  // 0 to 65535, around the colour circle
  float sat = 0.0f;  // 0 to 255
};

// A hue taken round the colour circle into 0 .. 65536, 65536 itself excluded.
float WrapHue(float hue);

// The colour comes from the waveform's own conversion (HsvToRgb),
// so the lights and the waveform agree. R G B with the brightness as value, or the colour's CIE xy
// (sRGB primaries, D65 white) with the brightness beside it. Out-of-range inputs are clamped.
void ShadeToStreamValues(const LightShade& shade, StreamColourSpace space, uint16_t values[3]);
