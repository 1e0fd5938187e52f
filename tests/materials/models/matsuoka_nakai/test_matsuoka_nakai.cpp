/*
 * Checks the Matsuoka-Nakai model at two levels. The tensor functions (yield function, flow
 * potential gradient and their second derivatives) are compared with hand values and central
 * differences, using compression-positive stresses. The model entry is then driven through a small
 * harness with tension-positive Voigt vectors, for an elastic call, a plastic state on the surface
 * and the tensile apex. The consistent tangent is judged by perturbing the strain increment and
 * calling the same entry again, so each call must start from the same state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "materials/models/matsuoka_nakai/matsuoka_nakai.h"
#include "materials/models/matsuoka_nakai/mn_tensors.h"
#include "materials/models/support/model_checks.h"

using namespace radide;
using radide::testing_support::fd_tangent_deviation;
using radide::testing_support::deviatoric_increment;
using radide::testing_support::rotated_stress;
using radide::testing_support::stress_on_surface;

namespace {

// Voigt order here is 11, 22, 33, 12, 13, 23; the shears go in unhalved, as suits a stress.
mat33 tensor(const voigt6& v) { return mat33{{{v[0], v[3], v[4]}, {v[3], v[1], v[5]}, {v[4], v[5], v[2]}}}; }

TEST(MatsuokaNakaiTensors, SurfaceValues) {
  // The invariants are I1 = 5, I2 = 7 and I3 = 3, so I1 I2 / I3 = 35/3 and F = I1 I2 / I3 - K is
  // zero for this K.
  const mat33 t{{{3, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  EXPECT_NEAR(mn::eval_yieldsurface(t, 35.0 / 3.0, 0.0), 0.0, 1e-13);
  // Isotropic: F = 9 - K; with the cohesion shift the same at T + c I.
  const mat33 iso{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
  EXPECT_NEAR(mn::eval_yieldsurface(iso, 35.0 / 3.0, 0.0), 9 - 35.0 / 3.0, 1e-13);
  // Adding the shift of 3 to -1 gives 2 on the diagonal, the isotropic tensor above.
  const mat33 shifted{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  EXPECT_NEAR(mn::eval_yieldsurface(shifted, 35.0 / 3.0, 3.0), 9 - 35.0 / 3.0, 1e-13);
  // The gradient vanishes on the axis.
  const mat33 n = mn::dfds(iso, 0.0);
  for (const auto& row : n)
    for (double v : row) EXPECT_NEAR(v, 0.0, 1e-14);
  // With compression positive the apex lies on the tension side, hence the minus sign.
  const mat33 apex = mn::return_to_apex(2.5);
  EXPECT_EQ(apex[0][0], -2.5);
  EXPECT_EQ(apex[0][1], 0.0);
}

TEST(MatsuokaNakaiTensors, DerivativesMatchFiniteDifferences) {
  // A general stress (all shears non-zero), compression positive, with a cohesion shift.
  const mat33 T = tensor(rotated_stress(140, 60, 35));
  const double c = 4.0, K = 12.0, Mpsi = 0.4, h = 1e-6;
  const mat33 n = mn::dfds(T, c);
  const mat3333 H = mn::d2fds2(T, c);
  const mat33 m = mn::dgds_dp(T, Mpsi, c);
  const mat3333 Hg = mn::d2gds2_dp(T, c);
  // Reference potential q - Mpsi p of the shifted stress, with q = sqrt(3/2 s:s), written out
  // independently so that the analytical gradient m has something to be differenced against.
  auto potential = [&](const mat33& X) {
    mat33 Tc = X;
    for (int i = 0; i < 3; ++i) Tc[i][i] += c;
    const double p = (Tc[0][0] + Tc[1][1] + Tc[2][2]) / 3;
    double ss = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) ss += (Tc[i][j] - (i == j ? p : 0)) * (Tc[i][j] - (i == j ? p : 0));
    return std::sqrt(1.5 * ss) - Mpsi * p;
  };
  // Symmetric perturbations (the functions are evaluated on symmetric tensors).
  for (int k = 0; k < 3; ++k)
    for (int l = k; l < 3; ++l) {
      mat33 Tp = T, Tm = T;
      // A shear perturbation moves both kl and lk, each by h/2, so the quotient over 2h yields the
      // mean of the two gradient entries. With full weight it would yield their sum, twice the
      // value compared below.
      const double w = k == l ? 1.0 : 0.5;
      Tp[k][l] += w * h, Tp[l][k] = Tp[k][l];
      Tm[k][l] -= w * h, Tm[l][k] = Tm[k][l];
      const double fd_f = (mn::eval_yieldsurface(Tp, K, c) - mn::eval_yieldsurface(Tm, K, c)) / (2 * h);
      const double an_f = k == l ? n[k][k] : 0.5 * (n[k][l] + n[l][k]);
      EXPECT_NEAR(fd_f, an_f, 1e-8);
      const double fd_g = (potential(Tp) - potential(Tm)) / (2 * h);
      EXPECT_NEAR(fd_g, k == l ? m[k][k] : 0.5 * (m[k][l] + m[l][k]), 1e-8);
      const mat33 np = mn::dfds(Tp, c), nm = mn::dfds(Tm, c);
      const mat33 mp = mn::dgds_dp(Tp, Mpsi, c), mm = mn::dgds_dp(Tm, Mpsi, c);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          // The last index pair is the direction of differentiation, so the averaging for shears
          // applies to kl and not to ij.
          const double an = k == l ? H[i][j][k][k] : 0.5 * (H[i][j][k][l] + H[i][j][l][k]);
          EXPECT_NEAR((np[i][j] - nm[i][j]) / (2 * h), an, 1e-7);
          const double ag = k == l ? Hg[i][j][k][k] : 0.5 * (Hg[i][j][k][l] + Hg[i][j][l][k]);
          EXPECT_NEAR((mp[i][j] - mm[i][j]) / (2 * h), ag, 1e-7);
        }
    }
  // Minor symmetries.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          EXPECT_NEAR(H[i][j][k][l], H[j][i][k][l], 1e-15);
          EXPECT_NEAR(H[i][j][k][l], H[i][j][l][k], 1e-15);
          EXPECT_NEAR(Hg[i][j][k][l], Hg[j][i][l][k], 1e-15);
        }
}

TEST(MatsuokaNakaiTensorsDeathTest, ElasticityChecks) {
  EXPECT_NO_FATAL_FAILURE(mn::isoelastic(100, 0.49));
  // EXPECT_EXIT matches the message against the child's stderr, so to_stderr() runs first through
  // the comma operator. At nu = 0.5 the factor 1 - 2 nu in Lame's constant becomes zero.
  EXPECT_EXIT((testing_support::to_stderr(), mn::isoelastic(100, 0.5)), testing::ExitedWithCode(1), "error in IsoElastic: nu>=0.5");
  EXPECT_EXIT((testing_support::to_stderr(), mn::isoelastic(0, 0.3)), testing::ExitedWithCode(1), "error in IsoElastic: zero stiffness");
}

struct mn_run {
  std::vector<double> props{1e4, 0.3, std::tan(30 * std::numbers::pi / 180), 5.0, 0.0, 0.0};
  std::vector<double> statev = std::vector<double>(20, 0.0);
  const double* fos = nullptr;
  double p_min = -1e-8;
  int ncomp = 6;
  bool ok = true;

  // Takes the stress by value and returns the updated one, leaving the caller's start stress
  // intact. The state variables are reset every time, so repeated calls are independent, but
  // results in statev must be read before the next call.
  voigt6 update(voigt6 stress, const voigt6& dstrain, mat66& tangent) {
    statev.assign(20, 0.0);
    statev[0] = 0.7;
    ok = matsuoka_nakai(7, 2, 15, 3, ncomp, statev, props, p_min, dstrain, stress, tangent, fos);
    return stress;
  }
};

TEST(MatsuokaNakai2, ElasticCallReturnsStressAndStiffness) {
  mn_run run;
  mat66 D;
  const voigt6 s0{-100, -90, -80, 5, -3, 2};
  const voigt6 s = run.update(s0, voigt6{}, D);
  EXPECT_EQ(s, s0);
  EXPECT_TRUE(run.ok);
  // Shear modulus E / (2 (1 + nu)) and Lame's constant nu E / ((1 + nu)(1 - 2 nu)), about 3846 and
  // 5769. A shear diagonal of G rather than 2 G means the shear strains are engineering strains.
  const double G = 1e4 / 2.6, l = 0.3 * 1e4 / (1.3 * 0.4);
  EXPECT_NEAR(D[0][0], l + 2 * G, 1e-8);
  EXPECT_NEAR(D[0][1], l, 1e-8);
  EXPECT_NEAR(D[4][4], G, 1e-8);
  EXPECT_EQ(run.statev[0], 0.7);
  EXPECT_EQ(run.statev[6], 0.0);
  EXPECT_EQ(run.statev[9], 1.0);  // no strength reduction
}

TEST(MatsuokaNakai2, TangentMatchesFiniteDifferencesAtAPlasticState) {
  for (double flow : {0.0, 1.0}) {
    SCOPED_TRACE(flow);
    mn_run run;
    run.props[4] = flow;
    run.props[5] = 0.5;
    mat66 D;
    // The search treats a stress as admissible when a zero strain increment hands it back exactly
    // unchanged.
    const voigt6 s0 = stress_on_surface(rotated_stress(-160, -80, -50), 1.5,
                                        [&](const voigt6& s) { return run.update(s, voigt6{}, D) == s; });
    const voigt6 de = deviatoric_increment(s0, 1e-8);
    run.update(s0, de, D);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.statev[6], 1.0);
    EXPECT_GT(run.statev[8], 0.0);  // plastic deviatoric strain
    // The perturbed calls write their tangents here; passing D instead would overwrite the tangent
    // under test.
    mat66 scratch;
    EXPECT_LT(fd_tangent_deviation([&](const voigt6& d) { return run.update(s0, d, scratch); }, de, D, 6, 1e-11), 1e-5);
  }
}

TEST(MatsuokaNakai2, ApexAndStrengthReduction) {
  mn_run run;
  run.p_min = 100.0;  // mean stresses down to -100 (tension) are not floored
  mat66 D;
  // From the apex -c = -coh/tan(phi) (compression positive), further tension: every
  // sub-increment returns to the apex, so the tangent is zero.
  const double c = 5.0 / std::tan(30 * std::numbers::pi / 180);
  // The entry counts tension as positive, so the start stress is +c, about 8.66, on each normal
  // component.
  const voigt6 s = run.update({c, c, c, 0, 0, 0}, {1e-2, 1e-2, 1e-2, 0, 0, 0}, D);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], c, 1e-12);
  for (const auto& row : D)
    for (double v : row) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(run.statev[6], 1.0);
  // The factor of safety reduces tan(phi) and coh but not the apex.
  const double fos = 2.0;
  // Halving both values keeps the ratio: 2.5 / 0.2887 is again 8.66. The harness stores only a
  // pointer, so fos must outlive the call.
  run.fos = &fos;
  const voigt6 s2 = run.update({c, c, c, 0, 0, 0}, {1e-2, 1e-2, 1e-2, 0, 0, 0}, D);
  EXPECT_NEAR(s2[0], c, 1e-12);
  EXPECT_NEAR(run.statev[1], std::atan(std::tan(30 * std::numbers::pi / 180) / 2), 1e-15);
  EXPECT_NEAR(run.statev[2], 2.5, 1e-15);
  EXPECT_EQ(run.statev[9], 2.0);
}

}  // namespace
