// Render on Mesa's real GLES 2.0 rasteriser: what reaches the pixels, which GL
// calls it makes in which order, the state it leaves, and that it draws
// outside the model lock while advancing the clock inside it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GlCallLog.h"
#include "GlTestContext.h"
#include "addon/EntryPoints.h"
#include "analysis/FrameClock.h"
#include "display/AudioIntake.h"
#include "display/VisGUIShader.h"
#include "transport/GlowtideThread.h"

namespace {

// --- The frame clock, replaced so that every frame has a known time ----------

timespec g_clockNow = {};
bool g_checkLockInClock = false;
int g_clockReads = 0;
int g_clockReadsUnlocked = 0;

// True when some thread holds the model lock. Asked from a second thread,
// because try_lock on a mutex that the asking thread owns is undefined.
bool ModelLockHeld() {
  bool held = false;
  std::thread probe([&held] {
    if (wt.glowtide.modelLock.try_lock()) {
      wt.glowtide.modelLock.unlock();
    } else {
      held = true;
    }
  });
  probe.join();
  return held;
}

void FakeClock(timespec* reading) {
  ++g_clockReads;
  if (g_checkLockInClock && !ModelLockHeld()) ++g_clockReadsUnlocked;
  *reading = g_clockNow;
}

// --- Pixels ---------------------------------------------------------------------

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

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(SharedGlContext(), nullptr);
    savedClock_ = g_frameClock;
    g_frameClock = FakeClock;
    g_clockNow = {5000, 0};
    g_checkLockInClock = false;
    g_clockReadsUnlocked = 0;

    vis_shader = new CVisGUIShader(vert, frag);
    ASSERT_TRUE(vis_shader->CompileAndLink());

    {
      std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
      Glowtide& model = wt.glowtide;
      model.useWaveForm = true;
      model.waveformPoints = 256;
      model.waveformLastIndex = 255.0f;
      std::memset(g_fWaveform, 0, sizeof g_fWaveform);
    }
    SetColour(1.0f, 0.0f, 0.0f);

    glViewport(0, 0, kSurfaceWidth, kSurfaceHeight);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  void TearDown() override {
    GlCallLog::End();
    g_frameClock = savedClock_;
    TearDownShader();
    std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
    wt.glowtide.mainQueue.clear();
  }

  static void TearDownShader() {
    if (vis_shader != nullptr) {
      DeleteProgramAndShaders(vis_shader->m_programId, vis_shader->m_vertexShader->ShaderId(),
                              vis_shader->m_pixelShader->ShaderId());
      delete vis_shader;
      vis_shader = nullptr;
    }
  }

  // The light effects recolour the waveform from UpdateTime, so each frame
  // sets its colour first.
  static void SetColour(float r, float g, float b) {
    std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
    wt.glowtide.rgb[0] = r;
    wt.glowtide.rgb[1] = g;
    wt.glowtide.rgb[2] = b;
  }

  static void SetPoints(int points, float lastIndex) {
    std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
    wt.glowtide.waveformPoints = points;
    wt.glowtide.waveformLastIndex = lastIndex;
  }

  static void SetUseWaveForm(bool on) {
    std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
    wt.glowtide.useWaveForm = on;
  }

  // Fills the waveform: left a ramp from -0.3 to +0.3 over the drawn points,
  // right a constant -0.25; the undrawn tail is far off-screen so that any use
  // of it would show.
  static void FillKnownWaveform() {
    std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
    for (int i = 0; i < 512; ++i) {
      g_fWaveform[0][i] = i < 256 ? -0.3f + 0.6f * static_cast<float>(i) / 255.0f : 9.0f;
      g_fWaveform[1][i] = i < 256 ? -0.25f : -9.0f;
    }
  }

  static RgbaImage Frame() {
    glFinish();
    return ReadPixels(kSurfaceWidth, kSurfaceHeight);
  }

  FrameClockFn savedClock_ = nullptr;
};

// --- Pixels ---------------------------------------------------------------------

