// An offscreen OpenGL context for code that draws without a window: tests,
// benchmarks, the stand-in host and the package icon. OpenGL ES 2.0 by default,
// as on the boards, or a desktop OpenGL compatibility context, as a desktop
// media centre under X11 gives. It runs on Mesa's surfaceless EGL platform, so
// it needs no display server and no GPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// RGBA, 8 bits per channel, rows from the top of the picture down.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  // The four bytes of the pixel in column x of row y (row 0 at the top).
  const std::uint8_t* At(int x, int y) const {
    return &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)) *
                   4];
  }

  // Pixels with any colour: what a frame drew on a cleared black surface.
  int LitPixels() const {
    int lit = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 4) {
      lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0 ? 1 : 0;
    }
    return lit;
  }
};

// Which client API the context speaks. The GLES 2 entry points the code links
// draw in either: the dispatch library routes each call to the current one.
enum class GlApi { Gles2, DesktopGl };

class GlContext {
 public:
  // A context of `api` with an RGBA8888 pbuffer of width x height, current on
  // the calling thread when this returns. Null when EGL cannot provide one;
  // `error` then says which step failed.
  static std::unique_ptr<GlContext> Create(int width, int height, std::string* error = nullptr,
                                           GlApi api = GlApi::Gles2);

  // Releases the context from this thread if current here, then destroys it.
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on the calling thread (it may be current on only
  // one thread at a time).
  bool MakeCurrent();
  // Leaves the calling thread with no current context.
  void ReleaseCurrent();

  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // The whole surface, read from the context current on this thread.
  RgbaImage ReadPixels() const;

 private:
  GlContext() = default;

  void* m_display = nullptr;  // EGLDisplay
  void* m_surface = nullptr;  // EGLSurface
  void* m_context = nullptr;  // EGLContext
  int m_width = 0;
  int m_height = 0;
  unsigned m_api = 0;  // EGLenum of the client API
};

// Reads width x height pixels from the lower-left corner of the framebuffer of
// the current context (glReadPixels, GL_RGBA / GL_UNSIGNED_BYTE) and turns the
// rows so that row 0 is the top of the picture.
RgbaImage ReadPixels(int width, int height);

// Writes the image as an 8-bit RGBA PNG. False, with the reason in `error`,
// when the file cannot be written.
bool WritePng(const std::string& path, const RgbaImage& image, std::string* error = nullptr);

// Reads an 8-bit PNG file, or PNG bytes held in memory, as RGBA (a picture
// without alpha reads as opaque). False, with the reason in `error`, when it
// cannot be read or decoded.
bool ReadPng(const std::string& path, RgbaImage* image, std::string* error = nullptr);
bool ReadPngBytes(const std::string& bytes, RgbaImage* image, std::string* error = nullptr);
