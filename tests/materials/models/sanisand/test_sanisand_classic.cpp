// The classic SANISAND model: parameters, sub-step count, set-up of a fresh state, the elastic
// tangent rule, the plastic corrector (loading, fallback, fabric) and the cutback requests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "database/material.h"
#include "database/step.h"
#include "elements/stop_regex.h"
#include "materials/material_master.h"
#include "materials/models/hypoplasticity/hypoplastic_obj.h"
#include "materials/models/sanisand/sanisand.h"
#include "materials/models/sanisand/sanisand_classic.h"
#include "materials/models/sanisand/sanisand_fixture.h"
#include "math/voigt.h"

namespace radide::sanisand {
namespace {

using namespace testing_support;

const std::vector<double> props{100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4, 600};
constexpr double m_cone = 0.01;

// The error stop writes to the screen: death tests read standard error.
void to_stderr() { dup2(2, 1); }

// The options the material checks give the keyword: mean-stress shift only, limit -1e-8.
mechanical_options_ty checked_options() {
  mechanical_options_ty o;
  o.correct_p_min = true;
  o.project_mn = false;
  o.mn_factor = 1.3;
  return o;
}

struct classic_point {
  std::vector<double> statev = std::vector<double>(30, 0.0);
  voigt6 stress{};
  mat66 d{};
  int kstep = 1, kinc = 2, ntens = 6;
  bool run(const voigt6& dstran) {
    return sanisand(kstep, kinc, ntens, statev, props, 16, checked_options(), -1e-8, dstran, stress, d);
  }
  // Compression-positive stress tensor.
  mat33 t() const { return scaled(-1.0, stress_voigt_to_tensor_r8(stress, ntens)); }
  void set_t(const mat33& t) { stress = stress_tensor_to_voigt_r8(scaled(-1.0, t), ntens); }
  void set_alpha(const mat33& a, int first = 2) {
    const voigt6 v = stress_tensor_to_voigt_r8(a, ntens);
    for (int i = 0; i < ntens; ++i) statev[static_cast<std::size_t>(first - 1 + i)] = v[static_cast<std::size_t>(i)];
  }
  mat33 alpha(int first = 2) const {
    return stress_voigt_to_tensor_r8(std::span<const double>(statev).subspan(static_cast<std::size_t>(first - 1), 6), ntens);
  }
};

// Elastic Voigt stiffness of the model at (p, e).
mat66 stiffness(double p, double e, int ntens = 6) {
  const double g = 100 * 125 * (2.97 - e) * (2.97 - e) / (1 + e) * std::sqrt(p / 100);
  const double k = 2 * (1 + 0.05) * g / (3 * (1 - 2 * 0.05));
  mat66 d{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d[i][j] = (k - 2 * g / 3) + (i == j ? 2 * g : 0.0);
  for (int i = 3; i < ntens; ++i) d[i][i] = g;
  return d;
}

TEST(SanisandClassicParameters, SixteenPropertiesInOrderWorkingStateCleared) {
  classic_record obj;
  obj.alpha[0][0] = 1;
  obj.fabric[1][1] = 2;
  obj.s[0][1] = 3;
  obj.alpha_ini[2][2] = 4;
  obj.e = 0.7;
  obj.p = 50;
  obj.eps_plas = 0.25;
  sanisand_read_parameter(obj, props, 16);
  const double got[16] = {obj.p_atm, obj.e0,  obj.lambda_c, obj.xi, obj.m_c, obj.m_e, obj.m,   obj.g0,
                          obj.nu,    obj.h0,  obj.c_h,      obj.n_b, obj.a0, obj.n_d, obj.z_max, obj.c_z};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], props[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(obj.alpha, mat33{});
  EXPECT_EQ(obj.alpha_ini, mat33{});
  EXPECT_EQ(obj.s, mat33{});
  EXPECT_EQ(obj.fabric, mat33{});
  EXPECT_EQ(obj.e, 0.0);
  EXPECT_EQ(obj.p, 0.0);
  EXPECT_EQ(obj.eps_plas, 0.25);
}

TEST(SanisandClassicParametersDeathTest, WrongCountStops) {
  for (const int n : {15, 17}) {
    std::vector<double> v(static_cast<std::size_t>(n), 1.0);
    classic_record obj;
    EXPECT_EXIT((to_stderr(), sanisand_read_parameter(obj, v, n)), ::testing::ExitedWithCode(1),
                stop_regex("sanisand_read_parameter, wrong number of parameters -> write me new"))
        << n;
  }
}

TEST(SanisandClassic, SubStepCount) {
  struct row {
    voigt6 dstran;
    int ntens;
    int n;
  };
  const double nan = std::nan("");
  const row rows[] = {
      {{0, 0, 0, 0, 0, 0}, 6, 1},          {{2.5e-6, 0, 0, 0, 0, 0}, 6, 2},  {{1.9e-6, 0, 0, 0, 0, 0}, 6, 1},
      {{0, 0, 0, 0, 0, 3.5e-6}, 6, 2},     {{0, 0, 0, 0, 0, 3.5e-6}, 4, 1},  // tensor shear 1.75e-6; 23 beyond ntens
      {{-3e-6, 4e-6, 0, 0, 0, 0}, 4, 5},   {{0.2, 0, 0, 0, 0, 0}, 6, 0},  // beyond 1e5 sub-steps
      {{nan, 0, 0, 0, 0, 0}, 6, 0},
  };
  for (const row& r : rows) EXPECT_EQ(classic_substeps(r.dstran, r.ntens), r.n) << r.dstran[0] << " " << r.dstran[5];
}

TEST(SanisandClassic, ZeroIncrementGivesTheElasticStiffnessAndClearsTheViscousSlots) {
  classic_point pt;
  pt.stress = {-100, -100, -100, 0, 0, 0};
  pt.statev[0] = 1.0;  // above e0: lowered to e0 in the first sub-step
  for (int k = 21; k <= 26; ++k) pt.statev[static_cast<std::size_t>(k - 1)] = 7.0;
  pt.statev[30 - 1] = 5.0;
  pt.statev[29 - 1] = 1.0;
  ASSERT_TRUE(pt.run(voigt6{}));
  EXPECT_EQ(pt.statev[0], 0.934);
  const mat66 d = stiffness(100, 0.934);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pt.stress[static_cast<std::size_t>(i)], i < 3 ? -100.0 : 0.0);
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(pt.d[i][j], d[i][j], 1e-9 * d[0][0]) << i << j;
  }
  for (int k = 21; k <= 26; ++k) EXPECT_EQ(pt.statev[static_cast<std::size_t>(k - 1)], 0.0);
  EXPECT_EQ(pt.statev[29 - 1], 0.0);
  EXPECT_EQ(pt.statev[30 - 1], 5.0);
  EXPECT_EQ(pt.statev[28 - 1], 0.0);
}

TEST(SanisandClassic, FreshFirstIncrementPutsTheStressOnTheConeAxis) {
  const mat33 t{{{150, 0, 0}, {0, 75, 0}, {0, 0, 75}}};  // p = 100, r11 = 0.5
  classic_point pt;
  pt.kinc = 1;
  pt.statev[0] = 0.8;
  pt.set_t(t);
  ASSERT_TRUE(pt.run(voigt6{}));
  const mat33 r{{{0.5, 0, 0}, {0, -0.25, 0}, {0, 0, -0.25}}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(pt.alpha()[i][i], r[i][i], 1e-14);
    EXPECT_NEAR(pt.alpha(14)[i][i], r[i][i], 1e-14);
  }
  EXPECT_NEAR(pt.statev[27 - 1], -std::sqrt(2.0 / 3.0) * m_cone * 100, 1e-12);
  // A stored back-stress of norm 0.1 or more stays; so does a zero one after increment 1 (the
  // stress lies inside the cone off its axis).
  for (const int kinc : {1, 2}) {
    classic_point later;
    later.kinc = kinc;
    later.statev[0] = 0.8;
    const mat33 a = kinc == 1 ? scaled(0.1001, n_tc()) : mat33{};
    later.set_t(stress_off_axis(100, a, 0.5 * std::sqrt(2.0 / 3.0) * m_cone, n_tc()));
    later.set_alpha(a);
    ASSERT_TRUE(later.run(voigt6{}));
    EXPECT_NEAR(later.alpha()[0][0], a[0][0], 1e-15) << kinc;
  }
}

// Mean of the sub-step stiffnesses: symmetric, isotropic in structure, with the Poisson ratio's
// lambda/(lambda + 2G), however plastic the sub-steps were.
void expect_elastic_structure(const mat66& d, int ntens) {
  const double ratio = (2 * (1 + 0.05) / (3 * (1 - 2 * 0.05)) - 2.0 / 3.0) /
                       (2 * (1 + 0.05) / (3 * (1 - 2 * 0.05)) + 4.0 / 3.0);
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) {
      EXPECT_NEAR(d[i][j], d[j][i], 1e-12 * d[0][0]);
      if (i != j && (i >= 3 || j >= 3)) {
        EXPECT_EQ(d[i][j], 0.0);
      }
    }
  EXPECT_NEAR(d[0][1] / d[0][0], ratio, 1e-12);
  EXPECT_NEAR(d[3][3], (d[0][0] - d[0][1]) / 2, 1e-9 * d[0][0]);
}

