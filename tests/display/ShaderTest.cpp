// The waveform's shader program on Mesa's real GLES 2.0 compiler and linker:
// what it finds, what it loads, and which GL objects it leaves behind.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "GlCallLog.h"
#include "GlTestContext.h"
#include "display/GlFlavour.h"
#include "display/WaveformRenderer.h"
#include "display/WaveformShader.h"

namespace {

const ShaderSources kEs = WaveformSources(GlFlavour::Gles2);
const char* const kBrokenSource = "void main () { this is not GLSL }\n";
// Compiles, but reads a varying that no vertex stage writes: GLSL ES refuses
// the link.
const char* const kUnlinkableFragment =
    "precision mediump float;\n"
    "varying lowp vec4 m_elsewhere;\n"
    "void main () { gl_FragColor = m_elsewhere; }\n";

// Starts at -1 so that a query that wrote nothing cannot pass for 0, which means no program is
// bound.
GLint ProgramBinding() {
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  return program;
}

std::vector<GLuint> AttachedShaders(GLuint program) {
  GLuint shaders[4] = {};
  GLsizei count = 0;
  glGetAttachedShaders(program, 4, &count, shaders);
  return std::vector<GLuint>(shaders, shaders + count);
}

// The first argument of every recorded call of `name`: the GL object it was
// handed.
std::vector<GLuint> ObjectsOf(const std::string& name) {
  std::vector<GLuint> objects;
  for (const GlCall& call : GlCallLog::Calls()) {
    if (call.name == name) objects.push_back(static_cast<GLuint>(call.args[0]));
  }
  return objects;
}

std::vector<float> Uniform(GLuint program, const char* name) {
  std::vector<float> values(16);
  glGetUniformfv(program, glGetUniformLocation(program, name), values.data());
  return values;
}

class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(SharedGlContext(), nullptr);
    glUseProgram(0);
  }
  void TearDown() override {
    // A failed ASSERT between Begin and End leaves the test early, so recording is stopped here
    // too. After a test that ended its own log this is a second End.
    GlCallLog::End();
    glUseProgram(0);
  }
};

