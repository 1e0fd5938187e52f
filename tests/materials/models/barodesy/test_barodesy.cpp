// BARODESY: derived constants and critical void ratio, the selector of the intergranular layer,
// substep count, the two intergranular variants at their simple limits, 2D against 3D shear, the
// first-increment intergranular strain, the error file of a NaN result and the input stops.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "materials/models/barodesy/barodesy.h"
#include "materials/models/support/model_checks.h"

namespace radide::barodesy {
namespace {

// phic, N, lambda, kappa, sig_st, (6-9 unused), mT, mR, R, betaR, chi, chimax, ca, selector
std::vector<double> sand_props(double selector = 1.0, double lambda = 0.1) {
  // Seventeen entries, so PROPS(1) to PROPS(17) sit at indices 0 to 16: phic at 0, mT at 9, mR at
  // 10, R at 11 and the selector at 16. With phic = 30 the sine is 0.5, which keeps the derived
  // constants easy to check by hand.
  return {30, 1.3, lambda, 0.02, 1, 0, 0, 0, 0, 2, 5, 1e-4, 0.5, 6, 6, 0.5, selector};
}

// One material point with its own properties, state and stress. run() updates stress, state and
// tangent in place, so repeated calls continue from the previous result and form a loading path; a
// test that needs a fresh start builds a new point or resets the fields.
struct point {
  std::vector<double> props = sand_props();
  std::vector<double> statev = std::vector<double>(40, 0.0);
  voigt6 stress{-100, -100, -100, 0, 0, 0};
  mat66 ddsdde{};
  // The first entry is ntens and the last four are element, integration point, step and increment.
  // The default is step 2, increment 3, so tests of the first-increment initialisation must set
  // kstep and kinc to 1 themselves.
  call_args a{6, 1.0, 5, 1, 2, 3};
  bool cutback = false;

