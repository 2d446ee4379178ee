// Draws the add-on's icon: one frame of the plug-in's own waveform renderer,
// drawn offscreen, with a glow laid under the two strips so that the thin lines
// read at icon size.
//
//   make-icon OUTPUT.png
//
// Everything is computed from constants: the same build draws the same bytes.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "GlContext.h"
#include "display/WaveformRenderer.h"
#include "display/WaveformShader.h"
#include "lights/HsvColour.h"

namespace {

constexpr int kSize = 256;
constexpr float kPi = 3.14159265f;
// The hue the waveform shows, as a fraction of the full circle: a sea green
// between the cyan and the blue of the sweep.
constexpr float kHue = 0.47f;
// Gaussian glow around the strips, in pixels.
constexpr float kGlowSigma = 4.0f;
constexpr int kGlowRadius = 12;

// A stereo moment of music: a slow swell with two overtones per channel,
// faded in and out at the edges so that both strips start and end on their
// centre line.
FrameSnapshot IconFrame() {
  FrameSnapshot frame;
  for (int i = 0; i < FrameSnapshot::kMaxPoints; ++i) {
    const float t = static_cast<float>(i) / 255.0f;
    const float edge = std::sin(kPi * std::min(t, 1.0f));
    const float left = 0.26f * std::sin(2.0f * kPi * 2.0f * t + 0.4f) +
                       0.09f * std::sin(2.0f * kPi * 7.0f * t) +
                       0.04f * std::sin(2.0f * kPi * 17.0f * t + 1.1f);
    const float right = 0.22f * std::sin(2.0f * kPi * 3.0f * t + 2.2f) +
                        0.11f * std::sin(2.0f * kPi * 5.0f * t + 0.7f) +
                        0.05f * std::sin(2.0f * kPi * 13.0f * t + 2.9f);
    frame.samples[0][i] = left * edge;
    frame.samples[1][i] = right * edge;
  }
  HsvToRgb(kHue, 1.0f, 1.0f, frame.rgb);
  return frame;
}

// How much of each pixel the renderer covered, 0..1.
std::vector<float> Coverage(const RgbaImage& frame) {
  std::vector<float> mask(static_cast<size_t>(kSize) * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const std::uint8_t* p = frame.At(x, y);
      mask[static_cast<size_t>(y) * kSize + x] =
          static_cast<float>(std::max({p[0], p[1], p[2]})) / 255.0f;
    }
  }
  return mask;
}

// The strips widened by one pixel each side: the core of the drawn line.
std::vector<float> Widen(const std::vector<float>& mask) {
  std::vector<float> out(mask.size(), 0.0f);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      float best = 0.0f;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int sx = x + dx;
          const int sy = y + dy;
          if (sx < 0 || sy < 0 || sx >= kSize || sy >= kSize) continue;
          // The diagonal neighbours count less, which rounds the line's ends.
          const float weight = (dx != 0 && dy != 0) ? 0.6f : 1.0f;
          best = std::max(best, weight * mask[static_cast<size_t>(sy) * kSize + sx]);
        }
      }
      out[static_cast<size_t>(y) * kSize + x] = best;
    }
  }
  return out;
}

