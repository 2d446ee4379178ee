#include "GlContext.h"

// Keeps Xlib (and its macros) out: the surfaceless platform needs no window
// system.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <png.h>

#include <cstdio>
#include <cstring>

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

std::string EglFailure(const char* step) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(step) + " failed (EGL error " + code + ")";
}

// What EGL calls each API: its binding, the config bit that renders it and a
// name for the error texts. A desktop context is asked for without version or
// profile attributes, which gives the newest compatibility profile, as a
// desktop media centre's is.
struct ApiBinding {
  EGLenum api;
  EGLint renderableBit;
  const char* name;
};

ApiBinding BindingOf(GlApi api) {
  if (api == GlApi::DesktopGl) return {EGL_OPENGL_API, EGL_OPENGL_BIT, "desktop OpenGL"};
  return {EGL_OPENGL_ES_API, EGL_OPENGL_ES2_BIT, "OpenGL ES 2.0"};
}

// The first config that is exactly RGBA8888: eglChooseConfig also returns
// deeper ones, and it sorts those first.
bool ChooseRgba8888(EGLDisplay display, EGLint renderableBit, EGLConfig* chosen) {
  // One attribute and its value a line.
  // clang-format off
  const EGLint attributes[] = {
      EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
      EGL_RENDERABLE_TYPE, renderableBit,
      EGL_RED_SIZE, 8,
      EGL_GREEN_SIZE, 8,
      EGL_BLUE_SIZE, 8,
      EGL_ALPHA_SIZE, 8,
      EGL_NONE,
  };
  // clang-format on
  EGLConfig configs[64];
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes, configs, 64, &count)) return false;
  for (EGLint i = 0; i < count; ++i) {
    EGLint r = 0, g = 0, b = 0, a = 0;
    eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &r);
    eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &b);
    eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &a);
    if (r == 8 && g == 8 && b == 8 && a == 8) {
      *chosen = configs[i];
      return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::Create(int width, int height, std::string* error, GlApi api) {
  if (width <= 0 || height <= 0) {
    SetError(error, "the surface size must be positive");
    return nullptr;
  }

  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) {
    SetError(error, "eglGetPlatformDisplayEXT is not available");
    return nullptr;
  }
  EGLDisplay display =
      getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    SetError(error, EglFailure("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)"));
    return nullptr;
  }
  EGLint major = 0;
  EGLint minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    SetError(error, EglFailure("eglInitialize"));
    return nullptr;
  }
  const ApiBinding binding = BindingOf(api);
  // The bound API is the calling thread's: set on every creation, so that a
  // thread can make contexts of both kinds.
  if (!eglBindAPI(binding.api)) {
    SetError(error, EglFailure("eglBindAPI") + " for " + binding.name);
    return nullptr;
  }

  EGLConfig config = nullptr;
  if (!ChooseRgba8888(display, binding.renderableBit, &config)) {
    SetError(error, std::string("no RGBA8888 pbuffer config for ") + binding.name);
    return nullptr;
  }

  const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) {
    SetError(error, EglFailure("eglCreatePbufferSurface"));
    return nullptr;
  }

  const EGLint esAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLint desktopAttributes[] = {EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT,
                                        api == GlApi::DesktopGl ? desktopAttributes : esAttributes);
  if (context == EGL_NO_CONTEXT) {
    SetError(error, EglFailure("eglCreateContext"));
    eglDestroySurface(display, surface);
    return nullptr;
  }

  std::unique_ptr<GlContext> result(new GlContext());
  result->m_display = display;
  result->m_surface = surface;
  result->m_context = context;
  result->m_width = width;
  result->m_height = height;
  result->m_api = binding.api;
  if (!result->MakeCurrent()) {
    SetError(error, EglFailure("eglMakeCurrent"));
    return nullptr;  // the destructor releases the surface and the context
  }
  return result;
}

GlContext::~GlContext() {
  if (m_display == nullptr) return;
  eglBindAPI(static_cast<EGLenum>(m_api));
  if (eglGetCurrentContext() == m_context) ReleaseCurrent();
  if (m_context != nullptr) eglDestroyContext(m_display, m_context);
  if (m_surface != nullptr) eglDestroySurface(m_display, m_surface);
  // The display is not terminated: EGL hands every caller the same display for
  // the platform, so terminating it would pull it from under other contexts.
}

// EGL keeps one current context per thread and bound API, and eglMakeCurrent
// acts on the bound one: so each call binds this context's API first.
bool GlContext::MakeCurrent() {
  return eglBindAPI(static_cast<EGLenum>(m_api)) &&
         eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE;
}

void GlContext::ReleaseCurrent() {
  eglBindAPI(static_cast<EGLenum>(m_api));
  eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

RgbaImage GlContext::ReadPixels() const { return ::ReadPixels(m_width, m_height); }

RgbaImage ReadPixels(int width, int height) {
  RgbaImage image;
  if (width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  const size_t stride = static_cast<size_t>(width) * 4;
  image.pixels.resize(stride * static_cast<size_t>(height));

  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  // GL's row 0 is the bottom of the picture: swap the rows in place, through
  // one row of scratch rather than a second frame.
  std::vector<std::uint8_t> row(stride);
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* upper = &image.pixels[static_cast<size_t>(top) * stride];
    std::uint8_t* lower = &image.pixels[static_cast<size_t>(bottom) * stride];
    std::memcpy(row.data(), upper, stride);
    std::memcpy(upper, lower, stride);
    std::memcpy(lower, row.data(), stride);
  }
  return image;
}

bool WritePng(const std::string& path, const RgbaImage& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    SetError(error, "the image has no pixels or the wrong number of them");
    return false;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  const int ok =
      png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), image.width * 4, nullptr);
  if (!ok) {
    SetError(error, std::string("writing ") + path + ": " + png.message);
    png_image_free(&png);
    return false;
  }
  return true;
}

namespace {

// The second half of either read: the pixels of a png_image begun from a file
// or from memory. The png_image is freed on every path.
bool FinishPngRead(png_image* png, const std::string& what, RgbaImage* image, std::string* error) {
  png->format = PNG_FORMAT_RGBA;
  RgbaImage read;
  read.width = static_cast<int>(png->width);
  read.height = static_cast<int>(png->height);
  read.pixels.resize(PNG_IMAGE_SIZE(*png));
  if (!png_image_finish_read(png, nullptr, read.pixels.data(), 0, nullptr)) {
    SetError(error, "decoding " + what + ": " + png->message);
    png_image_free(png);
    return false;
  }
  png_image_free(png);
  *image = std::move(read);
  return true;
}

}  // namespace

bool ReadPng(const std::string& path, RgbaImage* image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    SetError(error, "reading " + path + ": " + png.message);
    png_image_free(&png);
    return false;
  }
  return FinishPngRead(&png, path, image, error);
}

bool ReadPngBytes(const std::string& bytes, RgbaImage* image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    SetError(error, std::string("reading PNG bytes: ") + png.message);
    png_image_free(&png);
    return false;
  }
  return FinishPngRead(&png, "PNG bytes", image, error);
}
