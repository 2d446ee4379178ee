// One offscreen GLES 2.0 context per test process, current on the main thread,
// shared by every test of the binary.
#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GlContext.h"

// The surface every pixel test draws into.
constexpr int kSurfaceWidth = 256;
constexpr int kSurfaceHeight = 128;

inline GlContext* SharedGlContext() {
  static std::unique_ptr<GlContext> context;
  static std::string error;
  if (!context) context = GlContext::Create(kSurfaceWidth, kSurfaceHeight, &error);
  if (context) context->MakeCurrent();
  EXPECT_NE(context, nullptr) << "no offscreen GLES 2.0 context: " << error;
  return context.get();
}

// The tests of a binary share one context: a test that takes a shader's
// objects out of its hands (deleting it without Free) releases them with this.
// A zero id is skipped.
inline void DeleteProgramAndShaders(GLuint program, GLuint vertexShader, GLuint pixelShader) {
  if (program != 0) glDeleteProgram(program);
  if (vertexShader != 0) glDeleteShader(vertexShader);
  if (pixelShader != 0) glDeleteShader(pixelShader);
}
