// The one GL program the waveform draws with: a position and a flat colour per
// vertex, through a projection and a model-view that never change and so are
// loaded once, when the program is built. The constructor and destructor make
// no GL call, since no context can be assumed current when they run (at
// unload, the context's objects go with it); GL objects are released only by
// Release, with the context current. A host may keep its context across many
// builds and releases.
#pragma once

#include <GLES2/gl2.h>

#include <string>

#include "display/GlFlavour.h"

class WaveformShader {
 public:
  WaveformShader() = default;
  WaveformShader(const WaveformShader&) = delete;
  WaveformShader& operator=(const WaveformShader&) = delete;

  // Compiles both stages, links them, finds the attributes and loads the two
  // matrices, releasing any earlier build first; leaves no program bound. On
  // failure no GL object of it is left behind, and BuildLog says why.
  bool Build(const ShaderSources& sources);
  // Deletes the program, and the shaders with it; a second call does nothing.
  void Release();

  bool IsLinked() const { return m_programId != 0; }
  // Binds the program for a draw. False, and no GL call, when not linked.
  bool Use() const;

  GLuint ProgramId() const { return m_programId; }
  GLint PositionLocation() const { return m_positionLocation; }
  GLint ColourLocation() const { return m_colourLocation; }
  // GL's own words on the stage that failed the last build; empty after a
  // build that succeeded.
  const std::string& BuildLog() const { return m_buildLog; }

 private:
  GLuint m_programId = 0;
  GLint m_positionLocation = -1;
  GLint m_colourLocation = -1;
  std::string m_buildLog;
};