// A horizontal line at clip y = +0.5 lies exactly on the boundary between rows
// 31 and 32 (window y = 96.0), and y = -0.5 on the one between rows 95 and 96:
// there the rasteriser's tie rule, not the geometry, picks the row, so either
// neighbour is accepted. It must be one row only, lit over the whole width.
TEST_F(RenderTest, ZeroWaveformDrawsTwoRedLinesAcrossTheWidth) {
  Render();
  const RgbaImage image = Frame();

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

TEST_F(RenderTest, KnownWaveformLightsThePixelsOnBothStrips) {
  FillKnownWaveform();
  SetColour(0.0f, 1.0f, 0.0f);
  Render();
  const RgbaImage image = Frame();

  for (int x = 0; x < image.width; ++x) {
    SCOPED_TRACE("column " + std::to_string(x));
    // Clip x maps onto the point index linearly: i = (X + 1) / 2 * 255.
    const float ramp = -0.3f + 0.6f * (ClipXOfColumn(x) + 1.0f) * 0.5f;
    const float upperRow = RowOfClipY(ramp + 0.5f);
    const float lowerRow = RowOfClipY(-0.25f - 0.5f);
    int upperHits = 0;
    int lowerHits = 0;
    for (int y : LitRowsInColumn(image, x)) {
      const std::uint8_t* p = image.At(x, y);
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[1], 255);
      EXPECT_EQ(p[2], 0);
      EXPECT_EQ(p[3], 255);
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
  // The left channel is the upper one: its ramp rises to the right.
  EXPECT_LT(LitRowsInColumn(image, 250).front(), LitRowsInColumn(image, 5).front());
}

TEST_F(RenderTest, HundredEightyPointsStillSpanTheWidth) {
  FillKnownWaveform();
  SetPoints(180, 179.0f);
  GlCallLog::Begin();
  Render();
  GlCallLog::End();
  const RgbaImage image = Frame();

  // Both edges of the surface are reached by both strips (the ramp runs over
  // 180 points now, so its far end is higher than with 256).
  for (int x : {0, 1, 128, kSurfaceWidth - 2, kSurfaceWidth - 1}) {
    SCOPED_TRACE("column " + std::to_string(x));
    const std::vector<int> rows = LitRowsInColumn(image, x);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_LT(rows[0], kSurfaceHeight / 2);
    EXPECT_GT(rows[1], kSurfaceHeight / 2);
  }

  // What GL was handed: 180 points per strip, indices 0..179, x from exactly
  // -1 to exactly +1.
  const auto& draws = GlCallLog::Draws();
  ASSERT_EQ(draws.size(), 2u);
  const GLuint pos = static_cast<GLuint>(vis_shader->m_locPos);
  for (const GlDraw& draw : draws) {
    EXPECT_EQ(draw.count, 180);
    ASSERT_EQ(draw.indices.size(), 180u);
    for (int i = 0; i < 180; ++i) EXPECT_EQ(draw.indices[i], i);
    const std::vector<float>& xyz = draw.attributes.at(pos);
    EXPECT_EQ(xyz[0], -1.0f);
    EXPECT_EQ(xyz[3 * 179], 1.0f);
  }
  EXPECT_FLOAT_EQ(draws[0].attributes.at(pos)[3 * 179 + 1], g_fWaveform[0][179] + 0.5f);
}

TEST_F(RenderTest, WritesTheFrameAsPng) {
  FillKnownWaveform();
  SetColour(1.0f, 0.5f, 0.0f);
  Render();
  const RgbaImage image = Frame();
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

// --- GL calls -------------------------------------------------------------------

std::vector<long> Args(std::initializer_list<long> list) { return std::vector<long>(list); }

TEST_F(RenderTest, DrawsWithTheStatedCallsInOrder) {
  FillKnownWaveform();
  SetColour(0.25f, 0.5f, 0.75f);
  const long program = static_cast<long>(vis_shader->m_programId);
  const long pos = vis_shader->m_locPos;
  const long col = vis_shader->m_locCol;

  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    SetColour(0.25f, 0.5f, 0.75f);
    GlCallLog::Begin();
    Render();
    GlCallLog::End();

    struct Expected {
      const char* name;
      std::vector<long> args;
    };
    std::vector<Expected> expected = {
        {"glDisable", Args({GL_BLEND})},
        {"glUseProgram", Args({program})},
        {"glUniformMatrix4fv", Args({vis_shader->m_locProj, 1, GL_FALSE})},
        {"glUniformMatrix4fv", Args({vis_shader->m_locModel, 1, GL_FALSE})},
    };
    if (frame == 0) {  // validation after the link, once
      expected.push_back({"glValidateProgram", Args({program})});
      expected.push_back({"glGetProgramiv", Args({program, GL_VALIDATE_STATUS})});
    }
    const std::vector<Expected> rest = {
        {"glVertexAttribPointer", Args({col, 3, GL_FLOAT, GL_FALSE, 0})},
        {"glVertexAttribPointer", Args({pos, 3, GL_FLOAT, GL_FALSE, 0})},
        {"glEnableVertexAttribArray", Args({pos})},
        {"glEnableVertexAttribArray", Args({col})},
        {"glDrawElements", Args({GL_LINE_STRIP, 256, GL_UNSIGNED_BYTE})},
        {"glDrawElements", Args({GL_LINE_STRIP, 256, GL_UNSIGNED_BYTE})},
        {"glDisableVertexAttribArray", Args({pos})},
        {"glDisableVertexAttribArray", Args({col})},
        {"glUseProgram", Args({0})},
        {"glEnable", Args({GL_BLEND})},
    };
    expected.insert(expected.end(), rest.begin(), rest.end());

    const auto& calls = GlCallLog::Calls();
    ASSERT_EQ(calls.size(), expected.size()) << ::testing::PrintToString(GlCallLog::Names());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].name, expected[i].name) << "call " << i;
      EXPECT_EQ(calls[i].args, expected[i].args) << "call " << i << " " << calls[i].name;
    }

    // Identity projection; the model-view moves z by -1.
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<float> model = identity;
    model[14] = -1.0f;
    EXPECT_EQ(calls[2].matrix, identity);
    EXPECT_EQ(calls[3].matrix, model);

    // The strips' vertices: x = i / 255 * 2 - 1 in float, y = sample +/- 0.5,
    // z = 1, one flat colour; only entries 0..255 of each channel are used.
    const auto& draws = GlCallLog::Draws();
    ASSERT_EQ(draws.size(), 2u);
    for (int strip = 0; strip < 2; ++strip) {
      const GlDraw& draw = draws[strip];
      const std::vector<float>& xyz = draw.attributes.at(static_cast<GLuint>(pos));
      const std::vector<float>& rgb = draw.attributes.at(static_cast<GLuint>(col));
      ASSERT_EQ(xyz.size(), 3u * 256);
      ASSERT_EQ(rgb.size(), 3u * 256);
      const float offset = strip == 0 ? 0.5f : -0.5f;
      for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(draw.indices[i], i);
        EXPECT_EQ(xyz[3 * i], static_cast<float>(i) / 255.0f * 2.0f - 1.0f) << i;
        EXPECT_EQ(xyz[3 * i + 1], g_fWaveform[strip][i] + offset) << i;
        EXPECT_EQ(xyz[3 * i + 2], 1.0f);
        EXPECT_EQ(rgb[3 * i], 0.25f);
        EXPECT_EQ(rgb[3 * i + 1], 0.5f);
        EXPECT_EQ(rgb[3 * i + 2], 0.75f);
      }
      EXPECT_EQ(xyz[0], -1.0f);
      EXPECT_EQ(xyz[3 * 255], 1.0f);
    }
  }
}

