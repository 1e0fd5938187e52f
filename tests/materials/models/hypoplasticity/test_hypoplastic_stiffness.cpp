#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "database/material.h"
#include "materials/models/hypoplasticity/hypoplastic_obj.h"
#include "materials/models/hypoplasticity/hypoplastic_stiffness.h"
#include "math/determinants_inverse.h"
#include "math/double_contraction.h"
#include "math/voigt.h"

using namespace radide;

namespace {

// A fine sand (stresses in kPa).
std::vector<double> sand_props(double nu = 0.0) {
  return {0.576, nu, 4.0e6, 0.27, 0.677, 1.054, 1.15, 0.14, 2.5, 2.0, 5.0, 1e-4, 0.5, 6.0, 0.0};
}

hypoplastic_obj sand(double e, double nu = 0.0) {
  hypoplastic_obj o;
  hypoplastic_read_parameter(o, sand_props(nu), 15);
  o.e = e;
  return o;
}

mat33 diag(double a, double b, double c) { return mat33{{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }
double kd(int i, int j) { return i == j ? 1.0 : 0.0; }

// Critical void ratio of the sand at the compression-positive stress T.
double ec_at(const hypoplastic_obj& o, const mat33& T) {
  return o.ec0 * std::exp(-std::pow((T[0][0] + T[1][1] + T[2][2]) / o.hs, o.n));
}

TEST(SandHypoplasticStiffness, LimitSurfaceFunctionInTriaxialCompressionAndExtension) {
  // L_1212 = g F^2 with g = k_e fb fe / (That : That); states of equal trace share k_e fb fe,
  // and F = 1 on the isotropic axis, so F^2 = L_1212 (That:That) / (L_1212 (That:That))_iso.
  struct lode_case {
    mat33 T;
    double F;
  };
  for (const lode_case& c : {lode_case{diag(200, 100, 100), 1.0}, lode_case{diag(100, 200, 200), 0.8}}) {
    const double tr = c.T[0][0] + c.T[1][1] + c.T[2][2];
    const mat33 iso = diag(tr / 3, tr / 3, tr / 3);
    const hypoplastic_obj o = sand(0.8);
    mat3333 L{}, Li{};
    mat33 N{}, Ni{};
    hypoplastic_tensors(o, c.T, L, N);
    hypoplastic_tensors(o, iso, Li, Ni);
    const mat33 That = {{{c.T[0][0] / tr, 0, 0}, {0, c.T[1][1] / tr, 0}, {0, 0, c.T[2][2] / tr}}};
    const double ratio = L[0][1][0][1] * contract_33_33_r8(That, That) / (Li[0][1][0][1] / 3.0);
    EXPECT_NEAR(std::sqrt(ratio), c.F, 1e-12);
  }
}

TEST(SandHypoplasticStiffness, IsotropicStressAtTheCriticalVoidRatio) {
  const mat33 T = diag(100, 100, 100);
  hypoplastic_obj o = sand(0.0);
  o.e = ec_at(o, T);  // fd = 1
  mat3333 L{};
  mat33 N{};
  hypoplastic_tensors(o, T, L, N);
  // L = 3 fb fe (J + a^2/9 delta (x) delta) and N = fb fe a delta.
  const double x = 300.0 / o.hs;
  const double ei = o.ei0 * std::exp(-std::pow(x, o.n));
  const double fb = o.hs / o.n / o.ec_ei_beta * (1 + ei) / ei * std::pow(x, 1 - o.n) /
                    (3 + o.a * o.a - std::sqrt(3.0) * o.a * std::pow((o.ei0 - o.ed0) / (o.ec0 - o.ed0), o.alpha));
  const double g = 3.0 * fb;  // fe = 1 at e = ec
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(N[i][j], fb * o.a * kd(i, j), 1e-9 * g);
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          EXPECT_NEAR(L[i][j][k][l], g * (kd(i, k) * kd(j, l) + o.a * o.a / 9.0 * kd(i, j) * kd(k, l)), 1e-9 * g);
    }
}

TEST(SandHypoplasticStiffness, PoissonAdjustmentGivesTheElasticModulusRatio) {
  // Shear modulus against the bulk modulus of an isotropic compression at e = ec: the ratio of
  // an elastic material with nu = 0.25, 3 (1 - 2 nu) / (2 (1 + nu)) = 0.6.
  const mat33 T = diag(100, 100, 100);
  hypoplastic_obj o = sand(0.0, 0.25);
  o.e = ec_at(o, T);
  mat3333 L{};
  mat33 N{};
  hypoplastic_tensors(o, T, L, N);
  const double G = 0.5 * L[0][1][0][1];  // d T12 = L_1212 D12 = 2 G D12 (L acts through J)
  mat33 dT = contract_3333_33_r8(L, diag(1, 1, 1));
  const double K = (dT[0][0] + dT[1][1] + dT[2][2] + std::sqrt(3.0) * (N[0][0] + N[1][1] + N[2][2])) / 9.0;
  EXPECT_NEAR(G / K, 0.6, 1e-12);
  // Just below the threshold nothing changes.
  hypoplastic_obj plain = o;
  plain.nu = 0.000999;
  mat3333 L0{};
  mat33 N0{};
  hypoplastic_tensors(plain, T, L0, N0);
  EXPECT_NEAR(L0[0][1][0][1], L0[0][0][0][0] - L0[0][0][1][1], 1e-9 * L0[0][0][0][0]);  // shear from J alone
  EXPECT_GT(G, L0[0][1][0][1]);
}

TEST(SandHypoplasticStiffness, VoidRatioCapRemovesTheResponseOfVeryLooseSand) {
  const mat33 T = diag(150, 100, 80);
  const hypoplastic_obj probe = sand(0.0);
  const double ei = probe.ei0 * std::exp(-std::pow(330.0 / probe.hs, probe.n));
  mat3333 L{}, Lei{};
  mat33 N{}, Nei{};
  hypoplastic_tensors(sand(1.5 * ei), T, L, N);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(N[i][j], 0.0);
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) EXPECT_EQ(L[i][j][k][l], 0.0);
    }
  // Half way: half the response taken at e = ei.
  hypoplastic_tensors(sand(1.25 * ei), T, L, N);
  hypoplastic_tensors(sand(ei), T, Lei, Nei);
  EXPECT_NEAR(L[0][0][0][0], 0.5 * Lei[0][0][0][0], 1e-9 * Lei[0][0][0][0]);
  EXPECT_NEAR(N[0][0], 0.5 * Nei[0][0], 1e-9 * std::abs(Nei[0][0]));
}

