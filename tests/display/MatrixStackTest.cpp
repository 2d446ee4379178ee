// The matrix stacks that stand in for the fixed-function ones GLES 2.0 lacks.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "display/VisMatrixGLES.h"

namespace {

using Mat = std::array<float, 16>;

const Mat kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Mat Top(CVisMatrixGLES& stacks, int mode) {
  Mat out{};
  const float* top = stacks.GetMatrix(mode);
  if (top != nullptr) std::memcpy(out.data(), top, sizeof(float) * 16);
  return out;
}

// Bitwise, where the arithmetic is exact enough that every bit is known.
bool SameBits(const Mat& a, const Mat& b) {
  return std::memcmp(a.data(), b.data(), sizeof(float) * 16) == 0;
}

// Element by element with ==, where a zero's sign depends on the order of the
// additions and carries no meaning.
void ExpectEqualValues(const Mat& actual, const Mat& expected) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(actual[i], expected[i]) << "element " << i;
}

// A matrix with 16 distinct, non-trivial entries.
Mat General() {
  Mat m{};
  for (int i = 0; i < 16; ++i)
    m[i] = 0.25f * static_cast<float>(i) - 1.5f + (i % 5 == 0 ? 3.0f : 0.0f);
  return m;
}

std::array<float, 4> Apply(const Mat& m, float x, float y, float z, float w = 1.0f) {
  const float v[4] = {x, y, z, w};
  std::array<float, 4> out{};
  for (int i = 0; i < 4; ++i) {
    float sum = 0.0f;
    for (int j = 0; j < 4; ++j) sum = sum + m[4 * j + i] * v[j];
    out[i] = sum;
  }
  return out;
}

TEST(MatrixStack, FreshObjectHoldsOneIdentityPerModeAndSelectsNone) {
  CVisMatrixGLES stacks;
  EXPECT_EQ(stacks.m_mode, -1);
  EXPECT_EQ(stacks.m_current, nullptr);
  for (int mode : {MATRIX_PROJECTION, MATRIX_MODELVIEW, MATRIX_AUX}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(stacks.m_stacks[mode].size(), 1u);
    EXPECT_TRUE(SameBits(Top(stacks, mode), kIdentity));
  }
}

// --- Operations without a selected mode -------------------------------------

struct Operation {
  const char* name;
  std::function<void(CVisMatrixGLES&)> run;
};

const Mat& GeneralRef() {
  static const Mat m = General();
  return m;
}

const Operation kOperations[] = {
    {"LoadIdentity", [](CVisMatrixGLES& s) { s.LoadIdentity(); }},
    {"PushMatrix", [](CVisMatrixGLES& s) { s.PushMatrix(); }},
    {"PopMatrix", [](CVisMatrixGLES& s) { s.PopMatrix(); }},
    {"MultMatrixf", [](CVisMatrixGLES& s) { s.MultMatrixf(GeneralRef().data()); }},
    {"Translatef", [](CVisMatrixGLES& s) { s.Translatef(1, 2, 3); }},
    {"Scalef", [](CVisMatrixGLES& s) { s.Scalef(2, 3, 4); }},
    {"Rotatef", [](CVisMatrixGLES& s) { s.Rotatef(0.5f, 0, 0, 1); }},
    {"Ortho", [](CVisMatrixGLES& s) { s.Ortho(0, 4, 0, 2, -1, 1); }},
    {"Ortho2D", [](CVisMatrixGLES& s) { s.Ortho2D(0, 4, 0, 2); }},
    {"Frustum", [](CVisMatrixGLES& s) { s.Frustum(-1, 1, -1, 1, 1, 10); }},
    {"LookAt", [](CVisMatrixGLES& s) { s.LookAt(1, 2, 3, 0, 0, 0, 0, 1, 0); }},
};

// How the object came to have no selection.
enum class Deselect { Fresh, ModeThree, ModeMinusOne, ModeIntMin, ModeIntMax };

class WithoutSelection : public ::testing::TestWithParam<std::tuple<Deselect, int>> {};

