#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "database/material.h"
#include "materials/models/cam_clay/mcc.h"
#include "materials/models/cam_clay/modified_camclay.h"
#include "materials/models/support/model_checks.h"

using namespace radide;
using radide::testing_support::fd_tangent_deviation;
using radide::testing_support::rotated_stress;

namespace {

// MCC: nu, kappa, lambda, phi (radian), Kw.
struct mcc_run {
  std::vector<double> props{0.3, 0.02, 0.1, 0.5236, 0.0};
  std::vector<double> statev = std::vector<double>(20, 0.0);
  mechanical_options_ty options;
  int ncomp = 6;
  bool accepted = false;

  voigt6 update(voigt6 stress, const voigt6& dstrain, mat66& tangent, double e = 1.0, double pc = 100.0,
                double pw = 0.0) {
    statev.assign(20, 0.0);
    statev[0] = e;
    statev[1] = pc;
    statev[2] = pw;
    accepted = mcc(7, 1, 1, 1, ncomp, statev, props, options, -1e-8, dstrain, stress, tangent);
    return stress;
  }
};

TEST(Mcc, ElasticTangentOfTheEntryStateAndHardening) {
  mcc_run run;
  mat66 D;
  // Normally consolidated isotropic state, compressed further: the preconsolidation pressure
  // follows the stress (OCR >= 1), the tangent is the elastic stiffness of the entry state.
  const voigt6 s = run.update({-100, -100, -100, 0, 0, 0}, {-1e-3, -1e-3, -1e-3, 0, 0, 0}, D);
  const double K = 100 * 2.0 / 0.02, G = 3 * K * 0.4 / 2.6;
  EXPECT_NEAR(D[0][0], K + 4 * G / 3, 1e-6);
  EXPECT_NEAR(D[0][1], K - 2 * G / 3, 1e-6);
  EXPECT_NEAR(D[3][3], G, 1e-6);
  const double p = -(s[0] + s[1] + s[2]) / 3;
  EXPECT_GT(p, 100.0);
  EXPECT_GE(run.statev[1], p * (1 - 1e-12));  // pc >= pc_y
  EXPECT_GE(run.statev[15], 1.0 - 1e-12);     // OCR
  EXPECT_GT(run.statev[3], 0.0);              // plastic multiplier of the increment
  EXPECT_GT(run.statev[7], 0.0);              // plastic strain measure
  EXPECT_NEAR(run.statev[0], 1.0 + 2.0 * -3e-3, 1e-14);
  // Plastic compression is softer than elastic: the mean stress rises by less than K dev.
  EXPECT_LT(p - 100, K * 3e-3);
  // A heavily overconsolidated point unloads elastically along D_e.
  const voigt6 u = run.update({-50, -50, -50, 0, 0, 0}, {1e-6, 0, 0, 0, 0, 0}, D, 1.0, 400.0);
  EXPECT_NEAR(u[0], -50 + D[0][0] * 1e-6, 1e-9);
  EXPECT_EQ(run.statev[4], 0.0);
}

TEST(Mcc, ZeroMeanPressureGivesZeroTangent) {
  mcc_run run;
  mat66 D;
  run.update({0, 0, 0, 0, 0, 0}, {1e-6, 0, 0, 0, 0, 0}, D);
  for (const auto& row : D)
    for (double v : row) EXPECT_EQ(v, 0.0);
}

// The stiffness and the yield pressure grow from the mean effective stress: a point at zero mean
// stress, in tension (however large), or on the mean pressure floor under a deviatoric stress is
// not integrated. The call asks for a cutback and leaves the stress and finite state variables;
// the start state keeps the given preconsolidation pressure.
TEST(Mcc, NoCompressiveMeanStressAsksForACutback) {
  struct start {
    const char* what;
    voigt6 stress;
  };
  const start starts[] = {{"stress free", {0, 0, 0, 0, 0, 0}},
                          {"isotropic tension", {50, 50, 50, 0, 0, 0}},
                          {"tension with a deviator", {80, 80, 140, 0, 0, 0}},
                          {"tension of 1e20", {1e20, 80, 140, 0, 0, 0}},
                          {"floor 1e-8 under q = 60", {20 - 1e-8, 20 - 1e-8, -40 - 1e-8, 0, 0, 0}}};
  for (const start& c : starts) {
    SCOPED_TRACE(c.what);
    mcc_run run;
    mat66 D;
    const voigt6 s = run.update(c.stress, {-1e-4, 0, 0, 0, 0, 0}, D);
    EXPECT_FALSE(run.accepted);
    EXPECT_EQ(s, c.stress);
    for (const auto& row : D)
      for (double v : row) EXPECT_EQ(v, 0.0);
    for (const double v : run.statev) EXPECT_TRUE(std::isfinite(v));
    std::vector<double> state(20, 0.0);
    state[0] = 1.0;
    state[1] = 100.0;
    mcc_start_state(state, run.props, run.options, -1e-8, c.stress, run.ncomp);
    EXPECT_EQ(state[1], 100.0);
    for (const double v : state) EXPECT_TRUE(std::isfinite(v));
  }
  // A compressive start on the same path is integrated.
  mcc_run run;
  mat66 D;
  run.update({-100, -100, -100, 0, 0, 0}, {-1e-4, 0, 0, 0, 0, 0}, D);
  EXPECT_TRUE(run.accepted);
}

// A strain increment from a diverging iteration (norm above 5: more than a million substeps) is
// not integrated: the call asks for a cutback and leaves stress and state variables as they
// came, while an increment of norm 1 is still integrated.
TEST(Mcc, AbsurdStrainIncrementAsksForACutback) {
  mcc_run run;
  mat66 D;
  const voigt6 start{-100, -100, -100, 0, 0, 0};
  for (const double huge : {3e7, 6.0, std::nan("")}) {
    const voigt6 s = run.update(start, {-huge, 0, 0, 0, 0, 0}, D);
    EXPECT_FALSE(run.accepted) << huge;
    EXPECT_EQ(s, start) << huge;
    EXPECT_EQ(run.statev[0], 1.0);
    EXPECT_EQ(run.statev[1], 100.0);
    EXPECT_EQ(run.statev[3], 0.0);
  }
  run.update(start, {1.0, 0, 0, 0, 0, 0}, D);
  EXPECT_TRUE(run.accepted);
}

TEST(Mcc, LocallyUndrainedPoreWater) {
  mcc_run run;
  run.props[4] = 2e5;  // Kw
  mat66 D;
  const double dev = -1e-4;
  const voigt6 s = run.update({-150, -150, -150, 0, 0, 0}, {dev, 0, 0, 0, 0, 0}, D, 1.0, 100.0, 50.0);
  const double e_new = 1.0 + 2.0 * dev, cw = 2e5 * (1 + e_new) / e_new;
  EXPECT_NEAR(run.statev[2], 50 - cw * dev, 1e-9);  // compression raises pw
  // Returned total stress = effective - pw; the Kw term on the whole normal block.
  mcc_run drained;
  mat66 De;
  const voigt6 eff = drained.update({-100, -100, -100, 0, 0, 0}, {dev, 0, 0, 0, 0, 0}, De);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(s[i], eff[i] - run.statev[2], 1e-9);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(D[i][j], De[i][j] + cw, 1e-6);
  }
  EXPECT_NEAR(D[3][3], De[3][3], 1e-9);
}