TEST_F(ShaderTest, BuildsAndFindsItsLocations) {
  GlCallLog::Begin();
  WaveformShader shader;
  EXPECT_TRUE(GlCallLog::Calls().empty()) << "the constructor must make no GL call";
  EXPECT_FALSE(shader.IsLinked());
  EXPECT_EQ(shader.PositionLocation(), -1);
  EXPECT_EQ(shader.ColourLocation(), -1);

  ASSERT_TRUE(shader.Build(kEs)) << shader.BuildLog();
  GlCallLog::End();
  EXPECT_TRUE(shader.IsLinked());
  EXPECT_NE(shader.ProgramId(), 0u);
  EXPECT_TRUE(shader.BuildLog().empty());
  const std::vector<GLuint> shaders = AttachedShaders(shader.ProgramId());
  ASSERT_EQ(shaders.size(), 2u);
  for (GLuint id : shaders) {
    GLint compiled = GL_FALSE;
    glGetShaderiv(id, GL_COMPILE_STATUS, &compiled);
    EXPECT_EQ(compiled, GL_TRUE) << "shader " << id;
  }

  EXPECT_GE(shader.PositionLocation(), 0);
  EXPECT_GE(shader.ColourLocation(), 0);
  EXPECT_NE(shader.PositionLocation(), shader.ColourLocation());
  EXPECT_GE(glGetUniformLocation(shader.ProgramId(), "m_proj"), 0);
  EXPECT_GE(glGetUniformLocation(shader.ProgramId(), "m_model"), 0);

  // Loading the matrices binds the program for a moment; the build hands GL
  // back with no program bound, as it found it.
  EXPECT_EQ(ProgramBinding(), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Release deletes the program and both shaders: the host may keep its
  // context across many create and destroy pairs.
  const GLuint program = shader.ProgramId();
  EXPECT_TRUE(shader.Use());
  EXPECT_EQ(ProgramBinding(), static_cast<GLint>(program));
  EXPECT_TRUE(shader.Use());  // uses do not nest
  glUseProgram(0);
  shader.Release();
  EXPECT_EQ(glIsProgram(program), GL_FALSE);
  for (GLuint id : shaders) EXPECT_EQ(glIsShader(id), GL_FALSE) << "shader " << id;
  EXPECT_EQ(shader.ProgramId(), 0u);
  EXPECT_FALSE(shader.IsLinked());
  EXPECT_EQ(shader.PositionLocation(), -1);
  EXPECT_FALSE(shader.Use()) << "a released shader draws nothing";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// No context can be assumed current at unload, where the module deletes the
// shader without Release.
TEST_F(ShaderTest, DeletingAShaderMakesNoGlCall) {
  auto* shader = new WaveformShader;
  ASSERT_TRUE(shader->Build(kEs));
  const GLuint program = shader->ProgramId();
  GlCallLog::Begin();
  delete shader;
  GlCallLog::End();
  EXPECT_TRUE(GlCallLog::Calls().empty());
  EXPECT_EQ(glIsProgram(program), GL_TRUE);
  // The tests share one context: this one's program goes, its shaders with it.
  glDeleteProgram(program);
}

TEST_F(ShaderTest, ReleaseTwiceDeletesOnce) {
  WaveformShader shader;
  ASSERT_TRUE(shader.Build(kEs));
  shader.Release();
  GlCallLog::Begin();
  shader.Release();
  GlCallLog::End();
  EXPECT_TRUE(GlCallLog::Calls().empty());
}

// The strips are laid out in clip space: the projection is the identity, and
// the model-view moves their z of 1 onto the depth-0 plane. Column-major.
TEST_F(ShaderTest, BuildLoadsTheTwoMatrices) {
  const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::vector<float> backOne = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 1};
  WaveformShader shader;
  ASSERT_TRUE(shader.Build(kEs)) << shader.BuildLog();
  const std::vector<float> proj = Uniform(shader.ProgramId(), "m_proj");
  const std::vector<float> model = Uniform(shader.ProgramId(), "m_model");
  EXPECT_EQ(proj, identity);
  EXPECT_EQ(model, backOne);
  shader.Release();
}

// The matrices never change, so a frame binds the program and uploads nothing.
TEST_F(ShaderTest, AFrameLoadsNoMatrix) {
  WaveformShader shader;
  ASSERT_TRUE(shader.Build(kEs));
  FrameSnapshot frame{};
  GlCallLog::Begin();
  DrawWaveform(shader, frame);
  DrawWaveform(shader, frame);
  GlCallLog::End();
  EXPECT_EQ(GlCallLog::Count("glDrawElements"), 4);
  EXPECT_EQ(GlCallLog::Count("glUniformMatrix4fv"), 0);
  EXPECT_EQ(ObjectsOf("glUseProgram"),
            (std::vector<GLuint>{shader.ProgramId(), 0, shader.ProgramId(), 0}));
  shader.Release();
}

TEST_F(ShaderTest, UseOrDrawWithAShaderNotBuiltMakesNoGlCall) {
  WaveformShader other;
  ASSERT_TRUE(other.Build(kEs));
  glUseProgram(other.ProgramId());

  WaveformShader shader;
  GlCallLog::Begin();
  EXPECT_FALSE(shader.Use());
  DrawWaveform(shader, FrameSnapshot{});
  GlCallLog::End();
  EXPECT_TRUE(GlCallLog::Calls().empty());
  EXPECT_EQ(ProgramBinding(), static_cast<GLint>(other.ProgramId()));

  glUseProgram(0);
  other.Release();
}

struct FailureCase {
  const char* name;
  const char* vertex;
  const char* fragment;
  int shadersCreated;  // a broken vertex stage is the end: the fragment is never compiled
  int programsCreated;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class BuildFailure : public ShaderTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed build leaves nothing in GL, however far it got (the module deletes
// a shader whose build failed without Release), and keeps GL's log.
TEST_P(BuildFailure, LeavesNoGlObjectAndKeepsTheLog) {
  const FailureCase& c = GetParam();
  WaveformShader shader;
  GlCallLog::Begin();
  EXPECT_FALSE(shader.Build({c.vertex, c.fragment}));
  GlCallLog::End();

  EXPECT_EQ(GlCallLog::Count("glCreateShader"), c.shadersCreated);
  EXPECT_EQ(GlCallLog::Count("glCreateProgram"), c.programsCreated);
  const std::vector<GLuint> shaders = ObjectsOf("glCompileShader");
  ASSERT_EQ(shaders.size(), static_cast<size_t>(c.shadersCreated));
  for (GLuint id : shaders) EXPECT_EQ(glIsShader(id), GL_FALSE) << "shader " << id;
  for (GLuint id : ObjectsOf("glLinkProgram")) EXPECT_EQ(glIsProgram(id), GL_FALSE);

  EXPECT_FALSE(shader.IsLinked());
  EXPECT_EQ(shader.ProgramId(), 0u);
  EXPECT_FALSE(shader.Use());
  EXPECT_FALSE(shader.BuildLog().empty());
  EXPECT_LT(shader.BuildLog().size(), 1024u);
  EXPECT_EQ(ProgramBinding(), 0);

  GlCallLog::Begin();
  shader.Release();
  GlCallLog::End();
  EXPECT_TRUE(GlCallLog::Calls().empty()) << "nothing was left to release";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildFailure,
    ::testing::Values(FailureCase{"BrokenVertex", kBrokenSource, kEs.fragment, 1, 0},
                      FailureCase{"BrokenFragment", kEs.vertex, kBrokenSource, 2, 0},
                      FailureCase{"Unlinkable", kEs.vertex, kUnlinkableFragment, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A build after a failed one starts afresh: the log is the new build's.
TEST_F(ShaderTest, BuildAfterAFailureSucceeds) {
  WaveformShader shader;
  ASSERT_FALSE(shader.Build({kBrokenSource, kEs.fragment}));
  ASSERT_TRUE(shader.Build(kEs));
  EXPECT_TRUE(shader.BuildLog().empty());
  EXPECT_TRUE(shader.IsLinked());
  shader.Release();
}

TEST_F(ShaderTest, SecondBuildDeletesTheFirst) {
  WaveformShader shader;
  ASSERT_TRUE(shader.Build(kEs));
  const GLuint oldProgram = shader.ProgramId();
  const std::vector<GLuint> oldShaders = AttachedShaders(oldProgram);
  ASSERT_EQ(oldShaders.size(), 2u);
  ASSERT_TRUE(shader.Build(kEs));
  EXPECT_EQ(glIsProgram(oldProgram), GL_FALSE);
  for (GLuint id : oldShaders) EXPECT_EQ(glIsShader(id), GL_FALSE);
  EXPECT_EQ(glIsProgram(shader.ProgramId()), GL_TRUE);
  shader.Release();
  EXPECT_EQ(shader.ProgramId(), 0u);
  EXPECT_FALSE(shader.IsLinked());
}

}  // namespace