TEST_P(WithoutSelection, OperationChangesNoStack) {
  const auto [how, opIndex] = GetParam();
  const Operation& op = kOperations[opIndex];
  SCOPED_TRACE(op.name);

  CVisMatrixGLES stacks;
  // Every stack two deep with a non-identity top, so that a load, a pop or a
  // product on any of them would show.
  for (int mode = 0; mode < MATRIX_MODE_COUNT; ++mode) {
    Mat top = General();
    top[0] = static_cast<float>(mode + 7);
    stacks.m_stacks[mode].push_back(CVisMatrixGLES::Matrix{});
    std::memcpy(stacks.m_stacks[mode].back().m, top.data(), sizeof(float) * 16);
  }
  if (how != Deselect::Fresh) {
    stacks.MatrixMode(MATRIX_MODELVIEW);
    ASSERT_NE(stacks.m_current, nullptr);
    switch (how) {
      case Deselect::ModeThree: stacks.MatrixMode(3); break;
      case Deselect::ModeMinusOne: stacks.MatrixMode(-1); break;
      case Deselect::ModeIntMin: stacks.MatrixMode(INT_MIN); break;
      case Deselect::ModeIntMax: stacks.MatrixMode(INT_MAX); break;
      case Deselect::Fresh: break;
    }
  }
  ASSERT_EQ(stacks.m_mode, -1);
  ASSERT_EQ(stacks.m_current, nullptr);

  Mat before[MATRIX_MODE_COUNT];
  for (int mode = 0; mode < MATRIX_MODE_COUNT; ++mode) before[mode] = Top(stacks, mode);

  op.run(stacks);

  EXPECT_EQ(stacks.m_mode, -1);
  EXPECT_EQ(stacks.m_current, nullptr);
  for (int mode = 0; mode < MATRIX_MODE_COUNT; ++mode) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(stacks.m_stacks[mode].size(), 2u);
    // A valid mode's top stays readable whatever is selected.
    EXPECT_TRUE(SameBits(Top(stacks, mode), before[mode]));
  }
}

std::string WithoutSelectionName(
    const ::testing::TestParamInfo<WithoutSelection::ParamType>& info) {
  static const char* const kHow[] = {"Fresh", "Mode3", "ModeMinus1", "ModeIntMin", "ModeIntMax"};
  return std::string(kHow[static_cast<int>(std::get<0>(info.param))]) + "_" +
         kOperations[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(
    AllOperations, WithoutSelection,
    ::testing::Combine(::testing::Values(Deselect::Fresh, Deselect::ModeThree,
                                         Deselect::ModeMinusOne, Deselect::ModeIntMin,
                                         Deselect::ModeIntMax),
                       ::testing::Range(0, static_cast<int>(std::size(kOperations)))),
    WithoutSelectionName);

TEST(MatrixStack, GetMatrixOfAnInvalidModeIsNull) {
  CVisMatrixGLES stacks;
  for (int mode : {3, 5, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(stacks.GetMatrix(mode), nullptr);
  }
}

TEST(MatrixStack, GetMatrixOfAnEmptiedStackIsNull) {
  CVisMatrixGLES stacks;
  stacks.m_stacks[MATRIX_AUX].clear();
  EXPECT_EQ(stacks.GetMatrix(MATRIX_AUX), nullptr);
  EXPECT_NE(stacks.GetMatrix(MATRIX_PROJECTION), nullptr);
}

TEST(MatrixStack, SelectingAModePointsAtItsTop) {
  CVisMatrixGLES stacks;
  for (int mode : {MATRIX_AUX, MATRIX_PROJECTION, MATRIX_MODELVIEW}) {
    stacks.MatrixMode(mode);
    EXPECT_EQ(stacks.m_mode, mode);
    EXPECT_EQ(stacks.m_current, stacks.GetMatrix(mode));
  }
}

// --- Depth --------------------------------------------------------------------

TEST(MatrixStack, PopAtDepthOneKeepsTheMatrix) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_PROJECTION);
  stacks.Translatef(1, 2, 3);
  const Mat before = Top(stacks, MATRIX_PROJECTION);
  stacks.PopMatrix();
  stacks.PopMatrix();
  EXPECT_EQ(stacks.m_stacks[MATRIX_PROJECTION].size(), 1u);
  EXPECT_TRUE(SameBits(Top(stacks, MATRIX_PROJECTION), before));
  EXPECT_EQ(stacks.m_current, stacks.GetMatrix(MATRIX_PROJECTION));
}

TEST(MatrixStack, PushCopiesTheTopAndPopRestoresItExactly) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_MODELVIEW);
  stacks.Rotatef(0.3f, 1, 2, 3);
  const Mat before = Top(stacks, MATRIX_MODELVIEW);

  stacks.PushMatrix();
  EXPECT_TRUE(SameBits(Top(stacks, MATRIX_MODELVIEW), before));
  stacks.Scalef(3, 3, 3);
  stacks.Translatef(5, 6, 7);
  EXPECT_FALSE(SameBits(Top(stacks, MATRIX_MODELVIEW), before));

  stacks.PopMatrix();
  EXPECT_EQ(stacks.m_stacks[MATRIX_MODELVIEW].size(), 1u);
  EXPECT_TRUE(SameBits(Top(stacks, MATRIX_MODELVIEW), before));
  // The other stacks were never touched.
  EXPECT_EQ(stacks.m_stacks[MATRIX_PROJECTION].size(), 1u);
  EXPECT_TRUE(SameBits(Top(stacks, MATRIX_PROJECTION), kIdentity));
}