// Undrained simple shear of the model's equations (compression positive): K = p (1 + e) / kappa,
// G from nu, F = q^2/M^2 + p (p - pc), associated flow, dpc = pc (1 + e)/(lambda - kappa) deps_v^p,
// integrated in explicit steps with the continuum elasto-plastic tangent. Returns the final
// stress tensor; pc is returned through `pc`.
mat33 mcc_equations_simple_shear(double gamma, int steps, double nu, double kappa, double lambda, double phi,
                                 double e, double& pc) {
  const double M2 = std::pow(6 * std::sin(phi) / (3 - std::sin(phi)), 2);
  mat33 sig{{{100, 0, 0}, {0, 100, 0}, {0, 0, 100}}};
  const auto elastic = [&](double K, double G, const mat33& d) {
    const double tr = d[0][0] + d[1][1] + d[2][2];
    mat33 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] = 2 * G * d[i][j] + (i == j ? (K - 2 * G / 3) * tr : 0.0);
    return r;
  };
  const auto ddot = [](const mat33& a, const mat33& b) {
    double x = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) x += a[i][j] * b[i][j];
    return x;
  };
  mat33 de{};
  de[0][1] = de[1][0] = -0.5 * gamma / steps;  // tension-positive shear, negated
  for (int k = 0; k < steps; ++k) {
    const double p = (sig[0][0] + sig[1][1] + sig[2][2]) / 3;
    mat33 s = sig;
    for (int i = 0; i < 3; ++i) s[i][i] -= p;
    const double q2 = 1.5 * ddot(s, s);
    const double K = p * (1 + e) / kappa, G = 3 * K * (1 - 2 * nu) / (2 * (1 + nu)), chi = (1 + e) / (lambda - kappa);
    mat33 ds = elastic(K, G, de);
    mat33 n = s;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) n[i][j] = 3 / M2 * s[i][j] + (i == j ? (2 * p - pc) / 3 : 0.0);
    const mat33 Dn = elastic(K, G, n);
    if (q2 / M2 + p * (p - pc) > -1e-9 * pc * pc && ddot(n, ds) > 0) {
      const double dl = ddot(n, ds) / (ddot(n, Dn) + p * chi * pc * (2 * p - pc));
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ds[i][j] -= dl * Dn[i][j];
      pc += chi * pc * dl * (2 * p - pc);
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) sig[i][j] += ds[i][j];
    const double pn = (sig[0][0] + sig[1][1] + sig[2][2]) / 3;
    mat33 sn = sig;
    for (int i = 0; i < 3; ++i) sn[i][i] -= pn;
    pc = std::max(pc, 1.5 * ddot(sn, sn) / (M2 * pn) + pn);  // stay on the surface
  }
  return sig;
}

