#include "display/WaveformShader.h"

namespace {

// Column-major, as GL takes them. The strips are laid out in clip space
// already, so the projection is the identity; the model-view moves their z of
// 1 onto the depth-0 plane.
const GLfloat kProjection[16] = {
    1.0f, 0.0f, 0.0f, 0.0f,  //
    0.0f, 1.0f, 0.0f, 0.0f,  //
    0.0f, 0.0f, 1.0f, 0.0f,  //
    0.0f, 0.0f, 0.0f, 1.0f,  //
};
const GLfloat kModelView[16] = {
    1.0f, 0.0f, 0.0f,  0.0f,  //
    0.0f, 1.0f, 0.0f,  0.0f,  //
    0.0f, 0.0f, 1.0f,  0.0f,  //
    0.0f, 0.0f, -1.0f, 1.0f,  //
};

// A failed build is only ever diagnosed from GL's log, so it is kept, up to a
// length that no real diagnosis needs.
constexpr GLsizei kLogCapacity = 1024;

// glGetShaderInfoLog or glGetProgramInfoLog, which read alike.
using ReadInfoLog = void(GL_APIENTRY*)(GLuint, GLsizei, GLsizei*, GLchar*);

std::string InfoLog(ReadInfoLog read, GLuint object) {
  char log[kLogCapacity] = {};
  GLsizei length = 0;
  read(object, kLogCapacity, &length, log);
  log[kLogCapacity - 1] = '\0';
  return log;
}

// One compiled stage, or 0 with GL's log in `log`; a stage that did not
// compile is deleted at once.
GLuint CompileStage(GLenum type, const char* source, std::string* log) {
  const GLuint shader = glCreateShader(type);
  if (shader == 0) {
    *log = "GL made no shader object (is a context current?)";
    return 0;
  }
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return shader;
  *log = InfoLog(glGetShaderInfoLog, shader);
  glDeleteShader(shader);
  return 0;
}

// The linked program of both stages, or 0 with GL's log in `log`. The shaders
// are flagged for deletion either way: a linked program keeps them, and they
// go when it does.
GLuint LinkStages(GLuint vertex, GLuint fragment, std::string* log) {
  GLuint program = glCreateProgram();
  if (program == 0) {
    *log = "GL made no program object";
  } else {
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
      *log = InfoLog(glGetProgramInfoLog, program);
      glDeleteProgram(program);
      program = 0;
    }
  }
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  return program;
}

}  // namespace

bool WaveformShader::Build(const ShaderSources& sources) {
  Release();
  m_buildLog.clear();
  const GLuint vertex = CompileStage(GL_VERTEX_SHADER, sources.vertex, &m_buildLog);
  if (vertex == 0) return false;
  const GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, sources.fragment, &m_buildLog);
  if (fragment == 0) {
    glDeleteShader(vertex);
    return false;
  }
  m_programId = LinkStages(vertex, fragment, &m_buildLog);
  if (m_programId == 0) return false;

  m_positionLocation = glGetAttribLocation(m_programId, "m_attrpos");
  m_colourLocation = glGetAttribLocation(m_programId, "m_attrcol");
  // Uniforms belong to the program: loaded here, they hold for every frame.
  glUseProgram(m_programId);
  glUniformMatrix4fv(glGetUniformLocation(m_programId, "m_proj"), 1, GL_FALSE, kProjection);
  glUniformMatrix4fv(glGetUniformLocation(m_programId, "m_model"), 1, GL_FALSE, kModelView);
  glUseProgram(0);
  return true;
}

void WaveformShader::Release() {
  if (m_programId != 0) glDeleteProgram(m_programId);
  m_programId = 0;
  m_positionLocation = -1;
  m_colourLocation = -1;
}

bool WaveformShader::Use() const {
  if (!IsLinked()) return false;
  glUseProgram(m_programId);
  return true;
}