  // State 1 is the void ratio.
  point() { statev[0] = 0.8; }
  void run(const voigt6& dstran) { barodesy_igs_isa(stress, statev, ddsdde, dstran, dstran, props, a, cutback); }
};

TEST(BarodesyParameters, DerivedConstantsAndCriticalVoidRatio) {
  Barodesy_ty b;
  b.barodesy_read_parameter(sand_props());
  // With sin(phic) = 0.5, Kc = (1 - 0.5) / (1 + 0.5) = 1/3, K0 = 1 - 0.5 and Mc = 6 * 0.5 / (3 -
  // 0.5) = 1.2.
  EXPECT_NEAR(b.Kc, 1.0 / 3.0, 1e-15);
  EXPECT_NEAR(b.K0, 0.5, 1e-15);
  EXPECT_NEAR(b.Mc, 1.2, 1e-15);  // from the sine, not from the angle
  EXPECT_NEAR(b.c2, -3.6213203, 1e-7);
  EXPECT_NEAR(b.c1, 0.0381273, 1e-7);
  EXPECT_NEAR(b.c5, 3.0, 1e-14);
  EXPECT_NEAR(b.c3, -112.86224, 1e-5);
  EXPECT_NEAR(b.c6, 0.9520402, 1e-7);
  EXPECT_NEAR(b.G_eem, 24.062311, 1e-6);
  EXPECT_NEAR(b.nu_eem, 0.2733494, 1e-7);
  EXPECT_EQ(b.c4, 1.0);
  // The value follows from exp(N - lambda ln(2p / sig_st)) - 1: with p = 100 the exponent is 1.3 -
  // 0.1 * 5.29832 = 0.770168, and exp of that is 2.16013.
  EXPECT_NEAR(b.barodesy_critical_void_ratio(100.0), 1.1601297, 1e-7);
  // The K-function 1 - 1/(c1 (t - c2)^2 + 1) is Kc at t = 0 for any admissible angle.
  for (double phic : {15.0, 30.0, 42.0}) {
    Barodesy_ty c;
    std::vector<double> p = sand_props();
    p[0] = phic;
    c.barodesy_read_parameter(p);
    // For phic = 30, c1 c2^2 = 0.0381273 * 13.11396 = 0.5, and 1 - 1/1.5 = 1/3.
    EXPECT_NEAR(1.0 - 1.0 / (c.c1 * c.c2 * c.c2 + 1.0), c.Kc, 1e-14) << phic;
  }
}

TEST(BarodesyParameters, MatrixExponential) {
  // A value-initialised mat33 is all zero, so its exponential must be the identity.
  const mat33 one = exponential_function_barodesy(mat33{});
  const mat33 d = exponential_function_barodesy({{{0.3, 0, 0}, {0, -1.2, 0}, {0, 0, 2.0}}});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(one[i][j], i == j ? 1.0 : 0.0, 1e-15);
      if (i != j) {
        EXPECT_NEAR(d[i][j], 0.0, 1e-14);
      }
    }
  EXPECT_NEAR(d[0][0], std::exp(0.3), 1e-14);
  EXPECT_NEAR(d[1][1], std::exp(-1.2), 1e-14);
  EXPECT_NEAR(d[2][2], std::exp(2.0), 1e-13);
  // A general symmetric matrix: exp(A) exp(-A) = 1.
  const mat33 A{{{0.2, 0.1, -0.3}, {0.1, -0.4, 0.25}, {-0.3, 0.25, 0.1}}};
  mat33 mA = A;
  for (auto& r : mA)
    for (double& x : r) x = -x;
  // A and -A commute, so the product of their exponentials is the identity. This covers the
  // off-diagonal terms without any reference values.
  const mat33 E = exponential_function_barodesy(A), F = exponential_function_barodesy(mA);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += E[i][k] * F[k][j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
    }
}

TEST(BarodesyParameters, SelectorIsTruncated) {
  struct row {
    double value;
    int isisa, isa_on, igs_on;
  };
  // Truncation goes towards zero: 1.7 gives 1 where rounding would give 2, and -0.5 gives 0 where
  // a floor would give -1. The value 2 is kept as read but switches on neither variant.
  for (const row& r : {row{1.7, 1, 1, 0}, row{-0.5, 0, 0, 1}, row{0.5, 0, 0, 1}, row{2.0, 2, 0, 0}}) {
    Intergranular_strain_ty g;
    g.intergranular_strain_read_parameter(sand_props(r.value));
    EXPECT_EQ(g.isisa, r.isisa) << r.value;
    EXPECT_EQ(g.isa_on, r.isa_on) << r.value;
    EXPECT_EQ(g.igs_on, r.igs_on) << r.value;
    // The notice must be empty exactly for the two known selectors, 0 and 1.
    EXPECT_EQ(selector_notice(g.isisa).empty(), r.isisa == 0 || r.isisa == 1);
  }
  EXPECT_EQ(selector_notice(2),
            " intergranular strain model not recognized\n"
            " set PROPS(17) = 0 for intergranular strain with back strain\n"
            " set PROPS(17) = 1 for ISA intergranular strain\n");
}

TEST(BarodesyParametersDeathTest, InputStops) {
  // EXPECT_EXIT runs the statement in a child process and matches the pattern against stderr only,
  // so to_stderr() comes first in the comma expression.
  EXPECT_EXIT((testing_support::to_stderr(), check_material(sand_props(2.0))), testing::ExitedWithCode(1),
              "intergranular strain model not recognized");
  point p;
  // A single NaN component is enough for the stop, even with a zero strain increment.
  p.stress[1] = std::nan("");
  EXPECT_EXIT((testing_support::to_stderr(), p.run({})), testing::ExitedWithCode(1),
              "START of barodesy: NaN in stress");
}

TEST(BarodesyIntegration, SubstepCount) {
  struct row {
    voigt6 dstran;
    int ntens;
    double substeps;
  };
  const double g = 1e-4;
  // The count is the strain norm divided by 5e-6, truncated and held between 1 and 5000. A norm of
  // 4e-6 gives 0.8 and so 1; 1e-4 gives 20. An engineering shear g counts as two tensor components
  // g/2, so its norm is g/sqrt(2): 7.07e-5 / 5e-6 = 14.1, hence 14, for ntens 4 and 6 alike.
  for (const row& r : {row{{-4e-6, 0, 0, 0, 0, 0}, 6, 1}, row{{0, 0, 0, 0, 0, 0}, 6, 1},
                       row{{-0.03, 0, 0, 0, 0, 0}, 6, 5000},                      // 6000 limited
                       row{{-1e-4, 0, 0, 0, 0, 0}, 6, 20},
                       row{{0, 0, 0, g, 0, 0}, 6, std::trunc(g / std::sqrt(2.0) / 5e-6)},  // half-weight shear
                       row{{0, 0, 0, g, 0, 0}, 4, std::trunc(g / std::sqrt(2.0) / 5e-6)}}) {
    point p;
    p.a.ntens = r.ntens;
    p.run(r.dstran);
    // State numbers are one-based in these tests, so state 39 is written as index 39 - 1.
    EXPECT_EQ(p.statev[39 - 1], r.substeps);
    EXPECT_FALSE(p.cutback);
  }
}

TEST(BarodesyIntegration, ShearGivesTheSameStressIn2DAnd3D) {
  for (double selector : {0.0, 1.0}) {
    point p2, p3;
    p2.props = p3.props = sand_props(selector);
    // Only ntens differs between the two points. The out-of-plane shears of stress and strain are
    // zero in both, so the 3D result must reduce to the 2D one.
    p2.a.ntens = 4;
    p2.stress = p3.stress = {-100, -120, -90, 5, 0, 0};
    // The strain norm is sqrt(1e-8 + 4e-8 + 8e-8) = 3.61e-4, so each call takes 72 substeps, and
    // five calls also carry the state from one increment to the next.
    for (int k = 0; k < 5; ++k) {
      p2.run({1e-4, -2e-4, 0, 4e-4, 0, 0});
      p3.run({1e-4, -2e-4, 0, 4e-4, 0, 0});
    }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p2.stress[i], p3.stress[i], 1e-10 * std::abs(p3.stress[i])) << i;
    EXPECT_EQ(p3.stress[4], 0.0);
    EXPECT_EQ(p3.stress[5], 0.0);
    // Near-zero entries would make a per-entry relative tolerance meaningless, so the whole block
    // is scaled by the first diagonal term.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(p2.ddsdde[i][j], p3.ddsdde[i][j], 1e-9 * std::abs(p3.ddsdde[0][0]));
    EXPECT_EQ(p2.statev[39 - 1], p3.statev[39 - 1]);
  }
}

