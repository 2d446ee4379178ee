// The waveform drawn from a frame snapshot on Mesa's real GLES 2.0
// rasteriser: what reaches the pixels, and the GL state it leaves the host.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "GlTestContext.h"
#include "display/WaveformRenderer.h"
#include "display/WaveformShader.h"

namespace {

bool Lit(const RgbaImage& image, int x, int y) {
  const std::uint8_t* p = image.At(x, y);
  return p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0;
}

std::vector<int> LitRowsInColumn(const RgbaImage& image, int x) {
  std::vector<int> rows;
  for (int y = 0; y < image.height; ++y) {
    if (Lit(image, x, y)) rows.push_back(y);
  }
  return rows;
}

int LitPixels(const RgbaImage& image) {
  int n = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) n += Lit(image, x, y) ? 1 : 0;
  }
  return n;
}

// The row (0 at the top) whose centre the exact line at clip-space y passes.
float RowOfClipY(float y) { return (1.0f - y) * 0.5f * kSurfaceHeight - 0.5f; }

// Clip-space x of the centre of column x.
float ClipXOfColumn(int x) {
  return (static_cast<float>(x) + 0.5f) / (kSurfaceWidth * 0.5f) - 1.0f;
}

// A frame of a known shape over `points` points: left a ramp from -0.3 to
// +0.3, right a constant -0.25.
FrameSnapshot KnownFrame(int points = FrameSnapshot::kMaxPoints) {
  FrameSnapshot frame;
  frame.points = points;
  frame.lastIndex = static_cast<float>(points - 1);
  for (int i = 0; i < FrameSnapshot::kMaxPoints; ++i) {
    frame.samples[0][i] = -0.3f + 0.6f * static_cast<float>(i) / frame.lastIndex;
    frame.samples[1][i] = -0.25f;
  }
  return frame;
}

FrameSnapshot Coloured(FrameSnapshot frame, float r, float g, float b) {
  frame.rgb[0] = r;
  frame.rgb[1] = g;
  frame.rgb[2] = b;
  return frame;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(SharedGlContext(), nullptr);
    ASSERT_TRUE(shader.Build(WaveformSources(GlFlavour::Gles2))) << shader.BuildLog();
    glViewport(0, 0, kSurfaceWidth, kSurfaceHeight);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  void TearDown() override { shader.Release(); }

  RgbaImage Draw(const FrameSnapshot& frame) {
    DrawWaveform(shader, frame);
    glFinish();
    return ReadPixels(kSurfaceWidth, kSurfaceHeight);
  }

  WaveformShader shader;
};

// A horizontal line at clip y = +0.5 lies exactly on the boundary between rows
// 31 and 32 (window y = 96.0), and y = -0.5 on the one between rows 95 and 96:
// there the rasteriser's tie rule, not the geometry, picks the row, so either
// neighbour is accepted. It must be one row only, lit over the whole width.
TEST_F(RenderTest, ZeroWaveformDrawsTwoRedLinesAcrossTheWidth) {
  const RgbaImage image = Draw(Coloured(FrameSnapshot{}, 1.0f, 0.0f, 0.0f));

  std::set<int> rows;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!Lit(image, x, y)) continue;
      rows.insert(y);
      const std::uint8_t* p = image.At(x, y);
      ASSERT_EQ(p[0], 255) << x << "," << y;
      ASSERT_EQ(p[1], 0) << x << "," << y;
      ASSERT_EQ(p[2], 0) << x << "," << y;
      ASSERT_EQ(p[3], 255) << x << "," << y;
    }
  }
  ASSERT_EQ(rows.size(), 2u);
  const int upper = *rows.begin();
  const int lower = *rows.rbegin();
  EXPECT_TRUE(upper == 31 || upper == 32) << upper;
  EXPECT_TRUE(lower == 95 || lower == 96) << lower;
  for (int x = 0; x < image.width; ++x) {
    EXPECT_TRUE(Lit(image, x, upper)) << "upper line misses column " << x;
    EXPECT_TRUE(Lit(image, x, lower)) << "lower line misses column " << x;
  }
}

// Both strips are x-major (the ramp climbs 38 rows over 256 columns), so GL
// lights one pixel per column: the one whose centre is nearest the exact line,
// at most half a row from it, with a tie at exactly half a row (the constant
// right channel lies on a row boundary) going either way. GLES 2.0 snaps
// vertices to a grid of at least 4 sub-pixel bits, which moves the line by
// less than 1/16 of a row more. So a lit pixel may be up to 0.5 + 1/16 rows
// from the exact line; anything further is a fault (one row off already is).
constexpr float kRowTolerance = 0.5f + 1.0f / 16.0f;