TEST(MatrixStack, ThousandPushesAndPopsKeepTheCurrentPointerOnTheTop) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_AUX);
  stacks.Translatef(0.5f, -0.25f, 2.0f);
  const Mat before = Top(stacks, MATRIX_AUX);

  // The array reallocates many times on the way up; a stale m_current would
  // write into freed storage instead of the top.
  for (int i = 0; i < 1000; ++i) {
    stacks.PushMatrix();
    ASSERT_EQ(stacks.m_current, stacks.m_stacks[MATRIX_AUX].back().m) << "after push " << i;
    stacks.Translatef(1.0f, 0.0f, 0.0f);
  }
  EXPECT_EQ(stacks.m_stacks[MATRIX_AUX].size(), 1001u);
  EXPECT_EQ(Top(stacks, MATRIX_AUX)[12], 0.5f + 1000.0f);

  for (int i = 0; i < 1000; ++i) {
    stacks.PopMatrix();
    ASSERT_EQ(stacks.m_current, stacks.m_stacks[MATRIX_AUX].back().m) << "after pop " << i;
  }
  EXPECT_EQ(stacks.m_stacks[MATRIX_AUX].size(), 1u);
  EXPECT_TRUE(SameBits(Top(stacks, MATRIX_AUX), before));
}

// --- Products -----------------------------------------------------------------

TEST(MatrixStack, ProductsPostMultiplyLikeGl) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_MODELVIEW);
  // T x S: the scale acts on the vertex first, then the translation.
  stacks.Translatef(1, 2, 3);
  stacks.Scalef(2, 4, 8);
  const Mat m = Top(stacks, MATRIX_MODELVIEW);
  const Mat expected = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
  EXPECT_TRUE(SameBits(m, expected));
  const auto p = Apply(m, 1, 1, 1);
  EXPECT_EQ(p[0], 3.0f);
  EXPECT_EQ(p[1], 6.0f);
  EXPECT_EQ(p[2], 11.0f);
}

// Small integers, so that every product is exact. A holds 1 .. 16 in column
// order; B's columns pick columns of A: c0 + c1, c2, 2 c3 and c0 + c3. Read in
// row order instead, or multiplied the other way round, they give other values.
const Mat kCounting = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Mat kPicker = {1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 1, 0, 0, 1};