TEST(SanisandClassic, PlasticLoadingStaysOnTheSurfaceWithAnElasticTangent) {
  for (const int ntens : {6, 4}) {
    SCOPED_TRACE(ntens);
    classic_point pt;
    pt.ntens = ntens;
    pt.statev[0] = 0.8;
    pt.stress = {-100, -100, -100, 0, 0, 0};
    // Slots beyond a 2D Voigt block are neither read nor written.
    for (int k : {6, 7, 12, 13, 18, 19, 25, 26}) pt.statev[static_cast<std::size_t>(k - 1)] = ntens == 4 ? 9.0 : 0.0;
    const voigt6 dstran{-1e-4, 5e-5, 5e-5, 0, 0, 0};  // triaxial compression, isochoric
    ASSERT_TRUE(pt.run(dstran));
    const mat33 t = pt.t();
    EXPECT_GT(t[0][0] - t[1][1], 2.0);
    EXPECT_GT(pt.statev[20 - 1], 0.0);      // plastic multipliers applied
    EXPECT_LE(pt.statev[27 - 1], 1e-12);    // ends on (or inside) the surface
    EXPECT_EQ(pt.statev[29 - 1], 0.0);
    EXPECT_GT(pt.alpha()[0][0], 0.0);       // the cone followed the stress
    for (int k : {8, 9, 10}) EXPECT_EQ(pt.statev[static_cast<std::size_t>(k - 1)], 0.0);  // contractant: no fabric
    if (ntens == 4) {
      for (int k : {6, 7, 12, 13, 18, 19, 25, 26}) EXPECT_EQ(pt.statev[static_cast<std::size_t>(k - 1)], 9.0) << k;
    }
    expect_elastic_structure(pt.d, ntens);
  }
}

