#include "lights/StreamColour.h"

#include <cmath>

#include "lights/HsvColour.h"
#include "protocol/LightScales.h"

namespace {

constexpr float kLevelScale = 255.0f;
constexpr float kFullScale = 65535.0f;
// The white point for black, whose chromaticity is undefined.
constexpr float kWhiteX = 0.3127f;
constexpr float kWhiteY = 0.3290f;

float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

// Clamped before rounding, so the result fits 16 bits; 0.5 gives 32768.
uint16_t ToFullScale(float unit) {
  return static_cast<uint16_t>(std::lround(Clamp01(unit) * kFullScale));
}

// sRGB's transfer curve undone: chromaticity is taken from linear light.
float Linear(float encoded) {
  return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

float WrapHue(float hue) {
  const float wrapped = std::fmod(hue, kHueTurn);
  // fmod keeps the sign, so -1000 is lifted to 64536.
  return wrapped < 0.0f ? wrapped + kHueTurn : wrapped;
}

void ShadeToStreamValues(const LightShade& shade, StreamColourSpace space, uint16_t values[3]) {
  const float h = Clamp01(WrapHue(shade.hue) / kHueScale);
  const float s = Clamp01(shade.sat / kLevelScale);
  const float v = Clamp01(shade.bri / kLevelScale);
  float rgb[3];
  if (space == StreamColourSpace::kRgb) {
    HsvToRgb(h, s, v, rgb);
    for (int c = 0; c < 3; ++c) values[c] = ToFullScale(rgb[c]);
    return;
  }
  HsvToRgb(h, s, 1.0f, rgb);
  const float r = Linear(rgb[0]);
  const float g = Linear(rgb[1]);
  const float b = Linear(rgb[2]);
  const float x = 0.4124f * r + 0.3576f * g + 0.1805f * b;
  const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  const float z = 0.0193f * r + 0.1192f * g + 0.9505f * b;
  const float sum = x + y + z;
  values[0] = ToFullScale(sum > 0.0f ? x / sum : kWhiteX);
  values[1] = ToFullScale(sum > 0.0f ? y / sum : kWhiteY);
  values[2] = ToFullScale(v);
}
