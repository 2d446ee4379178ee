#include "GlCallLog.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct AttribPointer {
  GLint size = 0;
  GLenum type = 0;
  GLsizei stride = 0;
  const void* pointer = nullptr;
  bool enabled = false;
};

bool g_recording = false;
std::vector<GlCall> g_calls;
std::vector<GlDraw> g_draws;
std::function<void(const char*)> g_hook;
std::map<GLuint, AttribPointer> g_attribs;  // tracked in and out of recordings

// The real entry point: the next definition after this binary's own, which is
// the GL library's.
template <typename Fn>
Fn* Real(Fn*, const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "GL entry point %s not found in the GL library\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn*>(symbol);
}

void Record(const char* name, std::vector<long> args, const GLfloat* matrix = nullptr) {
  if (!g_recording) return;
  if (g_hook) g_hook(name);
  GlCall call;
  call.name = name;
  call.args = std::move(args);
  if (matrix != nullptr) call.matrix.assign(matrix, matrix + 16);
  g_calls.push_back(std::move(call));
}

void RecordDraw(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (!g_recording) return;
  GlDraw draw;
  draw.mode = mode;
  draw.count = count;
  if (type == GL_UNSIGNED_BYTE && indices != nullptr && count > 0) {
    const GLubyte* list = static_cast<const GLubyte*>(indices);
    draw.indices.assign(list, list + count);
  }
  for (const auto& [location, attrib] : g_attribs) {
    if (!attrib.enabled || attrib.type != GL_FLOAT || attrib.pointer == nullptr || count <= 0) {
      continue;
    }
    const float* data = static_cast<const float*>(attrib.pointer);
    const int step =
        attrib.stride == 0 ? attrib.size : attrib.stride / static_cast<int>(sizeof(float));
    std::vector<float>& out = draw.attributes[location];
    for (int v = 0; v < count; ++v) {
      for (int c = 0; c < attrib.size; ++c) out.push_back(data[v * step + c]);
    }
    draw.sizes[location] = attrib.size;
  }
  g_draws.push_back(std::move(draw));
}

}  // namespace

void GlCallLog::Begin() {
  g_calls.clear();
  g_draws.clear();
  g_hook = nullptr;
  g_recording = true;
}

void GlCallLog::End() {
  g_recording = false;
  g_hook = nullptr;
}

const std::vector<GlCall>& GlCallLog::Calls() { return g_calls; }
const std::vector<GlDraw>& GlCallLog::Draws() { return g_draws; }

std::vector<std::string> GlCallLog::Names() {
  std::vector<std::string> names;
  for (const GlCall& call : g_calls) names.push_back(call.name);
  return names;
}

int GlCallLog::Count(const std::string& name) {
  int n = 0;
  for (const GlCall& call : g_calls) n += call.name == name ? 1 : 0;
  return n;
}

void GlCallLog::OnCall(std::function<void(const char*)> hook) { g_hook = std::move(hook); }

// Each definition records, then forwards. Only the entry points that the display
// code calls are covered; a call to any other would go straight to GL unseen.
#define FORWARD(name, ...)                 \
  static auto real = Real(&::name, #name); \
  return real(__VA_ARGS__)

extern "C" {

GL_APICALL void GL_APIENTRY glEnable(GLenum cap) {
  Record("glEnable", {static_cast<long>(cap)});
  FORWARD(glEnable, cap);
}

GL_APICALL void GL_APIENTRY glDisable(GLenum cap) {
  Record("glDisable", {static_cast<long>(cap)});
  FORWARD(glDisable, cap);
}

GL_APICALL GLuint GL_APIENTRY glCreateShader(GLenum type) {
  Record("glCreateShader", {static_cast<long>(type)});
  FORWARD(glCreateShader, type);
}

GL_APICALL void GL_APIENTRY glShaderSource(GLuint shader, GLsizei count,
                                           const GLchar* const* string, const GLint* length) {
  Record("glShaderSource", {static_cast<long>(shader), static_cast<long>(count)});
  FORWARD(glShaderSource, shader, count, string, length);
}

GL_APICALL void GL_APIENTRY glCompileShader(GLuint shader) {
  Record("glCompileShader", {static_cast<long>(shader)});
  FORWARD(glCompileShader, shader);
}

GL_APICALL void GL_APIENTRY glGetShaderiv(GLuint shader, GLenum pname, GLint* params) {
  Record("glGetShaderiv", {static_cast<long>(shader), static_cast<long>(pname)});
  FORWARD(glGetShaderiv, shader, pname, params);
}

GL_APICALL void GL_APIENTRY glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length,
                                               GLchar* infoLog) {
  Record("glGetShaderInfoLog", {static_cast<long>(shader), static_cast<long>(bufSize)});
  FORWARD(glGetShaderInfoLog, shader, bufSize, length, infoLog);
}

GL_APICALL void GL_APIENTRY glDeleteShader(GLuint shader) {
  Record("glDeleteShader", {static_cast<long>(shader)});
  FORWARD(glDeleteShader, shader);
}

GL_APICALL GLuint GL_APIENTRY glCreateProgram(void) {
  Record("glCreateProgram", {});
  static auto real = Real(&::glCreateProgram, "glCreateProgram");
  return real();
}

GL_APICALL void GL_APIENTRY glAttachShader(GLuint program, GLuint shader) {
  Record("glAttachShader", {static_cast<long>(program), static_cast<long>(shader)});
  FORWARD(glAttachShader, program, shader);
}

GL_APICALL void GL_APIENTRY glLinkProgram(GLuint program) {
  Record("glLinkProgram", {static_cast<long>(program)});
  FORWARD(glLinkProgram, program);
}

GL_APICALL void GL_APIENTRY glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
  Record("glGetProgramiv", {static_cast<long>(program), static_cast<long>(pname)});
  FORWARD(glGetProgramiv, program, pname, params);
}