TEST(SanisandClassic, DilatantFlowMovesTheFabricAgainstTheNormal) {
  // Dense sand with a back-stress beyond the dilatancy image: plastic loading dilates.
  classic_point pt;
  pt.statev[0] = 0.8;
  const mat33 alpha = scaled(0.9, n_tc());
  pt.set_alpha(alpha);
  pt.set_t(stress_off_axis(100, alpha, std::sqrt(2.0 / 3.0) * m_cone, n_tc()));
  const voigt6 dstran{-2e-5, 1e-5, 1e-5, 0, 0, 0};
  ASSERT_TRUE(pt.run(dstran));
  EXPECT_GT(pt.statev[20 - 1], 0.0);
  EXPECT_LT(pt.statev[8 - 1], 0.0);  // towards -z_max n, n along triaxial compression
  EXPECT_GT(pt.statev[9 - 1], 0.0);
  EXPECT_NEAR(pt.statev[9 - 1], pt.statev[10 - 1], 1e-15);
}

TEST(SanisandClassic, NegativeLoadingIndexFallsBackOntoTheSurface) {
  // A reversal against a reference just behind alpha makes h hugely negative: the plastic
  // modulus turns the loading index negative although the trial lies outside.
  classic_point pt;
  pt.statev[0] = 0.8;
  pt.set_alpha(scaled(1e-11, n_tc()), 14);  // (alpha - alpha_ini) : n = -1e-11
  pt.statev[8 - 1] = 0.05;
  pt.statev[20 - 1] = 0.125;
  pt.set_t(stress_off_axis(100, mat33{}, std::sqrt(2.0 / 3.0) * m_cone, n_tc()));
  const voigt6 dstran{-1.5e-6, 0.75e-6, 0.75e-6, 0, 0, 0};  // one sub-step of loading
  ASSERT_TRUE(pt.run(dstran));
  EXPECT_EQ(pt.statev[29 - 1], 1.0);
  EXPECT_GT(pt.statev[27 - 1], 0.0);      // the trial's f
  EXPECT_EQ(pt.statev[20 - 1], 0.125);    // no multiplier
  EXPECT_EQ(pt.statev[8 - 1], 0.05);      // no fabric change
  EXPECT_EQ(pt.statev[14 - 1], 0.0);      // the reversal reset alpha_ini to alpha
  const mat33 t = pt.t();
  EXPECT_NEAR(yield_function(t, pt.alpha(), m_cone), 0.0, 1e-12);
  EXPECT_GT(t[0][0] - t[1][1], std::sqrt(1.5) * std::sqrt(2.0 / 3.0) * m_cone * 100);  // the elastic trial
}

