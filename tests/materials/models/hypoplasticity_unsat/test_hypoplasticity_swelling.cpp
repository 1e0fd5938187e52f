// Swelling hypoplasticity: derived parameters and controls, the rate equation's closed-form
// values, the tangent schemes against each other, the substep count and its cap, failures that
// ask for a cutback, the input check, the error file, and swelling and shrinkage.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "database/material.h"
#include "materials/models/hypoplasticity_unsat/hypoplasticity_swelling.h"
#include "materials/saturation.h"
#include "math/double_contraction.h"
#include "math/voigt.h"
#include "materials/models/support/model_checks.h"

namespace radide::hypoplasticity_swelling {
namespace {

namespace fs = std::filesystem;

// eN, hs, n, kappa_ref, kappa_w, c, b, phic, m1, m2, S_ref, rm
std::vector<double> params() { return {1.2, 2000, 0.4, 0.02, 0.05, 0.5, 1.0, 30, 2.0, 1.0, 0.3, 0.5}; }
// Tests address these by their one-based position, written as c[8 - 1]. Position 1 selects the
// integration method, 8 the tangent scheme, 9 the stiffness and 12 sets the cap on substeps.
std::vector<double> control_values() { return {0, 1e-4, 0.005, 0.005, 0.005, 0, 1, 2, 1, 1e-7, 0, 1e-10, 0}; }

// Both vectors are taken by value and moved in, so a test can alter its own copy of one entry and
// keep the defaults for the rest. nprops is fixed at 12 and has to agree with the length of p.
mechanical_ty material(std::vector<double> c = control_values(), std::vector<double> p = params()) {
  mechanical_ty m;
  m.keyword = "HYPOPLASTICITY-SWELLING";
  m.props = std::move(p);
  m.nprops = 12;
  m.controls = std::move(c);
  return m;
}

material_properties props() {
  material_properties p;
  p.collect(params());
  return p;
}
// Goes through collect(), so derived members such as max_nsub are filled as well as the tangent
// scheme.
controls ctl(int num_diff = 2) {
  std::vector<double> c = control_values();
  c[8 - 1] = num_diff;
  controls k;
  k.collect(c);
  return k;
}

mat33 diag(double a, double b, double c) { return {{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }

state_variables state(const mat33& T, double se = 0.0) {
  state_variables s;
  s.tnet = T;
  s.void_ratio = 0.6;
  s.pd = 300.0;
  s.ed = 0.6;
  s.se = se;
  // Inverts SE = (Sw - S_ref) / (1 - S_ref) with S_ref = 0.3 from params(); se = 0.5 gives 0.65.
  // The two saturations must stay consistent, as the rates use both.
  s.sw = 0.3 + 0.7 * se;
  return s;
}

// Starts from the same void ratio, pd and ed as state(), so results of the entry can be set
// against rates evaluated directly. The entry writes stress, statev, ddsdde, dsds and error in
// place.
struct point {
  voigt6 stress{-100, -100, -100, 0, 0, 0};
  std::vector<double> statev = std::vector<double>(31, 0.0);
  mat66 ddsdde{};
  voigt6 dsds{};
  int error = 0;
  saturation_ty sat;
  point() {
    statev[0] = 0.6;
    statev[1] = 300.0;
    statev[2] = 0.6;
  }
  void call(const mechanical_ty& m, const voigt6& dstran, int ntens = 6, int noel = 1) {
    const auto n = static_cast<std::size_t>(ntens);
    // The stress, strain and dsds spans are cut to ntens components, while the tangent stays a
    // full 6 by 6. The same strain vector is passed for two arguments.
    hypoplasticity_swelling(std::span(stress).first(n), statev, ddsdde, std::span(dstran).first(n),
                            std::span(dstran).first(n), 1.0, ntens, 31, m, noel, 1, 1, 1, 0.0, 0.0, sat, 0.0, 0.0,
                            std::span(dsds).first(n), error);
  }
};

TEST(HypoSwellingRecords, DerivedValues) {
  const material_properties p = props();
  // For 30 degrees, 6 sin(phi) / (3 - sin(phi)) = 3 / 2.5 = 1.2, and sqrt(3) (3 - sin(phi)) / (2
  // sqrt(2) sin(phi)) is about 3.0619. The comparison is exact, so even reordering the arithmetic
  // can break it.
  EXPECT_EQ(p.Mc, 1.1999999999999997);
  EXPECT_EQ(p.a_factor, 3.0618621784789726);
  EXPECT_EQ(ctl().max_nsub, 1000000);
  std::vector<double> c = control_values();
  c[12 - 1] = 1e-3;
  controls k;
  k.collect(c);
  EXPECT_EQ(k.max_nsub, 2000);
  EXPECT_EQ(k.tol_abs, 1e-4);
  // The carried state variables return exactly as they came.
  point a;
  // Every listed slot gets a different value, so two slots exchanged on the way through would be
  // noticed as well as one overwritten.
  for (int i : {5, 6, 7, 8, 9, 10, 22, 23, 24}) a.statev[static_cast<std::size_t>(i - 1)] = 0.1 * i + 1e-17;
  const std::vector<double> before = a.statev;
  a.call(material(), {-1e-4, -1e-4, -1e-4, 0, 0, 0});
  ASSERT_EQ(a.error, 0);
  for (int i : {5, 6, 7, 8, 9, 10, 22, 23, 24})
    EXPECT_EQ(a.statev[static_cast<std::size_t>(i - 1)], before[static_cast<std::size_t>(i - 1)]);
  EXPECT_LT(a.statev[0], 0.6);
}

TEST(HypoSwellingRates, ClosedFormValues) {
  const material_properties pr = props();
  const controls k = ctl();
  // No stretching and no change of saturation: every rate is zero.
  state_variables s = state(diag(-80, -100, -130), 0.5);
  const rates r0 = constitutive_rates(mat33{}, 0.0, pr, k, s);
  for (const auto& row : r0.dtnet)
    for (double v : row) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(r0.de, 0.0);
  EXPECT_EQ(r0.dpd, 0.0);
  EXPECT_EQ(r0.ded, 0.0);
  EXPECT_EQ(r0.dse, 0.0);
  // Isotropic stress, p > p*: N = -delta/sqrt 3, so isotropic compression gives
  // dT = L : (-(1 - f_d) d delta).
  state_variables iso = state(diag(-100, -100, -100));
  const double d = 1e-3;
  // This call has to come first: it also fills f_yield and stiffness in iso, from which the
  // expected stress rate is built.
  const rates ri = constitutive_rates(diag(-d, -d, -d), 0.0, pr, k, iso);
  const double fd = std::exp(pr.m1 * iso.f_yield);
  const mat33 expect = contract_3333_33_r8(iso.stiffness, diag(-(1 - fd) * d, -(1 - fd) * d, -(1 - fd) * d));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ri.dtnet[i][j], expect[i][j], 1e-12 * std::abs(expect[0][0]));
  // An isotropic stress has no deviator, so its direction in the deviatoric plane is undefined;
  // the model is expected to settle on 1.
  EXPECT_EQ(iso.lode, 1.0);
  EXPECT_EQ(iso.q, 0.0);
  // Wetting with f_sw = 1: tr(D_sw) = 1.6783341295511904, read back from the pd-rate term.
  state_variables w = state(diag(-100, -100, -100), 0.5);
  // The first call only serves to fill w.ew, which the next line needs to find the saturation rate
  // that makes f_sw equal to 1. The second call then uses that rate.
  constitutive_rates(mat33{}, 1.0, pr, k, w);
  const double dse = 1.0 / (pr.b * 0.6 / 1.6 * 0.25 * (w.ew - 0.6));
  constitutive_rates(mat33{}, dse, pr, k, w);
  EXPECT_NEAR(w.dpddt_minus1 * pr.c * (w.ew - w.es) / (w.sw * w.sw), 1.6783341295511904, 1e-13);
  // Wetting at SE = 0 and drying at SE = 1 have no saturation-driven part.
  for (const auto& [se, rate] : {std::pair{0.0, 1.0}, std::pair{1.0, -1.0}}) {
    // At either end of the saturation range, a rate that points further outwards must leave both
    // the void ratio and pd untouched. The stretching is zero, so nothing else could move them.
    state_variables x = state(diag(-100, -100, -100), se);
    EXPECT_EQ(constitutive_rates(mat33{}, rate, pr, k, x).de, 0.0);
    EXPECT_EQ(x.dpddt_minus1, 0.0);
  }
}

TEST(HypoSwellingTangents, SchemesAgreeToTheirOrders) {
  const material_properties pr = props();
  state_variables s = state(diag(-80, -100, -130), 0.0);
  // Shear stresses, together with a full symmetric D, give the shear rows and columns of the
  // tangent something to disagree on.
  s.tnet[0][1] = s.tnet[1][0] = 10.0;
  s.tnet[0][2] = s.tnet[2][0] = -4.0;
  const mat33 D{{{-1e-3, 2e-4, 1e-4}, {2e-4, 3e-4, -5e-4}, {1e-4, -5e-4, -2e-3}}};
  // The returned rates are dropped; the call is made for the values it stores in s before the
  // tangents are differenced.
  constitutive_rates(D, 0.0, pr, ctl(), s);
  const mat66 f = num_diff_stress_strain(D, pr, ctl(1), s, 6, 0.0);
  const mat66 c = num_diff_stress_strain(D, pr, ctl(2), s, 6, 0.0);
  const mat66 c4 = num_diff_stress_strain(D, pr, ctl(3), s, 6, 0.0);
  double scale = 0.0;
  // The largest diagonal entry serves as the yardstick, since single entries may be close to zero.
  for (int i = 0; i < 6; ++i) scale = std::max(scale, std::abs(c4[i][i]));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(c[i][j], c4[i][j], 1e-6 * scale) << i << j;
      // The forward difference is of first order, hence a tolerance ten thousand times wider than
      // that of the central one.
      EXPECT_NEAR(f[i][j], c4[i][j], 1e-2 * scale) << i << j;
    }
  // Kinds 4 and 5 agree at SE = 0 and differ when wet.
  EXPECT_EQ(num_diff_stress_strain(D, pr, ctl(4), s, 6, 0.0), num_diff_stress_strain(D, pr, ctl(5), s, 6, 0.0));
  state_variables wet = state(diag(-80, -100, -130), 0.8);
  constitutive_rates(D, 0.0, pr, ctl(), wet);
  EXPECT_NE(num_diff_stress_strain(D, pr, ctl(4), wet, 6, 0.0), num_diff_stress_strain(D, pr, ctl(5), wet, 6, 0.0));
  // The derivative by saturation: forward and central differences agree.
  state_variables t = state(diag(-80, -100, -130), 0.5);
  controls fwd = ctl();
  // Zero selects the forward difference in num_diff_stress_sat. The input check refuses this value
  // for a material, so it is set on the record directly.
  fwd.num_diff = 0;
  const voigt6 gc = num_diff_stress_sat(D, pr, ctl(), t, 6, 0.3);
  const voigt6 gf = num_diff_stress_sat(D, pr, fwd, t, 6, 0.3);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(gf[i], gc[i], 1e-3 * std::abs(gc[0]) + 1e-9);
  // Without this check two zero vectors would pass the comparison above.
  EXPECT_NE(gc[0], 0.0);
}

TEST(HypoSwellingIntegration, SubstepsTheirCapAndFailures) {
  // The counts fit one substep per 1e-5 of strain and one per 5e-4 of saturation, the larger
  // winning and one being the least: 1e-3 gives 100 against 20, 9e-6 gives 1, and 0.01 alone gives
  // 20.
  EXPECT_EQ(substep_count(1e-3, 0.01), 100.0);
  EXPECT_EQ(substep_count(9e-6, 0.0), 1.0);
  EXPECT_EQ(substep_count(1e-6, 0.01), 20.0);
  testing::internal::CaptureStdout();
  // 3000 substeps against a cap of 2000: cutback, nothing written.
  std::vector<double> c = control_values();
  c[12 - 1] = 1e-3;
  point a;
  const std::vector<double> before = a.statev;
  // A strain of 0.03 at 1e-5 per substep needs 3000, and a twelfth control of 1e-3 allows 2000.
  a.call(material(c), {-0.03, 0, 0, 0, 0, 0});
  EXPECT_EQ(a.error, 1);
  EXPECT_EQ(a.statev, before);
  EXPECT_EQ(a.stress[0], -100.0);
  // A strain increment that is not a number.
  point b;
  b.call(material(), {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0});
  EXPECT_EQ(b.error, 1);
  // b started from the same defaults as a, so the copy taken from a serves here too.
  EXPECT_EQ(b.statev, before);
  // pd falls below zero under extension from a small pd (f_d = 1, m1 = 0): cutback, state as
  // passed in.
  point d;
  d.statev[1] = 0.01;
  const std::vector<double> before_d = d.statev;
  std::vector<double> p = params();
  // With m1 = 0 the factor exp(m1 * f_yield) is 1 whatever the stress, which leaves pd free to
  // fall from 0.01 under the extension.
  p[9 - 1] = 0.0;
  d.call(material(control_values(), p), {1e-5, 1e-5, 1e-5, 0, 0, 0});
  EXPECT_EQ(d.error, 1);
  EXPECT_EQ(d.statev, before_d);
  EXPECT_EQ(d.stress, (voigt6{-100, -100, -100, 0, 0, 0}));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("substeps needed, more than max_nsub = 2000\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" dstrain is NaN \n"), std::string::npos) << out;
  EXPECT_NE(out.find(" t%pd < 0\n"), std::string::npos) << out;
}

TEST(HypoSwellingInput, ControlsOutsideTheSchemesStop) {
  EXPECT_NO_THROW(check_material(control_values(), "SOIL"));
  struct bad {
    int position;
    double value;
    const char* message;
  };
  // Position is one-based. The tangent scheme is tried on both sides of its accepted range, 0 and
  // 6.
  for (const bad& b : {bad{1, 1, "hypoplasticity_swelling: unknown method for numerical integration"},
                       bad{9, 3, "hypoplasticity_swelling: unknown stiffness"},
                       bad{8, 0, "hypoplasticity_swelling: unknown tangent scheme"},
                       bad{8, 6, "hypoplasticity_swelling: unknown tangent scheme"}}) {
    std::vector<double> c = control_values();
    c[static_cast<std::size_t>(b.position - 1)] = b.value;
    // The check ends the process, so it runs in a child that must exit with code 1. The message is
    // matched against stderr, which is why output is redirected there first.
    EXPECT_EXIT(
        {
          testing_support::to_stderr();
          check_material(c, "CLAY");
        },
        testing::ExitedWithCode(1), b.message)
        << b.position;
  }
}

TEST(HypoSwellingErrorFile, Layout) {
  const int elem = 2814001;
  std::vector<double> statev(31);
  for (int i = 0; i < 31; ++i) statev[static_cast<std::size_t>(i)] = i + 1;
  const std::vector<double> stran{1, 2, 3, 4}, dstran{0.1, 0.2, 0.3, 0.4}, pr = params();
  const state_variables s = state(diag(-80, -100, -130), 0.5);
  const controls k = ctl();
  // Filled by position, so the order must follow the members of error_context. The state and the
  // controls go in by address and have to outlive the write.
  const error_context c{elem, 2, 5, 3, 4, statev, stran, dstran, pr, &s, &k, 0.6, 0.01};
  write_material_error_file(c, "Detected NaN in stress");
  const fs::path file = "ERROR_Material_elem_" + std::to_string(elem) + ".sta";
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  fs::remove(file);
  // 89 lines with the state variables in 8 records of 4, 4, ..., 3 numbers.
  ASSERT_EQ(lines.size(), 89u + 7u);
  EXPECT_EQ(lines[1], " Hypoplasticity-Swelling");
  EXPECT_EQ(lines[8], " ERROR: Detected NaN in stress");
  EXPECT_EQ(lines[10], " Statev");
  EXPECT_EQ(lines[11], " nstatev = 31");
  // A full record holds four numbers of 15 characters, 60 in all. The last of the eight records
  // has the remaining three, 31 - 7 * 4, and so 45 characters.
  for (int r = 0; r < 7; ++r) EXPECT_EQ(lines[static_cast<std::size_t>(12 + r)].size(), 60u);
  EXPECT_EQ(lines[19].size(), 45u);
  EXPECT_EQ(lines[23].rfind(" 1  VOID_RATIO =\t", 0), 0u) << lines[23];
  EXPECT_EQ(lines[49].rfind(" 27  DPDMINUSDT\" =\t", 0), 0u) << lines[49];
  EXPECT_EQ(lines[51], " The constitutive model was called with:");
  EXPECT_EQ(lines[60], " Effective degree of saturation (Se%t) ");
  // Comes from the 0.6 given in the context, not from the state, whose se is 0.5.
  EXPECT_EQ(lines[61], "  0.6000000E+00");
  EXPECT_EQ(lines[70].rfind(" eN: void ratio at p=0 for NCC = ", 0), 0u) << lines[70];
  EXPECT_EQ(lines[85], " Controls for the numerical integration = ");
  EXPECT_EQ(lines[87], " Integration Method: 1 = Modified Euler, 2 = Euler Richards 0");
  EXPECT_EQ(lines[91], " max_nsub: max. number of Subincrements in Runge-Kutta = 1000000");
}

// A point wetted (SE 0.5 -> 0.6) or dried (0.6 -> 0.5) in one increment.
point wetting_point(double S0, double S1, double ed) {
  point a;
  a.statev[2] = ed;
  a.sat.Sw0 = S0;
  a.sat.Sw = S1;
  return a;
}

TEST(HypoSwellingEntry, WettingSwellsTowardsEwAndDryingShrinksTowardsEs) {
  const material_properties pr = props();
  for (const bool wetting : {true, false}) {
    // Effective saturation is (S - 0.3) / 0.7, so 0.65 is 0.5 and 0.657 is 0.51: a step of 0.01 up
    // or down. Drying starts from a different ed, 0.55.
    const double S0 = wetting ? 0.65 : 0.657, S1 = wetting ? 0.657 : 0.65, ed = wetting ? 0.6 : 0.55;
    // The free saturation-driven strain of the increment, from the rates at the start.
    state_variables s = state(diag(-100, -100, -100));
    s.ed = ed;
    s.se = (S0 - 0.3) / 0.7;
    s.sw = S0;
    const double dse = (S1 - S0) / 0.7;
    const rates r = constitutive_rates(mat33{}, dse, pr, ctl(), s);
    // Read after the rate call, which is what fills ew and es in s.
    const double target = wetting ? s.ew : s.es;
    // Constrained: the net stress reacts (swelling pressure on wetting, relief on drying).
    point fixed = wetting_point(S0, S1, ed);
    // Zero strain holds the void ratio at exactly 0.6, so the whole effect of the saturation step
    // has to appear in the stress.
    fixed.call(material(), voigt6{});
    ASSERT_EQ(fixed.error, 0);
    EXPECT_EQ(fixed.statev[0], 0.6);
    if (wetting)
      EXPECT_LT(fixed.stress[1], -100.0);
    else
      EXPECT_GT(fixed.stress[1], -100.0);
    // Free: under the saturation-driven strain the net stress stays nearly constant, and the void
    // ratio moves by (1 + e) tr(D_sw) towards ew (wetting) or es (drying).
    const double fsw = -r.ded / (1.6 * (swell_alpha * 2 + swell_beta) * std::pow(100.0 / 300.0, pr.m2));
    point free = wetting_point(S0, S1, ed);
    // The second component takes swell_beta and the other two swell_alpha, so the second axis is
    // the distinct one; the stress checks look at that component.
    free.call(material(), {fsw * swell_alpha, fsw * swell_beta, fsw * swell_alpha, 0, 0, 0});
    ASSERT_EQ(free.error, 0);
    const double de = free.statev[0] - 0.6;
    EXPECT_NEAR(de, 1.6 * fsw * (2 * swell_alpha + swell_beta), 1e-3 * std::abs(de));
    // The product is positive only if the void ratio moved to the side of 0.6 on which the target
    // lies. The next check makes sure it does not go past it.
    EXPECT_GT(de * (target - 0.6), 0.0) << wetting;  // towards the target
    EXPECT_LT(std::abs(de), std::abs(target - 0.6));
    EXPECT_LT(std::abs(free.stress[1] + 100.0), 0.05 * std::abs(fixed.stress[1] + 100.0)) << wetting;
    // The stored effective saturation ends at the value for S1: 0.51 after wetting, 0.5 after
    // drying.
    EXPECT_NEAR(free.statev[3], (S1 - 0.3) / 0.7, 1e-12);
  }
}

TEST(HypoSwellingEntry, WithoutIntegrationTheStateStays) {
  std::vector<double> c = control_values();
  c[0] = 1;
  point a;
  a.sat.Sw0 = 0.65;
  a.sat.Sw = 0.72;
  const std::vector<double> before = a.statev;
  testing::internal::CaptureStdout();
  // A nonzero strain is applied so that any integration would show in the stress. An unknown
  // method is reported on stdout but leaves error at 0, so no cutback is requested, and SE still
  // becomes (0.72 - 0.3) / 0.7 = 0.6.
  a.call(material(c), {-1e-4, 0, 0, 0, 0, 0});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" hypoplasticity_swelling: unknown method for numerical integration\n"), std::string::npos);
  EXPECT_EQ(a.error, 0);
  EXPECT_EQ(a.stress[0], -100.0);
  EXPECT_EQ(a.statev[0], before[0]);
  EXPECT_NEAR(a.statev[3], 0.6, 1e-15);  // SE set from the saturation record
}

}  // namespace
}  // namespace radide::hypoplasticity_swelling