GL_APICALL void GL_APIENTRY glDeleteProgram(GLuint program) {
  Record("glDeleteProgram", {static_cast<long>(program)});
  FORWARD(glDeleteProgram, program);
}

GL_APICALL void GL_APIENTRY glUseProgram(GLuint program) {
  Record("glUseProgram", {static_cast<long>(program)});
  FORWARD(glUseProgram, program);
}

GL_APICALL void GL_APIENTRY glValidateProgram(GLuint program) {
  Record("glValidateProgram", {static_cast<long>(program)});
  FORWARD(glValidateProgram, program);
}

GL_APICALL GLint GL_APIENTRY glGetUniformLocation(GLuint program, const GLchar* name) {
  Record("glGetUniformLocation", {static_cast<long>(program)});
  FORWARD(glGetUniformLocation, program, name);
}

GL_APICALL GLint GL_APIENTRY glGetAttribLocation(GLuint program, const GLchar* name) {
  Record("glGetAttribLocation", {static_cast<long>(program)});
  FORWARD(glGetAttribLocation, program, name);
}

GL_APICALL void GL_APIENTRY glUniform1i(GLint location, GLint v0) {
  Record("glUniform1i", {static_cast<long>(location), static_cast<long>(v0)});
  FORWARD(glUniform1i, location, v0);
}

GL_APICALL void GL_APIENTRY glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose,
                                               const GLfloat* value) {
  Record("glUniformMatrix4fv",
         {static_cast<long>(location), static_cast<long>(count), static_cast<long>(transpose)},
         count >= 1 ? value : nullptr);
  FORWARD(glUniformMatrix4fv, location, count, transpose, value);
}

GL_APICALL void GL_APIENTRY glVertexAttribPointer(GLuint index, GLint size, GLenum type,
                                                  GLboolean normalized, GLsizei stride,
                                                  const void* pointer) {
  AttribPointer& attrib = g_attribs[index];
  attrib.size = size;
  attrib.type = type;
  attrib.stride = stride;
  attrib.pointer = pointer;
  Record("glVertexAttribPointer",
         {static_cast<long>(index), static_cast<long>(size), static_cast<long>(type),
          static_cast<long>(normalized), static_cast<long>(stride)});
  FORWARD(glVertexAttribPointer, index, size, type, normalized, stride, pointer);
}

GL_APICALL void GL_APIENTRY glEnableVertexAttribArray(GLuint index) {
  g_attribs[index].enabled = true;
  Record("glEnableVertexAttribArray", {static_cast<long>(index)});
  FORWARD(glEnableVertexAttribArray, index);
}

GL_APICALL void GL_APIENTRY glDisableVertexAttribArray(GLuint index) {
  g_attribs[index].enabled = false;
  Record("glDisableVertexAttribArray", {static_cast<long>(index)});
  FORWARD(glDisableVertexAttribArray, index);
}

GL_APICALL void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type,
                                           const void* indices) {
  Record("glDrawElements",
         {static_cast<long>(mode), static_cast<long>(count), static_cast<long>(type)});
  RecordDraw(mode, count, type, indices);
  FORWARD(glDrawElements, mode, count, type, indices);
}

}  // extern "C"