TEST_F(RenderTest, LeavesBlendOnProgramZeroArraysOffAndStacksAsFound) {
  CVisGUIShader& shader = *vis_shader;
  // Deeper stacks than Render's own pushes, with known tops, and the
  // model-view selected.
  shader.MatrixMode(MATRIX_PROJECTION);
  shader.Ortho(0, 10, 0, 10, -1, 1);
  shader.PushMatrix();
  shader.Scalef(2, 2, 2);
  shader.MatrixMode(MATRIX_MODELVIEW);
  shader.PushMatrix();
  shader.Translatef(3, 4, 5);
  shader.PushMatrix();
  shader.Rotatef(0.5f, 0, 1, 0);
  std::vector<float> projTop(shader.GetMatrix(MATRIX_PROJECTION),
                             shader.GetMatrix(MATRIX_PROJECTION) + 16);
  std::vector<float> modelTop(shader.GetMatrix(MATRIX_MODELVIEW),
                              shader.GetMatrix(MATRIX_MODELVIEW) + 16);

  glDisable(GL_BLEND);
  Render();

  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(program, 0);
  for (GLint location : {shader.m_locPos, shader.m_locCol}) {
    GLint enabled = -1;
    glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE) << "attribute " << location;
  }
  EXPECT_EQ(shader.m_stacks[MATRIX_PROJECTION].size(), 2u);
  EXPECT_EQ(shader.m_stacks[MATRIX_MODELVIEW].size(), 3u);
  EXPECT_EQ(shader.m_stacks[MATRIX_AUX].size(), 1u);
  EXPECT_EQ(std::vector<float>(shader.GetMatrix(MATRIX_PROJECTION),
                               shader.GetMatrix(MATRIX_PROJECTION) + 16),
            projTop);
  EXPECT_EQ(std::vector<float>(shader.GetMatrix(MATRIX_MODELVIEW),
                               shader.GetMatrix(MATRIX_MODELVIEW) + 16),
            modelTop);
  EXPECT_EQ(shader.m_mode, MATRIX_PROJECTION);
  EXPECT_EQ(shader.m_current, shader.GetMatrix(MATRIX_PROJECTION));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// --- Frames that draw nothing ---------------------------------------------------