TEST(BarodesyIntegration, InsideTheIntergranularRangeTheResponseIsElastic) {
  // Selector 0 with a trial intergranular strain inside |h - c| < R/2, and selector 1 with h = 0:
  // the rate is mR times the elastic rate and the tangent mR E. One substep (|de|s < 5e-6).
  Barodesy_ty b;
  b.barodesy_read_parameter(sand_props());
  // Both moduli are taken at the starting pressure of 100; with one substep they need no update
  // within the increment.
  const double G = b.G_eem * 100.0, lam = 2.0 * G * b.nu_eem / (1.0 - 2.0 * b.nu_eem);
  // The norm, with half-weight shear, is sqrt(1.87e-12) = 1.37e-6, below the 5e-6 limit.
  const voigt6 de{-1e-6, 5e-7, 2e-7, 1e-6, 0, -4e-7};
  for (double selector : {0.0, 1.0}) {
    point p;
    p.props = sand_props(selector);
    p.run(de);
    const double mR = 5.0;
    for (int i = 0; i < 6; ++i) {
      // Shear strains are engineering strains, so the shear stress is G de and not 2 G de.
      double expected = i < 3 ? lam * (de[0] + de[1] + de[2]) + 2.0 * G * de[i] : G * de[i];
      EXPECT_NEAR(p.stress[i] - (i < 3 ? -100.0 : 0.0), mR * expected, 1e-12) << selector << " " << i;
    }
    EXPECT_NEAR(p.ddsdde[0][0], mR * (2.0 * G + lam), 1e-9);
    EXPECT_NEAR(p.ddsdde[0][1], mR * lam, 1e-9);
    EXPECT_NEAR(p.ddsdde[3][3], mR * G, 1e-9);
    // The volumetric strain is -3e-7, and e changes by -3e-7 * (1 + 0.8) = -5.4e-7.
    EXPECT_NEAR(p.statev[1 - 1], 0.8 + (de[0] + de[1] + de[2]) * 1.8, 1e-15);
  }
}

