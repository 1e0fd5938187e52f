// HCA building blocks: the constants after the base model's, the accumulation factors, the
// elastic stiffness and the flow directions, and the strain amplitude of recorded points.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "materials/models/hca/hca_obj.h"

namespace radide::hca {
namespace {

constexpr double pi = std::numbers::pi;

double norm(const mat33& a) {
  double s = 0.0;
  for (const auto& r : a)
    for (double x : r) s += x * x;
  return std::sqrt(s);
}

TEST(HcaConstants, BlockFollowsTheBaseModel) {
  // Hypoplasticity has 15 constants: C_N1 is deck constant 16 and phi_c 35.
  std::vector<double> props(35, 0.0);
  for (int j = 1; j <= 20; ++j) props[static_cast<std::size_t>(15 + j - 1)] = j;
  const Mat_constants c = read_mat_constants(props, 15);
  EXPECT_EQ(c.C_N1, 1.0);
  EXPECT_EQ(c.C_Y, 9.0);
  EXPECT_EQ(c.p_ref, 13.0);
  EXPECT_EQ(c.eps_ampl_ref, 15.0);
  EXPECT_EQ(c.nu, 19.0);
  EXPECT_EQ(c.phi_c, 20.0);
  // Constants beyond the list are zero.
  EXPECT_EQ(read_mat_constants(props, 32).C_N1, 18.0);
  EXPECT_EQ(read_mat_constants(props, 32).C_ampl, 0.0);
  // The layout: the 6x6 reference tangent ends before its norm, 30 points of six components
  // before the window counter.
  EXPECT_EQ(stat_stiff_ref + 36 - 1, 80);
  EXPECT_EQ(epsoffset + 30 * 6 - 1, 299);
  EXPECT_LT(299, amploffset);
}

TEST(HcaFactors, AmplitudeFunction) {
  struct row {
    double eps, ref, C, min, scale, f;
  };
  for (const row& r : {row{2e-4, 1e-4, 2, 0, 1, 4}, row{5e-3, 1e-4, 2, 0, 1, 100}, row{0.5e-10, 1e-4, 2, 0, 1, 0},
                       row{1e-4, 1e-4, 2, 1e-4, 1, 0},          // at the minimum amplitude
                       row{3e-4, 1e-4, 2, 1e-4, 1, 4},          // above it: (eps - min)/ref
                       row{2e-3, 0.0, 1, 0, 1, 2},              // a zero reference divides by 0.001
                       row{5e-3, 1e-4, 2, 0, 0.5, 10}}) {       // the bound 10^(C scale)
    EXPECT_NEAR(get_f_ampl(r.eps, r.ref, r.C, r.min, r.scale), r.f, 1e-12 * r.f) << r.eps << " " << r.min;
  }
}

TEST(HcaFactors, CyclicHistoryAndCyclicFunction) {
  const double fa = 2.0, CN1 = 3e-3, CN2 = 0.4, CN3 = 5e-5;
  const double x1 = fa * CN1;
  // The mean rate over dN cycles integrates dgA/dN = x1 CN2 exp(-gA/x1) exactly.
  const double gA = 0.01, dN = 50.0;
  const double exact = x1 * std::log(std::exp(gA / x1) + CN2 * dN) - gA;
  EXPECT_NEAR(get_g_dota(fa, CN1, CN2, gA, dN) * dN, exact, 1e-15);
  EXPECT_NEAR(get_g_dota(fa, CN1, CN2, 0.0, 1e-10), x1 * CN2, 1e-12);
  EXPECT_NEAR(get_f_n(fa, CN1, CN2, CN3, gA, dN), get_g_dota(fa, CN1, CN2, gA, dN) + x1 * CN3, 1e-18);
  EXPECT_EQ(get_g_dota(1e-9, CN1, CN2, gA, dN), 0.0);
  EXPECT_NEAR(get_f_n(1e-9, CN1, CN2, CN3, gA, dN), 1e-9 * CN1 * CN3, 1e-30);
  // Adaptive amplitude: the rate of gA = gA0 + x1 ln(1 + CN2 N)... at N = N0 after an update.
  const double N0 = 100.0, gA0 = 0.002;
  EXPECT_NEAR(get_g_dota_eps_ampl(fa, CN1, CN2, gA0, gA0, N0, 0.0), x1 * CN2 / (1.0 + CN2 * N0), 1e-18);
  EXPECT_NEAR(get_f_n_eps_ampl(fa, CN1, CN2, CN3, gA0, gA0, N0, 0.0), x1 * CN2 / (1.0 + CN2 * N0) + x1 * CN3, 1e-18);
  EXPECT_NEAR(get_f_n_eps_ampl(0.0, CN1, CN2, CN3, gA0, gA0, N0, dN), 0.0, 1e-30);
  // Over dN cycles from a point of that curve (N, gA): its rise to N + dN.
  const double N = 130.0, gN = gA0 + x1 * std::log((1.0 + CN2 * N) / (1.0 + CN2 * N0));
  EXPECT_NEAR(get_g_dota_eps_ampl(fa, CN1, CN2, gN, gA0, N0, dN) * dN,
              x1 * std::log((1.0 + CN2 * (N + dN)) / (1.0 + CN2 * N)), 1e-15);
}

TEST(HcaFactors, VoidRatioPressureAndStressRatio) {
  EXPECT_NEAR(get_f_e(0.9, 0.5, 0.9), 1.0, 1e-14);
  EXPECT_EQ(get_f_e(0.45, 0.5, 0.9), 0.0);
  EXPECT_NEAR(get_f_e(0.7, 0.5, 0.9), 0.04 / 1.7 * 1.9 / 0.16, 1e-14);
  EXPECT_EQ(get_f_e(30.0, 0.5, 0.6), 20.0);

  const std::vector<double> iso{-100, -100, -100, 0, 0, 0};
  EXPECT_NEAR(get_f_p(iso, 6, 0.3, 0.4, 100.0), 1.0, 1e-15);
  const std::vector<double> low{-5, -5, -5, 0};
  const std::vector<double> ten{-10, -10, -10, 0};
  const std::vector<double> tension{1, 2, 3, 0};
  EXPECT_EQ(get_f_p(low, 4, 0.0, 0.4, 100.0), get_f_p(ten, 4, 0.0, 0.4, 100.0));
  EXPECT_EQ(get_f_p(tension, 4, 0.0, 0.4, 100.0), get_f_p(ten, 4, 0.0, 0.4, 100.0));
  EXPECT_NEAR(get_f_p(ten, 4, 0.0, 0.4, 100.0), std::exp(0.4 * 0.9), 1e-14);

  const double phi = pi / 6.0, CY0 = 0.2, CY = 2.0;
  EXPECT_NEAR(get_f_y(iso, 6, phi, CY0, CY), 1.0, 1e-15);
  // Triaxial compression at the critical ratio: sigma1 = 3 sigma3 for 30 degrees.
  const std::vector<double> critical{-100, -100, -300, 0, 0, 0};
  EXPECT_NEAR(get_f_y(critical, 6, phi, CY0, CY), std::exp(CY) + CY0, 1e-9);
  const std::vector<double> half{-100, -100, -200, 0, 0, 0};
  const double Y = (-400.0) * (1e4 + 2e4 + 2e4) / (-2e6), Yc = (9.0 - 0.25) / 0.75;
  EXPECT_NEAR(get_f_y(half, 6, phi, CY0, CY), std::exp(CY * (Y - 9) / (Yc - 9)) + CY0 * (Y - 9) / (Yc - 9), 1e-12);
  const std::vector<double> beyond{-100, -100, -500, 0, 0, 0};
  EXPECT_NEAR(get_f_y(beyond, 6, phi, CY0, CY), std::exp(CY) + CY0, 1e-12);
  const std::vector<double> open{-100, -100, 0, 30, 0, 0};
  EXPECT_EQ(get_f_y(open, 4, phi, CY0, CY), 1.0);
}

TEST(HcaStiffness, IsotropicTensorAndPressureDependence) {
  const mat3333 E = isotropic_stiffness(1.0, 0.25);
  EXPECT_NEAR(E[0][0][0][0], 1.8, 1e-15);
  EXPECT_NEAR(E[0][0][1][1], 0.6, 1e-15);
  EXPECT_NEAR(E[0][1][0][1], 0.6, 1e-15);
  EXPECT_NEAR(E[0][1][1][0], 0.6, 1e-15);
  EXPECT_EQ(E[0][1][0][0], 0.0);
  // A = 1, n = 0.5, p_ref = 100; a = 0 ignores the void ratio; a zero stress uses p = 1/3.
  const std::vector<double> zero(6, 0.0), iso{-100, -100, -100, 0, 0, 0};
  const mat3333 E0 = get_elas_stiff(zero, 6, 0.7, 0.0, 1.0, 0.5, 0.25, 100.0);
  const double K0 = std::sqrt(100.0) * std::sqrt(1.0 / 3.0);
  EXPECT_NEAR(E0[0][0][0][0], 1.8 * K0, 1e-13);
  EXPECT_EQ(get_elas_stiff(iso, 6, 0.7, 0.0, 1.0, 0.5, 0.25, 100.0)[0][0][0][0],
            get_elas_stiff(iso, 6, 0.9, 0.0, 1.0, 0.5, 0.25, 100.0)[0][0][0][0]);
  EXPECT_NEAR(get_elas_stiff(iso, 6, 0.7, 1.5, 2.0, 0.5, 0.25, 100.0)[0][0][0][0], 1.8 * 2.0 * 0.64 / 1.7 * 100.0,
              1e-11);
  // The SANISAND law: G = G0 p_atm (2.97 - e)^2/(1 + e) sqrt(p/p_atm).
  const mat3333 S = get_elas_stiff_sanisand(iso, 6, 0.8, 0.25, 125.0, 100.0);
  EXPECT_NEAR(S[0][1][0][1], 125.0 * 100.0 * 2.17 * 2.17 / 1.8, 1e-9);
}

TEST(HcaFlowRule, DirectionsOnTheAxisesAndAtTheCriticalRatio) {
  const double phi = pi / 6.0;  // Mc = 1.2
  const double r3 = 1.0 / std::sqrt(3.0);
  const std::vector<double> iso{-100, -100, -100, 0, 0, 0}, zero(6, 0.0);
  for (const auto* s : {&iso, &zero}) {
    const mat33 m = get_flowrule(*s, 6, phi, 1.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], i == j ? -r3 : 0.0, 1e-15);
  }
  // q/P = Mc in triaxial compression (P = 100, q = 120): purely deviatoric, unit length.
  const std::vector<double> critical{-60, -60, -180, 0, 0, 0};
  const mat33 m = get_flowrule(critical, 6, phi, 1.0);
  EXPECT_NEAR(m[0][0] + m[1][1] + m[2][2], 0.0, 1e-14);
  EXPECT_NEAR(norm(m), 1.0, 1e-14);
  EXPECT_LT(m[2][2], 0.0);
  // M_FACTOR 0.5 is raised to 5/7: the same as 5/7 itself; 0 takes get_f_m, 1 in compression.
  const std::vector<double> mid{-80, -80, -140, 10, 0, 0};
  EXPECT_EQ(get_flowrule(mid, 4, phi, 0.5), get_flowrule(mid, 4, phi, 5.0 / 7.0));
  const mat33 a = get_flowrule(critical, 6, phi, 0.0), b = get_flowrule(critical, 6, phi, 1.0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i][i], b[i][i], 1e-12);
  // Without normalisation, an isotropic stress gives -(p/3) 1.
  const mat33 n = get_non_normalized_flowrule(iso, 6, phi);
  EXPECT_NEAR(n[1][1], -100.0 / 3.0, 1e-12);
  EXPECT_EQ(n[0][1], 0.0);
}

