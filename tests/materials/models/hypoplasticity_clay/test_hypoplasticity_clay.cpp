// Clay hypoplasticity: elastic-like stiffness, void-ratio initialisation, the entry's zero
// increment and cutbacks, the integrator's substep limit, the normal compression line and the
// global tangent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "materials/models/hypoplasticity_clay/hypoplasticity_clay.h"

namespace radide::hypoplasticity_clay {
namespace {

// phi, p_t, lam*, kap*, N*, nuhh, alpha, k, A, s_f, r_uc, beta_r, chi, G0, n_g, m_Trat, bulk_w,
// vertical, alpha_E, alpha_nu, n, e0
std::vector<double> clay(double e0 = 11.0) {
  return {25.0, 0.0, 0.1, 0.02, 1.3, 0.3, 1.0, 0.0, 0.1, 1.0, 1e-4,
          0.2,  6.0, 0.0, 0.75, 0.5, 0.0, 3.0, 0.0, 0.0, 0.0, e0};
}

struct point {
  std::vector<double> statev = std::vector<double>(40, 0.0);
  voigt6 stress{-100, -100, -100, 0, 0, 0};
  mat66 ddsdde{};

  outcome call(const voigt6& deps, const std::vector<double>& props, int kstep = 2, int kinc = 2, double dtime = 1.0) {
    const std::vector<double> coords{0.5, 0.5, 0.5};
    return hypoplasticity_clay(stress, statev, ddsdde, deps, dtime, 6, props, coords, 1, kstep, kinc);
  }
};

TEST(HypoClayStiffness, IsotropicWhenAllRatiosAreOne) {
  for (double vertical : {1.0, 2.0, 3.0}) {
    std::vector<double> p = clay();
    p[17] = vertical;
    int error = 0;
    const mat66 L = elastic_stiffness(read_parameters(p), error);
    ASSERT_EQ(error, 0);
    const double nu = 0.3, a = (1 - 2 * nu) * (1 + nu), b = nu * (1 + nu);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        double expect = i < 3 && j < 3 ? b + (i == j ? a : 0.0) : 0.0;
        if (i >= 3 && i == j) expect = a / 2;
        EXPECT_NEAR(L[i][j], expect, 1e-15) << vertical << " " << i << j;
      }
  }
  // An anisotropic set is not isotropic and turns with the axis.
  std::vector<double> p = clay();
  p[6] = 0.8;
  int error = 0;
  p[17] = 3.0;
  const mat66 L3 = elastic_stiffness(read_parameters(p), error);
  p[17] = 1.0;
  const mat66 L1 = elastic_stiffness(read_parameters(p), error);
  EXPECT_NE(L3[0][0], L3[2][2]);
  EXPECT_DOUBLE_EQ(L3[2][2], L1[0][0]);
  p[17] = 4.0;
  testing::internal::CaptureStdout();
  elastic_stiffness(read_parameters(p), error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: subroutine GET_TAN:\n vertical direction can only be 1/2/3\n");
  EXPECT_EQ(error, error_fatal);
}

TEST(HypoClayEntry, VoidRatioInitialisation) {
  point a;
  ASSERT_EQ(a.call({}, clay(1.2)), outcome::integrated);
  EXPECT_EQ(a.statev[6], 1.2);
  // 10 + OCR: on the normal compression line at twice the mean stress.
  point b;
  ASSERT_EQ(b.call({}, clay(12.0)), outcome::integrated);
  EXPECT_NEAR(std::log(1 + b.statev[6]), 1.3 - 0.1 * std::log(200.0), 1e-14);
  EXPECT_NEAR(b.statev[14], 2.0, 1e-12);  // OCR
  // Without parameter 22 the caller is told; nothing changes.
  point c;
  std::vector<double> twenty = clay();
  twenty.resize(20);
  EXPECT_EQ(c.call({}, twenty), outcome::no_void_ratio);
  EXPECT_EQ(c.statev[6], 0.0);
}

TEST(HypoClayEntry, ZeroIncrementChangesNothing) {
  point a;
  a.statev[6] = 0.9;
  a.statev[9] = 77.0;
  a.statev[7] = -5.0;  // pore pressure from earlier increments
  a.stress = {-105, -95, -100, 3, 0, 0};
  ASSERT_EQ(a.call({}, clay()), outcome::integrated);
  EXPECT_EQ(a.statev[9], 0.0);
  EXPECT_EQ(a.statev[6], 0.9);
  EXPECT_EQ(a.statev[7], -5.0);
  EXPECT_EQ(a.stress, (voigt6{-105, -95, -100, 3, 0, 0}));
  EXPECT_NEAR(a.statev[8], 95.0, 1e-12);  // mean effective stress: total less the pore pressure
}

TEST(HypoClayEntry, FailuresAskForACutback) {
  // Inadmissible start (no compression), a strain that is not a number.
  point a;
  a.statev[6] = 0.9;
  a.stress = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(a.call({-1e-4, 0, 0, 0, 0, 0}, clay()), outcome::cutback);
  EXPECT_EQ(a.statev[15], 1.0);
  point b;
  b.statev[6] = 0.9;
  EXPECT_EQ(b.call({std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0}, clay()), outcome::cutback);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" Error in integration, noel "), std::string::npos) << out;
  EXPECT_NE(out.find(" Try to decrease the global step size\n"), std::string::npos);
  EXPECT_EQ(b.statev[15], 1.0);
  // A zero time increment integrates the whole increment in its first substep attempt.
  point c;
  c.statev[6] = 0.9;
  EXPECT_EQ(c.call({-1e-4, -1e-4, -1e-4, 0, 0, 0}, clay(), 2, 2, 0.0), outcome::integrated);
  EXPECT_LT(c.stress[0], -100.0);
  EXPECT_EQ(c.statev[12], 0.0);
}

