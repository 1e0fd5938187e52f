// Elastic fraction, modified Euler sub-stepping and an isochoric triaxial test integrated with
// the SANISAND-2 machinery.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "materials/models/sanisand/sanisand.h"
#include "materials/models/sanisand/sanisand_fixture.h"
#include "math/double_contraction.h"
#include "math/invariants.h"
#include "math/voigt.h"

namespace radide::sanisand {
namespace {

using namespace testing_support;

// Elastic stress increment of a tension-positive Voigt strain (compression-positive tensor).
mat33 elastic_increment(const traits& t, const material_rec& mat, const controls_rec& ctrl, const mat33& sigma,
                        double e, const voigt6& dstran) {
  elasticity_rec el;
  elasticity_construct(el, 6);
  elasticity_get_stiffness(t, el, mat, roscoe_p(sigma), e, ctrl.min_pressure);
  voigt6 v{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) v[static_cast<std::size_t>(i)] -= el.d_el[i][j] * dstran[static_cast<std::size_t>(j)];
  return stress_voigt_to_tensor_r8(v, 6);
}

// Isochoric Voigt strain (tension-positive) whose elastic stress increment is ds (deviatoric).
voigt6 strain_for(const mat33& ds, double g) {
  return strain_tensor_to_voigt_r8(scaled(-1.0 / (2.0 * g), ds), 6);
}

TEST(SanisandElasticFraction, SearchFromInsideEndsOnTheSurface) {
  for (const traits* t : all_traits) {
    SCOPED_TRACE(t->keyword);
    const material_rec mat = material_of(*t);
    const controls_rec ctrl = controls_of(*t);
    const mat33 sigma0 = stress_off_axis(100, mat33{}, 0.0, n_tc());
    const voigt6 dstran{-3e-4, 2e-4, 1e-4, 4e-4, 0, -1e-4};  // compression with shear
    const double a = intersection_with_f(*t, mat, ctrl, 6, sigma0, dstran, mat33{}, 0.8);
    ASSERT_GT(a, 0.0);
    ASSERT_LT(a, 1.0);
    // The path uses the stiffness at the void ratio of the whole increment.
    const double e1 = 0.8 + 1.8 * (dstran[0] + dstran[1] + dstran[2]);
    const mat33 ds1 = elastic_increment(*t, mat, ctrl, sigma0, e1, dstran);
    EXPECT_LT(std::abs(yield_function(plus(sigma0, scaled(a, ds1)), mat33{}, mat.m)), ctrl.tol_yield);
    // A zero increment has no secant: the search fails with 0, not NaN.
    EXPECT_EQ(intersection_with_f(*t, mat, ctrl, 6, sigma0, voigt6{}, mat33{}, 0.8), 0.0);
  }
}

TEST(SanisandElasticFraction, BracketChoiceOnTheSurface) {
  const traits& t = sanisand2_traits;
  const material_rec mat = material_of(t);
  const controls_rec ctrl = controls_of(t);
  elasticity_rec el;
  elasticity_construct(el, 6);
  elasticity_get_stiffness(t, el, mat, 100, 0.8, ctrl.min_pressure);
  const double radius = std::sqrt(2.0 / 3.0) * mat.m;
  // s0 on the cone (alpha = 0), s1 also on it; the chord s0 -> s1 runs inside.
  const mat33 u0 = n_tc();
  const mat33 u1{{{-1 / std::sqrt(6.0), 0, 0}, {0, 2 / std::sqrt(6.0), 0}, {0, 0, -1 / std::sqrt(6.0)}}};
  state_rec start;
  start.stress = stress_off_axis(100, mat33{}, radius, u0);
  start.e = 0.8;
  const mat33 s1 = stress_off_axis(100, mat33{}, radius, u1);
  // Unloads first and reloads through the surface; the half-way point lies on it.
  const mat33 dsig = scaled(2.0, plus(s1, scaled(-1.0, start.stress)));
  const voigt6 dstran = strain_for(dsig, el.g_shear);
  EXPECT_DOUBLE_EQ(elastic_fraction(t, mat, ctrl, 6, start, dstran, dsig), 0.5);
  // Pointing outward from the surface: no elastic part.
  const mat33 out = scaled(10.0, u0);
  EXPECT_EQ(elastic_fraction(t, mat, ctrl, 6, start, strain_for(out, el.g_shear), out), 0.0);
  // Reloading through the surface at 1/3: the half-way point lies outside, the quarter inside,
  // so the search runs on [0.25, 0.5].
  const mat33 dsig3 = scaled(3.0, plus(s1, scaled(-1.0, start.stress)));
  const voigt6 dstran3 = strain_for(dsig3, el.g_shear);
  const double a = elastic_fraction(t, mat, ctrl, 6, start, dstran3, dsig3);
  EXPECT_NEAR(a, 1.0 / 3.0, 1e-6);
  EXPECT_LT(std::abs(yield_function(plus(start.stress, scaled(a, dsig3)), mat33{}, mat.m)), ctrl.tol_yield);
  // Starting outside: 0.
  state_rec outside = start;
  outside.stress = stress_off_axis(100, mat33{}, 2 * radius, u0);
  EXPECT_EQ(elastic_fraction(t, mat, ctrl, 6, outside, dstran, dsig), 0.0);
}

TEST(SanisandEuler, StepSizeRules) {
  const double tol = 1e-4;
  EXPECT_DOUBLE_EQ(euler_next_step(0.5, euler_step_factor(4 * tol, tol), false, 1e-6, 0.0), 0.2);  // 0.4 dT
  EXPECT_DOUBLE_EQ(euler_next_step(0.5, euler_step_factor(1e12, tol), false, 1e-6, 0.0), 0.05);
  EXPECT_DOUBLE_EQ(euler_next_step(0.5, euler_step_factor(NAN, tol), false, 1e-6, 0.0), 0.05);
  EXPECT_DOUBLE_EQ(euler_next_step(1e-6, 0.1, false, 1e-6, 0.0), 1e-6);
  EXPECT_DOUBLE_EQ(euler_next_step(0.25, euler_step_factor(tol, tol), true, 1e-6, 0.25), 0.2);  // at least half
  EXPECT_DOUBLE_EQ(euler_next_step(0.25, euler_step_factor(0.0, tol), true, 1e-6, 0.25), 0.75);  // the rest
  // SANISAND-MSF applies the safety factor twice on a rejection: 0.32 dT for err = 4 tol, the
  // floor 0.1 for a huge or not-a-number error, never below MINIMUM_DH.
  EXPECT_DOUBLE_EQ(euler_ms_rejected_step(0.5, euler_step_factor(4 * tol, tol), 1e-6, 0.0), 0.16);
  EXPECT_DOUBLE_EQ(euler_ms_rejected_step(0.5, euler_step_factor(1e12, tol), 1e-6, 0.0), 0.05);
  EXPECT_DOUBLE_EQ(euler_ms_rejected_step(0.5, euler_step_factor(NAN, tol), 1e-6, 0.0), 0.05);
  EXPECT_DOUBLE_EQ(euler_ms_rejected_step(2e-6, euler_step_factor(4 * tol, tol), 1e-6, 0.0), 1e-6);
}

struct euler_case {
  const traits* t;
  material_rec mat;
  controls_rec ctrl;
  elasticity_rec el;
  state_rec s;
};

euler_case plastic_start(const traits& t) {
  euler_case c{&t, material_of(t), controls_of(t), {}, {}};
  c.s.alpha = scaled(0.2, n_tc());
  c.s.stress = stress_off_axis(100, c.s.alpha, std::sqrt(2.0 / 3.0) * c.mat.m, n_tc());  // on the surface
  c.s.e = 0.8;
  c.s.p = 100;
  elasticity_construct(c.el, 6);
  elasticity_get_stiffness(t, c.el, c.mat, 100, 0.8, c.ctrl.min_pressure);
  return c;
}

TEST(SanisandEuler, ZeroStrainIsOneSubStep) {
  for (const traits* t : {&sanisand2_traits, &sanisand_f_traits, &sanisand_f_zyl_traits}) {
    euler_case c = plastic_start(*t);
    const euler_result r = modified_euler(*t, c.mat, c.ctrl, c.el, mat33{}, 6, c.s);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.accepted, 1) << t->keyword;
    EXPECT_EQ(r.rejected, 0);
    EXPECT_EQ(c.s.flag, 0);
  }
}

TEST(SanisandEuler, PlasticIncrementStaysOnTheSurface) {
  for (const traits* t : {&sanisand2_traits, &sanisand_f_traits, &sanisand_f_zyl_traits}) {
    SCOPED_TRACE(t->keyword);
    euler_case c = plastic_start(*t);
    const mat33 de = plus(scaled(2e-3, n_tc()), scaled(1e-4, delta_3x3));
    const euler_result r = modified_euler(*t, c.mat, c.ctrl, c.el, de, 6, c.s);
    EXPECT_TRUE(r.ok);
    EXPECT_GE(r.accepted, 2);
    EXPECT_EQ(c.s.flag, 0);
    EXPECT_LT(yield_function(c.s.stress, c.s.alpha, c.mat.m), std::max(c.ctrl.tol_yield, 1e-7 * c.s.p));
    EXPECT_GT(contract_33_33_r8(c.s.alpha, n_tc()), 0.2 * contract_33_33_r8(n_tc(), n_tc()));
    EXPECT_TRUE(std::isfinite(c.s.tangent[0][0]) && c.s.tangent[0][0] > 0.0);
  }
}

TEST(SanisandEuler, ForcedSubStepCapsTheStressRatio) {
  euler_case c = plastic_start(sanisand2_traits);
  c.ctrl.tol_stress = 1e-30;  // never accurate enough
  c.ctrl.minimum_dh = 1.0;    // the first sub-step is already the smallest
  const mat33 de = scaled(0.05, n_tc());
  const euler_result r = modified_euler(sanisand2_traits, c.mat, c.ctrl, c.el, de, 6, c.s);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.forced, 1);
  EXPECT_EQ(c.s.flag, 1);
  EXPECT_NEAR(roscoe_q(c.s.stress) / roscoe_p(c.s.stress), c.mat.m_c, 1e-12);
}