// Checks that column x holds one pixel of each strip and nothing else: the
// left channel `leftY` above the middle, the right one `rightY` below it.
void ExpectStripsInColumn(const RgbaImage& image, int x, float leftY, float rightY) {
  SCOPED_TRACE("column " + std::to_string(x));
  const float upperRow = RowOfClipY(leftY + 0.5f);
  const float lowerRow = RowOfClipY(rightY - 0.5f);
  int upperHits = 0;
  int lowerHits = 0;
  for (int y : LitRowsInColumn(image, x)) {
    if (std::fabs(static_cast<float>(y) - upperRow) <= kRowTolerance) {
      ++upperHits;
    } else if (std::fabs(static_cast<float>(y) - lowerRow) <= kRowTolerance) {
      ++lowerHits;
    } else {
      ADD_FAILURE() << "row " << y << " lit, strips at " << upperRow << " and " << lowerRow;
    }
  }
  EXPECT_EQ(upperHits, 1);
  EXPECT_EQ(lowerHits, 1);
}

TEST_F(RenderTest, KnownWaveformLightsThePixelsOnBothStrips) {
  const RgbaImage image = Draw(Coloured(KnownFrame(), 0.0f, 1.0f, 0.0f));

  for (int x = 0; x < image.width; ++x) {
    // Clip x maps onto the ramp linearly from -0.3 at the left edge to +0.3
    // at the right one.
    const float ramp = -0.3f + 0.6f * (ClipXOfColumn(x) + 1.0f) * 0.5f;
    ExpectStripsInColumn(image, x, ramp, -0.25f);
    for (int y : LitRowsInColumn(image, x)) {
      const std::uint8_t* p = image.At(x, y);
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[1], 255);
      EXPECT_EQ(p[2], 0);
      EXPECT_EQ(p[3], 255);
    }
  }
  // The left channel is the upper one: its ramp rises to the right.
  EXPECT_LT(LitRowsInColumn(image, 250).front(), LitRowsInColumn(image, 5).front());
}

// Fewer points still span the whole width, the last of them at the right
// edge; the samples past them are never drawn.
TEST_F(RenderTest, HundredEightyPointsStillSpanTheWidth) {
  FrameSnapshot frame = Coloured(KnownFrame(180), 1.0f, 1.0f, 1.0f);
  for (int i = 180; i < FrameSnapshot::kMaxPoints; ++i) {
    frame.samples[0][i] = -0.9f;  // would pull the strip down at the right
    frame.samples[1][i] = 0.9f;
  }
  const RgbaImage image = Draw(frame);
  for (int x : {0, 1, 64, 128, 200, kSurfaceWidth - 2, kSurfaceWidth - 1}) {
    const float ramp = -0.3f + 0.6f * (ClipXOfColumn(x) + 1.0f) * 0.5f;
    ExpectStripsInColumn(image, x, ramp, -0.25f);
  }
}

// The colour reaches every lit pixel as the nearest 8-bit value.
TEST_F(RenderTest, DrawsInTheFramesColour) {
  const RgbaImage image = Draw(Coloured(KnownFrame(), 0.25f, 0.5f, 0.75f));
  ASSERT_GT(LitPixels(image), 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!Lit(image, x, y)) continue;
      const std::uint8_t* p = image.At(x, y);
      ASSERT_LE(std::abs(p[0] - 64), 1) << x << "," << y;
      ASSERT_LE(std::abs(p[1] - 128), 1) << x << "," << y;
      ASSERT_LE(std::abs(p[2] - 191), 1) << x << "," << y;
      ASSERT_EQ(p[3], 255) << x << "," << y;
    }
  }
}

// The first draw after the link also validates the program; the picture must
// be the same every frame.
TEST_F(RenderTest, EveryFrameDrawsTheSamePicture) {
  const FrameSnapshot frame = Coloured(KnownFrame(), 0.0f, 0.5f, 1.0f);
  const RgbaImage first = Draw(frame);
  glClear(GL_COLOR_BUFFER_BIT);
  const RgbaImage second = Draw(frame);
  ASSERT_GT(LitPixels(first), 0);
  EXPECT_EQ(first.pixels, second.pixels);
}

TEST_F(RenderTest, WritesTheFrameAsPng) {
  const RgbaImage image = Draw(Coloured(KnownFrame(), 1.0f, 0.5f, 0.0f));
  ASSERT_GT(LitPixels(image), 0);

  const std::string path = std::string(GLOWTIDE_TEST_OUTPUT_DIR) + "/waveform-frame.png";
  std::string error;
  ASSERT_TRUE(WritePng(path, image, &error)) << error;

  RgbaImage back;
  ASSERT_TRUE(ReadPng(path, &back, &error)) << error;
  ASSERT_EQ(back.width, kSurfaceWidth);
  ASSERT_EQ(back.height, kSurfaceHeight);
  EXPECT_EQ(back.pixels, image.pixels) << "the file holds the frame top row first";
}

// The host's GL state comes back as the waveform found it, but for blending,
// which it enables, and no program bound.
TEST_F(RenderTest, LeavesBlendOnProgramZeroAndArraysOff) {
  const RgbaImage image = Draw(KnownFrame());
  ExpectStripsInColumn(image, 128, -0.3f + 0.6f * (ClipXOfColumn(128) + 1.0f) * 0.5f, -0.25f);

  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(program, 0);
  for (GLint location : {shader.PositionLocation(), shader.ColourLocation()}) {
    GLint enabled = -1;
    glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE) << "attribute " << location;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