// Normally consolidated undrained simple shear to gamma = 0.3 (the critical state): the model in
// increments of 1e-3 against its own equations at fine steps, along the axes and with the axes
// turned. A shear stiffness that depends on the axes of the strain (plastic substeps without the
// shear terms of the tangent) falls short of the critical state and breaks the turned result.
TEST(Mcc, UndrainedSimpleShearFollowsTheModelsEquationsAlongAnyAxes) {
  mcc_run run;
  run.props = {0.3, 0.01, 0.05, 0.5236, 0.0};
  double pc_ref = 100.0;
  const mat33 ref = mcc_equations_simple_shear(0.3, 100000, 0.3, 0.01, 0.05, 0.5236, 1.0, pc_ref);
  const mat33 R = radide::testing_support::general_rotation();
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "along the axes");
    const mat33 Q = turned ? R : mat33{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // The strain increment (tensor shear 5e-4) in the turned frame, engineering shears in Voigt.
    mat33 e{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) e[i][j] = 5e-4 * (Q[i][0] * Q[j][1] + Q[i][1] * Q[j][0]);
    const voigt6 de{e[0][0], e[1][1], e[2][2], 2 * e[0][1], 2 * e[0][2], 2 * e[1][2]};
    std::vector<double> statev(20, 0.0);
    statev[0] = 1.0;
    statev[1] = 100.0;
    voigt6 s{-100, -100, -100, 0, 0, 0};
    mat66 D;
    for (int k = 0; k < 300; ++k) ASSERT_TRUE(mcc(7, 1, 1, 1, 6, statev, run.props, run.options, -1e-8, de, s, D));
    // Back to the axes of the shear: Q^T sigma Q.
    const mat33 t{{{s[0], s[3], s[4]}, {s[3], s[1], s[5]}, {s[4], s[5], s[2]}}};
    mat33 b{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) b[i][j] += Q[k][i] * t[k][l] * Q[l][j];
    EXPECT_NEAR(b[0][1], -ref[0][1], 3e-3 * std::abs(ref[0][1]));
    EXPECT_NEAR(-(b[0][0] + b[1][1] + b[2][2]) / 3, (ref[0][0] + ref[1][1] + ref[2][2]) / 3, 3e-3 * ref[0][0]);
    EXPECT_NEAR(statev[1], pc_ref, 3e-3 * pc_ref);
    EXPECT_NEAR(b[0][2], 0.0, 1e-9 * std::abs(ref[0][1]));
    EXPECT_NEAR(b[0][0], b[2][2], 1e-9 * std::abs(ref[0][1]));
  }
}

TEST(Mcc, FlowRuleDirection) {
  // On the critical state line q = M p the flow is purely deviatoric.
  const double phi = 0.5236, M = 6 * std::sin(phi) / (3 - std::sin(phi));
  const double p = 100, q = M * p;
  const std::vector<double> s{-(p + 2 * q / 3), -(p - q / 3), -(p - q / 3), 0};
  const mat33 m = get_non_normalized_flowrule(s, 4, phi);
  EXPECT_NEAR(m[0][0] + m[1][1] + m[2][2], 0.0, 1e-10);
}

