// BARODESY-CLAY: eigen-solver, exponential and mobilised angle, the homogeneity of the rate law,
// tension and near-tension rates, the initial void ratio from an OCR, the consistent tangent
// against finite differences of the driver, zero stretching, failed increments and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "materials/models/barodesy/barodesy_clay.h"
#include "materials/models/support/model_checks.h"

namespace radide::barodesy_clay {
namespace {

// phi_c, N, lambda, kappa, sigma*, m_R, m_T, R, beta_r, chi
std::vector<double> clay_props() { return {25, 1.2, 0.1, 0.02, 1, 5, 2, 1e-4, 0.5, 6}; }

mat33 diag(double a, double b, double c) { return {{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }

struct point {
  std::vector<double> props = clay_props();
  std::vector<double> statev = std::vector<double>(27, 0.0);
  voigt6 stress{-100, -100, -100, 0, 0, 0};
  mat66 ddsdde{};
  call_args a{6, 1.0};
  bool cutback = false;

  point() { statev[0] = 1.0; }
  void run(const voigt6& dstran) { barodesy_clay(stress, statev, ddsdde, dstran, dstran, props, a, cutback); }
};

TEST(BarodesyClayHelpers, EigenSolverExponentialAndMobilisedAngle) {
  mat33 v{};
  vec3 e{};
  eig_3(diag(3, -1, 2), v, e);
  EXPECT_EQ(e, (vec3{-1, 2, 3}));
  EXPECT_EQ(v[1][0], 1.0);
  EXPECT_EQ(v[2][1], 1.0);
  EXPECT_EQ(v[0][2], 1.0);
  eig_3(mat33{}, v, e);
  EXPECT_EQ(e, (vec3{0, 0, 0}));
  // A general tensor: A v_k = e_k v_k.
  const mat33 A{{{-120, 15, -8}, {15, -90, 4}, {-8, 4, -60}}};
  eig_3(A, v, e);
  EXPECT_LT(e[0], e[1]);
  EXPECT_LT(e[1], e[2]);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) {
      double Av = 0.0;
      for (int j = 0; j < 3; ++j) Av += A[i][j] * v[j][k];
      EXPECT_NEAR(Av, e[k] * v[i][k], 1e-10);
    }
  const mat33 E = expmbaro(diag(0.5, -0.2, 0.0));
  EXPECT_NEAR(E[0][0], std::exp(0.5), 1e-15);
  EXPECT_NEAR(E[1][1], std::exp(-0.2), 1e-15);
  EXPECT_NEAR(E[2][2], 1.0, 1e-15);
  EXPECT_EQ(expmbaro(mat33{}), diag(1, 1, 1));

  EXPECT_NEAR(phimob({-300, -100, -100, 0, 0, 0}, 6), 30.0, 1e-12);
  EXPECT_NEAR(phimob(testing_support::rotated_stress(-300, -100, -100), 6), 30.0, 1e-9);
  EXPECT_NEAR(phimob({-100, -100, -100, 0, 0, 0}, 6), 0.0, 1e-12);
  EXPECT_EQ(phimob({-100, 10, -100, 0, 0, 0}, 6), 0.0);  // not all principal values negative
}

TEST(BarodesyClayHelpers, TensionTestAndElasticStiffness) {
  EXPECT_EQ(check_tension({-100, -100, -100, 0, 0, 0}, 6, 0.0), 0);
  EXPECT_EQ(check_tension({-100, -100, 0, 0, 0, 0}, 6, 0.0), 0);  // exactly zero is not tension
  EXPECT_EQ(check_tension({-100, -100, 1e-9, 0, 0, 0}, 6, 0.0), 1);
  EXPECT_EQ(check_tension({-1, -1, -1, 5, 0, 0}, 6, 0.0), 1);  // shear gives a tensile principal value
  EXPECT_EQ(check_tension({-1, -1, -1, 5, 0, 0}, 3, 0.0), 0);  // normal components only
  EXPECT_EQ(check_tension({-0.4, -0.4, -0.4, 0, 0, 0}, 3, 0.5), 1);

  add_var av;
  av.G0 = 20.0;
  av.nu0 = 0.25;
  const mat66 d = elaststiff(100.0, clay_props(), 4, av);  // mode 0: m = 1 whatever m_R is
  EXPECT_NEAR(d[0][0], 2 * 20 * 100 * 1.5, 1e-9);
  EXPECT_NEAR(d[0][1], 2 * 20 * 100 * 0.5, 1e-9);
  EXPECT_NEAR(d[3][3], 20 * 100, 1e-9);
  EXPECT_EQ(d[4][4], 0.0);
  av.mode = 1.0;
  av.pt = -99.8;  // p + pt below 0.5: peff = 0.5
  EXPECT_NEAR(elaststiff(100.0, clay_props(), 6, av)[5][5], 5 * 20 * 0.5, 1e-12);
}

TEST(BarodesyClayRate, HomogeneousOfDegreeOneInTheStretching) {
  // T°(2D) = 2 T°(D), with and without intergranular strain.
  const mat33 T{{{-120, 10, 0}, {10, -90, 5}, {0, 5, -80}}};
  const mat33 D{{{-1e-3, 2e-4, 0}, {2e-4, 4e-4, 0}, {0, 0, 3e-4}}};
  double nD = 0.0;
  for (const auto& r : D)
    for (double x : r) nD += x * x;
  nD = std::sqrt(nD);
  for (double mode : {0.0, 1.0, 2.0}) {
    add_var av;
    av.mode = mode;
    av.G0 = 20.0;
    av.nu0 = 0.3;
    additional_state asv{1.0, -3e-5, 1e-5, 1e-5, 0, 0, 0}, asv2 = asv, rate{}, rate2{};
    mat33 Td{}, Td2{};
    int err = 0, err2 = 0;
    double hnew = 0, hnew2 = 0;
    getobjtr(Td, rate, err, T, D, nD, asv, clay_props(), 1e-6, hnew, av);
    mat33 D2 = D;
    for (auto& r : D2)
      for (double& x : r) x *= 2.0;
    getobjtr(Td2, rate2, err2, T, D2, 2.0 * nD, asv2, clay_props(), 1e-6, hnew2, av);
    ASSERT_EQ(err, 0) << mode;
    ASSERT_EQ(err2, 0) << mode;
    double scale = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) scale = std::max(scale, std::abs(Td[i][j]));
    EXPECT_GT(scale, 0.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(Td2[i][j], 2.0 * Td[i][j], 1e-12 * scale) << mode;
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(rate2[i], 2.0 * rate[i], 1e-15) << mode;
    EXPECT_NEAR(rate[0], (-1e-3 + 4e-4 + 3e-4) * 2.0, 1e-15);  // de/dt = tr D (1 + e)
  }
}

TEST(BarodesyClayRate, TensionNearTensionAndVoidRatio) {
  add_var av;
  av.G0 = 20.0;
  av.nu0 = 0.25;
  const mat33 D = diag(-1e-3, 0, 0);
  additional_state asv{1.0, 0, 0, 0, 0, 0, 0}, rate{};
  mat33 Td{};
  int err = 0;
  double hnew = 0;
  testing::internal::CaptureStdout();
  getobjtr(Td, rate, err, diag(-100, -100, 1), D, 1e-3, asv, clay_props(), 1e-3, hnew, av);
  EXPECT_EQ(err, 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("getobjTR: Tension stress in Input"), std::string::npos);
  // A normal component above -0.5: elastic rate at p = 0.5.
  getobjtr(Td, rate, err, diag(-100, -100, -0.2), D, 1e-3, asv, clay_props(), 1e-3, hnew, av);
  EXPECT_EQ(err, 0);
  EXPECT_NEAR(Td[0][0], 2 * 20 * 0.5 * (-1e-3 + 1.0 / 2.0 * -1e-3), 1e-15);
  // The stress shift pt moves the tension limit.
  av.pt = 5.0;
  getobjtr(Td, rate, err, diag(-100, -100, 1), D, 1e-3, asv, clay_props(), 1e-3, hnew, av);
  EXPECT_EQ(err, 0);
  asv[0] = 0.0;
  testing::internal::CaptureStdout();
  getobjtr(Td, rate, err, diag(-100, -100, -100), D, 1e-3, asv, clay_props(), 1e-3, hnew, av);
  EXPECT_EQ(err, 3);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("UMAT: illegal (negative) actual void ratio detected"),
            std::string::npos);
}

TEST(BarodesyClayRate, IntergranularStrainReversal) {
  // Mode 1, rho = 1 and a stretching reversed against the intergranular strain: T° = m_R L:D.
  add_var av;
  av.mode = 1.0;
  av.G0 = 20.0;
  av.nu0 = 0.25;
  const double R = 1e-4;
  const mat33 D = diag(1e-3, 0, 0);
  additional_state asv{0.6, -R, 0, 0, 0, 0, 0}, rate{};
  mat33 Td{};
  int err = 0;
  double hnew = 0;
  getobjtr(Td, rate, err, diag(-100, -80, -80), D, 1e-3, asv, clay_props(), 1e-9, hnew, av);
  ASSERT_EQ(err, 0);
  const double G = 20.0 * (260.0 / 3.0);
  EXPECT_NEAR(Td[0][0], 5.0 * 2 * G * (1e-3 + 0.5e-3), 1e-9);  // lambda' = nu/(1 - 2 nu) = 0.5
  EXPECT_NEAR(Td[1][1], 5.0 * 2 * G * 0.5e-3, 1e-9);
  EXPECT_NEAR(rate[1], 1e-3, 1e-18);  // reversal: the intergranular strain follows D
  // Continued loading along a fully mobilised intergranular strain leaves it unchanged.
  asv = {0.6, R, 0, 0, 0, 0, 0};
  getobjtr(Td, rate, err, diag(-100, -80, -80), D, 1e-3, asv, clay_props(), 1e-9, hnew, av);
  ASSERT_EQ(err, 0);
  for (int i = 1; i < 7; ++i) EXPECT_NEAR(rate[i], 0.0, 1e-18);
}

TEST(BarodesyClayDriver, InitialVoidRatioFromOcr) {
  point p;
  p.statev[0] = 101.5;
  p.run({});
  EXPECT_NEAR(p.statev[0], std::exp(1.2 - 0.1 * std::log(100.0 * 1.5)) - 1.0, 1e-14);
  EXPECT_EQ(p.statev[23 - 1], 1.0);
  EXPECT_GT(p.statev[21 - 1], 0.0);
  EXPECT_GT(p.statev[22 - 1], 0.0);
  // The pressure is taken as at least 0.5.
  point q;
  q.stress = {-0.1, -0.1, -0.1, 0, 0, 0};
  q.statev[0] = 101.0;
  q.run({});
  EXPECT_NEAR(q.statev[0], std::exp(1.2 - 0.1 * std::log(0.5)) - 1.0, 1e-14);
}

TEST(BarodesyClayDriver, ZeroStrainIncrementKeepsTheStress) {
  point p;
  p.stress = {-100, -80, -70, 5, 0, 0};
  const voigt6 s0 = p.stress;
  p.run({});
  EXPECT_EQ(p.stress, s0);
  EXPECT_FALSE(p.cutback);
  EXPECT_GT(p.ddsdde[0][0], 0.0);
  EXPECT_GT(p.ddsdde[3][3], 0.0);
  EXPECT_EQ(p.statev[18 - 1], 0.0);
  EXPECT_EQ(p.statev[15 - 1], 0.0);
  EXPECT_NEAR(p.statev[10 - 1], 1e-4, 1e-18);
}

TEST(BarodesyClayDriver, TangentMatchesFiniteDifferences) {
  // Oedometric loading and a general increment, 3D and 2D, with and without intergranular
  // strain. The sensitivities follow the substeps of the integration but not the dependence of
  // the substep sizes on the increment; for the smooth barodesy rate that part is negligible,
  // with the kinks of the intergranular strain it is of the order of the integration tolerance.
  struct row {
    int ntens;
    double mode;
    voigt6 de;
    double tolerance;
  };
  const voigt6 general{-2e-4, 5e-5, 3e-5, 8e-5, -4e-5, 2e-5};
  for (const row& r : {row{6, 0, {-2e-4, 0, 0, 0, 0, 0}, 1e-4}, row{6, 0, general, 1e-4},
                       row{4, 0, {-2e-4, 5e-5, 3e-5, 8e-5, 0, 0}, 1e-4}, row{6, 1, general, 5e-3}}) {
    SCOPED_TRACE(r.ntens * 10 + r.mode);
    point base;
    base.a.ntens = r.ntens;
    base.a.dtime = 1e-4;  // stretching of order 1: the perturbation of the sensitivities is relative
    base.statev[8 - 1] = r.mode;
    base.statev[2 - 1] = -5e-5;
    base.statev[10 - 1] = 1e-5;  // first substep a tenth of the increment
    base.stress = {-100, -70, -60, 4, r.ntens == 6 ? -3.0 : 0.0, r.ntens == 6 ? 2.0 : 0.0};
    auto update = [&](const voigt6& de) {
      point p = base;
      p.run(de);
      return p.stress;
    };
    point p = base;
    p.run(r.de);
    ASSERT_FALSE(p.cutback);
    EXPECT_GT(p.statev[18 - 1], 1.0);  // several substeps
    EXPECT_LT(testing_support::fd_tangent_deviation(update, r.de, p.ddsdde, r.ntens, 1e-8), r.tolerance);
  }
}

TEST(BarodesyClayDriver, TensileEntryStressTakesOneExplicitStep) {
  // A tensile principal stress on entry, allowed by the tension shift pt = 10: one explicit step
  // without substepping, the elastic tangent at the new pressure; with statev 8 = 0 the
  // intergranular strain comes back as zero.
  point p;
  p.stress = {-50, -50, 2, 0, 0, 0};
  p.statev[11 - 1] = 10.0;
  p.statev[3 - 1] = 4e-5;
  p.run({-1e-4, 0, 0, 0, 0, 0});
  ASSERT_FALSE(p.cutback);
  EXPECT_EQ(p.statev[18 - 1], 0.0);
  EXPECT_LT(p.stress[0], -50.0);
  EXPECT_EQ(p.statev[3 - 1], 0.0);
  add_var av;
  av.pt = 10.0;
  av.G0 = p.statev[21 - 1];
  av.nu0 = p.statev[22 - 1];
  const mat66 d = elaststiff(-(p.stress[0] + p.stress[1] + p.stress[2]) / 3.0, clay_props(), 6, av);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(p.ddsdde[i][j], d[i][j], 1e-9 * d[0][0]) << i << j;
}

TEST(BarodesyClayDriver, FailedIncrementKeepsTheStartAndCutsBack) {
  // A large extension at a low pressure ends in tension: stress and state stay, cutback is set.
  point p;
  p.stress = {-1, -1, -1, 0, 0, 0};
  const std::vector<double> statev0 = p.statev;
  testing::internal::CaptureStdout();
  p.run({0.05, 0.05, 0.05, 0, 0, 0});
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(p.cutback);
  EXPECT_EQ(p.stress, (voigt6{-1, -1, -1, 0, 0, 0}));
  EXPECT_EQ(p.statev, statev0);
}

TEST(BarodesyClayDriverDeathTest, InvalidConstantsAndStates) {
  using testing_support::to_stderr;
  std::vector<double> bad = clay_props();
  bad[2] = 0.0;
  EXPECT_EQ(constant_errors(bad), " UMAT: lambda = props(3) must be > 0\n Program terminated.\n");
  EXPECT_EXIT((to_stderr(), check_material(bad)), testing::ExitedWithCode(1), "lambda = props\\(3\\) must be > 0");
  EXPECT_EQ(constant_errors(std::vector<double>{25, 1.2, 0.1, 0.02}),
            " UMAT: To less material constants.\n nprops =            4\n"
            " You have to define at least nprops=5 constants:\n phi_c [degree], N, Lambda, Kappa, Sigma*\n");
  bad = clay_props();
  bad[0] = 95;
  bad[4] = -1;
  EXPECT_EQ(constant_errors(bad),
            " UMAT: phic = props(1) must be < 90\n UMAT: Sigma*= props(5) must be > 0\n Program terminated.\n");
  point p;
  p.statev[0] = 100.8;
  EXPECT_EXIT((to_stderr(), p.run({})), testing::ExitedWithCode(1), "UMAT: OCR less than 1, program terminated");
  point q;
  q.statev[8 - 1] = 1;
  q.props[7 - 1] = 0.5;
  EXPECT_EXIT((to_stderr(), q.run({})), testing::ExitedWithCode(1), "Intergranular strain factor m_T < 1");
  point r;
  r.stress[2] = std::nan("");
  EXPECT_EXIT((to_stderr(), r.run({})), testing::ExitedWithCode(1), "barodesy_clay: Found NaN in Input Data");
}

}  // namespace
}  // namespace radide::barodesy_clay