TEST(MatrixStack, MultMatrixfIsTheColumnMajorProduct) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_PROJECTION);
  stacks.MultMatrixf(kCounting.data());
  stacks.MultMatrixf(kPicker.data());
  const Mat expected = {6, 8, 10, 12, 9, 10, 11, 12, 26, 28, 30, 32, 14, 16, 18, 20};
  EXPECT_TRUE(SameBits(Top(stacks, MATRIX_PROJECTION), expected));
}

// The top itself as the argument: the product must read all of it before
// writing any of it.
TEST(MatrixStack, MultMatrixfWithTheTopItselfSquaresIt) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_MODELVIEW);
  stacks.MultMatrixf(kPicker.data());
  stacks.MultMatrixf(stacks.m_current);
  const Mat expected = {1, 1, 1, 0, 0, 0, 0, 2, 2, 0, 0, 2, 2, 1, 0, 1};
  EXPECT_TRUE(SameBits(Top(stacks, MATRIX_MODELVIEW), expected));
}

TEST(MatrixStack, TranslationSitsInTheLastColumn) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_MODELVIEW);
  stacks.Translatef(0, 0, -1);
  const Mat expected = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 1};
  EXPECT_TRUE(SameBits(Top(stacks, MATRIX_MODELVIEW), expected));
  stacks.LoadIdentity();
  EXPECT_TRUE(SameBits(Top(stacks, MATRIX_MODELVIEW), kIdentity));
}

// --- Rotation -----------------------------------------------------------------

Mat Rotated(float angle, float x, float y, float z) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_MODELVIEW);
  stacks.Rotatef(angle, x, y, z);
  return Top(stacks, MATRIX_MODELVIEW);
}

TEST(MatrixStack, RotationIsInRadians) {
  const float halfPi = static_cast<float>(M_PI / 2);
  const auto p = Apply(Rotated(halfPi, 0, 0, 1), 1, 0, 0);
  // cos(pi/2) in single precision is about -4.4e-8, not 0.
  EXPECT_NEAR(p[0], 0.0f, 1e-7f);
  EXPECT_EQ(p[1], 1.0f);
  EXPECT_EQ(p[2], 0.0f);
}

struct Turn {
  const char* name;
  float angle;  // radians
  float cosine, sine;
};

class RotationAboutZ : public ::testing::TestWithParam<Turn> {};