TEST(SanisandEuler, TooManyForcedSubStepsFail) {
  euler_case c = plastic_start(sanisand2_traits);
  const state_rec before = c.s;
  c.ctrl.tol_stress = 1e-30;
  c.ctrl.minimum_dh = 1e-5;  // 10^5 forced sub-steps would be needed
  const euler_result r = modified_euler(sanisand2_traits, c.mat, c.ctrl, c.el, scaled(1e-3, n_tc()), 6, c.s);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.forced, max_forced_substeps + 1);
  EXPECT_EQ(c.s.stress, before.stress);
  EXPECT_EQ(c.s.alpha, before.alpha);
}

// One strain increment the way the error-controlled entries integrate it: elastic trial, elastic
// fraction, elastic part, modified Euler for the rest.
void integrate(const traits& t, const material_rec& mat, const controls_rec& ctrl, state_rec& s, const voigt6& dstran) {
  elasticity_rec el;
  elasticity_construct(el, 6);
  elasticity_get_stiffness(t, el, mat, s.p, s.e, ctrl.min_pressure);
  voigt6 v{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) v[static_cast<std::size_t>(i)] -= el.d_el[i][j] * dstran[static_cast<std::size_t>(j)];
  const mat33 dsig = stress_voigt_to_tensor_r8(v, 6);
  const mat33 de = scaled(-1.0, strain_voigt_to_tensor_r8(dstran, 6));
  if (yield_function(plus(s.stress, dsig), s.alpha, mat.m) <= ctrl.tol_yield) {
    s.stress = plus(s.stress, dsig);
    s.e -= (1.0 + s.e) * (de[0][0] + de[1][1] + de[2][2]);
    s.p = roscoe_p(s.stress);
    return;
  }
  const double a = elastic_fraction(t, mat, ctrl, 6, s, dstran, dsig);
  s.e -= a * (1.0 + s.e) * (de[0][0] + de[1][1] + de[2][2]);
  s.stress = plus(s.stress, scaled(a, dsig));
  s.p = roscoe_p(s.stress);
  ASSERT_TRUE(modified_euler(t, mat, ctrl, el, scaled(1.0 - a, de), 6, s).ok);
}