// Intergranular strain states: a unit direction and the stress at which they are taken.
const mat33 h_direction = [] {
  mat33 d{{{0.6, 0.2, 0.0}, {0.2, -0.3, 0.1}, {0.0, 0.1, -0.5}}};
  const double n = std::sqrt(contract_33_33_r8(d, d));
  for (auto& r : d)
    for (double& v : r) v /= n;
  return d;
}();
const mat33 stress_state{{{180, 10, 0}, {10, 120, 5}, {0, 5, 100}}};

mat33 times(const mat33& a, double s) {
  mat33 r = a;
  for (auto& row : r)
    for (double& v : row) v *= s;
  return r;
}

voigt6 voigt_of(const mat33& stress_like) { return stress_tensor_to_voigt_r8(stress_like, 6); }

TEST(SandIntergranularStrain, SubIncrementCountAndAccumulatedChange) {
  EXPECT_EQ(intergranular_substeps(4e-6), 1);
  EXPECT_EQ(intergranular_substeps(2.4e-5), 4);
  // The change over 2.4e-5 is that of four sub-increments, each from the state the last left.
  hypoplastic_obj o = sand(0.7);
  o.h = times(h_direction, 0.3e-4);
  const mat33 D = times(mat33{{{1, 0.3, 0}, {0.3, -0.5, 0}, {0, 0, -0.2}}}, 2.4e-5 / std::sqrt(1 + 0.18 + 0.25 + 0.04));
  mat3333 L{};
  mat33 N{};
  hypoplastic_tensors(o, stress_state, L, N);
  mat66 dd{};
  voigt6 ds{};
  intergranular_strain_stiffness(o, 6, L, N, D, dd, ds);
  hypoplastic_obj step = o;
  for (int k = 0; k < 4; ++k) {
    intergranular_strain_stiffness(step, 6, L, N, times(D, 0.25), dd, ds);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) step.h[i][j] += step.dh[i][j];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(o.h[i][j] + o.dh[i][j], step.h[i][j], 1e-18) << i << j;
  EXPECT_LE(std::sqrt(contract_33_33_r8(step.h, step.h)), o.Rmax * (1 + 1e-14));
}