// A turn about z takes x to (cos, sin) and y to (-sin, cos), to the float
// nearest the exact value; large angles included (90 is 90 radians, not a
// quarter turn).
TEST_P(RotationAboutZ, TurnsTheAxesByTheAngle) {
  const Turn t = GetParam();
  const Mat m = Rotated(t.angle, 0, 0, 1);
  EXPECT_NEAR(m[0], t.cosine, 1e-7f);
  EXPECT_NEAR(m[1], t.sine, 1e-7f);
  EXPECT_NEAR(m[4], -t.sine, 1e-7f);
  EXPECT_NEAR(m[5], t.cosine, 1e-7f);
  EXPECT_NEAR(m[10], 1.0f, 1e-7f);
  for (int i : {2, 3, 6, 7, 8, 9, 11, 12, 13, 14}) EXPECT_EQ(m[i], 0.0f) << i;
  EXPECT_EQ(m[15], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Angles, RotationAboutZ,
                         ::testing::Values(Turn{"Tenth", 0.1f, 0.995004165f, 0.099833418f},
                                           Turn{"One", 1.0f, 0.540302306f, 0.841470985f},
                                           Turn{"TwoAndAHalf", 2.5f, -0.801143616f, 0.598472144f},
                                           Turn{"MinusThree", -3.0f, -0.989992497f, -0.141120008f},
                                           Turn{"Ninety", 90.0f, -0.448073616f, 0.893996664f},
                                           Turn{"Hundred", 100.0f, 0.862318872f, -0.506365641f},
                                           Turn{"Large", 12345.678f, 0.709932312f, -0.704269914f}),
                         [](const auto& info) { return std::string(info.param.name); });

// A zero axis cannot be normalised: what is left of the rotation is the
// cosine on the diagonal, a uniform scale.
TEST(MatrixStack, ZeroAxisIsLeftUnnormalisedAndScalesByCosine) {
  const Mat m = Rotated(0.7f, 0, 0, 0);
  const float cosine = 0.764842195f;
  for (int i = 0; i < 16; ++i) {
    if (i == 0 || i == 5 || i == 10) {
      EXPECT_NEAR(m[i], cosine, 1e-7f) << i;
    } else {
      EXPECT_EQ(m[i], i == 15 ? 1.0f : 0.0f) << i;
    }
  }
}

TEST(MatrixStack, ZeroAngleLeavesTheTopUnchanged) {
  for (const auto& axis : {std::array<float, 3>{1, 2, 3}, {0, 0, 0}, {-5, 0.5f, 7}}) {
    CVisMatrixGLES stacks;
    stacks.MatrixMode(MATRIX_MODELVIEW);
    const Mat a = General();
    stacks.MultMatrixf(a.data());
    stacks.Rotatef(0.0f, axis[0], axis[1], axis[2]);
    ExpectEqualValues(Top(stacks, MATRIX_MODELVIEW), a);
  }
}

TEST(MatrixStack, AxisLengthDoesNotMatter) {
  EXPECT_TRUE(SameBits(Rotated(0.8f, 0, 0, 2), Rotated(0.8f, 0, 0, 1)));
  EXPECT_TRUE(SameBits(Rotated(-1.3f, 0, 5, 0), Rotated(-1.3f, 0, 1, 0)));
  // Around a skew axis the normalisation rounds, so only closeness is promised.
  const Mat a = Rotated(0.4f, 1, 2, 2);
  const Mat b = Rotated(0.4f, 3, 6, 6);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << i;
}

TEST(MatrixStack, RotationKeepsTheAxisAndLengths) {
  const Mat m = Rotated(1.1f, 1, 2, 2);
  const auto axis = Apply(m, 1.0f / 3, 2.0f / 3, 2.0f / 3);
  EXPECT_NEAR(axis[0], 1.0f / 3, 1e-6f);
  EXPECT_NEAR(axis[1], 2.0f / 3, 1e-6f);
  EXPECT_NEAR(axis[2], 2.0f / 3, 1e-6f);
  const auto p = Apply(m, 2, -1, 0);  // perpendicular to the axis
  EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), std::sqrt(5.0f), 1e-5f);
  EXPECT_NEAR(p[0] * 1 + p[1] * 2 + p[2] * 2, 0.0f, 1e-5f);
}

// --- Projections and views ----------------------------------------------------

TEST(MatrixStack, OrthoMapsTheBoxOntoClipSpace) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_PROJECTION);
  stacks.Ortho(0, 256, 0, 128, -1, 1);
  const Mat m = Top(stacks, MATRIX_PROJECTION);
  EXPECT_EQ(m[0], 2.0f / 256);
  EXPECT_EQ(m[5], 2.0f / 128);
  EXPECT_EQ(m[10], -1.0f);
  EXPECT_EQ(m[12], -1.0f);
  EXPECT_EQ(m[13], -1.0f);
  EXPECT_EQ(m[14], 0.0f);
  EXPECT_EQ(m[15], 1.0f);
  const auto lo = Apply(m, 0, 0, 1);
  const auto hi = Apply(m, 256, 128, -1);
  EXPECT_EQ(lo[0], -1.0f);
  EXPECT_EQ(lo[1], -1.0f);
  EXPECT_EQ(lo[2], -1.0f);  // eye z = -near maps to -1: the view looks down -z
  EXPECT_EQ(hi[0], 1.0f);
  EXPECT_EQ(hi[1], 1.0f);
  EXPECT_EQ(hi[2], 1.0f);

  stacks.LoadIdentity();
  stacks.Ortho(-2, 6, 10, 20, 1, 5);
  const Mat n = Top(stacks, MATRIX_PROJECTION);
  EXPECT_EQ(n[10], -2.0f / 4);
  EXPECT_EQ(n[12], -4.0f / 8);
  EXPECT_EQ(n[13], -30.0f / 10);
  EXPECT_EQ(n[14], -6.0f / 4);
}