TEST(BarodesyIntegration, FirstIncrementIntergranularStrainAndPressureFloor) {
  point p;
  p.props = sand_props(0.0);
  p.a.kstep = 1;
  p.a.kinc = 1;
  p.stress = {};  // raised to -0.001 before the first substep
  p.run({});
  const double R = 1e-4;
  for (int i = 0; i < 3; ++i) {
    // Three equal components of 0.57735 R have a norm of almost exactly R, so the strain starts
    // fully mobilised in the isotropic direction; the second tensor starts at half of it.
    EXPECT_EQ(p.statev[3 - 1 + i], -0.57735 * R);
    EXPECT_EQ(p.statev[9 - 1 + i], -0.57735 * R / 2.0);
  }
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.stress[i], -0.001, 1e-12);
  EXPECT_NEAR(p.statev[31 - 1], 0.001, 1e-12);
  EXPECT_EQ(p.statev[33 - 1], 0.0);  // isotropic final stress
  EXPECT_NEAR(p.statev[34 - 1], 0.0, 1e-12);
  // A stored intergranular strain is kept; a later increment does not initialise.
  point q;
  q.a.kstep = 1;
  q.a.kinc = 1;
  // The non-zero component must survive and its zero neighbour must stay zero. This point runs
  // with the default selector 1, while p ran with 0.
  q.statev[3 - 1] = 2e-5;
  q.run({});
  EXPECT_EQ(q.statev[3 - 1], 2e-5);
  EXPECT_EQ(q.statev[4 - 1], 0.0);
}

