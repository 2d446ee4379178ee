// Records the GL calls that the display code makes, by defining the GL entry
// points it uses in the test binary itself: the linker resolves the code under
// test to these definitions, and each one forwards to the real libGLESv2, so
// the pictures are still drawn. Outside a recording the definitions only
// forward.
#pragma once

#include <GLES2/gl2.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct GlCall {
  std::string name;           // e.g. "glDrawElements"
  std::vector<long> args;     // the integer and enum arguments, in order; pointers left out
  std::vector<float> matrix;  // the 16 values of a glUniformMatrix4fv upload
};

// What GL was handed for one glDrawElements, copied while the client arrays
// were still alive.
struct GlDraw {
  GLenum mode = 0;
  GLsizei count = 0;
  std::vector<GLubyte> indices;
  // Per enabled attribute location: `count` vertices of `size` floats each,
  // taken in array order (not through the index list).
  std::map<GLuint, std::vector<float>> attributes;
  std::map<GLuint, GLint> sizes;
};

class GlCallLog {
 public:
  // Starts a new recording, dropping the previous one.
  static void Begin();
  static void End();
  static const std::vector<GlCall>& Calls();
  static const std::vector<GlDraw>& Draws();
  // Names of the recorded calls, in order.
  static std::vector<std::string> Names();
  // How often `name` was recorded.
  static int Count(const std::string& name);
  // Runs before every recorded call is forwarded (for checks on the state the
  // caller holds at that moment); cleared by Begin.
  static void OnCall(std::function<void(const char* name)> hook);
};
