// Eigen-decomposition of symmetric 3x3 tensors and quadratic extrapolation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/determinants_inverse.h"
#include "math/eigen.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "tensor_test_helpers.h"

using namespace radide;
using namespace radide::test;

namespace {

mat33 rotation(double ax, double ay, double az) {
  // Rotation about x, then y, then z.
  const mat33 rx{{{1, 0, 0}, {0, std::cos(ax), -std::sin(ax)}, {0, std::sin(ax), std::cos(ax)}}};
  const mat33 ry{{{std::cos(ay), 0, std::sin(ay)}, {0, 1, 0}, {-std::sin(ay), 0, std::cos(ay)}}};
  const mat33 rz{{{std::cos(az), -std::sin(az), 0}, {std::sin(az), std::cos(az), 0}, {0, 0, 1}}};
  auto mul = [](const mat33& a, const mat33& b) {
    mat33 c{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
  };
  return mul(rz, mul(ry, rx));
}

// Q diag(l) Q^T.
mat33 with_eigenvalues(const mat33& qm, const vec3& l) {
  mat33 a{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) a[i][j] += qm[i][k] * l[k] * qm[j][k];
  return a;
}

// Checks e ascending, V orthonormal and right-handed (to 1e-14), V^T a V diagonal (to tol)
// with the diagonal equal to e and V diag(e) V^T = a (both to etol), relative to the size of a.
void expect_decomposition(const mat33& a, const vec3& e, const mat33& v, double tol, double etol) {
  double scale = 0.0;
  for (const auto& r : a)
    for (double x : r) scale = std::max(scale, std::abs(x));
  for (double x : e) ASSERT_TRUE(std::isfinite(x));
  for (const auto& r : v)
    for (double x : r) ASSERT_TRUE(std::isfinite(x));
  EXPECT_LE(e[0], e[1]);
  EXPECT_LE(e[1], e[2]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double vtv = 0.0;
      for (int k = 0; k < 3; ++k) vtv += v[k][i] * v[k][j];
      EXPECT_NEAR(vtv, i == j ? 1.0 : 0.0, 1e-14);
    }
  EXPECT_NEAR(det3x3_r8(v), 1.0, 1e-14);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double vav = 0.0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) vav += v[k][i] * a[k][l] * v[l][j];
      if (i == j)
        EXPECT_NEAR(vav, e[i], etol * scale);
      else
        EXPECT_NEAR(vav, 0.0, tol * scale);
    }
  EXPECT_LE(max_abs_diff(with_eigenvalues(v, e), a), etol * scale);
}

}  // namespace

TEST(Eigen, DiagonalExample) {
  const mat33 a{{{3, 0, 0}, {0, 1, 0}, {0, 0, 2}}};
  const vec3 e0 = eigenvalues3x3(a);
  EXPECT_NEAR(e0[0], 1.0, 1e-15);
  EXPECT_NEAR(e0[1], 2.0, 1e-15);
  EXPECT_NEAR(e0[2], 3.0, 1e-15);
  vec3 e;
  mat33 v;
  eigenvectors3x3(a, e, v);
  const mat33 expect{{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};  // columns (0,-1,0), (0,0,1), (-1,0,0)
  EXPECT_LE(max_abs_diff(v, expect), 1e-15);
  expect_decomposition(a, e, v, 1e-14, 1e-14);
}

TEST(Eigen, DiagonalTensorsWithTheSmallestEigenvalueInAnySlot) {
  // The smallest eigenvalue in the middle slot leaves the row 2 of A - e1 I at rounding noise:
  // the eigenvector must come from the one cross product without that row.
  const double d[3] = {0.3, -1.2, 2.0};
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& p : perms) {
    const mat33 a{{{d[p[0]], 0, 0}, {0, d[p[1]], 0}, {0, 0, d[p[2]]}}};
    vec3 e;
    mat33 v;
    eigenvectors3x3(a, e, v);
    expect_decomposition(a, e, v, 1e-14, 1e-14);
  }
}