struct OrthoRange {
  const char* name;
  float l, r, b, t;
};

class Ortho2DRange : public ::testing::TestWithParam<OrthoRange> {};

TEST_P(Ortho2DRange, EqualsOrthoWithNearMinusOneAndFarOne) {
  const OrthoRange q = GetParam();
  CVisMatrixGLES a;
  CVisMatrixGLES b;
  a.MatrixMode(MATRIX_PROJECTION);
  b.MatrixMode(MATRIX_PROJECTION);
  a.Ortho2D(q.l, q.r, q.b, q.t);
  b.Ortho(q.l, q.r, q.b, q.t, -1, 1);
  const Mat ma = Top(a, MATRIX_PROJECTION);
  const Mat mb = Top(b, MATRIX_PROJECTION);
  // Equal values; [14] is +0 from Ortho2D and -0 from Ortho, so not bitwise.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ma[i], mb[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Ranges, Ortho2DRange,
                         ::testing::Values(OrthoRange{"Surface", 0, 256, 0, 128},
                                           OrthoRange{"Unit", -1, 1, -1, 1},
                                           OrthoRange{"Flipped", 3.5f, -7.25f, 100, 0.1f},
                                           OrthoRange{"CentredFlippedY", -1920, 1920, 1080, -1080}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatrixStack, DegenerateRangesAreNotChecked) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_PROJECTION);
  stacks.Ortho(1, 1, 0, 2, -1, 1);
  const Mat m = Top(stacks, MATRIX_PROJECTION);
  EXPECT_TRUE(std::isinf(m[0]));
  EXPECT_TRUE(std::isinf(m[12]));
  // The identity's zeros times the infinite column give NaN in the product.
  EXPECT_TRUE(std::isnan(m[1]));
}

TEST(MatrixStack, FrustumMapsNearAndFarPlanes) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_PROJECTION);
  stacks.Frustum(-1, 1, -0.5f, 0.5f, 1, 10);
  const Mat m = Top(stacks, MATRIX_PROJECTION);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[5], 2.0f);
  EXPECT_EQ(m[8], 0.0f);
  EXPECT_EQ(m[9], 0.0f);
  EXPECT_EQ(m[10], -11.0f / 9);
  EXPECT_EQ(m[11], -1.0f);
  EXPECT_EQ(m[14], -20.0f / 9);
  EXPECT_EQ(m[15], 0.0f);

  const int viewport[4] = {0, 0, 200, 100};
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(
      CVisMatrixGLES::Project(1, 0.5f, -1, kIdentity.data(), m.data(), viewport, &x, &y, &z));
  EXPECT_FLOAT_EQ(x, 200.0f);  // the near plane's corner is the viewport's corner
  EXPECT_FLOAT_EQ(y, 100.0f);
  EXPECT_NEAR(z, 0.0f, 1e-6f);
  ASSERT_TRUE(CVisMatrixGLES::Project(0, 0, -10, kIdentity.data(), m.data(), viewport, &x, &y, &z));
  EXPECT_NEAR(z, 1.0f, 1e-6f);

  // An off-centre frustum shifts by (r + l) / (r - l).
  stacks.LoadIdentity();
  stacks.Frustum(0, 2, 1, 3, 2, 4);
  const Mat n = Top(stacks, MATRIX_PROJECTION);
  EXPECT_EQ(n[0], 2.0f);
  EXPECT_EQ(n[8], 1.0f);
  EXPECT_EQ(n[9], 2.0f);
  EXPECT_EQ(n[14], -8.0f);
}

