// The shader and program classes on Mesa's real GLES 2.0 compiler and linker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "GlCallLog.h"
#include "GlTestContext.h"
#include "display/VisGUIShader.h"
#include "display/VisShader.h"

namespace {

// Drives the shader and program classes through compile, link, enable, disable and free on a live
// GL context. The tests compare three sources: the objects' public fields, what GL reports about
// names and bindings, and the calls recorded between GlCallLog::Begin and End. GL names are copied
// out before Free or delete, because afterwards the fields are zero or gone and GL could not be
// asked about them. Deleting an object makes no GL call, so tests that build GL objects release
// them explicitly. The fixture puts the binding back to zero around each test.
const char* const kBrokenSource = "void main () { this is not GLSL }\n";

// Starts at -1 so that a query that wrote nothing cannot pass for 0, which means no program is
// bound.
GLint ProgramBinding() {
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  return program;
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

TEST_F(ShaderTest, GuiShaderLinksAndFindsItsLocations) {
  GlCallLog::Begin();
  CVisGUIShader shader(vert, frag);
  EXPECT_TRUE(GlCallLog::Calls().empty()) << "the constructor must make no GL call";
  // Before a link the locations read 0, which is also a valid location, so they cannot tell
  // whether a link has happened; m_isLinked can.
  EXPECT_EQ(shader.m_locPos, 0);
  EXPECT_EQ(shader.m_locProj, 0);

  ASSERT_TRUE(shader.CompileAndLink())
      << shader.m_vertexShader->m_infoLog << shader.m_pixelShader->m_infoLog;
  GlCallLog::End();
  EXPECT_TRUE(shader.m_isLinked);
  EXPECT_FALSE(shader.m_isValidated);
  EXPECT_NE(shader.m_programId, 0u);
  EXPECT_TRUE(shader.m_vertexShader->m_isCompiled);
  EXPECT_TRUE(shader.m_pixelShader->m_isCompiled);
  EXPECT_NE(shader.m_vertexShader->ShaderId(), 0u);
  EXPECT_NE(shader.m_pixelShader->ShaderId(), 0u);

  EXPECT_GE(shader.m_locProj, 0);
  EXPECT_GE(shader.m_locModel, 0);
  EXPECT_GE(shader.m_locPos, 0);
  EXPECT_GE(shader.m_locCol, 0);
  // Equal values would pass the four checks above and still mean that both inputs share one slot.
  EXPECT_NE(shader.m_locPos, shader.m_locCol);
  // Declared in neither text.
  EXPECT_EQ(shader.m_locSamp0, -1);
  EXPECT_EQ(shader.m_locSamp1, -1);

  // Setting the sampler units binds the program for a moment; the link hands
  // GL back with no program bound, as it found it.
  EXPECT_EQ(ProgramBinding(), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Free deletes the program and both shaders: the host may keep its context
  // across many create and destroy pairs.
  const GLuint program = shader.m_programId;
  const GLuint vs = shader.m_vertexShader->ShaderId();
  const GLuint ps = shader.m_pixelShader->ShaderId();
  EXPECT_TRUE(shader.Enable());
  // GL only flags a program for deletion while it is bound, and glIsProgram would go on returning
  // GL_TRUE, so it is unbound before Free.
  shader.Disable();
  shader.Free();
  EXPECT_EQ(glIsProgram(program), GL_FALSE);
  // A deleted shader lives on while it is attached to a program, so GL_FALSE here shows that the
  // attachment is gone as well.
  EXPECT_EQ(glIsShader(vs), GL_FALSE);
  EXPECT_EQ(glIsShader(ps), GL_FALSE);
  EXPECT_EQ(shader.m_programId, 0u);
  EXPECT_EQ(shader.m_vertexShader->ShaderId(), 0u);
  EXPECT_EQ(shader.m_pixelShader->ShaderId(), 0u);
  EXPECT_FALSE(shader.m_isLinked);
  EXPECT_FALSE(shader.Enable()) << "a freed shader draws nothing";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// No context can be assumed current at unload, where the module deletes the
// shader without Free.
TEST_F(ShaderTest, DeletingAGuiShaderMakesNoGlCall) {
  // Allocated on the heap so that the destructor runs between Begin and End, where the log can see
  // it.
  auto* shader = new CVisGUIShader(vert, frag);
  ASSERT_TRUE(shader->CompileAndLink());
  const GLuint program = shader->m_programId;
  const GLuint vs = shader->m_vertexShader->ShaderId();
  const GLuint ps = shader->m_pixelShader->ShaderId();
  GlCallLog::Begin();
  delete shader;
  GlCallLog::End();
  EXPECT_TRUE(GlCallLog::Calls().empty());
  EXPECT_EQ(glIsProgram(program), GL_TRUE);
  // The objects outlived their owner, so the test deletes them by the saved names; otherwise they
  // would stay in the context.
  DeleteProgramAndShaders(program, vs, ps);
}

TEST_F(ShaderTest, FreeTwiceDeletesOnce) {
  CVisGUIShader shader(vert, frag);
  ASSERT_TRUE(shader.CompileAndLink());
  shader.Free();
  GlCallLog::Begin();
  shader.Free();
  GlCallLog::End();
  // GL silently ignores a delete of name 0, so glGetError would not reveal a needless call.
  // Counting calls does.
  EXPECT_EQ(GlCallLog::Count("glDeleteProgram"), 0);
  EXPECT_EQ(GlCallLog::Count("glDeleteShader"), 0);
}

TEST_F(ShaderTest, ValidatesOnceAfterEachLink) {
  CVisGLSLShaderProgram program(vert, frag);
  ASSERT_TRUE(program.CompileAndLink());
  EXPECT_FALSE(program.m_isValidated);

  // Three enables follow, one of them after a Disable and one on top of another, and together they
  // may validate once.
  GlCallLog::Begin();
  EXPECT_TRUE(program.Enable());
  EXPECT_TRUE(program.m_isValidated);
  EXPECT_EQ(ProgramBinding(), static_cast<GLint>(program.m_programId));
  program.Disable();
  EXPECT_EQ(ProgramBinding(), 0);
  EXPECT_TRUE(program.Enable());
  EXPECT_TRUE(program.Enable());  // enables do not nest
  // One Disable undoes both enables before it: the binding goes straight to 0.
  program.Disable();
  EXPECT_EQ(ProgramBinding(), 0);
  GlCallLog::End();
  // Validation is for diagnostics, and costly: once per link, not per frame.
  EXPECT_EQ(GlCallLog::Count("glValidateProgram"), 1);

  // A new link validates again at its first enable.
  ASSERT_TRUE(program.CompileAndLink());
  EXPECT_FALSE(program.m_isValidated);
  GlCallLog::Begin();
  EXPECT_TRUE(program.Enable());
  EXPECT_TRUE(program.Enable());
  GlCallLog::End();
  EXPECT_TRUE(program.m_isValidated);
  // One validation since the second Begin, although the program object has by now validated twice,
  // once for each link.
  EXPECT_EQ(GlCallLog::Count("glValidateProgram"), 1);
  program.Disable();
  program.Free();
}

TEST_F(ShaderTest, EnableOnAProgramNotLinkedMakesNoGlCall) {
  CVisGLSLShaderProgram other(vert, frag);
  ASSERT_TRUE(other.CompileAndLink());
  // Another program is bound on purpose. With 0 bound, a stray unbind in Disable would leave the
  // binding looking untouched.
  glUseProgram(other.m_programId);

  CVisGLSLShaderProgram program(vert, frag);
  GlCallLog::Begin();
  EXPECT_FALSE(program.Enable());
  program.Disable();
  GlCallLog::End();
  EXPECT_TRUE(GlCallLog::Calls().empty());
  EXPECT_EQ(ProgramBinding(), static_cast<GLint>(other.m_programId));
  EXPECT_FALSE(program.m_isValidated);

  glUseProgram(0);
  other.Free();
}

// Stands in for a subclass whose own setup fails once the program is enabled. Enable must pass the
// false on and undo the binding, so a caller that gets false has nothing to disable.
class RefusingProgram : public CVisGLSLShaderProgram {
 public:
  RefusingProgram() : CVisGLSLShaderProgram(vert, frag) {}
  bool OnEnabled() override { return false; }
};

TEST_F(ShaderTest, EnableRefusedByOnEnabledLeavesProgramZero) {
  RefusingProgram program;
  ASSERT_TRUE(program.CompileAndLink());
  EXPECT_FALSE(program.Enable());
  EXPECT_EQ(ProgramBinding(), 0);
  EXPECT_FALSE(program.m_isValidated);
  program.Free();
}

TEST_F(ShaderTest, EmptyPixelSourceLinksTheVertexShaderAlone) {
  CVisGLSLShaderProgram program(vert, "");
  GlCallLog::Begin();
  const bool linked = program.CompileAndLink();
  GlCallLog::End();

  EXPECT_EQ(GlCallLog::Count("glCreateShader"), 1) << "no GL shader for the empty pixel source";
  // An ASSERT, because attach is dereferenced below with no check of its own against the end of
  // the list.
  ASSERT_EQ(GlCallLog::Count("glAttachShader"), 1);
  const auto& calls = GlCallLog::Calls();
  const auto attach = std::find_if(calls.begin(), calls.end(),
                                   [](const GlCall& c) { return c.name == "glAttachShader"; });
  const auto compile = std::find_if(calls.begin(), calls.end(),
                                    [](const GlCall& c) { return c.name == "glCompileShader"; });
  ASSERT_NE(compile, calls.end());
  // glAttachShader takes the program and then the shader, glCompileShader the shader alone, hence
  // index 1 against index 0.
  EXPECT_EQ(attach->args[1], compile->args[0]) << "the one attached shader is the vertex shader";
  EXPECT_EQ(GlCallLog::Count("glLinkProgram"), 1);
  EXPECT_EQ(program.m_pixelShader->ShaderId(), 0u);
  // GL decides; GLES 2.0 wants a fragment stage, so Mesa refuses the link, and
  // the failed link releases everything on a plain program.
  if (!linked) {
    EXPECT_FALSE(program.m_isLinked);
    EXPECT_EQ(program.m_programId, 0u);
    EXPECT_EQ(program.m_vertexShader->ShaderId(), 0u);
  }
  program.Free();
}

TEST_F(ShaderTest, EmptyVertexSourceIsStillHandedToGl) {
  CVisGLSLVertexShader shader;
  shader.LoadSource("");
  GlCallLog::Begin();
  const bool compiled = shader.Compile();
  GlCallLog::End();
  EXPECT_EQ(GlCallLog::Count("glCreateShader"), 1);
  EXPECT_EQ(GlCallLog::Count("glCompileShader"), 1);
  ASSERT_NE(shader.m_shaderId, 0u);
  GLint status = -1;
  glGetShaderiv(shader.m_shaderId, GL_COMPILE_STATUS, &status);
  // The verdict on an empty source is left to the GL compiler; the test requires only that the
  // return value and the flag agree with it.
  EXPECT_EQ(compiled, status == GL_TRUE);
  EXPECT_EQ(shader.m_isCompiled, compiled);
  shader.Free();
  EXPECT_EQ(shader.m_shaderId, 0u);
}

TEST_F(ShaderTest, EmptyPixelSourceKeepsTheCompileFlag) {
  CVisGLSLPixelShader shader;
  shader.LoadSource("");
  // The flag is tried with both values: with one alone, a Compile that left it untouched would
  // look the same as one that set it to that value.
  shader.m_isCompiled = false;
  EXPECT_TRUE(shader.Compile());
  EXPECT_FALSE(shader.m_isCompiled);
  shader.m_isCompiled = true;
  EXPECT_TRUE(shader.Compile());
  EXPECT_TRUE(shader.m_isCompiled);
  EXPECT_EQ(shader.m_shaderId, 0u);
}

TEST_F(ShaderTest, FailedVertexCompileKeepsItsShaderAndLog) {
  CVisGLSLShaderProgram program(kBrokenSource, frag);
  GlCallLog::Begin();
  EXPECT_FALSE(program.CompileAndLink());
  GlCallLog::End();
  // Both shaders must compile before a program object is created, so a failed compile leaves no
  // program to clean up.
  EXPECT_EQ(GlCallLog::Count("glCreateProgram"), 0);
  EXPECT_EQ(GlCallLog::Count("glCreateShader"), 1) << "the pixel shader is never compiled";
  EXPECT_FALSE(program.m_isLinked);
  EXPECT_FALSE(program.m_vertexShader->m_isCompiled);
  EXPECT_FALSE(program.m_vertexShader->m_infoLog.empty());
  EXPECT_LT(program.m_vertexShader->m_infoLog.size(), 1024u);
  // The failed shader keeps its GL name after the call returns, so Free is still needed after a
  // failure.
  const GLuint failed = program.m_vertexShader->ShaderId();
  EXPECT_NE(failed, 0u);
  EXPECT_EQ(glIsShader(failed), GL_TRUE);
  program.Free();
  EXPECT_EQ(glIsShader(failed), GL_FALSE);
}

TEST_F(ShaderTest, FailedPixelCompileReleasesTheVertexShader) {
  CVisGLSLShaderProgram program(vert, kBrokenSource);
  EXPECT_FALSE(program.CompileAndLink());
  // The flag records the outcome of the last compile, not that a shader exists: it stays true here
  // although the id is already 0.
  EXPECT_TRUE(program.m_vertexShader->m_isCompiled);
  EXPECT_EQ(program.m_vertexShader->ShaderId(), 0u);
  EXPECT_FALSE(program.m_pixelShader->m_isCompiled);
  EXPECT_FALSE(program.m_pixelShader->m_infoLog.empty());
  EXPECT_NE(program.m_pixelShader->ShaderId(), 0u);
  EXPECT_FALSE(program.m_isLinked);
  program.Free();
}

// Shared by the plain program and the GUI shader, so that the subclass is held to the same release
// rule as its base.
template <typename Program>
void ExpectSecondLinkDeletesTheFirst() {
  Program program(vert, frag);
  ASSERT_TRUE(program.CompileAndLink());
  const GLuint oldProgram = program.m_programId;
  const GLuint oldVs = program.m_vertexShader->ShaderId();
  const GLuint oldPs = program.m_pixelShader->ShaderId();
  // No Free comes between the links: CompileAndLink itself has to release the earlier program and
  // both of its shaders.
  ASSERT_TRUE(program.CompileAndLink());
  EXPECT_EQ(glIsProgram(oldProgram), GL_FALSE);
  EXPECT_EQ(glIsShader(oldVs), GL_FALSE);
  EXPECT_EQ(glIsShader(oldPs), GL_FALSE);
  EXPECT_EQ(glIsProgram(program.m_programId), GL_TRUE);
  program.Free();
  EXPECT_EQ(program.m_programId, 0u);
  EXPECT_FALSE(program.m_isLinked);
}

TEST_F(ShaderTest, SecondLinkOfAPlainProgramDeletesTheFirst) {
  ExpectSecondLinkDeletesTheFirst<CVisGLSLShaderProgram>();
}

TEST_F(ShaderTest, SecondLinkOfAGuiShaderDeletesTheFirst) {
  ExpectSecondLinkDeletesTheFirst<CVisGUIShader>();
}

TEST_F(ShaderTest, EnableUploadsTheTopsOfBothStacks) {
  CVisGUIShader shader(vert, frag);
  ASSERT_TRUE(shader.CompileAndLink());
  shader.MatrixMode(MATRIX_PROJECTION);
  shader.Ortho(0, 4, 0, 2, -1, 1);
  shader.MatrixMode(MATRIX_MODELVIEW);
  shader.Translatef(0.25f, 0.5f, -1.0f);
  shader.MatrixMode(MATRIX_AUX);
  shader.Scalef(9, 9, 9);  // never uploaded

  ASSERT_TRUE(shader.Enable());
  float proj[16];
  float model[16];
  glGetUniformfv(shader.m_programId, shader.m_locProj, proj);
  glGetUniformfv(shader.m_programId, shader.m_locModel, model);
  // Compared byte for byte, so the matrix must reach GL unconverted and in the element order in
  // which GetMatrix returns it.
  EXPECT_EQ(std::memcmp(proj, shader.GetMatrix(MATRIX_PROJECTION), sizeof proj), 0);
  EXPECT_EQ(std::memcmp(model, shader.GetMatrix(MATRIX_MODELVIEW), sizeof model), 0);

  // Later changes wait for the next Enable; Disable uploads nothing.
  shader.MatrixMode(MATRIX_MODELVIEW);
  shader.Translatef(1, 1, 1);
  shader.Disable();
  // glGetUniformfv reads from the named program, bound or not, so this works after Disable.
  glGetUniformfv(shader.m_programId, shader.m_locModel, model);
  // Element 12 is the x translation in GL's column-major order. It still holds the 0.25 from the
  // first Enable; the next one uploads 0.25 + 1 = 1.25. Both are exact in binary, so plain
  // equality is enough.
  EXPECT_EQ(model[12], 0.25f);
  ASSERT_TRUE(shader.Enable());
  glGetUniformfv(shader.m_programId, shader.m_locModel, model);
  EXPECT_EQ(model[12], 1.25f);
  shader.Disable();
  shader.Free();
}

}  // namespace