TEST(BarodesyIntegration, MonotonicShearApproachesTheCriticalStressRatio) {
  // Isochoric triaxial compression drives the stress ratio q/p towards Mc = 1.2 at the critical
  // void ratio.
  point p;
  Barodesy_ty b;
  b.barodesy_read_parameter(p.props);
  p.statev[0] = b.barodesy_critical_void_ratio(100.0);
  // The increments sum to zero volume change, so the void ratio stays at its critical value for p
  // = 100 while the axial strain reaches -0.2.
  for (int k = 0; k < 200; ++k) p.run({-1e-3, 5e-4, 5e-4, 0, 0, 0});
  // State 33 tends to 1 rather than 1.2, so it is the stress ratio relative to its critical value.
  EXPECT_NEAR(p.statev[33 - 1], 1.0, 0.02);
  EXPECT_NEAR(p.statev[36 - 1], 0.0, 0.02);
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  // A file that cannot be opened yields an empty vector, so callers must check the size before
  // indexing.
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(BarodesyErrorFile, NaNResultWritesTheFileAndCutsBack) {
  // lambda = 0 makes the elastic constants NaN: stress and tangent come out NaN.
  const std::filesystem::path file = "ERROR_Material_elem_12.sta";
  // A leftover file from an earlier run could otherwise satisfy the checks below.
  std::filesystem::remove(file);
  point p;
  p.props = sand_props(1.0, 0.0);
  p.a = {4, 2.0, 12, 3, 2, 7};
  p.stress = {-100, -100, -100, 0, 0, 0};
  testing::internal::CaptureStdout();
  p.run({-1e-5, 0, 0, 0, 0, 0});
  // The text is dropped, but the call is needed to end the capture: googletest allows only one
  // stdout capture at a time.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(p.cutback);
  const std::vector<std::string> l = lines_of(file);
  const std::string rule = " " + std::string(78, '=');
  // Numbers are printed in fields 15 characters wide, so NaN is padded with twelve blanks.
  const std::string nan = std::string(12, ' ') + "NaN";
  const std::string nans = nan + nan + nan + nan;
  const std::vector<std::string> head{rule,
                                      " Barodesy with intergranular strain (anisotropy)",
                                      rule,
                                      "  ",
                                      " TIME: Step = 2, Increment = 7",
                                      "  ",
                                      " LOCATION: Element = 12, Integration point = 3",
                                      "  ",
                                      " ERROR: the barodesy material model returns NaN to the element routine",
                                      "  ",
                                      rule,
                                      "  ",
                                      "  ",
                                      "  ",
                                      " Subsize = 1.0000000000000000",
                                      "  ",
                                      " Strain increment (dstrain) = ",
                                      " -0.1000000E-04  0.0000000E+00  0.0000000E+00  0.0000000E+00",
                                      "  ",
                                      " Stress0 (initial) = ",
                                      " -0.1000000E+03 -0.1000000E+03 -0.1000000E+03  0.0000000E+00",
                                      "  ",
                                      " Strain rate subincrement = ",
                                      " -0.5000000E-05  0.0000000E+00  0.0000000E+00  0.0000000E+00",
                                      "  ",
                                      " Stress rate subincrement = ",
                                      nans,
                                      "  ",
                                      " Stress rate large-strain = "};
  // A fatal assertion, since the loop below indexes l up to the length of head.
  ASSERT_GT(l.size(), head.size());
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(l[i], head[i]) << "line " << i + 1;
  // The tangent: four lines of four numbers, after the stress of the last substep.
  std::size_t k = 0;
  while (k < l.size() && l[k] != " Stiffness (ddsdde) = ") ++k;
  // If the title is not found, k equals l.size() and the test stops here before reading past the
  // end.
  ASSERT_LT(k + 5, l.size());
  EXPECT_EQ(l[k - 3], " Stress (last subincrmeent) = ");
  // Four fields of 15 characters make 60.
  for (std::size_t j = 1; j <= 4; ++j) EXPECT_EQ(l[k + j].size(), 60u) << l[k + j];
  EXPECT_EQ(l[k + 5], "  ");
  const std::vector<std::string> tail{" Materialparameter Intergranular Strain (Anisotropy)",
                                      " " + std::string(51, '-'),
                                      " isisa = 1",
                                      " mT = 2.0000000000000000",
                                      " mR = 5.0000000000000000",
                                      " R = 1.0000000000000000E-004",
                                      " betaR = 0.50000000000000000",
                                      " chi = 6.0000000000000000",
                                      " chimax = 6.0000000000000000"};
  ASSERT_GE(l.size(), tail.size());
  // The tail is compared from the end of the file, so it does not depend on how many lines come
  // before it.
  for (std::size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(l[l.size() - tail.size() + i], tail[i]);
  const std::string text = [&] {
    std::string s;
    for (const auto& x : l) s += x + "\n";
    return s;
  }();
  // The void ratio is matched by its leading digits: 0.8 - 1e-5 * 1.8 = 0.799982.
  for (const char* label : {" Void ratio = 0.79998", " lambda = 0.0000000000000000", " c4 = 1.0000000000000000",
                            " Kc = 0.33333333333333331", " K0 = 0.50000000000000000"})
    EXPECT_NE(text.find(label), std::string::npos) << label;

  // A second failure of the same element replaces the file.
  p.a.kinc = 8;
  testing::internal::CaptureStdout();
  // The first run left NaN in the stress, and NaN on entry ends the program, so the stress must be
  // reset before the second run.
  p.stress = {-100, -100, -100, 0, 0, 0};
  p.run({-1e-5, 0, 0, 0, 0, 0});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(lines_of(file)[4], " TIME: Step = 2, Increment = 8");
  // An equal line count shows that the second report was not appended to the first.
  EXPECT_EQ(lines_of(file).size(), l.size());
  if (testing::Test::HasFailure()) return;  // keep the file for a look
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace radide::barodesy