TEST(MatrixStack, LookAtPutsTheCentreOnTheNegativeZAxis) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_MODELVIEW);
  stacks.LookAt(1, 2, 3, 4, 6, 3, 0, 0, 7);  // up along z, unnormalised
  const Mat m = Top(stacks, MATRIX_MODELVIEW);
  const auto centre = Apply(m, 4, 6, 3);
  EXPECT_NEAR(centre[0], 0.0f, 1e-5f);
  EXPECT_NEAR(centre[1], 0.0f, 1e-5f);
  EXPECT_NEAR(centre[2], -5.0f, 1e-5f);
  const auto eye = Apply(m, 1, 2, 3);
  EXPECT_NEAR(eye[0], 0.0f, 1e-6f);
  EXPECT_NEAR(eye[1], 0.0f, 1e-6f);
  EXPECT_NEAR(eye[2], 0.0f, 1e-6f);
  // Up (world z) is the view's +y.
  const auto above = Apply(m, 1, 2, 4);
  EXPECT_NEAR(above[1], 1.0f, 1e-6f);
}

TEST(MatrixStack, LookAtAlongMinusZIsAPureTranslation) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_MODELVIEW);
  stacks.LookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
  const Mat expected = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
  ExpectEqualValues(Top(stacks, MATRIX_MODELVIEW), expected);
}

TEST(MatrixStack, LookAtWithTheEyeOnTheCentreSkipsTheNormalisation) {
  CVisMatrixGLES stacks;
  stacks.MatrixMode(MATRIX_MODELVIEW);
  stacks.LookAt(1, 1, 1, 1, 1, 1, 0, 1, 0);
  const Mat m = Top(stacks, MATRIX_MODELVIEW);
  // f, s and u are all zero: no division by their zero length, no NaN.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(m[i], 0.0f) << i;
  EXPECT_EQ(m[15], 1.0f);
}

// --- Project -----------------------------------------------------------------

TEST(MatrixStack, ProjectThroughIdentities) {
  const int viewport[4] = {0, 0, 100, 50};
  float x = -1, y = -1, z = -1;
  ASSERT_TRUE(
      CVisMatrixGLES::Project(0, 0, 0, kIdentity.data(), kIdentity.data(), viewport, &x, &y, &z));
  EXPECT_EQ(x, 50.0f);
  EXPECT_EQ(y, 25.0f);
  EXPECT_EQ(z, 0.5f);

  const int offset[4] = {10, 20, 100, 50};
  ASSERT_TRUE(
      CVisMatrixGLES::Project(1, -1, 1, kIdentity.data(), kIdentity.data(), offset, &x, &y, &z));
  EXPECT_EQ(x, 110.0f);
  EXPECT_EQ(y, 20.0f);
  EXPECT_EQ(z, 1.0f);
}

TEST(MatrixStack, ProjectAppliesModelBeforeProjection) {
  Mat model = kIdentity;
  model[12] = 0.5f;  // translate x by 0.5
  Mat proj = kIdentity;
  proj[0] = 2.0f;  // then scale x by 2
  const int viewport[4] = {0, 0, 100, 100};
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(CVisMatrixGLES::Project(0, 0, 0, model.data(), proj.data(), viewport, &x, &y, &z));
  EXPECT_EQ(x, 100.0f);  // ndc x = 2 * 0.5 = 1; the other order would give 0.5 -> 75
}

TEST(MatrixStack, ProjectWithZeroWLeavesTheOutputs) {
  Mat proj = kIdentity;
  proj[15] = 0.0f;  // w = 0 for any point with w = 1 and no z/x/y contribution
  const int viewport[4] = {0, 0, 100, 50};
  float x = 7, y = 8, z = 9;
  EXPECT_FALSE(CVisMatrixGLES::Project(0.3f, 0.4f, 0.5f, kIdentity.data(), proj.data(), viewport,
                                       &x, &y, &z));
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(y, 8.0f);
  EXPECT_EQ(z, 9.0f);
}

TEST(MatrixStack, ProjectDividesByW) {
  Mat proj = kIdentity;
  proj[15] = 2.0f;
  const int viewport[4] = {0, 0, 100, 100};
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(
      CVisMatrixGLES::Project(1, 1, 1, kIdentity.data(), proj.data(), viewport, &x, &y, &z));
  EXPECT_EQ(x, 75.0f);
  EXPECT_EQ(y, 75.0f);
  EXPECT_EQ(z, 0.75f);
}

}  // namespace