// A separable Gaussian blur, normalised so that a lone pixel keeps its sum.
std::vector<float> Blur(const std::vector<float>& mask) {
  std::vector<float> kernel(2 * kGlowRadius + 1);
  float sum = 0.0f;
  for (int i = -kGlowRadius; i <= kGlowRadius; ++i) {
    const float v = std::exp(-static_cast<float>(i * i) / (2.0f * kGlowSigma * kGlowSigma));
    kernel[static_cast<size_t>(i + kGlowRadius)] = v;
    sum += v;
  }
  for (float& v : kernel) v /= sum;

  std::vector<float> rows(mask.size(), 0.0f);
  std::vector<float> out(mask.size(), 0.0f);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      float acc = 0.0f;
      for (int i = -kGlowRadius; i <= kGlowRadius; ++i) {
        const int sx = x + i;
        if (sx < 0 || sx >= kSize) continue;
        acc += kernel[static_cast<size_t>(i + kGlowRadius)] *
               mask[static_cast<size_t>(y) * kSize + sx];
      }
      rows[static_cast<size_t>(y) * kSize + x] = acc;
    }
  }
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      float acc = 0.0f;
      for (int i = -kGlowRadius; i <= kGlowRadius; ++i) {
        const int sy = y + i;
        if (sy < 0 || sy >= kSize) continue;
        acc += kernel[static_cast<size_t>(i + kGlowRadius)] *
               rows[static_cast<size_t>(sy) * kSize + x];
      }
      out[static_cast<size_t>(y) * kSize + x] = acc;
    }
  }
  return out;
}

std::uint8_t ToByte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Night-blue background, darker toward the corners, the glow over it and the
// widened strips on top, all in the waveform's colour.
RgbaImage Compose(const std::vector<float>& core, const std::vector<float>& glow,
                  const float* rgb) {
  RgbaImage icon;
  icon.width = kSize;
  icon.height = kSize;
  icon.pixels.resize(static_cast<size_t>(kSize) * kSize * 4);
  const float centre = (kSize - 1) / 2.0f;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const size_t i = static_cast<size_t>(y) * kSize + x;
      const float dx = (static_cast<float>(x) - centre) / centre;
      const float dy = (static_cast<float>(y) - centre) / centre;
      const float vignette = 1.0f - 0.45f * std::min(1.0f, (dx * dx + dy * dy) / 2.0f);
      const float depth = static_cast<float>(y) / (kSize - 1);
      const float background[3] = {
          (0.035f + 0.02f * (1.0f - depth)) * vignette,
          (0.045f + 0.03f * (1.0f - depth)) * vignette,
          (0.11f + 0.07f * (1.0f - depth)) * vignette,
      };
      const float halo = std::min(1.0f, 3.2f * glow[i]);
      const float line = core[i];
      std::uint8_t* out = &icon.pixels[i * 4];
      for (int c = 0; c < 3; ++c) {
        const float lit = background[c] + halo * 0.75f * rgb[c];
        // The line's centre tends to white, as a bright light does.
        const float hot = rgb[c] + (1.0f - rgb[c]) * 0.35f;
        out[c] = ToByte(lit * (1.0f - line) + hot * line);
      }
      out[3] = 255;
    }
  }
  return icon;
}

// The renderer must have drawn both strips: some pixels in each half.
bool DrewBothStrips(const std::vector<float>& mask) {
  int upper = 0;
  int lower = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (mask[static_cast<size_t>(y) * kSize + x] <= 0.5f) continue;
      (y < kSize / 2 ? upper : lower) += 1;
    }
  }
  return upper >= kSize && lower >= kSize;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-icon OUTPUT.png\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<GlContext> context = GlContext::Create(kSize, kSize, &error);
  if (!context) {
    std::fprintf(stderr, "make-icon: no offscreen GL context: %s\n", error.c_str());
    return 1;
  }

  WaveformShader shader;
  if (!shader.Build(WaveformSources(GlFlavour::Gles2))) {
    std::fprintf(stderr, "make-icon: the waveform program did not build: %s\n",
                 shader.BuildLog().c_str());
    return 1;
  }
  const FrameSnapshot icon = IconFrame();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  DrawWaveform(shader, icon);
  glFinish();
  const RgbaImage frame = context->ReadPixels();
  shader.Release();

  const std::vector<float> mask = Coverage(frame);
  if (!DrewBothStrips(mask)) {
    std::fprintf(stderr, "make-icon: the renderer drew no waveform\n");
    return 1;
  }
  const std::vector<float> core = Widen(mask);
  const RgbaImage picture = Compose(core, Blur(core), icon.rgb);
  if (!WritePng(argv[1], picture, &error)) {
    std::fprintf(stderr, "make-icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
