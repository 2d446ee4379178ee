// Which OpenGL the host's context speaks, and the waveform's shader sources for
// it. The boards give OpenGL ES 2.0; a desktop under X11 gives a desktop GL
// compatibility context, whose GLSL knows neither precision statements nor a
// version-less ES dialect. Both pairs of sources draw the same picture: a
// transformed position and a flat per-vertex colour.
#pragma once

enum class GlFlavour { Gles2, DesktopGl };

// Reads GL_VERSION of the context current on the calling thread: an
// "OpenGL ES" prefix is ES, anything else desktop GL. Without a current
// context (no version string) it answers Gles2, the flavour the module is
// linked against.
GlFlavour CurrentGlFlavour();

// The same decision from a version string as GL reports it; null is Gles2.
GlFlavour FlavourOfVersion(const char* glVersion);

// The texts of a program's two stages; static strings, never freed.
struct ShaderSources {
  const char* vertex = "";
  const char* fragment = "";
};

ShaderSources WaveformSources(GlFlavour flavour);
