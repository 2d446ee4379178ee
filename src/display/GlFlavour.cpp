#include "display/GlFlavour.h"

#include <GLES2/gl2.h>

#include <cstring>

namespace {

// The ES pair has shipped on the boards since the first release; the texts are
// kept byte for byte: line ends, runs of spaces and trailing spaces included.
// The texture-coordinate inputs are declared but feed nothing that is drawn.
const char* const kEsVertex =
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

const char* const kEsFragment =
    "precision mediump float; \n"
    "varying lowp vec4 m_colour; \n"
    "void main () \n"
    "{ \n"
    "  gl_FragColor = m_colour; \n"
    "}\n";

// GLSL 1.20 is the newest dialect every compatibility context accepts with
// `attribute`, `varying` and gl_FragColor; it has no precision qualifiers, so
// they are dropped. The names are the ES pair's, so the program's locations
// are looked up the same way.
const char* const kDesktopVertex =
    "#version 120\n"
    "attribute vec4 m_attrpos;\n"
    "attribute vec4 m_attrcol;\n"
    "attribute vec4 m_attrcord0;\n"
    "attribute vec4 m_attrcord1;\n"
    "varying vec4 m_cord0;\n"
    "varying vec4 m_cord1;\n"
    "varying vec4 m_colour;\n"
    "uniform mat4 m_proj;\n"
    "uniform mat4 m_model;\n"
    "void main ()\n"
    "{\n"
    "  mat4 mvp = m_proj * m_model;\n"
    "  gl_Position = mvp * m_attrpos;\n"
    "  m_colour = m_attrcol;\n"
    "  m_cord0 = m_attrcord0;\n"
    "  m_cord1 = m_attrcord1;\n"
    "}\n";

const char* const kDesktopFragment =
    "#version 120\n"
    "varying vec4 m_colour;\n"
    "void main ()\n"
    "{\n"
    "  gl_FragColor = m_colour;\n"
    "}\n";

}  // namespace

GlFlavour FlavourOfVersion(const char* glVersion) {
  if (glVersion == nullptr) return GlFlavour::Gles2;
  const char prefix[] = "OpenGL ES";
  return std::strncmp(glVersion, prefix, sizeof prefix - 1) == 0 ? GlFlavour::Gles2
                                                                 : GlFlavour::DesktopGl;
}

GlFlavour CurrentGlFlavour() {
  return FlavourOfVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
}

ShaderSources WaveformSources(GlFlavour flavour) {
  if (flavour == GlFlavour::DesktopGl) return {kDesktopVertex, kDesktopFragment};
  return {kEsVertex, kEsFragment};
}