// Rate form: nu, kappa, lambda, phi (degree), N, beta, K, Kw, multiplier, f1, f2.
mechanical_ty camclay_material(double integration) {
  mechanical_ty m;
  m.keyword = "MODIFIED-CAM-CLAY";
  m.props = {0.3, 0.02, 0.1, 30.0, 2.0, 1.0, 0.9, 0.0, 0.0, 2.0, 0.0};
  m.nprops = 11;
  m.control_names = {"INTEGRATION", "TOL_STRESS", "TOL_PC",       "JACOBI",     "NUM_DIFF",
                     "PERTURBATION", "MIN_PRESSURE", "ALLOW_CUTBACK", "MIN_SUBSIZE"};
  m.controls = {integration, 1e-6, 1, 1, 2, 1e-6, 0.01, 0, 1e-5};
  return m;
}

TEST(ModifiedCamClay, NormalCompressionLineGivesPreconsolidationPressure) {
  const camclay::material mat = camclay::material_collect_properties(camclay_material(1).props);
  camclay::state s;
  const double p = 150.0;
  s.T = mat33{{{-p, 0, 0}, {0, -p, 0}, {0, 0, -p}}};
  s.e = mat.N - mat.lambda * std::log(p);
  const mat33 D0{};
  const mat33 rate = camclay::constitutiverates(D0, mat, s);
  EXPECT_NEAR(s.pB, p, 1e-10);
  EXPECT_NEAR(s.OCR, 1.0, 1e-12);
  for (const auto& row : rate)
    for (double v : row) EXPECT_EQ(v, 0.0);  // no strain rate, no stress rate
  // The initial state from an OCR: e on the line through pB = OCR p.
  camclay::state t;
  t.OCR = 2.0;
  camclay::statevariables_initial_state(t, mat, {-p, -p, -p, 0, 0, 0}, 6);
  EXPECT_NEAR(t.e, mat.N - mat.lambda * std::log(2 * p) + mat.kappa * std::log(2.0), 1e-12);
  EXPECT_EQ(t.use_eref, 1);
}

// The Lode function g of the critical-state slope M g: 1 in triaxial compression and K in
// triaxial extension (tension-positive stresses), so that the critical state is q/p = M and K M.
TEST(ModifiedCamClay, LodeFunctionIsOneInCompressionAndKInExtension) {
  const camclay::material mat = camclay::material_collect_properties(camclay_material(1).props);
  struct lode_case {
    const char* name;
    double s_axial, s_lateral, g;
  };
  for (const lode_case& c : {lode_case{"compression", -180, -90, 1.0}, lode_case{"extension", -60, -120, mat.K}}) {
    SCOPED_TRACE(c.name);
    camclay::state s;
    s.T = mat33{{{c.s_lateral, 0, 0}, {0, c.s_lateral, 0}, {0, 0, c.s_axial}}};
    s.e = 0.75;
    camclay::constitutiverates(mat33{}, mat, s);
    EXPECT_NEAR(s.g, c.g, 1e-12);
    EXPECT_NEAR(s.M, mat.M * c.g, 1e-12);
  }
}

TEST(ModifiedCamClay, TangentMatchesFiniteDifferencesOfTheUpdate) {
  for (double integration : {1.0, 2.0}) {
    SCOPED_TRACE(integration);
    const mechanical_ty mech = camclay_material(integration);
    const voigt6 s0 = rotated_stress(-160, -90, -70);
    auto run = [&](const voigt6& de, mat66& D) {
      std::vector<double> statev(13, 0.0);
      statev[0] = 0.75;
      statev[6] = 1.0;
      voigt6 s = s0;
      EXPECT_TRUE(modified_camclay(s, statev, D, de, 1e-7, 6, mech, 2, 3));
      return s;
    };
    const voigt6 de{-1e-8, 0.4e-8, 0.2e-8, 0.3e-8, -0.5e-8, 0.2e-8};
    mat66 D;
    const voigt6 s1 = run(de, D);
    EXPECT_NE(s1, s0);
    mat66 scratch;
    EXPECT_LT(fd_tangent_deviation([&](const voigt6& d) { return run(d, scratch); }, de, D, 6, 1e-11), 1e-5);
  }
}

TEST(ModifiedCamClay, ZeroIncrementOnlyGivesATangent) {
  const mechanical_ty mech = camclay_material(1);
  std::vector<double> statev(13, 0.0);
  statev[0] = 0.75;
  statev[2] = 0.123;
  const std::vector<double> before = statev;
  voigt6 s{-100, -100, -100, 0, 0, 0};
  mat66 D{};
  EXPECT_TRUE(modified_camclay(s, statev, D, voigt6{}, 0.0, 6, mech, 2, 3));
  EXPECT_EQ(statev, before);
  EXPECT_EQ(s, (voigt6{-100, -100, -100, 0, 0, 0}));
  EXPECT_GT(D[0][0], 0.0);
}

}  // namespace
