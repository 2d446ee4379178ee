#include "display/VisGUIShader.h"

// The waveform needs only a transformed position and a flat per-vertex colour;
// the texture-coordinate inputs are declared but feed nothing that is drawn.
// The texts are kept byte for byte: line ends, runs of spaces and trailing
// spaces included.
const char* vert =
    "attribute vec4 m_attrpos;\n"
    "attribute vec4 m_attrcol;\n"
    "attribute vec4 m_attrcord0;\n"
    "attribute vec4 m_attrcord1;\n"
    "varying vec4   m_cord0;\n"
    "varying vec4   m_cord1;\n"
    "varying lowp   vec4 m_colour;\n"
    "uniform mat4   m_proj;\n"
    "uniform mat4   m_model;\n"
    "void main ()\n"
    "{\n"
    "  mat4 mvp    = m_proj * m_model;\n"
    "  gl_Position = mvp * m_attrpos;\n"
    "  m_colour    = m_attrcol;\n"
    "  m_cord0     = m_attrcord0;\n"
    "  m_cord1     = m_attrcord1;\n"
    "}\n";

const char* frag =
    "precision mediump float; \n"
    "varying lowp vec4 m_colour; \n"
    "void main () \n"
    "{ \n"
    "  gl_FragColor = m_colour; \n"
    "}\n";

CVisGUIShader::CVisGUIShader(const char* vert, const char* frag)
    : CVisShaderProgram(), CVisGLSLShaderProgram(vert, frag), CVisMatrixGLES() {}

CVisGUIShader::~CVisGUIShader() = default;

void CVisGUIShader::OnCompiledAndLinked() {
  m_locSamp0 = glGetUniformLocation(ProgramId(), "m_samp0");
  m_locSamp1 = glGetUniformLocation(ProgramId(), "m_samp1");
  m_locProj = glGetUniformLocation(ProgramId(), "m_proj");
  m_locModel = glGetUniformLocation(ProgramId(), "m_model");
  m_locPos = glGetAttribLocation(ProgramId(), "m_attrpos");
  m_locCol = glGetAttribLocation(ProgramId(), "m_attrcol");
  m_locCord0 = glGetAttribLocation(ProgramId(), "m_attrcord0");
  m_locCord1 = glGetAttribLocation(ProgramId(), "m_attrcord1");

  // Texture units stay fixed for the program's life, so they are set once here
  // rather than on every Enable. GL ignores location -1.
  glUseProgram(ProgramId());
  glUniform1i(m_locSamp0, 0);
  glUniform1i(m_locSamp1, 1);
  glUseProgram(0);
}

bool CVisGUIShader::OnEnabled() {
  glUniformMatrix4fv(m_locProj, 1, GL_FALSE, GetMatrix(MATRIX_PROJECTION));
  glUniformMatrix4fv(m_locModel, 1, GL_FALSE, GetMatrix(MATRIX_MODELVIEW));
  return true;
}