TEST(HcaFlowRule, LodeAngleFactor) {
  // Triaxial compression (d = -1) gives 1; triaxial extension (d = 1) 1 - r/sqrt 2 for
  // r < 2 sqrt 2, with r = sqrt 3 |dev T|.
  const std::vector<double> iso{-1, -1, -1, 0, 0, 0};
  EXPECT_NEAR(get_f_m(iso, 6), 1.0, 1e-15);
  const std::vector<double> comp{-1.0, -1.0, -1.3, 0, 0, 0};
  EXPECT_NEAR(get_f_m(comp, 6), 1.0, 1e-14);
  const std::vector<double> ext{-1.3, -1.3, -1.0, 0, 0, 0};
  const double r = std::sqrt(3.0) * std::sqrt(0.01 + 0.01 + 0.04);
  EXPECT_NEAR(get_f_m(ext, 6), 1.0 - r / std::sqrt(2.0), 1e-14);
}

TEST(HcaAmplitude, SpanMethodAndSimpleAmplitude) {
  mat3333 A{};
  // Two points 0 and x: |x|/2 with both methods, A = (|x|/2) r (x) r.
  const std::vector<double> two{0, 0, 0, 0, 1e-3, -2e-3, 0, 4e-3};
  const double x = std::sqrt(1e-6 + 4e-6 + 2 * 4e-6);  // engineering shear 4e-3: two entries of 2e-3
  EXPECT_NEAR(get_epsampl(two, 4, 2, A), x / 2, 1e-15);
  EXPECT_NEAR(A[0][0][0][0], x / 2 * (1e-6 / (x * x)), 1e-15);
  EXPECT_NEAR(get_epsampl_simple(two, 4, 2, A), x / 2, 1e-15);
  // A uniaxial loop 0, a, 0.
  const std::vector<double> loop{0, 0, 0, 0, 0, 0, -2e-3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_NEAR(get_epsampl(loop, 6, 3, A), 1e-3, 1e-15);
  EXPECT_NEAR(get_epsampl_simple(loop, 6, 3, A), 1e-3, 1e-15);
  // A circle of radius rho in the plane of the strains 11 and 22 (tensor norm): sqrt 2 rho by
  // spans, rho as the simple amplitude.
  const double rho = 1e-3;
  std::vector<double> circle;
  for (int k = 0; k < 24; ++k) {
    const double t = 2.0 * pi * k / 24.0;
    for (double v : {rho * std::cos(t), rho * std::sin(t), 0.0, 0.0, 0.0, 0.0}) circle.push_back(v);
  }
  EXPECT_NEAR(get_epsampl(circle, 6, 24, A), std::sqrt(2.0) * rho, 1e-12);
  EXPECT_NEAR(get_epsampl_simple(circle, 6, 24, A), rho, 1e-12);
  // The same in shear strains: a circle in (gamma_12, gamma_13) of tensor radius rho.
  std::vector<double> shear;
  for (int k = 0; k < 24; ++k) {
    const double t = 2.0 * pi * k / 24.0;
    for (double v : {0.0, 0.0, 0.0, std::sqrt(2.0) * rho * std::cos(t), std::sqrt(2.0) * rho * std::sin(t), 0.0})
      shear.push_back(v);
  }
  EXPECT_NEAR(get_epsampl(shear, 6, 24, A), std::sqrt(2.0) * rho, 1e-12);
  // One point, repeated points, none.
  const std::vector<double> same{1e-3, 0, 0, 0, 1e-3, 0, 0, 0};
  EXPECT_EQ(get_epsampl(same, 4, 2, A), 0.0);
  EXPECT_EQ(get_epsampl_simple(same, 4, 2, A), 0.0);
  EXPECT_EQ(get_epsampl(same, 4, 1, A), 0.0);
  EXPECT_EQ(get_epsampl(same, 4, 0, A), 0.0);
  EXPECT_EQ(get_epsampl_simple(same, 4, 0, A), -50.0);
}

TEST(HcaAmplitude, UpdateWithTheStiffness) {
  std::vector<double> statev(120, 0.0);
  statev[statepsampl0 - 1] = 2e-4;
  statev[stat_norm_stiff_ref - 1] = 5e4;
  EXPECT_EQ(get_upd_epsampl2(statev, 5e4), 2e-4);
  EXPECT_NEAR(get_upd_epsampl2(statev, 2.5e4), 4e-4, 1e-18);
}

}  // namespace
}  // namespace radide::hca
