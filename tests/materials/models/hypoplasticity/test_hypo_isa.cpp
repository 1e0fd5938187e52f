/*
 * Checks a hypoplastic sand model with intergranular strain from its parts up to its entry point:
 * the Lode factor, the stiffness tensors, the substep counts and the elastic update, then whole
 * strain increments. material_collect_properties turns the 21 constants of isa_props into
 * properties, and update_hypoplasticity has to fill the tensors before update_isa scales them into
 * a tangent. The entry tests call hypoplasticity_isa, which carries its memory in statev, or
 * forward_euler on a state directly. Stresses are negative in compression.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "materials/models/hypoplasticity/hypo_isa.h"
#include "materials/models/support/model_checks.h"
#include "math/voigt.h"

using namespace radide;
using namespace radide::hypo_isa;

namespace {

// The last two of the 21 constants are the ones the tests vary: Kw couples the pore fluid (0 gives
// the dry material) and integration selects method 1 or 2.
std::vector<double> isa_props(double integration = 1, double Kw = 0.0) {
  return {0.576, 4.0e6, 0.27, 0.677, 1.054, 1.212, 0.14, 2.5, 5.0, 1e-4, 0.5,
          4.6,   11.0,  0.5,  100.0, 0.1,   0.0,   0.3,  0.5, Kw,  integration};
}

TEST(HypoIsaLode, InterpolationFactorBetweenCompressionAndExtension) {
  const double c = 0.7;
  EXPECT_NEAR(getthetas(voigt6{-2, -1, -1, 0, 0, 0}, c, 6), 1.0, 1e-12);
  EXPECT_NEAR(getthetas(voigt6{-1, -2, -2, 0, 0, 0}, c, 6), c, 1e-12);
  EXPECT_NEAR(getthetas(voigt6{-1, -2, -2, 0, 0, 0}, c, 4), c, 1e-12);
  // The Lode angle is undefined on the isotropic axis; the expected value is 2 * 0.7 / 1.7 =
  // 0.824, between c in extension and 1 in compression.
  EXPECT_NEAR(getthetas(voigt6{-3, -3, -3, 0, 0, 0}, c, 6), 2 * c / (1 + c), 1e-12);
  // A general orientation of triaxial compression gives the same value.
  EXPECT_NEAR(getthetas(testing_support::rotated_stress(-2, -1, -1), c, 6), 1.0, 1e-9);
}

TEST(HypoIsaStiffness, VeryLooseSandHasNoHypoplasticResponseAndIsotropicStressNoLodeEffect) {
  const properties p = material_collect_properties(isa_props());
  const voigt6 sigma{-100, -100, -100, 0, 0, 0};
  const double ei = p.e_i0 * std::exp(-std::pow(300.0 / p.h_s, p.n));
  state s;
  // ei is the limit void ratio at this pressure, 300 being the trace of the compressive stress. At
  // 1.5 ei the response must vanish exactly, hence the comparisons without tolerance.
  s.void_ratio = 1.5 * ei;
  hypo_tensors h;
  update_hypoplasticity(p, s, h, sigma, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(h.N[i], 0.0);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(h.L[i][j], 0.0);
  }
  s.void_ratio = 0.8;
  update_hypoplasticity(p, s, h, sigma, 6);
  EXPECT_NEAR(h.lode_factor, 1.0, 1e-12);
  EXPECT_NEAR(h.N[0] / h.L[3][3], 2.0 * h.f_d * p.a * (1.0 / 3.0) / 1.0, 1e-9);  // N = w fd a That, L44 = w/2
  // X = 1 pulls fd up to 1 (dense sand: fd0 < 1 below ec).
  hypo_tensors hx;
  s.cm_factor = 1.0;
  update_hypoplasticity(p, s, hx, sigma, 6);
  // h still holds the result from before cm_factor was set. Its f_d below 1 proves that the ratio
  // checked next, which has no f_d in it, really differs.
  EXPECT_LT(h.f_d, 1.0);
  EXPECT_NEAR(hx.N[0] / hx.L[3][3], 2.0 * p.a / 3.0, 1e-9);
}

TEST(HypoIsaSubsteps, CountsFollowTheStrainNorm) {
  EXPECT_EQ(substep_count(norm_voight_strain(voigt6{2.5e-5, 0, 0, 0, 0, 0}, 6), 1e-6), 25);
  EXPECT_EQ(substep_count(5e-7, 1e-6), 1);
  // 0.1 / 1e-6 would be 100000 substeps; the count is capped at 50000.
  EXPECT_EQ(substep_count(0.1, 1e-6), 50000);
  // 5e-5 / 4e-6 = 12.5 gives 12. Each of these parts is then 4.17e-6 long and splits again into 2
  // at a step of 2e-6.
  const double n1 = substep_count(5e-5, 4e-6);
  EXPECT_EQ(n1, 12);
  EXPECT_EQ(substep_count(5e-5 / n1, 2e-6), 2);
  // A strain norm that is not finite has no count, so -1 marks the failure instead of a converted
  // garbage integer.
  EXPECT_EQ(substep_count(std::nan(""), 1e-6), -1);
  EXPECT_EQ(substep_count(INFINITY, 1e-6), -1);
}

TEST(HypoIsaIntergranularStrain, InsideTheLocusTheResponseIsElastic) {
  const properties p = material_collect_properties(isa_props());
  state old;
  old.void_ratio = 0.8;
  old.int_strain = {1e-5, -1e-5, 0, 0, 0, 0};
  old.back_strain = {1e-5, 0, 0, 0, 0, 0};
  old.chi_weight = 0.2;
  hypo_tensors h;
  update_hypoplasticity(p, old, h, voigt6{-120, -100, -100, 3, 0, 0}, 6);
  const voigt6 de{2e-6, -1e-6, 0, 1e-6, 0, 0};
  const double size = norm_voight_strain(de, 6);
  state s = old;
  mat66 M{};
  update_isa(p, s, old, h, de, unit_voight_strain(de, 6), de, 1.0, 6, M);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.back_strain[i], old.back_strain[i]);
    EXPECT_DOUBLE_EQ(s.int_strain[i], old.int_strain[i] + de[i]);
    for (int j = 0; j < 6; ++j) EXPECT_DOUBLE_EQ(M[i][j], p.m_R * h.L[i][j]);
  }
  // The weight closes part of its gap to 1: the gap is 1 - 0.2 = 0.8, and the part grows linearly
  // with the strain size.
  EXPECT_NEAR(s.chi_weight, 0.2 + 0.8 * (p.c_chi / p.R) * size, 1e-14);
}

// The stress slots of statev (63 to 68, counted from one) start at zero, so the -100 can come only
// from the argument. A zero increment must store it unchanged and still return a usable tangent.
TEST(HypoIsaEntry, ZeroIncrementAndFirstCallTakesTheStressArgument) {
  std::vector<double> statev(120, 0.0);
  statev[0] = 0.8;
  voigt6 stress{-100, -100, -100, 0, 0, 0};
  mat66 d{};
  bool cutback = false;
  const std::vector<double> pr = isa_props();
  hypoplasticity_isa(stress, statev, d, voigt6{}, {0.0, 1.0}, 1.0, 6, 120, pr, 21, {}, 1, 1, 1, 1, cutback);
  EXPECT_FALSE(cutback);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(stress[i], i < 3 ? -100.0 : 0.0, 1e-12);
    EXPECT_EQ(statev[static_cast<std::size_t>(63 - 1 + i)], stress[i]);
  }
  EXPECT_EQ(statev[0], 0.8);
  EXPECT_GT(d[0][0], 0.0);
}

TEST(HypoIsaEntry, PlaneStatesStoreFourComponentsOfEachVector) {
  std::vector<double> statev(120, -7.0);
  statev[0] = 0.7;
  // Zeroes the entries a four-component call works with; all others keep the marker -7, so a write
  // past the fourth component of a vector shows up below.
  for (int i : {2, 3, 4, 5, 8, 9, 10, 11, 14, 15, 16, 17, 29, 30, 62, 63, 64, 65}) statev[static_cast<std::size_t>(i)] = 0.0;
  voigt6 stress{-100, -90, -95, 4, 0, 0};
  mat66 d{};
  bool cutback = false;
  hypoplasticity_isa(stress, statev, d, voigt6{-3e-5, 1e-5, 0, 2e-5, 0, 0}, {0.0, 1.0}, 1.0, 4, 120, isa_props(), 21, {},
                     1, 1, 1, 1, cutback);
  ASSERT_FALSE(cutback);
  for (int i : {6, 7, 12, 13, 18, 19, 60, 61, 66, 67}) EXPECT_EQ(statev[static_cast<std::size_t>(i)], -7.0) << i + 1;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(statev[static_cast<std::size_t>(62 + i)], stress[i]);
  EXPECT_NE(statev[2], 0.0);
  EXPECT_EQ(d[4][4], 0.0);
}

TEST(HypoIsaEntry, BothMethodsAgreeUnderMonotonicShear) {
  const voigt6 de{-2e-4, 1e-4, 1e-4, 0, 0, 0};
  std::array<voigt6, 2> result{};
  for (int method : {1, 2}) {
    std::vector<double> statev(120, 0.0);
    statev[0] = 0.7;
    voigt6 stress{-100, -100, -100, 0, 0, 0};
    mat66 d{};
    bool cutback = false;
    hypoplasticity_isa(stress, statev, d, de, {0.0, 1.0}, 1.0, 6, 120, isa_props(method), 21, {}, 1, 1, 1, 1, cutback);
    ASSERT_FALSE(cutback);
    result[static_cast<std::size_t>(method - 1)] = stress;
    EXPECT_LT(stress[0], -100.0);  // axial stress grows in triaxial compression
  }
  // The tolerance is 2 percent of the stress change from the initial -100, not of the stress
  // itself; the 1e-6 covers a change near zero.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(result[0][i], result[1][i], 0.02 * std::abs(result[0][i] + 100.0) + 1e-6);
}

TEST(HypoIsaEntry, LocallyUndrainedDeviatoricStrainKeepsThePorePressure) {
  const properties p = material_collect_properties(isa_props(1, 2e6));
  state s;
  s.void_ratio = 0.7;
  s.pw = 20.0;
  voigt6 sigma{-120, -120, -120, 0, 0, 0};  // total: effective 100
  mat66 D{};
  ASSERT_TRUE(forward_euler(sigma, D, voigt6{-2e-6, 1e-6, 1e-6, 0, 0, 0}, 1.0, 6, s, p));
  EXPECT_NEAR(s.pw, 20.0, 1e-12);
  // The fluid adds Kw (1 + e) / e = 2e6 * 1.7 / 0.7 = 4.86e6 to the normal block of the tangent
  // and nothing to shear. The dry run below starts from the same effective stress of -100, so the
  // skeleton part cancels in the difference.
  const double kw = 2e6 * 1.7 / 0.7;
  const properties dry = material_collect_properties(isa_props(1, 0.0));
  state sd;
  sd.void_ratio = 0.7;
  voigt6 sd_sigma{-100, -100, -100, 0, 0, 0};
  mat66 Dd{};
  ASSERT_TRUE(forward_euler(sd_sigma, Dd, voigt6{-2e-6, 1e-6, 1e-6, 0, 0, 0}, 1.0, 6, sd, dry));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(D[i][j] - Dd[i][j], i < 3 && j < 3 ? kw : 0.0, 1e-6 * kw) << i << j;
}

TEST(HypoIsaEntry, NotANumberLeavesTheStateAndRequestsACutback) {
  // A void ratio below ed makes the density factor a negative number to a fractional power.
  std::vector<double> statev(120, 0.0);
  statev[0] = 0.3;
  // A nonzero entry besides the void ratio makes the comparison of the whole vector notice a reset
  // as well as a partial update.
  statev[3 - 1] = 1e-5;
  const std::vector<double> before = statev;
  voigt6 stress{-100, -100, -100, 0, 0, 0};
  mat66 d{};
  bool cutback = false;
  hypoplasticity_isa(stress, statev, d, voigt6{-1e-5, 0, 0, 0, 0, 0}, {0.0, 1.0}, 1.0, 6, 120, isa_props(), 21, {}, 1,
                     1, 1, 1, cutback);
  EXPECT_TRUE(cutback);
  EXPECT_EQ(statev, before);
}

TEST(HypoIsaEntry, FloorKeepsTheMeanPressureAndTheVoidRatio) {
  const properties p = material_collect_properties(isa_props());
  state s;
  s.void_ratio = 0.7;
  voigt6 sigma{-0.2, -0.2, -0.2, 0, 0, 0};  // below p_min = 0.5
  mat66 D{};
  ASSERT_TRUE(forward_euler(sigma, D, voigt6{1e-6, 0, 0, 0, 0, 0}, 1.0, 6, s, p));
  // The extension of 1e-6 would otherwise change the void ratio by about 1.7e-6; at the pressure
  // floor it must stay exactly 0.7.
  EXPECT_EQ(s.void_ratio, 0.7);
  EXPECT_GE(-(sigma[0] + sigma[1] + sigma[2]) / 3.0, p.p_min - 1e-12);
}

TEST(HypoIsaInput, IntegrationMethodIsOneOrTwo) {
  // The constant is a double, and its integer part decides: 1.9 counts as 1 and 2.5 as 2, while
  // 3.0 is refused.
  for (double v : {1.0, 1.9, 2.0, 2.5}) EXPECT_TRUE(valid_integration(v)) << v;
  for (double v : {0.0, 3.0, -1.0, std::nan("")}) EXPECT_FALSE(valid_integration(v)) << v;
  EXPECT_EXIT(
      {
        testing_support::to_stderr();
        check_material(isa_props(3));
      },
      ::testing::ExitedWithCode(1),
              "ERROR in hypoplasticity_isa: unknown integration method");
}

}  // namespace