TEST(HypoClayIntegration, SubstepLimitEndsWithErrorThree) {
  const parameters pr = read_parameters(clay());
  state_vector y{};
  y[0] = y[1] = y[2] = -100.0;
  y[12] = std::exp(1.3 - 0.1 * std::log(100.0)) - 1.0;
  const state_vector y0 = y;
  double dt_sub = 1.0;
  int nfev = 0, error = 0;
  testing::internal::CaptureStdout();
  rkf23_update_hcea(y, dt_sub, 1e-14, 1000, 1e-17, {-0.02, -0.02, -0.02, 0, 0, 0}, pr, nfev, 1.0, error);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, error_integration);
  EXPECT_EQ(y, y0);
  EXPECT_NE(out.find("number of substeps "), std::string::npos);
  EXPECT_NE(out.find("1001 is too big, step rejected"), std::string::npos) << out;
}

TEST(HypoClayIntegration, IsotropicCompressionStaysOnTheNormalCompressionLine) {
  std::vector<double> p = clay();
  p[1] = 5.0;  // p_t
  point a;
  a.call({}, p, 1, 1);  // on the line at p = 100 (OCR 1)
  for (int inc = 0; inc < 100; ++inc) ASSERT_EQ(a.call({-1e-3, -1e-3, -1e-3, 0, 0, 0}, p), outcome::integrated);
  const double pm = -(a.stress[0] + a.stress[1] + a.stress[2]) / 3.0;
  EXPECT_GT(pm, 250.0);
  EXPECT_NEAR(std::log(1 + a.statev[6]), 1.3 - 0.1 * std::log(pm + 5.0), 1e-3);
  EXPECT_GT(a.statev[9], 0.0);  // rate evaluations
}