TEST(SanisandClassic, SurfaceProjectionUsesTheCriticalFrictionAngle) {
  // With the surface flag a stress far outside the Matsuoka-Nakai surface of the critical
  // friction angle, sin(phi_c) = 3 M_c/(6 + M_c), comes back on it (angle factor 1).
  mechanical_options_ty o = checked_options();
  o.project_mn = true;
  o.mn_factor = 1.0;
  classic_point pt;
  pt.statev[0] = 0.8;
  pt.stress = {-300, -50, -50, 0, 0, 0};
  ASSERT_TRUE(sanisand(1, 2, 6, pt.statev, props, 16, o, -1e-8, voigt6{}, pt.stress, pt.d));
  EXPECT_NEAR(mobilized_mn_friction_angle(6, pt.stress), std::asin(3 * 1.25 / (6 + 1.25)), 1e-9);
  EXPECT_NEAR(-(pt.stress[0] + pt.stress[1] + pt.stress[2]) / 3, 400.0 / 3, 1e-9);  // mean stress kept
}

TEST(SanisandClassic, CutbackLeavesEverythingAsItCame) {
  for (const bool nan_stress : {true, false}) {
    classic_point pt;
    pt.statev[0] = 0.8;
    pt.stress = {-100, -100, -100, 0, 0, 0};
    if (nan_stress) pt.stress[3] = std::nan("");
    pt.d[0][0] = 3.0;
    const std::vector<double> before = pt.statev;
    const voigt6 s0 = pt.stress;
    const voigt6 dstran = nan_stress ? voigt6{-1e-6, 0, 0, 0, 0, 0} : voigt6{-0.2, 0, 0, 0, 0, 0};
    EXPECT_FALSE(pt.run(dstran)) << nan_stress;
    EXPECT_EQ(pt.statev, before);
    EXPECT_EQ(pt.stress[0], s0[0]);
    EXPECT_EQ(pt.d[0][0], 3.0);
  }
}

TEST(SanisandClassic, DispatcherRunsTheModelAndPassesItsCutback) {
  material_ty mat;
  mat.mechanical.keyword = "SANISAND";
  mat.mechanical.props = props;
  mat.mechanical.nprops = 16;
  mat.mechanical.nstatev = 30;
  mat.mechanical.p_min = -1e-8;
  mat.mechanical.options = checked_options();
  step_ty step;
  step.calculation.is_static = 1;
  std::vector<double> statev(30, 0.0);
  statev[0] = 0.8;
  umat_io io;
  io.mech = &mat.mechanical;
  io.pvisc = &mat.phantom_viscosity;
  io.pelas = &mat.phantom_elasticity;
  io.elem = 3;
  io.point = 1;
  io.step = &step;
  io.kstep = 1;
  io.kinc = 2;
  io.ncomp = 6;
  io.nstate = 30;
  io.statev = statev;
  io.stress = {-100, -100, -100, 0, 0, 0};
  io.dstrain = {-1e-6, -1e-6, -1e-6, 0, 0, 0};
  material_master(io);
  EXPECT_FALSE(io.cutback);
  EXPECT_LT(io.stress[0], -100.0);
  EXPECT_LT(statev[0], 0.8);
  io.dstrain = {-0.3, 0, 0, 0, 0, 0};  // beyond 1e5 sub-steps
  material_master(io);
  EXPECT_TRUE(io.cutback);
}

}  // namespace
}  // namespace radide::sanisand
