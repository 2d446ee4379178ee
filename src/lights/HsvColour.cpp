#include "lights/HsvColour.h"

void HsvToRgb(float h, float s, float v, float out[3]) {
  const float h6 = h * 6.0f;
  const int i = static_cast<int>(h6);
  const float f = h6 - static_cast<float>(i);
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - f * s);
  const float t = v * (1.0f - (1.0f - f) * s);
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  switch (i % 6) {
    case 0:
      red = v;
      green = t;
      blue = p;
      break;
    case 1:
      red = q;
      green = v;
      blue = p;
      break;
    case 2:
      red = p;
      green = v;
      blue = t;
      break;
    case 3:
      red = p;
      green = q;
      blue = v;
      break;
    case 4:
      red = t;
      green = p;
      blue = v;
      break;
    case 5:
      red = v;
      green = p;
      blue = q;
      break;
    default: break;  // a negative hue: black
  }
  out[0] = red;
  out[1] = green;
  out[2] = blue;
}
