/*
 * Keeps one stack of column-major 4x4 matrices per mode and multiplies transforms onto the top of
 * the selected stack. MatrixMode comes first: it points m_current at that top, and until then the
 * calls that change a stack do nothing. The transform builders fill a local matrix and pass it to
 * MultMatrixf, so the one added last acts on a vertex first. GetMatrix reads a top without
 * changing the selection, and Project uses no stack at all.
 */
#include "display/VisMatrixGLES.h"

#include <cmath>
#include <cstring>

namespace {

const float kIdentity[16] = {
    1.0f, 0.0f, 0.0f, 0.0f,  //
    0.0f, 1.0f, 0.0f, 0.0f,  //
    0.0f, 0.0f, 1.0f, 0.0f,  //
    0.0f, 0.0f, 0.0f, 1.0f,  //
};

bool ValidMode(int mode) {
  // Compared as unsigned so that a negative mode is as invalid as a large one.
  return static_cast<unsigned>(mode) < static_cast<unsigned>(MATRIX_MODE_COUNT);
}

// out = m * v for a column-major m. Every product and sum is rounded in this
// order, left to right, so that results match bit for bit; out must not
// overlap m or v.
void MulColumn(const float* m, const float* v, float* out) {
  for (int i = 0; i < 4; ++i) {
    float sum = m[i] * v[0];
    sum = sum + m[4 + i] * v[1];
    sum = sum + m[8 + i] * v[2];
    sum = sum + m[12 + i] * v[3];
    out[i] = sum;
  }
}

}  // namespace

CVisMatrixGLES::CVisMatrixGLES() {
  // Each stack starts with one identity and PopMatrix keeps the last entry, so MatrixMode can take
  // back() without checking for an empty stack.
  for (auto& stack : m_stacks) {
    Matrix identity;
    std::memcpy(identity.m, kIdentity, sizeof identity.m);
    stack.push_back(identity);
  }
}

void CVisMatrixGLES::MatrixMode(int mode) {
  if (ValidMode(mode)) {
    m_mode = mode;
    m_current = m_stacks[mode].back().m;
  } else {
    // An unknown mode deselects, so later calls are ignored rather than changing the stack
    // selected before.
    m_mode = -1;
    m_current = nullptr;
  }
}

void CVisMatrixGLES::PushMatrix() {
  if (m_current == nullptr || !ValidMode(m_mode)) return;
  std::vector<Matrix>& stack = m_stacks[m_mode];
  // Copy first: appending may move the storage that m_current points into.
  Matrix top = stack.back();
  stack.push_back(top);
  m_current = stack.back().m;
}

void CVisMatrixGLES::PopMatrix() {
  if (!ValidMode(m_mode)) return;
  std::vector<Matrix>& stack = m_stacks[m_mode];
  // The bottom matrix stays, with whatever value it holds; popping it does not reset it to
  // identity.
  if (stack.size() >= 2) stack.pop_back();
  m_current = stack.back().m;
}

void CVisMatrixGLES::LoadIdentity() {
  if (m_current == nullptr) return;
  std::memcpy(m_current, kIdentity, sizeof kIdentity);
}

void CVisMatrixGLES::MultMatrixf(const float* matrix) {
  if (m_current == nullptr) return;
  // Both operands are read in full before the top is written, so `matrix` may
  // be the top itself.
  float a[16];
  float b[16];
  std::memcpy(a, m_current, sizeof a);
  std::memcpy(b, matrix, sizeof b);
  // Column c of the product is the old top times column c of `matrix`, which makes the new top =
  // old top * matrix.
  for (int c = 0; c < 4; ++c) MulColumn(a, b + 4 * c, m_current + 4 * c);
}

void CVisMatrixGLES::Translatef(float x, float y, float z) {
  float t[16];
  std::memcpy(t, kIdentity, sizeof t);
  // Elements 12 to 14 are the fourth column, the one that w = 1 adds to a position.
  t[12] = x;
  t[13] = y;
  t[14] = z;
  MultMatrixf(t);
}

void CVisMatrixGLES::Scalef(float x, float y, float z) {
  float s[16] = {};
  s[0] = x;
  s[5] = y;
  s[10] = z;
  s[15] = 1.0f;
  MultMatrixf(s);
}

// The angle is in radians, unlike glRotatef's degrees. A quarter turn (about 1.5708) around z
// gives m[1] = 1 and m[4] = -1, which carries +x onto +y.
void CVisMatrixGLES::Rotatef(float angle, float x, float y, float z) {
  const float len = std::sqrt(x * x + y * y + z * z);
  if (len != 0.0f) {
    x = x / len;
    y = y / len;
    z = z / len;
  }
  const double radians = static_cast<double>(angle);
  const float s = static_cast<float>(std::sin(radians));
  const float c = static_cast<float>(std::cos(radians));
  const float k = 1.0f - c;

  float m[16] = {};
  m[0] = x * x * k + c;
  m[1] = x * y * k + z * s;
  m[2] = x * z * k - y * s;
  m[4] = x * y * k - z * s;
  m[5] = y * y * k + c;
  m[6] = y * z * k + x * s;
  m[8] = x * z * k + y * s;
  m[9] = y * z * k - x * s;
  m[10] = z * z * k + c;
  m[15] = 1.0f;
  MultMatrixf(m);
}

