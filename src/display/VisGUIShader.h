// The waveform's shader program: GLSL program plus matrix stacks. Its Free is
// the GLSL program's and deletes the program and both shaders: a host may keep
// its GL context across many create and destroy pairs.
#pragma once

#include <GLES2/gl2.h>

#include "display/VisMatrixGLES.h"
#include "display/VisShader.h"

class CVisGUIShader : public CVisGLSLShaderProgram, public CVisMatrixGLES {
 public:
  CVisGUIShader(const char* vert, const char* frag);
  ~CVisGUIShader() override;
  void OnCompiledAndLinked() override;
  bool OnEnabled() override;

  GLint m_locSamp0 = 0;
  GLint m_locSamp1 = 0;
  GLint m_locProj = 0;
  GLint m_locModel = 0;
  GLint m_locPos = 0;
  GLint m_locCol = 0;
  GLint m_locCord0 = 0;
  GLint m_locCord1 = 0;
};

extern const char* vert;
extern const char* frag;
