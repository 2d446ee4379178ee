// Plain drawing on RGBA images for the run's pictures: rectangles, lines,
// text in a small bitmap font, and scaled copies of rendered frames.
#pragma once

#include <cstdint>
#include <string>

#include "GlContext.h"

struct Colour {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Hue, saturation and value in 0 .. 1.
Colour FromHsv(double h, double s, double v);
// A light's colour on the bridge's scales, as it looks: black when off.
Colour LightColour(bool on, int bri, int hue, int sat);
// The same at full brightness, for showing which colour a light has.
Colour LightHueColour(int hue, int sat);

RgbaImage MakeImage(int width, int height, Colour fill);

// Blends `c` by its alpha over the pixels of the rectangle; clipped.
void FillRect(RgbaImage& image, int x, int y, int w, int h, Colour c);
void DrawLine(RgbaImage& image, int x0, int y0, int x1, int y1, Colour c);

// Text in a 5x7 font on a 6x8 cell, magnified `scale` times. `x`, `y` is the
// top left corner. Characters outside printable ASCII draw as '?'.
void DrawText(RgbaImage& image, int x, int y, const std::string& text, Colour c, int scale = 1);
int TextWidth(const std::string& text, int scale = 1);
constexpr int kTextHeight = 8;

// Copies `source` into `target` at x, y, shrunk by the whole factor `shrink`
// with a box filter.
void Blit(RgbaImage& target, const RgbaImage& source, int x, int y, int shrink = 1);
