// Shader and program objects over OpenGL ES 2.0. Constructors and destructors
// make no GL call, since no context can be assumed current when they run: GL
// objects are released only by Free, with the context current.
#pragma once

#include <GLES2/gl2.h>

#include <string>

// Holds the source, log and GL id of each shader stage and joins a vertex and a pixel stage into
// one program. CompileAndLink compiles both, links them and calls OnCompiledAndLinked; until it
// succeeds, Enable returns false. Enable then makes the program current before calling OnEnabled,
// so an override can set uniforms there.
class CVisShader {
 public:
  virtual ~CVisShader() = default;
  virtual bool Compile() = 0;
  virtual void Free() = 0;
  virtual GLuint ShaderId() = 0;
  virtual void SetSource(const char* src) { m_sourceText = src; }
  virtual bool LoadSource(const char* src) {
    m_sourceText = src;
    return true;
  }

  std::string m_sourceText;
  std::string m_infoLog;
  bool m_isCompiled = false;
};

class CVisVertexShader : public CVisShader {
 public:
  void Free() override {}
  GLuint ShaderId() override { return m_shaderId; }

  GLuint m_shaderId = 0;
};

class CVisPixelShader : public CVisShader {
 public:
  void Free() override {}
  GLuint ShaderId() override { return m_shaderId; }

  GLuint m_shaderId = 0;
};

class CVisGLSLVertexShader : public CVisVertexShader {
 public:
  bool Compile() override;
  void Free() override;
};

class CVisGLSLPixelShader : public CVisPixelShader {
 public:
  bool Compile() override;
  void Free() override;
};

class CVisShaderProgram {
 public:
  // Deletes both stage objects, so they must come from new and belong to this program alone.
  virtual ~CVisShaderProgram();
  virtual bool Enable() = 0;
  virtual void Disable() = 0;
  virtual void Free() {}
  virtual bool CompileAndLink() = 0;
  virtual void OnCompiledAndLinked() {}
  virtual bool OnEnabled() { return true; }
  virtual void OnDisabled() {}
  virtual GLuint ProgramId() { return m_programId; }

  CVisVertexShader* m_vertexShader = nullptr;
  CVisPixelShader* m_pixelShader = nullptr;
  GLuint m_programId = 0;
  bool m_isLinked = false;
};

// The base is virtual, so the most derived class constructs CVisShaderProgram, as CVisGUIShader
// does.
class CVisGLSLShaderProgram : public virtual CVisShaderProgram {
 public:
  CVisGLSLShaderProgram(const char* vertexSource, const char* pixelSource);
  bool Enable() override;
  void Disable() override;
  void Free() override;
  bool CompileAndLink() override;
  ~CVisGLSLShaderProgram() override = default;

  // Cleared by each successful link and set by the first Enable after it, so validation runs once
  // per link rather than every frame.
  bool m_isValidated = false;
};