TEST(SandIntergranularStrain, LoadingStepIsTheLinearisedTrapezoidalRule) {
  // One sub-increment oblique to h (loading): dh = (A^-1 : M_h) : dD with A = J - (G : dD)/2 and
  // the sixth-order G built in full.
  hypoplastic_obj o = sand(0.7);
  o.betaR = 0.3;
  o.h = times(h_direction, 0.6 * o.Rmax);
  const mat33 D = times(mat33{{{-0.8, 0.1, 0.2}, {0.1, 0.5, 0.0}, {0.2, 0.0, 0.3}}}, 4e-6);
  const mat33 dD = times(D, -1.0);
  mat3333 L{};
  mat33 N{};
  hypoplastic_tensors(o, stress_state, L, N);
  mat66 dd{};
  voigt6 ds{};
  hypoplastic_obj w = o;
  intergranular_strain_stiffness(w, 6, L, N, D, dd, ds);
  ASSERT_GT(w.h_load, 0.0);

  const mat33& h = o.h;
  const double nh = std::sqrt(contract_33_33_r8(h, h));
  const double rb = std::pow(nh / o.Rmax, o.betaR);
  static mat333333 G{};
  mat3333 Mh{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          Mh[i][j][k][l] = kd(i, k) * kd(j, l) - rb * h[i][j] * h[k][l] / (nh * nh);
          for (int m = 0; m < 3; ++m)
            for (int n = 0; n < 3; ++n)
              G[i][j][k][l][m][n] = -(rb / nh) * ((o.betaR - 2.0) * h[i][j] * h[k][l] * h[m][n] +
                                                   nh * (kd(i, m) * kd(j, n) * h[k][l] + h[i][j] * kd(k, m) * kd(l, n)));
        }
  const mat3333 B = contract_333333_33_r8(G, dD);
  mat3333 A{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) A[i][j][k][l] = kd(i, k) * kd(j, l) - 0.5 * B[i][j][k][l];
  int flag = 0;
  const mat33 expected = contract_3333_33_r8(contract_3333_3333_r8(matinv_symm_3333_r8(A, flag), Mh), dD);
  ASSERT_EQ(flag, 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(w.dh[i][j], expected[i][j], 1e-12 * o.Rmax) << i << j;
  // It differs from the plain explicit step only at second order.
  const mat33 explicit_step = contract_3333_33_r8(Mh, dD);
  EXPECT_NEAR(w.dh[0][0], explicit_step[0][0], 1e-3 * std::abs(explicit_step[0][0]));
}

TEST(SandIntergranularStrain, ContinuedLoadingOnTheBoundIsTheHypoplasticEquation) {
  hypoplastic_obj o = sand(0.7);
  o.h = times(h_direction, o.Rmax);
  const double size = 3e-5;
  const mat33 D = times(h_direction, -size);  // dD = -D/n along h
  mat3333 L{};
  mat33 N{};
  hypoplastic_tensors(o, stress_state, L, N);
  for (int ntens : {4, 6}) {
    SCOPED_TRACE(ntens);
    hypoplastic_obj w = o;
    mat66 dd{};
    voigt6 ds{};
    intergranular_strain_stiffness(w, ntens, L, N, D, dd, ds);
    EXPECT_NEAR(w.rho, 1.0, 1e-12);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(w.dh[i][j], 0.0, 1e-12 * o.Rmax);
    if (ntens == 6) {  // the 2D Voigt form drops the 13 and 23 strain components
      const mat33 LD = contract_3333_33_r8(L, D);
      const voigt6 expected = voigt_of(mat33{{{LD[0][0] - N[0][0] * size, LD[0][1] - N[0][1] * size, LD[0][2] - N[0][2] * size},
                                               {LD[1][0] - N[1][0] * size, LD[1][1] - N[1][1] * size, LD[1][2] - N[1][2] * size},
                                               {LD[2][0] - N[2][0] * size, LD[2][1] - N[2][1] * size, LD[2][2] - N[2][2] * size}}});
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(ds[i], expected[i], 1e-9 * std::abs(LD[0][0])) << i;
    } else {
      EXPECT_EQ(dd[4][4], 0.0);  // 4 x 4 only
    }
  }
}

TEST(SandIntergranularStrain, FullReversalIsTheStiffResponse) {
  hypoplastic_obj o = sand(0.7);
  o.h = times(h_direction, o.Rmax);
  const double size = 2.4e-5;
  const mat33 D = times(h_direction, size);  // against h
  mat3333 L{};
  mat33 N{};
  hypoplastic_tensors(o, stress_state, L, N);
  mat66 dd{};
  voigt6 ds{};
  intergranular_strain_stiffness(o, 6, L, N, D, dd, ds);
  EXPECT_LT(o.h_load, 0.0);
  EXPECT_NEAR(o.rho, 1.0 - size / o.Rmax, 1e-10);
  const voigt6 expected = voigt_of(times(contract_3333_33_r8(L, D), o.mR));
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(ds[i], expected[i], 1e-9 * std::abs(expected[0])) << i;
  // From zero intergranular strain a small increment is also a reversal: close to mR L.
  hypoplastic_obj fresh = sand(0.7);
  intergranular_strain_stiffness(fresh, 6, L, N, times(D, 0.1), dd, ds);
  EXPECT_EQ(fresh.h_load, 0.0);
  const voigt6 stiff = voigt_of(times(contract_3333_33_r8(L, times(D, 0.1)), o.mR));
  EXPECT_NEAR(ds[0], stiff[0], 1e-3 * std::abs(stiff[0]));
}

TEST(SandTangentGuard, DiagonalRaisedInThirtiethsUntilTheDeterminantIsPositive) {
  mat66 d{};
  d[0] = {10, 0, 0, 0, 0, 0};
  d[1] = {0, 5, 0, 0, 0, 0};
  d[2] = {0, 0, 15, 0, 0, 0};
  d[3] = {0, 0, 0, -2.5, 0, 0};
  mat66 r = d;
  raise_diagonal_until_positive_determinant(r, 4);
  // shift = 30/30 = 1; -2.5 needs three shifts.
  EXPECT_DOUBLE_EQ(r[3][3], 0.5);
  EXPECT_DOUBLE_EQ(r[0][0], 13.0);
  mat66 fine = d;
  fine[3][3] = 1.0;
  mat66 f2 = fine;
  raise_diagonal_until_positive_determinant(f2, 4);
  EXPECT_EQ(f2, fine);
  // No more than 101 shifts.
  mat66 hopeless = d;
  hopeless[3][3] = -1e6;
  raise_diagonal_until_positive_determinant(hopeless, 4);
  EXPECT_DOUBLE_EQ(hopeless[0][0], 111.0);
}

}  // namespace