TEST(SanisandEuler, IsochoricTriaxialCompressionReachesTheCriticalState) {
  const traits& t = sanisand2_traits;
  material_rec mat = material_of(t);
  mat.a0 = 1.5;  // dilatant enough to reach the critical state within the 20 % strain
  const controls_rec ctrl = controls_of(t);
  // Medium dense (psi = -0.015 at p = 100): the mean stress rises to the critical state line.
  state_rec s;
  s.stress = stress_off_axis(100, mat33{}, 0.0, n_tc());
  s.p = 100;
  s.e = 0.90;
  const int n = 100;
  const double d = 0.20 / n;  // axial compression 20 %, no volume change
  const voigt6 dstran{-d, 0.5 * d, 0.5 * d, 0, 0, 0};
  for (int k = 0; k < n; ++k) integrate(t, mat, ctrl, s, dstran);
  const double p = roscoe_p(s.stress), q = roscoe_q(s.stress);
  EXPECT_NEAR(s.e, 0.90, 1e-12);
  EXPECT_NEAR(q / p, mat.m_c, 0.02 * mat.m_c);
  const double p_cs = mat.p_atm * std::pow((mat.e0 - s.e) / mat.lambda_c, 1.0 / mat.xi);
  EXPECT_NEAR(p, p_cs, 0.03 * p_cs);
}

}  // namespace
}  // namespace radide::sanisand
