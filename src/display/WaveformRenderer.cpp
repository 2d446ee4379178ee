#include "display/WaveformRenderer.h"

#include <GLES2/gl2.h>

#include "display/WaveformShader.h"

namespace {

constexpr int kMaxPoints = FrameSnapshot::kMaxPoints;

// Fills what both strips share: x across the viewport, the z that the
// model-view moves onto the depth-0 plane, the colour and the indices.
void FillSharedParts(const FrameSnapshot& frame, GLfloat* positions, GLfloat* colours,
                     GLubyte* indices) {
  const int n = frame.points;
  const float last = frame.lastIndex;
  for (int i = 0; i < n; ++i) {
    positions[3 * i + 0] = static_cast<float>(i) / last * 2.0f - 1.0f;
    positions[3 * i + 2] = 1.0f;
    colours[3 * i + 0] = frame.rgb[0];
    colours[3 * i + 1] = frame.rgb[1];
    colours[3 * i + 2] = frame.rgb[2];
    indices[i] = static_cast<GLubyte>(i);
  }
}

// Writes the y of one channel's strip and draws it; GL reads the client arrays
// at the draw, so the next strip may overwrite them. `offset` centres the
// channel in its half of the viewport.
void DrawStrip(int n, const float* samples, float offset, GLfloat* positions,
               const GLubyte* indices) {
  for (int i = 0; i < n; ++i) {
    positions[3 * i + 1] = samples[i] + offset;
  }
  glDrawElements(GL_LINE_STRIP, n, GL_UNSIGNED_BYTE, indices);
}

}  // namespace

void DrawWaveform(const WaveformShader& shader, const FrameSnapshot& frame) {
  if (!shader.Use()) return;

  // Client-side arrays handed straight to GL; shared by both strips so a frame
  // allocates nothing.
  GLfloat positions[kMaxPoints * 3];
  GLfloat colours[kMaxPoints * 3];
  GLubyte indices[kMaxPoints];

  glDisable(GL_BLEND);

  const GLuint pos = static_cast<GLuint>(shader.PositionLocation());
  const GLuint col = static_cast<GLuint>(shader.ColourLocation());

  glVertexAttribPointer(col, 3, GL_FLOAT, GL_FALSE, 0, colours);
  glVertexAttribPointer(pos, 3, GL_FLOAT, GL_FALSE, 0, positions);
  glEnableVertexAttribArray(pos);
  glEnableVertexAttribArray(col);

  FillSharedParts(frame, positions, colours, indices);
  DrawStrip(frame.points, frame.samples[0], 0.5f, positions, indices);
  DrawStrip(frame.points, frame.samples[1], -0.5f, positions, indices);

  glDisableVertexAttribArray(pos);
  glDisableVertexAttribArray(col);
  glUseProgram(0);
  glEnable(GL_BLEND);
}
