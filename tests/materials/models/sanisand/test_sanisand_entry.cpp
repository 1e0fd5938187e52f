// Point entry of SANISAND-2, SANISAND-F and SANISAND-F-ZYL: elastic branch, pressure floor,
// first-increment start values, pore water, explicit sub-stepping, fabric start and tangents.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "database/material.h"
#include "materials/models/sanisand/sanisand.h"
#include "materials/models/sanisand/sanisand_entry.h"
#include "materials/models/sanisand/sanisand_fixture.h"
#include "math/voigt.h"

namespace radide::sanisand {
namespace {

using namespace testing_support;

const std::vector<std::string> names_2{"TOL_YIELD",   "MIN_PRESSURE",      "JACOBI",         "FORCE_ELASTIC",
                                       "INTEGRATION", "TOL_STRESS",        "DRIFT_CORRECTION", "UPDATE_ALPHA",
                                       "MINIMUM_DH",  "DRIFT_MAXITER",     "TANGENT_STIFFNESS", "BULK_WATER",
                                       "MAXIMUM_STRAIN", "MAXIMUM_VOIDRATIO", "MINIMUM_VOIDRATIO", "MB_FORMULATION"};
const std::vector<std::string> names_f{"TOL_YIELD",     "MIN_PRESSURE",   "JACOBI",           "FORCE_ELASTIC",
                                       "PERTURBATION",  "INTEGRATION",    "TOL_STRESS",       "DRIFT_CORRECTION",
                                       "UPDATE_ALPHA",  "MINIMUM_DH",     "DRIFT_MAXITER",    "TANGENT_STIFFNESS",
                                       "BULK_WATER",    "MAXIMUM_STRAIN", "MAXIMUM_VOIDRATIO", "MINIMUM_VOIDRATIO"};

mechanical_ty mech_of(const traits& t) {
  mechanical_ty m;
  m.keyword = t.keyword;
  m.props = props_of(t);
  m.nprops = static_cast<int>(m.props.size());
  if (t.kind == model::sanisand2) {
    m.controls = {1e-7, 0.5, 1, 0, 1, 1e-4, 2, 3, 1e-6, 50, 2, 0, 5e-7, 0, 0, 0};
    m.control_names = names_2;
  } else if (t.kind == model::sanisand_msf) {
    m.controls = {1e-7, 0.5, 2, 0, 1e-4, 3, 1e-6, 50, 1, 0, 0, 0, 1};
    m.control_names = {"TOL_YIELD",  "MIN_PRESSURE",      "JACOBI",           "FORCE_ELASTIC", "TOL_STRESS",
                       "UPDATE_ALPHA", "MINIMUM_DH",      "DRIFT_MAXITER",    "TANGENT_STIFFNESS", "BULK_WATER",
                       "MAXIMUM_VOIDRATIO", "MINIMUM_VOIDRATIO", "INTEGRATOR"};
  } else {
    m.controls = {1e-9, 0.01, 1, 0, 1e-7, 1, 1e-4, 0, 1, 1e-6, 50, 2, 0, 5e-7, 0, 0};
    m.control_names = names_f;
  }
  m.nstatev = t.nstatev;
  return m;
}

void set_control(mechanical_ty& m, const std::string& name, double v) {
  for (std::size_t i = 0; i < m.control_names.size(); ++i)
    if (m.control_names[i] == name) m.controls[i] = v;
}

// Isotropic tension-positive stress -p and a state with void ratio e and back-stress alpha.
struct point {
  std::vector<double> statev;
  voigt6 stress{};
  mat66 d{};
};

point point_at(const traits& t, double p, double e, double alpha11 = 0.0) {
  point pt;
  pt.statev.assign(static_cast<std::size_t>(t.nstatev), 0.0);
  pt.statev[0] = e;
  pt.statev[1] = alpha11;
  pt.statev[2] = -alpha11 / 2;
  pt.statev[3] = -alpha11 / 2;
  pt.stress = {-p, -p, -p, 0, 0, 0};
  return pt;
}

// Elastic stiffness of the model at (p, e).
mat66 elastic_d(const traits& t, double p, double e, double p_min) {
  elasticity_rec el;
  elasticity_construct(el, 6);
  elasticity_get_stiffness(t, el, material_of(t), p, e, p_min);
  return el.d_el;
}

TEST(SanisandEntry, ElasticIncrementAddsStartStiffnessTimesStrain) {
  for (const traits* t : {&sanisand2_traits, &sanisand_f_traits, &sanisand_f_zyl_traits}) {
    SCOPED_TRACE(t->keyword);
    const mechanical_ty m = mech_of(*t);
    point pt = point_at(*t, 100.0, 0.8);
    const voigt6 deps{-1e-6, 0.5e-6, 0.5e-6, 0, 0, 0};  // small unloading-like shear, inside the cone
    // Later increment with a back-stress along the loading: a small step stays elastic.
    pt.statev[1] = 0.0;
    const voigt6 s0 = pt.stress;
    ASSERT_TRUE(modular_entry(*t, 1, 1, 3, 6, pt.statev, m, deps, pt.stress, pt.d));
    const mat66 de = elastic_d(*t, 100.0, 0.8, t->kind == model::sanisand2 ? 0.5 : 0.01);
    for (int i = 0; i < 6; ++i) {
      double ds = 0;
      for (int j = 0; j < 6; ++j) {
        ds += de[i][j] * deps[static_cast<std::size_t>(j)];
        EXPECT_NEAR(pt.d[i][j], de[i][j], 1e-9 * de[0][0]);
      }
      EXPECT_NEAR(pt.stress[static_cast<std::size_t>(i)], s0[static_cast<std::size_t>(i)] + ds, 1e-9);
    }
    EXPECT_EQ(pt.statev[22 - 1], -1.0);
    EXPECT_NEAR(pt.statev[0], 0.8, 1e-12);  // isochoric
  }
}

TEST(SanisandEntry, PressureAtOrBelowMinimumIsShifted) {
  const mechanical_ty m = mech_of(sanisand2_traits);
  for (const double p : {0.0, -10.0, 0.5}) {
    point pt = point_at(sanisand2_traits, p, 0.8);
    pt.stress[3] = 0.1;  // shear kept
    const voigt6 zero{};
    ASSERT_TRUE(modular_entry(sanisand2_traits, 1, 1, 1, 6, pt.statev, m, zero, pt.stress, pt.d));
    EXPECT_NEAR(-(pt.stress[0] + pt.stress[1] + pt.stress[2]) / 3.0, 0.5, 1e-12) << p;
    EXPECT_NEAR(pt.stress[3], 0.1, 1e-12);
    EXPECT_NEAR(pt.statev[23 - 1], 0.5, 1e-12);
  }
}

TEST(SanisandEntry, FirstIncrementStartsBackStressAtStressRatio) {
  const mechanical_ty m = mech_of(sanisand2_traits);
  point pt = point_at(sanisand2_traits, 100.0, 0.8);
  pt.stress = {-150, -75, -75, 0, 0, 0};  // p = 100, r11 = 0.5
  const voigt6 zero{};
  ASSERT_TRUE(modular_entry(sanisand2_traits, 1, 1, 1, 6, pt.statev, m, zero, pt.stress, pt.d));
  EXPECT_NEAR(pt.statev[1], 0.5, 1e-12);
  EXPECT_NEAR(pt.statev[2], -0.25, 1e-12);
  EXPECT_NEAR(pt.statev[7], 0.5, 1e-12);  // alpha_ini
  // A later increment keeps a zero back-stress (forced elastic: no plastic change either).
  mechanical_ty forced = m;
  set_control(forced, "FORCE_ELASTIC", 1);
  point later = point_at(sanisand2_traits, 100.0, 0.8);
  later.stress = {-150, -75, -75, 0, 0, 0};
  ASSERT_TRUE(modular_entry(sanisand2_traits, 1, 1, 2, 6, later.statev, forced, zero, later.stress, later.d));
  EXPECT_EQ(later.statev[1], 0.0);
  EXPECT_EQ(later.statev[22 - 1], -1.0);
  EXPECT_GT(later.statev[20 - 1], 1.0);  // far outside the surface, still elastic
}

TEST(SanisandEntry, BulkWaterAfterFirstIncrementReturnsTotalStress) {
  mechanical_ty m = mech_of(sanisand2_traits);
  const double kw = 2e6, e = 0.8;
  set_control(m, "BULK_WATER", kw);
  const voigt6 deps{-1e-6, -1e-6, -1e-6, 0, 0, 0};  // compaction
  // First increment: no water at all.
  point first = point_at(sanisand2_traits, 100.0, e);
  ASSERT_TRUE(modular_entry(sanisand2_traits, 1, 1, 1, 6, first.statev, m, deps, first.stress, first.d));
  EXPECT_EQ(first.statev[25 - 1], 0.0);
  EXPECT_NEAR(first.d[0][0], elastic_d(sanisand2_traits, 100.0, e, 0.5)[0][0], 1e-6);
  // Later increment: pw -= Kw (1 + e)/e tr dstran with e at the end, total stress out.
  point pt = point_at(sanisand2_traits, 100.0, e);
  pt.statev[25 - 1] = 10.0;
  pt.stress = {-110, -110, -110, 0, 0, 0};  // total: effective 100 plus pw 10 (compression)
  ASSERT_TRUE(modular_entry(sanisand2_traits, 1, 1, 2, 6, pt.statev, m, deps, pt.stress, pt.d));
  const double e1 = pt.statev[0];
  EXPECT_NEAR(e1, e - (1 + e) * 3e-6, 1e-12);
  const double kwe = kw * (1 + e1) / e1;
  const double pw = 10.0 + kwe * 3e-6;
  EXPECT_NEAR(pt.statev[25 - 1], pw, 1e-9);
  const double p_eff = pt.statev[23 - 1];
  EXPECT_NEAR(-(pt.stress[0] + pt.stress[1] + pt.stress[2]) / 3.0, p_eff + pw, 1e-9);
  const mat66 de = elastic_d(sanisand2_traits, 100.0, e, 0.5);
  EXPECT_NEAR(pt.d[0][1], de[0][1] + kwe, 1e-6);
  EXPECT_NEAR(pt.d[3][3], de[3][3], 1e-6);
}

TEST(SanisandEntry, BulkWaterWithoutVoidRatioStops) {
  mechanical_ty m = mech_of(sanisand2_traits);
  set_control(m, "BULK_WATER", 2e6);
  point pt = point_at(sanisand2_traits, 100.0, 0.0);
  const voigt6 deps{-1e-6, 0, 0, 0, 0, 0};
  EXPECT_EXIT(modular_entry(sanisand2_traits, 7, 1, 2, 6, pt.statev, m, deps, pt.stress, pt.d),
              ::testing::ExitedWithCode(1), "");
}

TEST(SanisandEntry, ExplicitWayPlasticIncrementFlagZeroAndElasticTangent) {
  mechanical_ty m = mech_of(sanisand2_traits);
  set_control(m, "INTEGRATION", 2);
  point pt = point_at(sanisand2_traits, 100.0, 0.8);
  const voigt6 deps{-2e-5, 1e-5, 1e-5, 0, 0, 0};  // triaxial shear from the axis: plastic
  ASSERT_TRUE(modular_entry(sanisand2_traits, 1, 1, 2, 6, pt.statev, m, deps, pt.stress, pt.d));
  EXPECT_EQ(pt.statev[22 - 1], 0.0);
  EXPECT_LE(pt.statev[20 - 1], 1e-6);  // back on (or inside) the surface
  // Tangent: mean of elastic stiffnesses (symmetric, isotropic structure).
  EXPECT_NEAR(pt.d[0][1], pt.d[1][0], 1e-9 * pt.d[0][0]);
  EXPECT_NEAR(pt.d[3][3], (pt.d[0][0] - pt.d[0][1]) / 2.0, 1e-6 * pt.d[0][0]);
  // TANGENT_STIFFNESS 1: the elastic stiffness at the end pressure and void ratio.
  set_control(m, "TANGENT_STIFFNESS", 1);
  point end = point_at(sanisand2_traits, 100.0, 0.8);
  ASSERT_TRUE(modular_entry(sanisand2_traits, 1, 1, 2, 6, end.statev, m, deps, end.stress, end.d));
  const mat66 de = elastic_d(sanisand2_traits, end.statev[23 - 1], end.statev[0], 0.5);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(end.d[i][j], de[i][j], 1e-9 * de[0][0]);
}

TEST(SanisandEntry, ErrorControlledPlasticIncrementFollowsModifiedEuler) {
  for (const traits* t : {&sanisand2_traits, &sanisand_f_traits, &sanisand_f_zyl_traits}) {
    SCOPED_TRACE(t->keyword);
    const mechanical_ty m = mech_of(*t);
    point pt = point_at(*t, 100.0, 0.8);
    const voigt6 deps{-2e-4, 1e-4, 1e-4, 0, 0, 0};
    ASSERT_TRUE(modular_entry(*t, 1, 1, 2, 6, pt.statev, m, deps, pt.stress, pt.d));
    EXPECT_GE(pt.statev[22 - 1], 0.0);
    EXPECT_LT(std::abs(pt.statev[20 - 1]), 1e-3);
    EXPECT_GT(-pt.stress[0], -pt.stress[1]);  // axial loading
    // PSI: e - e_c at the end state.
    const material_rec mat = material_of(*t);
    EXPECT_NEAR(pt.statev[21 - 1], state_parameter_psi(mat, pt.statev[0], pt.statev[23 - 1]), 1e-12);
  }
}

TEST(SanisandEntry, FabricModelsStartFabricInFirstIncrement) {
  // SANISAND-F: f_in fnorm/|fnorm| from statev 26..29, which are then cleared.
  {
    const traits& t = sanisand_f_traits;
    const mechanical_ty m = mech_of(t);
    point pt = point_at(t, 100.0, 0.8);
    pt.statev[25] = 3.0;
    pt.statev[26] = 0.0;
    pt.statev[27] = 4.0;
    pt.statev[28] = 0.5;  // f_in
    const voigt6 zero{};
    ASSERT_TRUE(modular_entry(t, 1, 1, 1, 6, pt.statev, m, zero, pt.stress, pt.d));
    EXPECT_NEAR(pt.statev[14 - 1], 0.5 * 3.0 / 5.0, 1e-12);
    EXPECT_NEAR(pt.statev[15 - 1], 0.0, 1e-12);
    EXPECT_NEAR(pt.statev[16 - 1], 0.5 * 4.0 / 5.0, 1e-12);
    for (int k = 26; k <= 29; ++k) EXPECT_EQ(pt.statev[static_cast<std::size_t>(k - 1)], 0.0);
    EXPECT_NEAR(pt.d[0][0], elastic_d(t, 100.0, 0.8, 0.01)[0][0], 1e-9);
  }
  // SANISAND-F-ZYL: f_in and direction from the properties (0.5; diag 1, 2, 3).
  {
    const traits& t = sanisand_f_zyl_traits;
    const mechanical_ty m = mech_of(t);
    point pt = point_at(t, 100.0, 0.8);
    const voigt6 zero{};
    ASSERT_TRUE(modular_entry(t, 1, 1, 1, 6, pt.statev, m, zero, pt.stress, pt.d));
    const double n = std::sqrt(14.0);
    EXPECT_NEAR(pt.statev[14 - 1], 0.5 / n, 1e-12);
    EXPECT_NEAR(pt.statev[15 - 1], 1.0 / n, 1e-12);
    EXPECT_NEAR(pt.statev[16 - 1], 1.5 / n, 1e-12);
  }
}

TEST(SanisandEntry, FabricModelsPlasticFirstIncrementKeepFabricAndReturnElasticTangent) {
  const traits& t = sanisand_f_traits;
  const mechanical_ty m = mech_of(t);
  point pt = point_at(t, 100.0, 0.8);
  pt.statev[25] = 1.0;
  pt.statev[28] = 0.5;
  const voigt6 deps{-2e-4, 1e-4, 1e-4, 0, 0, 0};
  ASSERT_TRUE(modular_entry(t, 1, 1, 1, 6, pt.statev, m, deps, pt.stress, pt.d));
  EXPECT_GT(pt.statev[14 - 1], 0.4);  // the start fabric survived the plastic branch
  // Elastic tangent at the end state (JACOBI 1): symmetric with the isotropic shear term.
  EXPECT_NEAR(pt.d[0][1], pt.d[1][0], 1e-9 * pt.d[0][0]);
  EXPECT_NEAR(pt.d[3][3], (pt.d[0][0] - pt.d[0][1]) / 2.0, 1e-6 * pt.d[0][0]);
}

TEST(SanisandEntry, MemorySurfaceStartsAtTheBackStressInTheFirstIncrement) {
  const traits& t = sanisand_msf_traits;
  const mechanical_ty m = mech_of(t);
  point pt = point_at(t, 100.0, 0.8);
  pt.stress = {-150, -75, -75, 0, 0, 0};
  pt.statev[31] = 0.7;  // m_m and x_sf from a previous analysis: reset
  pt.statev[32] = 0.3;
  const voigt6 zero{};
  ASSERT_TRUE(modular_entry(t, 1, 1, 1, 6, pt.statev, m, zero, pt.stress, pt.d));
  EXPECT_NEAR(pt.statev[1], 0.5, 1e-12);   // alpha = stress ratio
  EXPECT_NEAR(pt.statev[7], 0.5, 1e-12);   // alpha_ini
  EXPECT_NEAR(pt.statev[25], 0.5, 1e-12);  // alpha_m
  EXPECT_EQ(pt.statev[31], 0.0);
  EXPECT_EQ(pt.statev[32], 0.0);
}

TEST(SanisandEntry, MemorySurfaceModelPlasticIncrementBothWays) {
  const traits& t = sanisand_msf_traits;
  for (const double integrator : {1.0, 2.0}) {
    SCOPED_TRACE(integrator);
    mechanical_ty m = mech_of(t);
    set_control(m, "INTEGRATOR", integrator);
    point pt = point_at(t, 100.0, 0.8);
    const voigt6 deps{-2e-4, 1e-4, 1e-4, 0, 0, 0};
    ASSERT_TRUE(modular_entry(t, 1, 1, 2, 6, pt.statev, m, deps, pt.stress, pt.d));
    EXPECT_GE(pt.statev[22 - 1], 0.0);
    EXPECT_LT(std::abs(pt.statev[20 - 1]), 1e-3);
    EXPECT_GT(-pt.stress[0], -pt.stress[1]);
    EXPECT_GT(pt.d[0][0], 0.0);
  }
}

TEST(SanisandEntry, MemorySurfaceSubsteppingGivesUpWhenPressureIsLostAtTheSmallestStep) {
  const traits& t = sanisand_msf_traits;
  const material_rec mat = material_of(t);
  controls_rec ctrl = controls_of(t);
  ctrl.minimum_dh = 1.0;  // the first sub-step is already the smallest
  elasticity_rec el;
  elasticity_construct(el, 6);
  elasticity_get_stiffness(t, el, mat, 100.0, 0.8, ctrl.min_pressure);
  state_rec s;
  statevariables_construct(s);
  s.stress = stress_off_axis(100.0, mat33{}, 0.5, n_tc());  // loading under the extension below
  s.e = 0.8;
  s.p = 100;
  s.tangent[0][0] = 5.0;
  const state_rec in = s;
  const mat33 extension{{{-0.05, 0, 0}, {0, -0.05, 0}, {0, 0, -0.05}}};  // large tension
  EXPECT_FALSE(modified_euler_ms(t, mat, ctrl, el, extension, 6, s).ok);
  EXPECT_EQ(s.stress, in.stress);
  EXPECT_EQ(s.e, in.e);
  EXPECT_EQ(s.tangent, mat66{});
}

// The tangent each entry returns after a plastic increment, by its rule: the algorithmic
// tangent of the sub-stepping (with JACOBI other than 1 and 2 every stage gives the start
// stiffness, so their weighted sum is that stiffness again; with JACOBI 2 the non-symmetric
// continuum tangent), or an elastic stiffness at the end state (the fabric models in a first
// increment or with TANGENT_STIFFNESS 1, where JACOBI 2 is taken as 1; SANISAND-MSF's explicit
// way with TANGENT_STIFFNESS 1).
TEST(SanisandEntry, EachEntryReturnsTheTangentOfItsRule) {
  enum class rule { start_elastic, end_elastic, continuum };
  struct row {
    const traits* t;
    int kinc;
    std::vector<std::pair<std::string, double>> controls;
    rule expected;
  };
  const row rows[] = {
      {&sanisand2_traits, 2, {{"JACOBI", 0}}, rule::start_elastic},
      {&sanisand2_traits, 2, {{"JACOBI", 2}}, rule::continuum},
      {&sanisand_f_traits, 2, {{"JACOBI", 0}}, rule::start_elastic},
      {&sanisand_f_zyl_traits, 2, {{"JACOBI", 0}}, rule::start_elastic},
      {&sanisand_f_traits, 2, {{"JACOBI", 2}, {"TANGENT_STIFFNESS", 1}}, rule::end_elastic},
      {&sanisand_f_zyl_traits, 1, {{"JACOBI", 2}}, rule::end_elastic},
      {&sanisand_msf_traits, 2, {{"JACOBI", 0}}, rule::start_elastic},
      {&sanisand_msf_traits, 2, {{"JACOBI", 2}, {"TANGENT_STIFFNESS", 2}}, rule::continuum},
      {&sanisand_msf_traits, 2, {{"INTEGRATOR", 2}}, rule::end_elastic},
  };
  for (const row& r : rows) {
    const traits& t = *r.t;
    SCOPED_TRACE(std::string(t.keyword) + " increment " + std::to_string(r.kinc) + " " +
                 std::to_string(static_cast<int>(r.expected)));
    mechanical_ty m = mech_of(t);
    for (const auto& [name, value] : r.controls) set_control(m, name, value);
    const double p_min = t.kind == model::sanisand2 || t.kind == model::sanisand_msf ? 0.5 : 0.01;
    point pt = point_at(t, 100.0, 0.8);
    const voigt6 deps{-2e-4, 1e-4, 1e-4, 0, 0, 0};
    ASSERT_TRUE(modular_entry(t, 1, 1, r.kinc, 6, pt.statev, m, deps, pt.stress, pt.d));
    ASSERT_NE(pt.statev[22 - 1], -1.0);  // the increment was plastic
    const mat66 start = elastic_d(t, 100.0, 0.8, p_min);
    const mat66 end = elastic_d(t, pt.statev[23 - 1], pt.statev[0], p_min);
    ASSERT_GT(std::abs(end[0][0] - start[0][0]), 1e-3 * start[0][0]);  // the two rules differ
    switch (r.expected) {
      case rule::start_elastic:
      case rule::end_elastic: {
        const mat66& want = r.expected == rule::start_elastic ? start : end;
        for (int i = 0; i < 6; ++i)
          for (int j = 0; j < 6; ++j) EXPECT_NEAR(pt.d[i][j], want[i][j], 1e-9 * want[0][0]) << i << j;
        break;
      }
      case rule::continuum:
        EXPECT_GT(std::abs(pt.d[0][1] - pt.d[1][0]), 1e-3 * start[0][0]);  // non-associated flow
        EXPECT_LT(pt.d[0][0], start[0][0]);
        break;
    }
  }
}

// SANISAND-2, a plastic increment with JACOBI 2 (at any pressure) and near liquefaction
// (p <= 0.05 p_atm, whatever JACOBI says): the tangent is the continuum one of the end state. It
// follows the soft loaded sand, where the elastic matrix is far off, and it is objective: for an
// isotropic start state, a turned strain increment gives the turned tangent.
TEST(SanisandEntry, PlasticTangentFollowsTheUpdateAndTurnsWithTheIncrement) {
  const traits& t = sanisand2_traits;
  struct row {
    double jacobi, p, scale;  // control, isotropic start pressure, size of the strain increment
  };
  const row rows[] = {{1.0, 3.0, 1e-4}, {2.0, 3.0, 1e-4}, {2.0, 100.0, 1e-3}};
  const voigt6 base_deps{-1.0, 0.5, 0.5, 0.2, 0, 0};
  const voigt6 dir{1.0, -0.3, 0.2, 0.5, -0.4, 0.1};
  // A rotation about the axis (1, 2, 3) by 0.7 rad.
  mat33 q{};
  {
    const double n[3] = {1.0 / std::sqrt(14.0), 2.0 / std::sqrt(14.0), 3.0 / std::sqrt(14.0)};
    const double c = std::cos(0.7), sn = std::sin(0.7);
    const double eps[3][3][3] = {{{0, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{0, 0, -1}, {0, 0, 0}, {1, 0, 0}},
                                 {{0, 1, 0}, {-1, 0, 0}, {0, 0, 0}}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        q[i][j] = (i == j ? c : 0.0) + (1.0 - c) * n[i] * n[j];
        for (int k = 0; k < 3; ++k) q[i][j] -= sn * eps[i][j][k] * n[k];
      }
  }
  const auto turn = [&](const mat33& a) {
    mat33 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) r[i][j] += q[i][k] * a[k][l] * q[j][l];
    return r;
  };
  const auto times = [](const mat66& d, const voigt6& v) {
    voigt6 r{};
    for (std::size_t i = 0; i < 6; ++i)
      for (std::size_t j = 0; j < 6; ++j) r[i] += d[i][j] * v[j];
    return r;
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "JACOBI " << r.jacobi << ", p " << r.p);
    mechanical_ty m = mech_of(t);
    set_control(m, "JACOBI", r.jacobi);
    voigt6 deps{};
    for (std::size_t j = 0; j < 6; ++j) deps[j] = r.scale * base_deps[j];
    point base = point_at(t, r.p, 0.91);
    ASSERT_TRUE(modular_entry(t, 1, 1, 2, 6, base.statev, m, deps, base.stress, base.d));
    ASSERT_NE(base.statev[22 - 1], -1.0);  // plastic
    // A little more of the same increment, as Newton under stress control asks: the tangent
    // predicts its stress change within a few per cent, the elastic matrix is off by its size.
    constexpr double delta = 1e-7;
    point moved = point_at(t, r.p, 0.91);
    voigt6 deps_moved = deps;
    for (std::size_t j = 0; j < 6; ++j) deps_moved[j] += delta * r.scale * 1e3 * base_deps[j];
    ASSERT_TRUE(modular_entry(t, 1, 1, 2, 6, moved.statev, m, deps_moved, moved.stress, moved.d));
    const mat66 el = elastic_d(t, r.p, 0.91, 0.5);
    voigt6 step{};
    for (std::size_t j = 0; j < 6; ++j) step[j] = deps_moved[j] - deps[j];
    const voigt6 predicted = times(base.d, step), elastic = times(el, step);
    double misfit = 0.0, elastic_misfit = 0.0;
    for (std::size_t i = 0; i < 6; ++i) {
      const double actual = moved.stress[i] - base.stress[i];
      misfit += (predicted[i] - actual) * (predicted[i] - actual);
      elastic_misfit += (elastic[i] - actual) * (elastic[i] - actual);
    }
    EXPECT_LT(std::sqrt(misfit), 0.05 * std::sqrt(elastic_misfit));
    // The same start state (isotropic) with the turned increment: turned stress and tangent.
    point turned = point_at(t, r.p, 0.91);
    const voigt6 deps_turned = strain_tensor_to_voigt_r8(turn(strain_voigt_to_tensor_r8(deps, 6)), 6);
    ASSERT_TRUE(modular_entry(t, 1, 1, 2, 6, turned.statev, m, deps_turned, turned.stress, turned.d));
    const voigt6 s_turned = stress_tensor_to_voigt_r8(turn(stress_voigt_to_tensor_r8(base.stress, 6)), 6);
    double dmax = 0.0;
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_NEAR(turned.stress[i], s_turned[i], 1e-9 * r.p) << i;
      for (std::size_t j = 0; j < 6; ++j) dmax = std::max(dmax, std::abs(base.d[i][j]));
    }
    for (const voigt6& v : {dir, base_deps, voigt6{0, 0, 0, 1, 0, 0}, voigt6{0, 0, 0, 0, 0, 1}}) {
      const voigt6 image = times(turned.d, strain_tensor_to_voigt_r8(turn(strain_voigt_to_tensor_r8(v, 6)), 6));
      const voigt6 expected = stress_tensor_to_voigt_r8(turn(stress_voigt_to_tensor_r8(times(base.d, v), 6)), 6);
      for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(image[i], expected[i], 1e-6 * dmax) << i;
    }
  }
}

TEST(SanisandEntry, NonFiniteEndStateRequestsCutbackAndLeavesStateAlone) {
  const mechanical_ty m = mech_of(sanisand2_traits);
  point pt = point_at(sanisand2_traits, 100.0, 0.8);
  pt.stress[3] = std::nan("");
  const std::vector<double> before = pt.statev;
  const voigt6 s0 = pt.stress;
  const voigt6 deps{-1e-6, 0, 0, 0, 0, 0};
  EXPECT_FALSE(modular_entry(sanisand2_traits, 1, 1, 2, 6, pt.statev, m, deps, pt.stress, pt.d));
  EXPECT_EQ(pt.statev, before);
  EXPECT_EQ(pt.stress[0], s0[0]);
}

}  // namespace
}  // namespace radide::sanisand