enum class NoDraw { WaveformOff, NoShader, ShaderNotLinked };

struct NoDrawCase {
  const char* name;
  NoDraw why;
  bool blendBefore;
};

class RenderWithoutDrawing : public RenderTest, public ::testing::WithParamInterface<NoDrawCase> {};

TEST_P(RenderWithoutDrawing, MakesNoGlCallAndStillAdvancesTheClock) {
  const NoDrawCase c = GetParam();
  switch (c.why) {
    case NoDraw::WaveformOff: SetUseWaveForm(false); break;
    case NoDraw::NoShader: TearDownShader(); break;
    case NoDraw::ShaderNotLinked:
      TearDownShader();
      vis_shader = new CVisGUIShader(vert, frag);  // built, never linked
      break;
  }
  if (c.blendBefore) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
  FillKnownWaveform();

  float lastTimeBefore = 0;
  float totalBefore = 0;
  {
    std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
    lastTimeBefore = wt.glowtide.lastTime;
    totalBefore = wt.glowtide.totalTime;
  }
  g_clockNow = {static_cast<time_t>(lastTimeBefore) + 7, 500000000};
  const float now =
      static_cast<float>(static_cast<double>(static_cast<float>(g_clockNow.tv_nsec)) / 1e9 +
                         static_cast<double>(static_cast<float>(g_clockNow.tv_sec)));

  GlCallLog::Begin();
  Render();
  GlCallLog::End();

  EXPECT_TRUE(GlCallLog::Calls().empty()) << ::testing::PrintToString(GlCallLog::Names());
  EXPECT_EQ(glIsEnabled(GL_BLEND), c.blendBefore ? GL_TRUE : GL_FALSE);
  EXPECT_EQ(LitPixels(Frame()), 0);

  std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
  EXPECT_EQ(wt.glowtide.lastTime, now);
  EXPECT_EQ(wt.glowtide.currentTime, now);
  EXPECT_EQ(wt.glowtide.totalTime, totalBefore + (now - lastTimeBefore));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderWithoutDrawing,
    ::testing::Values(NoDrawCase{"WaveformOffBlendOn", NoDraw::WaveformOff, true},
                      NoDrawCase{"WaveformOffBlendOff", NoDraw::WaveformOff, false},
                      NoDrawCase{"NoShader", NoDraw::NoShader, false},
                      NoDrawCase{"ShaderNotLinked", NoDraw::ShaderNotLinked, true}),
    [](const ::testing::TestParamInfo<NoDrawCase>& info) { return std::string(info.param.name); });

TEST_F(RenderTest, AdvancesTheClockWhenDrawingToo) {
  g_clockNow = {6000, 250000000};
  Render();
  std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
  EXPECT_EQ(wt.glowtide.lastTime, 6000.25f);
}

// --- Locking ------------------------------------------------------------------

TEST_F(RenderTest, DrawsOutsideTheModelLockAndAdvancesTheClockInsideIt) {
  FillKnownWaveform();
  int glCallsUnderLock = 0;
  std::vector<std::string> lockedCalls;
  g_checkLockInClock = true;
  g_clockReads = 0;

  GlCallLog::Begin();
  GlCallLog::OnCall([&](const char* name) {
    if (ModelLockHeld()) {
      ++glCallsUnderLock;
      lockedCalls.push_back(name);
    }
  });
  Render();
  GlCallLog::End();
  g_checkLockInClock = false;

  EXPECT_GT(GlCallLog::Calls().size(), 10u);
  EXPECT_EQ(glCallsUnderLock, 0) << ::testing::PrintToString(lockedCalls);
  EXPECT_EQ(g_clockReads, 1);
  EXPECT_EQ(g_clockReadsUnlocked, 0) << "UpdateTime ran without the model lock";
  EXPECT_FALSE(ModelLockHeld());
}

}  // namespace
