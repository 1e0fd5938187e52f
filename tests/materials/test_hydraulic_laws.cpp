// Hydraulic laws: retention curves (with the hysteretic one), relative permeability, permeability
// and Bishop's parameter, and their catalogues. Known answers of the closed forms, the consistent
// derivatives ("Jacobian options") against central differences, and the edge cases of the
// saturated state and the chord slope.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "database/material.h"
#include "elements/stop_regex.h"
#include "materials/hydraulic_catalogues.h"
#include "materials/permeability.h"
#include "materials/relative_permeability.h"
#include "materials/saturation.h"
#include "materials/soil_water_retention_curve.h"
#include "materials/swrc_karlsruhe_model.h"

using namespace radide;

namespace {

void to_stderr() { dup2(2, 1); }

saturation_ty retention(const std::string& model, std::vector<double> parameters,
                        const std::string& jacobian = "ANALYTICAL", double Se = 0.5, double Sres = 0.0) {
  saturation_ty s;
  s.model = model;
  s.parameters = std::move(parameters);
  s.nparams = static_cast<int>(s.parameters.size());
  s.jacobian = jacobian;
  s.Sres = Sres;
  s.Se = Se;
  s.Sw = Sres + (1.0 - Sres) * Se;
  return s;
}

// Se after an update to pc from pc - dpc (outside the first increment).
saturation_ty evaluate(saturation_ty s, double pc, double dpc, double e = 1.0, double de = 0.0) {
  soil_water_retention_curve(s, 3, 2, 2, 5, pc, dpc, e, de);
  return s;
}

double central_difference(const std::function<double(double)>& f, double x, double h) {
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

relative_permeablity_ty relperm(const std::string& kind, std::vector<double> props,
                                const std::string& jacobian = "ANALYTICAL") {
  relative_permeablity_ty r;
  r.kind = kind;
  r.jacobian = jacobian;
  r.props = std::move(props);
  r.nprops = static_cast<int>(r.props.size());
  return r;
}

}  // namespace

TEST(RetentionCurves, KnownAnswers) {
  struct row {
    const char* model;
    std::vector<double> p;
    double pc, Se;
  };
  const row rows[] = {
      {"VANGENUCHTEN", {1.0, 2.0}, 1.0, std::sqrt(0.5)},  // alpha 1, n 2: (1/2)^(1/2)
      {"BROOKS_COREY", {2.0, 1.0}, 2.0, 0.25},            // lambda 2, pb 1: (1/2)^2
      {"EXPONENTIAL", {1.0}, 1.0, std::exp(-1.0)},
      {"FREDLUND-XING", {1000.0, 10.0, 2.0, 1.0, 1.0}, 0.0, 1.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.model);
    const saturation_ty s = evaluate(retention(r.model, r.p, "ANALYTICAL", 0.3, 0.2), r.pc, 0.1);
    EXPECT_NEAR(s.Se, r.Se, 1e-12);
    EXPECT_NEAR(s.Sw, 0.2 + 0.8 * r.Se, 1e-12);
    EXPECT_EQ(s.Se0, 0.3);
    EXPECT_NEAR(s.dSe, r.Se - 0.3, 1e-12);
    EXPECT_NEAR(s.dSw_ds, 0.8 * s.dSe_ds, 1e-15);
  }
  // Sw runs from Sres (Se = 0) to 1 (Se = 1).
  EXPECT_NEAR(evaluate(retention("EXPONENTIAL", {50.0}, "ANALYTICAL", 0.5, 0.25), 20.0, 1.0).Sw, 0.25, 1e-12);
  EXPECT_EQ(evaluate(retention("EXPONENTIAL", {1.0}, "ANALYTICAL", 0.5, 0.25), -1.0, -1.0).Sw, 1.0);
}

TEST(RetentionCurves, AnalyticalDerivativesAgreeWithCentralDifferences) {
  struct row {
    const char* model;
    std::vector<double> p;
    double pc;
  };
  const row rows[] = {{"VANGENUCHTEN", {0.05, 1.6}, 30.0},
                      {"BROOKS_COREY", {0.7, 5.0}, 40.0},
                      {"EXPONENTIAL", {0.02}, 25.0},
                      {"FREDLUND-XING", {1500.0, 20.0, 1.8, 0.9, 1.0}, 35.0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.model);
    const auto Se = [&](double pc) { return evaluate(retention(r.model, r.p), pc, 0.5).Se; };
    const saturation_ty s = evaluate(retention(r.model, r.p), r.pc, 0.5);
    const double fd = central_difference(Se, r.pc, 1e-4);
    EXPECT_NEAR(s.dSe_ds, fd, 1e-7 * std::abs(fd));
    EXPECT_LT(s.dSe_ds, 0.0);
  }
}

TEST(RetentionCurves, JacobianOptions) {
  const std::vector<double> vg{0.05, 1.6};
  const auto slope = [&](double pc) { return evaluate(retention("VANGENUCHTEN", vg), pc, 1.0).dSe_ds; };
  // Time-step centred: mean of the slopes at both ends of the increment.
  EXPECT_NEAR(evaluate(retention("VANGENUCHTEN", vg, "TIME-STEP-CENTERED"), 30.0, 4.0).dSe_ds,
              0.5 * (slope(30.0) + slope(26.0)), 1e-15);
  // Smoothed: mean over the ten points 26.4 .. 30 (26 itself excluded); with dpc = 0 all are pc.
  double sum = 0.0;
  for (int k = 1; k <= 10; ++k) sum += slope(26.0 + 0.4 * k);
  EXPECT_NEAR(evaluate(retention("VANGENUCHTEN", vg, "SMOOTHED"), 30.0, 4.0).dSe_ds, sum / 10.0, 1e-14);
  EXPECT_NEAR(evaluate(retention("VANGENUCHTEN", vg, "SMOOTHED"), 30.0, 0.0).dSe_ds, slope(30.0), 1e-15);
  // Chord slope: the secant of the increment when |dpc| > 1, the curve's derivative otherwise
  // (the threshold is strict).
  const saturation_ty chord = evaluate(retention("VANGENUCHTEN", vg, "CHORD-SLOPE", 0.9), 30.0, 4.0);
  EXPECT_NEAR(chord.dSe_ds, (chord.Se - 0.9) / 4.0, 1e-15);
  EXPECT_NEAR(chord.dSw_ds, chord.dSe_ds, 1e-15);
  EXPECT_NEAR(evaluate(retention("VANGENUCHTEN", vg, "CHORD-SLOPE", 0.9), 30.0, 1.0).dSe_ds, slope(30.0), 1e-15);
  // Re-saturation within the increment: the chord sees the change although the curve is flat.
  const saturation_ty wet = evaluate(retention("BROOKS_COREY", {2.0, 5.0}, "CHORD-SLOPE", 0.6), 4.0, -3.0);
  EXPECT_EQ(wet.Se, 1.0);
  EXPECT_NEAR(wet.dSe_ds, (1.0 - 0.6) / -3.0, 1e-15);
}

TEST(RetentionCurves, SaturatedEdgeCases) {
  // A saturated point whose suction and void ratio do not change evaluates no curve.
  saturation_ty s = retention("VANGENUCHTEN", {0.05, 1.6}, "ANALYTICAL", 1.0, 0.1);
  s.dSe_ds = 7.0;
  s = evaluate(s, 50.0, 0.0);
  EXPECT_EQ(s.Se, 1.0);
  EXPECT_EQ(s.Sw, 1.0);
  EXPECT_EQ(s.dSe_ds, 0.0);
  // ... but is evaluated as soon as the suction changes.
  EXPECT_LT(evaluate(retention("VANGENUCHTEN", {0.05, 1.6}, "ANALYTICAL", 1.0), 50.0, 1e-3).Se, 1.0);
  // Brooks-Corey at the air-entry pressure: saturated with zero slope.
  for (const char* option : {"ANALYTICAL", "SMOOTHED", "TIME-STEP-CENTERED"}) {
    const saturation_ty b = evaluate(retention("BROOKS_COREY", {2.0, 5.0}, option), 5.0, 0.5);
    EXPECT_EQ(b.Se, 1.0);
    EXPECT_EQ(b.dSe_ds, 0.0);
  }
  // An unknown curve keeps Se and only recomputes Sw.
  const saturation_ty u = evaluate(retention("NO-CURVE", {}, "ANALYTICAL", 0.4, 0.5), 10.0, 1.0);
  EXPECT_EQ(u.Se, 0.4);
  EXPECT_NEAR(u.Sw, 0.7, 1e-15);
}

TEST(HystereticRetention, MainBranchesAndScanning) {
  // aD, nD, aW, nW, r, q, me.
  const std::vector<double> p{0.1, 2.0, 0.3, 2.2, 0.2, 1.0, 0.5};
  const double e = 0.8, F = std::pow(e, 0.5);
  const auto branch = [&](double s, double a, double n) { return std::pow(1.0 + std::pow(a * s * F, n), -(1.0 - 1.0 / n)); };
  double Se = 0.3, dSe_ds = 1.0, dSe_de = 1.0;
  // First increment of step 1: the mean of the two main branches, whatever Se was, with the
  // derivatives of that mean by suction and by void ratio (central differences).
  swrc_karlsruhe_model(10.0, 10.0, e, 0.0, p, 7, 1, 1, Se, dSe_ds, dSe_de);
  const auto mean = [&](double s, double f) {
    return 0.5 * (std::pow(1.0 + std::pow(0.1 * s * f, 2.0), -0.5) + std::pow(1.0 + std::pow(0.3 * s * f, 2.2), -(1.0 - 1.0 / 2.2)));
  };
  EXPECT_NEAR(Se, 0.5 * (branch(10.0, 0.1, 2.0) + branch(10.0, 0.3, 2.2)), 1e-15);
  const double h = 1e-5;
  EXPECT_NEAR(dSe_ds, (mean(10.0 + h, F) - mean(10.0 - h, F)) / (2.0 * h), 1e-8);
  EXPECT_LT(dSe_ds, 0.0);
  EXPECT_NEAR(dSe_de, (mean(10.0, std::pow(e + h, 0.5)) - mean(10.0, std::pow(e - h, 0.5))) / (2.0 * h), 1e-8);
  // No suction and none gained: saturated.
  Se = 0.3;
  swrc_karlsruhe_model(0.0, 0.0, e, 0.0, p, 7, 1, 1, Se, dSe_ds, dSe_de);
  EXPECT_EQ(Se, 1.0);

  // Drying from a point on the main drying branch follows that branch.
  const double s0 = 20.0, ds = 0.05;
  Se = branch(s0, 0.1, 2.0);
  swrc_karlsruhe_model(s0 + ds, ds, e, 0.0, p, 7, 2, 3, Se, dSe_ds, dSe_de);
  EXPECT_NEAR(Se, branch(s0 + ds, 0.1, 2.0), 1e-6);
  const double slope_d = (branch(s0 + ds, 0.1, 2.0) - branch(s0, 0.1, 2.0)) / ds;
  EXPECT_NEAR(dSe_ds, slope_d, 1e-4 * std::abs(slope_d));
  EXPECT_LT(dSe_de, 0.0);  // a larger void ratio lowers the branch at the same suction

  // Drying from the main wetting branch starts a scanning path with r times the drying slope.
  const double Sw0 = branch(s0, 0.3, 2.2);
  Se = Sw0;
  swrc_karlsruhe_model(s0 + 1e-5, 1e-5, e, 0.0, p, 7, 2, 3, Se, dSe_ds, dSe_de);
  EXPECT_NEAR((Se - Sw0) / 1e-5, 0.2 * dSe_ds, 1e-6 * std::abs(dSe_ds));
}

// A suction increment above 0.1 takes 10000 sub-steps of dpc / 10000: drying by 0.5 along the main
// drying branch stays on it as closely as five increments of 0.1 do, and a large wetting increment
// from a point between the branches ends between them.
TEST(HystereticRetention, IncrementsBeyondTheSubStepCapTakeLargerSubSteps) {
  const std::vector<double> p{0.1, 2.0, 0.3, 2.2, 0.2, 1.0, 0.5};
  const double e = 0.8, F = std::pow(e, 0.5);
  const auto branch = [&](double s, double a, double n) { return std::pow(1.0 + std::pow(a * s * F, n), -(1.0 - 1.0 / n)); };
  const double s0 = 20.0;
  double one = branch(s0, 0.1, 2.0), dSe_ds = 0.0, dSe_de = 0.0;
  swrc_karlsruhe_model(s0 + 0.5, 0.5, e, 0.0, p, 7, 2, 3, one, dSe_ds, dSe_de);
  double five = branch(s0, 0.1, 2.0);
  for (int k = 1; k <= 5; ++k) swrc_karlsruhe_model(s0 + 0.1 * k, 0.1, e, 0.0, p, 7, 2, 3, five, dSe_ds, dSe_de);
  EXPECT_NEAR(one, branch(s0 + 0.5, 0.1, 2.0), 1e-6);
  EXPECT_NEAR(one, five, 1e-7);
  // Through the retention update of a point: wetting by 5 from halfway between the branches.
  saturation_ty s = retention("KARLSRUHE-MODEL", p, "ANALYTICAL", 0.5 * (branch(s0, 0.1, 2.0) + branch(s0, 0.3, 2.2)));
  soil_water_retention_curve(s, 12, 3, 2, 4, s0 - 5.0, -5.0, e, 0.0);
  EXPECT_TRUE(std::isfinite(s.Se) && std::isfinite(s.dSe_ds));
  EXPECT_GT(s.Se, branch(s0 - 5.0, 0.3, 2.2) - 1e-9);
  EXPECT_LT(s.Se, branch(s0 - 5.0, 0.1, 2.0) + 1e-9);
}

TEST(RelativePermeability, KnownAnswers) {
  rel_perm_water_ty w;
  w.relative_permeability_water(relperm("BROOKS_COREY", {0.0, 0.0, 2.0}), 1, 1, 1, 1, 0.5, 0.1);
  EXPECT_NEAR(w.t, 0.0625, 1e-15);
  w.relative_permeability_water(relperm("NGUYEN", {0.0, 0.0, 3.0}), 1, 1, 1, 1, 0.5, 0.1);
  EXPECT_NEAR(w.t, 0.125, 1e-15);
  w.relative_permeability_water(relperm("VANGENUCHTEN", {0.0, 0.0, 2.0}), 1, 1, 1, 1, 0.5, 0.1);
  EXPECT_NEAR(w.t, 0.012692, 5e-7);
  // The minimum lifts the law: kmin + (1 - kmin) k.
  w.relative_permeability_water(relperm("NGUYEN", {0.1, 0.0, 3.0}), 1, 1, 1, 1, 0.5, 0.1);
  EXPECT_NEAR(w.t, 0.1 + 0.9 * 0.125, 1e-15);
  // Full saturation without change, and no law: 1.
  for (const char* law : {"BROOKS_COREY", "NGUYEN", "VANGENUCHTEN", "LOGISTIC-FIT", ""}) {
    w.initialize(0.3);
    w.relative_permeability_water(relperm(law, {0.0, 0.0, 2.0, 0.5}), 1, 1, 1, 1, 1.0, 0.0);
    EXPECT_EQ(w.t, 1.0);
    EXPECT_EQ(w.t0, 1.0);
    EXPECT_EQ(w.dk_dSe, 0.0);
  }
  // Air: 1 at Se = 0 for every law; at Se = 1 also for BROOKS_COREY and VANGENUCHTEN, kmin_a for NGUYEN.
  rel_perm_air_ty a;
  for (const char* law : {"BROOKS_COREY", "NGUYEN", "VANGENUCHTEN", "LOGISTIC-FIT"}) {
    a.relative_permeability_air(relperm(law, {0.0, 0.05, 2.0, 0.5}), 1, 1, 1, 1, 0.0);
    EXPECT_EQ(a.t, 1.0) << law;
  }
  a.relative_permeability_air(relperm("BROOKS_COREY", {0.0, 0.05, 2.0}), 1, 1, 1, 1, 1.0);
  EXPECT_EQ(a.t, 1.0);
  a.relative_permeability_air(relperm("NGUYEN", {0.0, 0.05, 2.0}), 1, 1, 1, 1, 1.0);
  EXPECT_EQ(a.t, 0.05);
  // Air BROOKS_COREY takes lambda from the third parameter, as the water form: b = (lambda + 2) / lambda.
  a.relative_permeability_air(relperm("BROOKS_COREY", {7.0, 0.0, 2.0}), 1, 1, 1, 1, 0.5);
  EXPECT_NEAR(a.t, 0.25 * (1.0 - 0.25), 1e-15);
  // Air LOGISTIC-FIT above 0.99 is lifted to exactly 1.
  a.relative_permeability_air(relperm("LOGISTIC-FIT", {0.0, 0.0, 20.0, 0.5}), 1, 1, 1, 1, 0.1);
  EXPECT_EQ(a.t, 1.0);
  EXPECT_EQ(a.dk_dSe, 0.0);
}

TEST(RelativePermeability, DerivativesAgreeWithCentralDifferences) {
  const std::array<relative_permeablity_ty, 4> laws{
      relperm("BROOKS_COREY", {0.01, 0.02, 1.5, 0.0}), relperm("NGUYEN", {0.01, 0.02, 3.5, 0.0}),
      relperm("VANGENUCHTEN", {0.01, 0.02, 1.8, 0.0}), relperm("LOGISTIC-FIT", {0.01, 0.02, 8.0, 0.6})};
  for (const relative_permeablity_ty& law : laws) {
    for (double Se : {0.3, 0.55, 0.8}) {
      SCOPED_TRACE(law.kind + " at Se = " + std::to_string(Se));
      const auto water = [&](double x) {
        rel_perm_water_ty w;
        w.relative_permeability_water(law, 1, 1, 1, 1, x, 0.01);
        return w;
      };
      const double fd_w = central_difference([&](double x) { return water(x).t; }, Se, 1e-6);
      EXPECT_NEAR(water(Se).dk_dSe, fd_w, 1e-6 * (1.0 + std::abs(fd_w)));
      const auto air = [&](double x) {
        rel_perm_air_ty a;
        a.relative_permeability_air(law, 1, 1, 1, 1, x);
        return a;
      };
      const double fd_a = central_difference([&](double x) { return air(x).t; }, Se, 1e-6);
      EXPECT_NEAR(air(Se).dk_dSe, fd_a, 1e-6 * (1.0 + std::abs(fd_a)));
    }
  }
  // The smoothed derivative averages the analytical one 2 Se of NGUYEN p = 2 over the points
  // 0.4 + k dSe / N, k = 1 .. N: N = 200 for dSe = 0.2, 10 for a negative dSe.
  rel_perm_water_ty w;
  w.relative_permeability_water(relperm("NGUYEN", {0.0, 0.0, 2.0}, "SMOOTHED"), 1, 1, 1, 1, 0.6, 0.2);
  EXPECT_NEAR(w.dk_dSe, 2.0 * (0.4 + 0.2 * 201.0 / 400.0), 1e-12);
  w.relative_permeability_water(relperm("NGUYEN", {0.0, 0.0, 2.0}, "SMOOTHED"), 1, 1, 1, 1, 0.4, -0.2);
  EXPECT_NEAR(w.dk_dSe, 2.0 * (0.6 - 0.2 * 11.0 / 20.0), 1e-12);
  // Chord slope: change since t0 over dSe, 0 without change.
  w.initialize(0.1);
  w.relative_permeability_water(relperm("NGUYEN", {0.0, 0.0, 2.0}, "CHORD-SLOPE"), 1, 1, 1, 1, 0.5, 0.2);
  EXPECT_NEAR(w.dk_dSe, (0.25 - 0.1) / 0.2, 1e-15);
  w.relative_permeability_water(relperm("NGUYEN", {0.0, 0.0, 2.0}, "CHORD-SLOPE"), 1, 1, 1, 1, 0.5, 0.0);
  EXPECT_EQ(w.dk_dSe, 0.0);
}

TEST(Permeability, KindsAndUnknownKind) {
  std::array<double, 9> k{};
  get_permeability("KOZENY-CARMAN", std::vector<double>{1.0, 1.0}, 2, 0.5, 3, k);
  EXPECT_EQ(k, (std::array<double, 9>{0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}));
  get_permeability("KOZENY-CARMAN", std::vector<double>{1.0, 1.0}, 2, 0.0, 2, k);
  EXPECT_EQ(k[0] + k[3], 0.0);
  get_permeability("ISOTROPIC", std::vector<double>{2e-3, 2e-3, 2e-3}, 3, 0.4, 2, k);
  EXPECT_EQ(k[0], 2e-3);
  EXPECT_EQ(k[3], 2e-3);
  EXPECT_EQ(k[1] + k[2], 0.0);
  get_permeability("ANISOTROPIC", std::vector<double>{1.0, 2.0, 3.0}, 3, 0.4, 2, k);
  EXPECT_EQ(k[0], 1.0);
  EXPECT_EQ(k[3], 2.0);
  EXPECT_EXIT((to_stderr(), get_permeability("DARCY", std::vector<double>{1.0}, 1, 0.4, 2, k)),
              testing::ExitedWithCode(1),
              stop_regex("The model requested in the subroutine get_permeability is not known. Model = DARCY."));
}

TEST(BishopEffectiveStress, LawsAndDerivativeByCapillaryPressure) {
  bishop_effective_stress_ty lu;
  lu.kind = "LU-LIKOS";
  lu.props = {2.5, 0.3};
  double chi = 0.0, dchi = 0.0;
  bishop_effective_stress(0.6, 10.0, -0.01, 0.1, lu, chi, dchi);
  EXPECT_NEAR(chi, std::pow(0.6, 2.5), 1e-15);
  // dchi/dpc through the retention curve agrees with the central difference of chi(Se(pc)).
  const std::vector<double> vg{0.05, 1.6};
  const auto chi_of = [&](double pc) {
    const saturation_ty s = evaluate(retention("VANGENUCHTEN", vg), pc, 0.5);
    double c = 0.0, d = 0.0;
    bishop_effective_stress(s.Se, pc, s.dSe_ds, 0.1, lu, c, d);
    return std::array<double, 2>{c, d};
  };
  const double fd = central_difference([&](double pc) { return chi_of(pc)[0]; }, 30.0, 1e-4);
  EXPECT_NEAR(chi_of(30.0)[1], fd, 1e-7 * std::abs(fd));
  // Below the threshold water saturation, and saturated.
  bishop_effective_stress(0.0, 10.0, -0.01, 0.3, lu, chi, dchi);  // Sw = 0.3 exactly: threshold
  EXPECT_EQ(chi, 0.0);
  bishop_effective_stress(1.0, 0.0, -0.01, 0.1, lu, chi, dchi);
  EXPECT_EQ(chi, 1.0);
  EXPECT_EQ(dchi, 0.0);
  // Crude switch: 1 only at full saturation, never a slope.
  bishop_effective_stress_ty crude;
  crude.kind = "CRUDE-SWITCH";
  bishop_effective_stress(1.0, 0.0, -0.01, 0.1, crude, chi, dchi);
  EXPECT_EQ(chi, 1.0);
  bishop_effective_stress(1.0 - 1e-15, 0.0, -0.01, 0.1, crude, chi, dchi);
  EXPECT_EQ(chi, 0.0);
  EXPECT_EQ(dchi, 0.0);
  // Saturation (also the default lower-case name): chi = Se, dchi = dSe/dpc.
  bishop_effective_stress(0.7, 0.0, -0.02, 0.1, bishop_effective_stress_ty{}, chi, dchi);
  EXPECT_EQ(chi, 0.7);
  EXPECT_EQ(dchi, -0.02);
}

TEST(HydraulicCatalogues, EntriesInOrderAndSingleBuild) {
  if (lib.swrc.empty()) build_hydraulic_libraries();
  ASSERT_EQ(lib.swrc.size(), 5u);
  const std::pair<const char*, int> curves[] = {
      {"VANGENUCHTEN", 2}, {"BROOKS_COREY", 2}, {"KARLSRUHE-MODEL", 7}, {"FREDLUND-XING", 5}, {"EXPONENTIAL", 1}};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(lib.swrc[k].name, curves[k].first);
    EXPECT_EQ(lib.swrc[k].nprops, curves[k].second);
    EXPECT_EQ(lib.swrc[k].nstatev, 0);
  }
  EXPECT_EQ(lib.swrc_names, (std::vector<std::string>{"VANGENUCHT", "BROOKS_COR", "KARLSRUHE-", "FREDLUND-X", "EXPONENTIA"}));
  ASSERT_EQ(lib.relative_permeability.size(), 4u);
  EXPECT_EQ(lib.relative_permeability[3].name, "LOGISTIC-FIT");
  EXPECT_EQ(lib.relative_permeability[3].nprops, 4);
  EXPECT_EQ(lib.relative_permeability_names,
            (std::vector<std::string>{"NGUYEN", "VANGENUCHT", "BROOKS_COR", "LOGISTIC-F"}));
  ASSERT_EQ(lib.bishop.size(), 3u);
  EXPECT_EQ(lib.bishop[2].name, "LU-LIKOS");
  EXPECT_EQ(lib.bishop[2].nprops, 2);
  EXPECT_EQ(lib.bishop_names, (std::vector<std::string>{"SATURATION", "CRUDE-SWITCH", "LU-LIKOS"}));
  EXPECT_EXIT((to_stderr(), build_lib_relative_permeability()), testing::ExitedWithCode(1),
              "relative permeability library has already been built");
}
