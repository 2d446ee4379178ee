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