// Maps the box onto -1..1 on each axis, so the bounds of a pair must differ. With l = 0 and r =
// 200, o[0] is 0.01 and o[12] is -1: x = 0 lands on -1 and x = 200 on 1.
void CVisMatrixGLES::Ortho(float l, float r, float b, float t, float n, float f) {
  float o[16] = {};
  o[0] = 2.0f / (r - l);
  o[5] = 2.0f / (t - b);
  o[10] = -2.0f / (f - n);
  o[12] = -(r + l) / (r - l);
  o[13] = -(t + b) / (t - b);
  o[14] = -(f + n) / (f - n);
  o[15] = 1.0f;
  MultMatrixf(o);
}

// Same result as Ortho with n = -1 and f = 1, where the z offset comes to zero.
void CVisMatrixGLES::Ortho2D(float l, float r, float b, float t) {
  float o[16] = {};
  o[0] = 2.0f / (r - l);
  o[5] = 2.0f / (t - b);
  o[10] = -1.0f;
  o[12] = -(r + l) / (r - l);
  o[13] = -(t + b) / (t - b);
  o[15] = 1.0f;
  MultMatrixf(o);
}

void CVisMatrixGLES::Frustum(float l, float r, float b, float t, float n, float f) {
  float m[16] = {};
  m[0] = 2.0f * n / (r - l);
  m[5] = 2.0f * n / (t - b);
  m[8] = (r + l) / (r - l);
  m[9] = (t + b) / (t - b);
  m[10] = -(f + n) / (f - n);
  // Puts -z into w, so the later divide shrinks things with distance. For n = 1 and f = 3, z = -1
  // gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1.
  m[11] = -1.0f;
  m[14] = -2.0f * f * n / (f - n);
  m[15] = 0.0f;
  MultMatrixf(m);
}

void CVisMatrixGLES::LookAt(float eyex, float eyey, float eyez, float centerx, float centery,
                            float centerz, float upx, float upy, float upz) {
  float fx = centerx - eyex;
  float fy = centery - eyey;
  float fz = centerz - eyez;
  const float flen = std::sqrt(fx * fx + fy * fy + fz * fz);
  if (flen != 0.0f) {
    fx = fx / flen;
    fy = fy / flen;
    fz = fz / flen;
  }

  // s = f x up; `up` is used as given, never normalised.
  float sx = fy * upz - fz * upy;
  float sy = fz * upx - fx * upz;
  float sz = fx * upy - fy * upx;
  const float slen = std::sqrt(sx * sx + sy * sy + sz * sz);
  // An `up` parallel to the view direction makes s zero; callers need another `up`, since s and u
  // would both vanish.
  if (slen != 0.0f) {
    sx = sx / slen;
    sy = sy / slen;
    sz = sz / slen;
  }

  // u = s x f
  const float ux = sy * fz - sz * fy;
  const float uy = sz * fx - sx * fz;
  const float uz = sx * fy - sy * fx;

  // The rows are s, u and -f, so the view direction ends up along -z. Translatef follows because
  // the last factor acts first: the eye moves to the origin before the turn.
  float m[16] = {};
  m[0] = sx;
  m[4] = sy;
  m[8] = sz;
  m[1] = ux;
  m[5] = uy;
  m[9] = uz;
  m[2] = -fx;
  m[6] = -fy;
  m[10] = -fz;
  m[15] = 1.0f;
  MultMatrixf(m);
  Translatef(-eyex, -eyey, -eyez);
}

bool CVisMatrixGLES::Project(float objx, float objy, float objz, const float* modelMatrix,
                             const float* projMatrix, const int* viewport, float* winx, float* winy,
                             float* winz) {
  const float v[4] = {objx, objy, objz, 1.0f};
  float eye[4];
  MulColumn(modelMatrix, v, eye);
  float clip[4];
  MulColumn(projMatrix, eye, clip);
  // No perspective divide is possible; the three outputs stay unwritten.
  if (clip[3] == 0.0f) return false;

  float q[3];
  for (int i = 0; i < 3; ++i) {
    const float n = clip[i] / clip[3];
    // Brings -1..1 to 0..1: n = 0.5 becomes 0.75, which in a viewport starting at 10 and 200 wide
    // is winx = 160.
    q[i] = static_cast<float>(static_cast<double>(n) * 0.5 + 0.5);
  }
  *winx = static_cast<float>(viewport[0]) + q[0] * static_cast<float>(viewport[2]);
  *winy = static_cast<float>(viewport[1]) + q[1] * static_cast<float>(viewport[3]);
  *winz = q[2];
  return true;
}

// The pointer leads into the stack's own storage, so a later PushMatrix on that mode may
// invalidate it.
float* CVisMatrixGLES::GetMatrix(int mode) {
  if (!ValidMode(mode)) return nullptr;
  std::vector<Matrix>& stack = m_stacks[mode];
  if (stack.empty()) return nullptr;
  return stack.back().m;
}