TEST(Eigen, RandomSymmetricTensorsReconstruct) {
  for (int rep = 0; rep < 200; ++rep) {
    mat33 a = random_sym33();
    const double scale = std::pow(10.0, uniform(-8, 8));
    for (auto& r : a)
      for (auto& x : r) x *= scale;
    vec3 e;
    mat33 v;
    eigenvectors3x3(a, e, v);
    expect_decomposition(a, e, v, 1e-13, 1e-13);
    const vec3 e2 = eigenvalues3x3(a);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(e2[k], e[k], 1e-13 * scale);
  }
}

TEST(Eigen, RepeatedEigenvaluesWithoutNaN) {
  struct Case {
    const char* name;
    vec3 l;
  };
  const Case cases[] = {
      {"identity", {1, 1, 1}},
      {"isotropic 1e5", {1e5, 1e5, 1e5}},
      {"isotropic negative", {-3, -3, -3}},
      {"smallest double", {1, 1, 2}},
      {"largest double", {1, 2, 2}},
      {"smallest double, negative", {-5, -5, 1}},
      {"nearly isotropic", {1, 1 + 1e-15, 1 + 2e-15}},
      {"nearly double", {1, 1 + 1e-12, 2}},
  };
  std::vector<mat33> rotations{delta_3x3, rotation(1e-9, 0, 0)};
  for (int r = 0; r < 20; ++r) rotations.push_back(rotation(uniform(-3, 3), uniform(-3, 3), uniform(-3, 3)));
  for (const Case& c : cases)
    for (const mat33& qm : rotations) {
      SCOPED_TRACE(c.name);
      // The closed form keeps about half the digits at a double eigenvalue; the eigenvectors
      // stay accurate (V^T a V diagonal far below that error; within a nearly double pair the
      // mixing is bounded by the pair's own gap).
      const mat33 a = with_eigenvalues(qm, c.l);
      const double etol = 1e-7 * std::max(std::abs(c.l[0]), std::abs(c.l[2]));
      const vec3 e0 = eigenvalues3x3(a);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(e0[k], c.l[k], etol);
      vec3 e;
      mat33 v;
      eigenvectors3x3(a, e, v);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(e[k], c.l[k], etol);
      expect_decomposition(a, e, v, 1e-12, 1e-7);
    }
  // The exact identity: its eigenvalues and the identity as eigenvectors.
  vec3 e;
  mat33 v;
  eigenvectors3x3(delta_3x3, e, v);
  EXPECT_EQ(e, (vec3{1, 1, 1}));
  EXPECT_EQ(v, delta_3x3);
}

TEST(Eigen, TinyTensorLowerTriangleAndInputUntouched) {
  mat33 tiny{};
  tiny[0][1] = tiny[1][0] = 1e-17;
  vec3 e{9, 9, 9};
  mat33 v{};
  eigenvectors3x3(tiny, e, v);
  EXPECT_EQ(e, (vec3{0, 0, 0}));
  EXPECT_EQ(v, delta_3x3);
  // Only the diagonal and the upper triangle are read.
  const mat33 a = random_sym33();
  mat33 b = a;
  b[1][0] = 100.0;
  b[2][0] = -7.0;
  b[2][1] = std::nan("");
  vec3 ea, eb;
  mat33 va, vb;
  eigenvectors3x3(a, ea, va);
  eigenvectors3x3(b, eb, vb);
  EXPECT_EQ(ea, eb);
  EXPECT_EQ(va, vb);
  EXPECT_EQ(eigenvalues3x3(a), eigenvalues3x3(b));
}

TEST(Eigen, QuadraticExtrapolation) {
  EXPECT_NEAR(quadratic_extrapolation_1d(vec3{0, 1, 2}, vec3{0, 1, 4}, 3.0), 9.0, 1e-14);
  EXPECT_NEAR(quadratic_extrapolation_1d(vec3{2, 0, 1}, vec3{4, 0, 1}, -1.5), 2.25, 1e-14);  // unordered
  EXPECT_NEAR(quadratic_extrapolation_1d(vec3{0, 0.5, 2}, vec3{1, 2, 5}, 3.0), 7.0, 1e-14);  // linear
}
