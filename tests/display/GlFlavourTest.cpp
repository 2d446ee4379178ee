// The waveform on both GL flavours a host gives: OpenGL ES 2.0 as on the
// boards, and a desktop OpenGL compatibility context as under X11. Each draws
// through Mesa's real rasteriser on an offscreen EGL context of its own, with
// the shader sources chosen from the context's GL_VERSION, and both must give
// the same picture.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "CaseName.h"
#include "GlContext.h"
#include "display/GlFlavour.h"
#include "display/WaveformRenderer.h"
#include "display/WaveformShader.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 128;

struct FlavourCase {
  const char* name;
  GlApi api;
  GlFlavour flavour;  // what GL_VERSION of that context must select
};

void PrintTo(const FlavourCase& c, std::ostream* out) { *out << c.name; }

const FlavourCase kFlavours[] = {
    {"Gles2", GlApi::Gles2, GlFlavour::Gles2},
    {"DesktopGl", GlApi::DesktopGl, GlFlavour::DesktopGl},
};

// A frame whose strips cross their halves and whose colour is no primary, so
// that a difference in position or in colour precision shows.
FrameSnapshot WavyFrame() {
  FrameSnapshot frame;
  frame.rgb[0] = 0.2f;
  frame.rgb[1] = 0.6f;
  frame.rgb[2] = 1.0f;
  for (int i = 0; i < FrameSnapshot::kMaxPoints; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(FrameSnapshot::kMaxPoints);
    frame.samples[0][i] = 0.35f * std::sin(6.0f * t);
    frame.samples[1][i] = -0.3f + 0.6f * t;
  }
  return frame;
}

struct Drawn {
  GlFlavour flavour = GlFlavour::Gles2;
  std::string version;
  RgbaImage image;
};

// One frame on a fresh context of `api`, drawn as the add-on draws it. Fails
// the test when the context or the program cannot be had.
Drawn DrawOn(GlApi api, const FrameSnapshot& frame) {
  Drawn drawn;
  std::string error;
  std::unique_ptr<GlContext> context = GlContext::Create(kWidth, kHeight, &error, api);
  if (!context) {
    ADD_FAILURE() << "no offscreen context: " << error;
    return drawn;
  }
  drawn.version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  drawn.flavour = CurrentGlFlavour();
  WaveformShader shader;
  if (!shader.Build(WaveformSources(drawn.flavour))) {
    ADD_FAILURE() << "the shader did not build on " << drawn.version << ": " << shader.BuildLog();
    return drawn;
  }
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  DrawWaveform(shader, frame);
  drawn.image = context->ReadPixels();
  shader.Release();
  return drawn;
}

bool Lit(const std::uint8_t* p) { return (p[0] | p[1] | p[2]) != 0; }

class FlavourTest : public testing::TestWithParam<FlavourCase> {};

TEST_P(FlavourTest, VersionSelectsTheFlavour) {
  const Drawn drawn = DrawOn(GetParam().api, WavyFrame());
  EXPECT_EQ(drawn.flavour, GetParam().flavour) << drawn.version;
}

// Every column holds a line pixel in each half, and every lit pixel is the
// frame's colour: both strips, whole and unblended.
TEST_P(FlavourTest, DrawsBothStripsInTheFrameColour) {
  const FrameSnapshot frame = WavyFrame();
  const Drawn drawn = DrawOn(GetParam().api, frame);
  ASSERT_EQ(drawn.image.width, kWidth);
  const std::uint8_t expected[3] = {static_cast<std::uint8_t>(std::lround(frame.rgb[0] * 255)),
                                    static_cast<std::uint8_t>(std::lround(frame.rgb[1] * 255)),
                                    static_cast<std::uint8_t>(std::lround(frame.rgb[2] * 255))};
  int columnsWithBoth = 0;
  int offColour = 0;
  for (int x = 0; x < kWidth; ++x) {
    bool upper = false, lower = false;
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* p = drawn.image.At(x, y);
      if (!Lit(p)) continue;
      (y < kHeight / 2 ? upper : lower) = true;
      if (p[0] != expected[0] || p[1] != expected[1] || p[2] != expected[2]) ++offColour;
    }
    columnsWithBoth += upper && lower ? 1 : 0;
  }
  EXPECT_EQ(columnsWithBoth, kWidth);
  EXPECT_EQ(offColour, 0);
}

INSTANTIATE_TEST_SUITE_P(Contexts, FlavourTest, testing::ValuesIn(kFlavours), CaseName());

TEST(GlFlavours, DrawTheSamePicture) {
  const FrameSnapshot frame = WavyFrame();
  const Drawn es = DrawOn(GlApi::Gles2, frame);
  const Drawn desktop = DrawOn(GlApi::DesktopGl, frame);
  ASSERT_EQ(es.image.pixels.size(), desktop.image.pixels.size());
  ASSERT_GE(es.image.LitPixels(), 2 * kWidth) << "nothing worth comparing was drawn";
  int differing = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) differing += es.image.At(x, y)[c] != desktop.image.At(x, y)[c];
  EXPECT_EQ(differing, 0) << es.version << " against " << desktop.version;
}

struct VersionCase {
  const char* name;
  const char* version;  // as glGetString(GL_VERSION) gives it
  GlFlavour flavour;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class VersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, NamesTheFlavour) {
  EXPECT_EQ(FlavourOfVersion(GetParam().version), GetParam().flavour);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, VersionTest,
    testing::Values(VersionCase{"MesaEs2", "OpenGL ES 2.0 Mesa 22.3.6", GlFlavour::Gles2},
                    VersionCase{"BoardEs3", "OpenGL ES 3.2 v1.r32p1", GlFlavour::Gles2},
                    VersionCase{"DesktopCompatibility", "4.5 (Compatibility Profile) Mesa 22.3.6",
                                GlFlavour::DesktopGl},
                    VersionCase{"OldDesktop", "2.1 Mesa 10.1.3", GlFlavour::DesktopGl},
                    VersionCase{"EsOnlyLaterInTheText", "3.3.0 NVIDIA (not OpenGL ES)",
                                GlFlavour::DesktopGl},
                    VersionCase{"NoContext", nullptr, GlFlavour::Gles2}),
    CaseName());

}  // namespace