TEST(HypoClayTangent, IsTheScaledElasticStiffness) {
  const voigt6 deps{-1e-4, 5e-5, 5e-5, 1e-5, 0, 0};
  for (double G0 : {0.0, 400.0}) {
    std::vector<double> p = clay();
    p[13] = G0;
    p[16] = 1000.0;  // bulk_w
    point a;
    a.statev[6] = std::exp(1.3 - 0.1 * std::log(100.0)) - 1.0;
    state_vector y0{};
    y0[0] = y0[1] = y0[2] = -100.0;
    y0[12] = a.statev[6];
    ASSERT_EQ(a.call(deps, p), outcome::integrated);
    const parameters pr = read_parameters(p);
    mat66 M, LL;
    rate_matrix Q;
    voigt6 NN{};
    int error = 0;
    get_tan_hcea(deps, {-100, -100, -100, 0, 0, 0}, std::span<const double>(y0.data() + 6, 8), pr, M, Q, LL, NN,
                 G0 > 0.5, error);
    // m_R0 = min(40, 4 alpha_G A_g p^n_g D lambda kappa / (9 p alpha_E (lambda + kappa) c0)); isotropic set.
    const double nu = 0.3, c0 = 1 - nu - 2 * nu * nu, D = 3 * (1 + nu) * (1 + nu);
    const double mR0 = G0 > 0.5 ? std::min(40.0, 4 * G0 * std::pow(100.0, 0.75) * D * 0.1 * 0.02 /
                                                     (9 * 100.0 * (0.12) * c0))
                                : 1.0;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j)
        EXPECT_NEAR(a.ddsdde[i][j], mR0 * LL[i][j] + (i < 3 && j < 3 ? 1000.0 : 0.0), 1e-9 * LL[0][0]) << G0 << i << j;
    // f_s at the isotropic state: the bulk part of LL is p (1/kappa + 1/lambda) / 2.
    EXPECT_NEAR((LL[0][0] + 2 * LL[0][1]) / 3.0, 0.5 * 100.0 * (1 / 0.02 + 1 / 0.1), 1e-9);
  }
}

TEST(HypoClayInput, ParameterChecks) {
  std::vector<double> p = clay();
  EXPECT_EQ(check_parms(p), "");
  p[17] = 2.5;
  EXPECT_EQ(check_parms(p).rfind("vertical can be 1/2/3, = 2.5", 0), 0u) << check_parms(p);
  p[1] = -1.0;  // p_t is tested before the axis
  EXPECT_EQ(check_parms(p).rfind("p_t = ", 0), 0u);
  p[3] = 0.0;  // kap_star before both
  EXPECT_EQ(check_parms(p).rfind("kap_star = ", 0), 0u);
  p = clay();
  p[13] = -1.0;  // G0 may be -1
  EXPECT_EQ(check_parms(p), "");
}

TEST(HypoClayDump, StatePartAndFullDump) {
  const parameters pr = read_parameters(clay());
  state_vector y{};
  y[0] = -100.0;
  const std::vector<double> statev{1e-5, 0, 0, 0, 0, 0, 0.95};
  const std::string full = wrista_hcea(2, y, {}, 0.5, std::vector<double>{1.0, 2.0}, statev, pr, 3);
  EXPECT_EQ(full.rfind(" " + std::string(51, '=') + "\n ERROR: material routine failed\n", 0), 0u);
  EXPECT_NE(full.find(" x1 =     1.0000   x2 =    2.0000   x3 =    0.0000  \n"), std::string::npos) << full;
  EXPECT_NE(full.find(" prop( 1) =                0.436\n"), std::string::npos);
  EXPECT_NE(full.find(" No. of mean components:  3\n"), std::string::npos);
  const std::string part = wrista_hcea(3, y, {}, 0.5, {}, statev, pr, 3);
  EXPECT_EQ(part.rfind(" Stresses:\n \n     sigma(1) = -0.1000E+03\n", 0), 0u) << part;
  EXPECT_NE(part.find(" dtime =       0.5000\n"), std::string::npos);
  EXPECT_NE(part.find(" del(1)    0.0000\n"), std::string::npos);
  EXPECT_NE(part.find(" void      0.9500\n"), std::string::npos);
  EXPECT_EQ(wrista_hcea(1, y, {}, 0.5, {}, statev, pr, 3), "");
}

}  // namespace
}  // namespace radide::hypoplasticity_clay
