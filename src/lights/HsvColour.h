// The one conversion from the bridge's hue, saturation and brightness to red,
// green and blue, so that the waveform and the streamed lights agree.
#pragma once

// h, s and v in 0 .. 1 (h 1 is red again); `out` takes red, green and blue in
// 0 .. 1. A negative hue gives black.
void HsvToRgb(float h, float s, float v, float out[3]);
