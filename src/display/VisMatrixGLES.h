// Matrix stacks for OpenGL ES 2.0, which has none of its own. No GL calls: the
// matrices reach the shader when the program is next enabled.
#pragma once

#include <vector>

enum EMATRIXMODE {
  MATRIX_PROJECTION = 0,
  MATRIX_MODELVIEW = 1,
  MATRIX_AUX = 2,
  MATRIX_MODE_COUNT = 3,
};

class CVisMatrixGLES {
 public:
  struct Matrix {
    float m[16];
  };

  CVisMatrixGLES();
  ~CVisMatrixGLES() = default;

  void MatrixMode(int mode);
  void PushMatrix();
  void PopMatrix();
  void LoadIdentity();
  void MultMatrixf(const float* matrix);
  void Translatef(float x, float y, float z);
  void Scalef(float x, float y, float z);
  void Rotatef(float angle, float x, float y, float z);
  void Ortho(float l, float r, float b, float t, float n, float f);
  void Ortho2D(float l, float r, float b, float t);
  void Frustum(float l, float r, float b, float t, float n, float f);
  void LookAt(float eyex, float eyey, float eyez, float centerx, float centery, float centerz,
              float upx, float upy, float upz);
  static bool Project(float objx, float objy, float objz, const float* modelMatrix,
                      const float* projMatrix, const int* viewport, float* winx, float* winy,
                      float* winz);
  float* GetMatrix(int mode);

  std::vector<Matrix> m_stacks[MATRIX_MODE_COUNT];
  float* m_current = nullptr;
  int m_mode = -1;
};
