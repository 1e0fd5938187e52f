/*
 * Checks the deformation gradient update, the spin and rotation routines and the tensor roots,
 * logarithms and Hencky strain built on them. For the gradient, a fixture prescribes a linear
 * nodal field M x on a distorted element, so that the exact gradient is known to be M. The other
 * tests work on plain 3 x 3 matrices and Voigt vectors, comparing each result with the tensor
 * formula written out or with a case known in closed form. Failing input is expected to stop the
 * program with a message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/tensor_ops.h"
#include "fem/integration_rules.h"
#include "fem/jacobian.h"
#include "fem/kinematics.h"
#include "fem_test_util.h"

using namespace radide;
using namespace radide::fem;
using fem_test::cs;

namespace {

constexpr mat33 I3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

mat33 add(const mat33& a, const mat33& b, double f = 1.0) {
  mat33 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = a[i][j] + f * b[i][j];
  return c;
}
void expect_near(const mat33& a, const mat33& b, double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], tol) << i << "," << j;
}
mat33 rotation(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  // About the axis (1, 2, 2)/3.
  const double k[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
  mat33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = c * I3[i][j] + (1 - c) * k[i] * k[j];
  // Adds sin(angle) times the cross-product matrix of the axis, the skew part of Rodrigues'
  // formula; the loop above gave the symmetric part. The axis must have unit length for r to be
  // orthogonal.
  r[0][1] -= s * k[2], r[1][0] += s * k[2], r[0][2] += s * k[1], r[2][0] -= s * k[1], r[1][2] -= s * k[0],
      r[2][1] += s * k[0];
  return r;
}

// Global derivatives at one point of a distorted element, and nodal fields M x of it.
struct gradient_fixture {
  int ndim, nnodes;
  std::vector<double> x, dndx;
  // One point serves both shapes: the triangle uses just (0.2, 0.1), which lies inside it, and the
  // hexahedron uses all three values. Weight and dvol play no part in these tests, only dndx is
  // kept.
  gradient_fixture(element_shape s, int n) : ndim(shape_dim(s)), nnodes(n) {
    x = fem_test::distorted_nodes(s, n, ndim);
    dndx.resize(ndim * n);
    const double xi[3] = {0.2, 0.1, -0.3};
    double dvol;
    deformation_matrix({s, stress_state::of(ndim, false), n}, xi, 1.0, cs(x), {}, dndx, dvol);
  }
  // Gives node a the value M x_a. A linear field is reproduced by the interpolation, so its
  // gradient is M at the chosen point; in two dimensions the third row and column of M do not
  // enter.
  std::vector<double> field(const mat33& M) const {
    std::vector<double> v(ndim * nnodes, 0.0);
    for (int a = 0; a < nnodes; ++a)
      for (int i = 0; i < ndim; ++i)
        for (int j = 0; j < ndim; ++j) v[a * ndim + i] += M[i][j] * x[a * ndim + j];
    return v;
  }
  // The in-plane part of M in two dimensions.
  mat33 plane(const mat33& M) const {
    mat33 r{};
    for (int i = 0; i < ndim; ++i)
      for (int j = 0; j < ndim; ++j) r[i][j] = M[i][j];
    return r;
  }
};

// Both tensors are non-symmetric, so a transposed gradient would show up, and both have
// out-of-plane entries that plane() removes in two dimensions.
const mat33 H{{{0.1, 0.02, -0.03}, {-0.05, 0.04, 0.1}, {0.02, 0.03, -0.2}}};
const mat33 K{{{0.01, -0.02, 0.005}, {0.03, -0.01, 0.002}, {0.004, 0.001, 0.02}}};

}  // namespace

TEST(Kinematics, DeformationGradientModes) {
  for (element_shape s : {element_shape::triangular, element_shape::hexahedral}) {
    gradient_fixture g(s, s == element_shape::triangular ? 6 : 20);
    const mat33 h = g.plane(H), k = g.plane(K);
    const std::vector<double> u = g.field(H), du = g.field(K);
    // F starts with a filler value because this mode must overwrite it and not build on it. The
    // time increment 0.5 does not enter the expected rate, which is k F.
    mat33 F{{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}}, grad, rate;
    calculate_deformation_gradient({cs(g.dndx), g.ndim, g.nnodes}, cs(u), cs(du), F, grad, rate, 0.5,
                                   defgrad_mode::end);
    expect_near(F, add(I3, h), 1e-14);  // 2D: third row and column of the identity
    expect_near(grad, k, 1e-14);
    expect_near(rate, matmul33(k, add(I3, h)), 1e-14);

    const mat33 F0{{{1.1, 0.1, 0}, {0.0, 0.9, 0.05}, {0.02, 0, 1.05}}};
    // In this mode F is input as well as output: it has to hold the gradient at the start of the
    // increment. A zero increment returns it unchanged with zero rates.
    F = F0;
    const std::vector<double> zero(u.size(), 0.0);
    calculate_deformation_gradient({cs(g.dndx), g.ndim, g.nnodes}, cs(u), cs(zero), F, grad, rate, 0.5,
                                   defgrad_mode::nlgeom_end);
    expect_near(F, F0, 1e-15);
    expect_near(rate, mat33{}, 1e-15);
    expect_near(grad, mat33{}, 1e-15);
    calculate_deformation_gradient({cs(g.dndx), g.ndim, g.nnodes}, cs(u), cs(du), F, grad, rate, 0.5,
                                   defgrad_mode::nlgeom_end);
    // The incoming F is still F0 here, and the update multiplies it by I + k. The rate is k F0
    // divided by the increment 0.5, and grad is tied to the updated F through grad F = rate.
    expect_near(F, matmul33(add(I3, k), F0), 1e-14);
    mat33 expected_rate = matmul33(k, F0);
    for (auto& row : expected_rate)
      for (double& v : row) v /= 0.5;
    expect_near(rate, expected_rate, 1e-14);
    expect_near(matmul33(grad, F), rate, 1e-14);

    for (double f0 : {1.0, 0.0}) {
      mat33 Fm{};
      for (int i = 0; i < 3; ++i) Fm[i][i] = f0;
      calculate_deformation_gradient({cs(g.dndx), g.ndim, g.nnodes}, cs(u), cs(du), Fm, grad, rate, 0.5,
                                     defgrad_mode::nlgeom_mid);
      // The incoming diagonal f0 stays in the result on top of I + h - k. The first diagonal entry
      // is thus 1 + 0.1 - 0.01 = 1.09 for f0 = 0 and 2.09 for f0 = 1.
      mat33 expected = add(add(I3, h), k, -1.0);
      for (int i = 0; i < 3; ++i) expected[i][i] += f0;
      expect_near(Fm, expected, 1e-14);
      expect_near(grad, k, 1e-14);
    }
  }
}

TEST(Kinematics, SpinAndHughesWingetRotation) {
  // The spin is the skew half (g - g^T) / 2, so a symmetric gradient must give exactly zero.
  expect_near(calculate_strain_spin(add(H, transpose33(H))), mat33{}, 0.0);
  const mat33 g{{{0, 1, 0}, {0, 0, 0}, {0, 0, 0}}};
  const mat33 w = calculate_strain_spin(g);
  EXPECT_EQ(w[0][1], 0.5);
  EXPECT_EQ(w[1][0], -0.5);
  // In-plane spin w: rotation by 2 atan(w/2).
  const double ws = 0.3, th = 2 * std::atan(ws / 2);
  const mat33 W{{{0, ws, 0}, {-ws, 0, 0}, {0, 0, 0}}};
  const mat33 Q = hughes_winget_rotation(W);
  // The Hughes-Winget formula gives tan(th / 2) = w / 2, so the angle is close to the spin but not
  // equal to it: a spin of 0.3 turns by about 0.2978.
  expect_near(Q, mat33{{{std::cos(th), std::sin(th), 0}, {-std::sin(th), std::cos(th), 0}, {0, 0, 1}}}, 1e-15);
  std::vector<double> s2 = {1, 2, 3, 0.5};
  rotate_stress_rate(W, s2, 4);
  EXPECT_EQ(s2[2], 3.0);
  const double c = std::cos(th), s = std::sin(th);
  // Q sigma Q^T of the in-plane stress.
  EXPECT_NEAR(s2[0], c * c * 1 + 2 * c * s * 0.5 + s * s * 2, 1e-14);
  EXPECT_NEAR(s2[3], -c * s * 1 + (c * c - s * s) * 0.5 + c * s * 2, 1e-14);
}

TEST(Kinematics, RotationsOfStressAndStrainVectors) {
  const mat33 W = calculate_strain_spin(H);
  const mat33 Q = hughes_winget_rotation(W);
  expect_near(matmul33(Q, transpose33(Q)), I3, 1e-15);
  const std::vector<double> sigma = {1, -2, 3, 0.4, -0.6, 0.8};
  std::vector<double> v = sigma;
  rotate_stress_rate(mat33{}, v, 6);
  EXPECT_EQ(v, sigma);
  rotate_stress_rate(W, v, 6);
  // Compare with Q S Q^T (Voigt 11, 22, 33, 12, 13, 23; plain shear).
  const mat33 S{{{1, 0.4, -0.6}, {0.4, -2, 0.8}, {-0.6, 0.8, 3}}};
  const mat33 R = matmul33(matmul33(Q, S), transpose33(Q));
  const double expected[6] = {R[0][0], R[1][1], R[2][2], R[0][1], R[0][2], R[1][2]};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], expected[i], 1e-14);
  back_rotate_stress_rate(W, v, 6);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], sigma[i], 1e-14);
  // Strains carry doubled shear: rotating the engineering vector equals rotating the tensor.
  std::vector<double> e = {1, -2, 3, 0.8, -1.2, 1.6};
  // The doubled shears must be halved before the tensor rotation and doubled again after it. The
  // vector is sigma with doubled shears, so the stress result can be reused as the expected value.
  rotate_strain_rate(W, e, 6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(e[i], expected[i], 1e-14);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(e[i], 2 * expected[i], 1e-14);
  back_rotate_strain_rate(W, e, 6);
  EXPECT_NEAR(e[5], 1.6, 1e-14);
}

TEST(Kinematics, DeterminantAndInverseTranspose) {
  double det;
  mat33 inv_t;
  calculate_det_and_inv_defo_grad({{{2, 0, 0}, {0, 4, 0}, {0, 0, 5}}}, det, inv_t);
  EXPECT_EQ(det, 40.0);
  expect_near(inv_t, {{{0.5, 0, 0}, {0, 0.25, 0}, {0, 0, 0.2}}}, 1e-16);
  const mat33 R = rotation(0.7);
  calculate_det_and_inv_defo_grad(R, det, inv_t);
  EXPECT_NEAR(det, 1.0, 1e-15);
  // The inverse transpose of a rotation is the rotation itself, whereas a plain inverse would give
  // its transpose. The diagonal case above cannot tell the two apart.
  expect_near(inv_t, R, 1e-15);
  const mat33 F{{{1.2, 0.3, 0.1}, {-0.2, 0.9, 0.05}, {0.1, 0.0, 1.1}}};
  calculate_det_and_inv_defo_grad(F, det, inv_t);
  expect_near(matmul33(transpose33(inv_t), F), I3, 1e-15);
}

TEST(Kinematics, SquareRootAndLogarithmOfTensors) {
  expect_near(calculate_sqrt_tensor({{{4, 0, 0}, {0, 9, 0}, {0, 0, 16}}}), {{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}}, 1e-14);
  expect_near(calculate_log_tensor(I3), mat33{}, 1e-15);
  // A non-symmetric tensor with real positive eigenvalues: the root squares back to it.
  const mat33 A{{{4, 1, 0}, {0.5, 3, 0.2}, {0, 0.1, 2}}};
  const mat33 r = calculate_sqrt_tensor(A);
  expect_near(matmul33(r, r), A, 1e-13);
  // log of R diag(e, e^2, 1) R^T.
  const mat33 R = rotation(0.4);
  const double e1 = std::exp(1.0);
  const mat33 L = calculate_log_tensor(matmul33(matmul33(R, {{{e1, 0, 0}, {0, e1 * e1, 0}, {0, 0, 1}}}), transpose33(R)));
  expect_near(L, matmul33(matmul33(R, {{{1, 0, 0}, {0, 2, 0}, {0, 0, 0}}}), transpose33(R)), 1e-13);
}

TEST(Kinematics, HenckyStrain) {
  std::vector<double> e(6);
  get_strain_hencky({{{2, 0, 0}, {0, 0.5, 0}, {0, 0, 1.5}}}, 6, e);
  // The strain is the logarithm of the left stretch, half the logarithm of F F^T: the first entry
  // is ln(4) / 2 = ln 2.
  EXPECT_NEAR(e[0], std::log(2.0), 1e-14);
  EXPECT_NEAR(e[1], std::log(0.5), 1e-14);
  EXPECT_NEAR(e[2], std::log(1.5), 1e-14);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(e[i], 0.0, 1e-14);
  get_strain_hencky(rotation(1.1), 6, e);
  for (double v : e) EXPECT_NEAR(v, 0.0, 1e-14);
  // F = R U: R ln(U) R^T, shear doubled.
  const mat33 R = rotation(0.6), U{{{1.3, 0.1, 0}, {0.1, 0.8, 0.05}, {0, 0.05, 1.1}}};
  get_strain_hencky(matmul33(R, U), 6, e);
  const mat33 lnU = calculate_log_tensor(U), Er = matmul33(matmul33(R, lnU), transpose33(R));
  const double expected[6] = {Er[0][0], Er[1][1], Er[2][2], 2 * Er[0][1], 2 * Er[0][2], 2 * Er[1][2]};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(e[i], expected[i], 1e-13);
  std::vector<double> e4(4);
  get_strain_hencky({{{1.2, 0.3, 0}, {0, 0.9, 0}, {0, 0, 1}}}, 4, e4);
  // With four components the third is the out-of-plane normal strain, zero here because F33 is 1.
  EXPECT_NEAR(e4[2], 0.0, 1e-15);
}

TEST(KinematicsDeathTest, FailuresAreReported) {
  // LAPACK may have started BLAS threads: re-execute instead of forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<double> e(6);
  EXPECT_KERNEL_STOP(calculate_sqrt_tensor({{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}),
                     "calculate_sqrt_tensor got a tensor with the non-positive eigenvalue");
  EXPECT_KERNEL_STOP(calculate_log_tensor({{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}),
                     "calculate_log_tensor got a tensor with the non-positive eigenvalue");
  // The eigenvalues of this rotation are 1 and cos(0.5) +/- i sin(0.5), so the complex pair
  // triggers a different message from the zero or negative ones above.
  EXPECT_KERNEL_STOP(calculate_log_tensor(rotation(0.5)), "calculate_log_tensor got a tensor with the complex eigenvalue");
  EXPECT_KERNEL_STOP(get_strain_hencky({{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}, 6, e),
                     "get_strain_hencky got a deformation gradient whose F F^T has the non-positive eigenvalue");
}
