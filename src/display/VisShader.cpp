#include "display/VisShader.h"

namespace {

// Creates, compiles and queries one GL shader; keeps GL's log whatever the
// outcome, since a failed compile is only ever diagnosed from it.
bool CompileGlsl(GLenum type, const std::string& source, GLuint* shaderId, std::string* infoLog,
                 bool* isCompiled) {
  *shaderId = glCreateShader(type);
  const GLchar* text = source.c_str();
  glShaderSource(*shaderId, 1, &text, nullptr);
  glCompileShader(*shaderId);

  GLint status = GL_FALSE;
  glGetShaderiv(*shaderId, GL_COMPILE_STATUS, &status);

  char log[1024];
  log[0] = '\0';
  GLsizei length = 0;
  glGetShaderInfoLog(*shaderId, sizeof log, &length, log);
  log[sizeof log - 1] = '\0';
  *infoLog = log;

  *isCompiled = (status == GL_TRUE);
  return *isCompiled;
}

void DeleteGlsl(GLuint* shaderId) {
  if (*shaderId != 0) glDeleteShader(*shaderId);
  *shaderId = 0;
}

}  // namespace

bool CVisGLSLVertexShader::Compile() {
  Free();
  return CompileGlsl(GL_VERTEX_SHADER, m_sourceText, &m_shaderId, &m_infoLog, &m_isCompiled);
}

void CVisGLSLVertexShader::Free() { DeleteGlsl(&m_shaderId); }

bool CVisGLSLPixelShader::Compile() {
  Free();
  // A program may have no pixel stage of its own; that is not a failure.
  if (m_sourceText.empty()) return true;
  return CompileGlsl(GL_FRAGMENT_SHADER, m_sourceText, &m_shaderId, &m_infoLog, &m_isCompiled);
}

void CVisGLSLPixelShader::Free() { DeleteGlsl(&m_shaderId); }

CVisShaderProgram::~CVisShaderProgram() {
  delete m_pixelShader;
  delete m_vertexShader;
}

CVisGLSLShaderProgram::CVisGLSLShaderProgram(const char* vertexSource, const char* pixelSource) {
  m_pixelShader = new CVisGLSLPixelShader();
  m_pixelShader->LoadSource(pixelSource);
  m_vertexShader = new CVisGLSLVertexShader();
  m_vertexShader->LoadSource(vertexSource);
}

bool CVisGLSLShaderProgram::CompileAndLink() {
  Free();

  if (!m_vertexShader->Compile()) return false;
  if (!m_pixelShader->Compile()) {
    m_vertexShader->Free();
    return false;
  }

  m_programId = glCreateProgram();
  if (m_programId == 0) {
    m_isLinked = false;
    Free();
    return false;
  }

  glAttachShader(m_programId, m_vertexShader->ShaderId());
  if (m_pixelShader->ShaderId() != 0) glAttachShader(m_programId, m_pixelShader->ShaderId());

  glLinkProgram(m_programId);
  GLint status = GL_FALSE;
  glGetProgramiv(m_programId, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    m_isLinked = false;
    Free();
    return false;
  }

  m_isValidated = false;
  m_isLinked = true;
  OnCompiledAndLinked();
  return true;
}

bool CVisGLSLShaderProgram::Enable() {
  if (!m_isLinked) return false;

  glUseProgram(m_programId);
  if (!OnEnabled()) {
    glUseProgram(0);
    return false;
  }

  if (!m_isValidated) {
    // Validation only feeds diagnostics; it must never keep a frame from being
    // drawn, so its status is read and then ignored.
    glValidateProgram(m_programId);
    GLint status = GL_FALSE;
    glGetProgramiv(m_programId, GL_VALIDATE_STATUS, &status);
    m_isValidated = true;
  }
  return true;
}

void CVisGLSLShaderProgram::Disable() {
  if (!m_isLinked) return;
  glUseProgram(0);
  OnDisabled();
}

void CVisGLSLShaderProgram::Free() {
  m_vertexShader->Free();
  m_pixelShader->Free();
  if (m_programId != 0) glDeleteProgram(m_programId);
  m_programId = 0;
  m_isLinked = false;
}
