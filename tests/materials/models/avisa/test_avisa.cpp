// AVISA and AVISA-2022: stiffness, flow rule, degree of nonlinearity, Jacobian, the driver's
// initial state, sub-increments, viscous terms, cutbacks and the error file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "materials/models/avisa/avisa.h"
#include "math/double_contraction.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"

namespace radide::avisa {
namespace {

constexpr double inv_sqrt_3 = 0.5773502691896258;

// A soft clay: lambda, kappa, ei0s, nuh, alpha, Mc, fb0, Iv, R, mR, betaH, chi0, chimax, eaccpar,
// k, isis, kWater.
std::vector<double> clay_props(double Iv = 0.02, double isis = 1.0, double mR = 5.0) {
  return {0.1, 0.02, 1.6, 0.3, 0.7, 1.0, 2.0, Iv, 1e-4, mR, 0.1, 1.0, 5.0, 0.5, 2.0, isis, 0.0};
}

mat33 diag(double a, double b, double c) { return {{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }

std::string slurp(const std::filesystem::path& f) {
  std::ifstream in(f);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One point of the driver with its own state-variable array.
struct point {
  version v = version::avisa;
  std::vector<double> props = clay_props();
  std::vector<double> statev = std::vector<double>(50, 0.0);
  voigt6 stress{};
  mat66 ddsdde{};
  call_args args;
  bool cutback = false;

  point() { args.ntens = 6, args.nstatv = 50, args.noel = 3, args.npt = 1, args.kstep = 1, args.kinc = 2; }
  void run(const voigt6& dstran, double dtime) {
    args.dtime = dtime;
    umat_avisa(v, stress, statev, ddsdde, dstran, props, args, cutback);
  }
};

TEST(AvisaStiffness, TransverselyIsotropicAboutTheAxis) {
  // p 80, lambda 0.1, A 0.5, e 1, nu 0.3, alpha 0.49, axis e3: K = 3200, G = 1476.923.
  material_constants mat;
  mat.lambda = 0.1;
  mat.nuh = 0.3;
  mat.alpha = 0.49;
  mat.Mc = 1.0;
  state sv;
  sv.e = 1.0;
  sv.sedimentation = {0, 0, 1};
  mat33 Tdev, rr;
  stiffness(diag(-80, -80, -80), sv, mat, 0.5, 80.0, Tdev, rr);
  const mat3333& E = sv.EE;
  EXPECT_NEAR(E[2][2][2][2], 5169.231, 1e-3);
  EXPECT_NEAR(E[0][0][0][0], 1241.132, 1e-3);
  EXPECT_NEAR(E[1][1][1][1], 1241.132, 1e-3);
  EXPECT_NEAR(E[0][0][2][2], 1085.538, 1e-3);
  EXPECT_NEAR(E[0][1][0][1], 354.609, 1e-3);
  EXPECT_NEAR(E[0][2][0][2], 723.692, 1e-3);
  EXPECT_NEAR(E[0][0][1][1], 531.914, 1e-3);
  EXPECT_EQ(E[0][0][0][2], 0.0);
  EXPECT_EQ(rr, mat33{});

  // Coupling term: alpha 1, Mc 1, T* = diag(-20, 0, 20) at p = 80.
  mat.alpha = 1.0;
  stiffness(diag(-100, -80, -60), sv, mat, 0.5, 80.0, Tdev, rr);
  EXPECT_NEAR(E[0][0][0][0], 6300.602, 1e-3);
  EXPECT_NEAR(E[1][1][1][1], 5169.231, 1e-3);
  EXPECT_NEAR(E[2][2][2][2], 4037.860, 1e-3);
  EXPECT_NEAR(E[0][0][1][1], 2781.070, 1e-3);
  EXPECT_NEAR(E[0][0][2][2], 2215.385, 1e-3);
  EXPECT_NEAR(E[1][1][2][2], 1649.699, 1e-3);
  EXPECT_NEAR(E[0][1][0][1], 1476.923, 1e-3);
  EXPECT_DOUBLE_EQ(E[0][0][2][2], E[2][2][0][0]);
}

TEST(AvisaJacobian, DyadOfStressDirectionAndIntergranularDirection) {
  material_constants mat;
  mat.lambda = 0.1;
  mat.nuh = 0.3;
  mat.alpha = 1.0;
  mat.Mc = 1.0;
  state sv;
  sv.e = 1.0;
  mat33 Tdev, rr;
  stiffness(diag(-80, -80, -80), sv, mat, 0.5, 80.0, Tdev, rr);  // K = 3200
  sv.m = diag(-inv_sqrt_3, -inv_sqrt_3, -inv_sqrt_3);
  const mat3333 J = jacobian(1.0, sv, 1.0, diag(0, 0, 1), 3.0);
  EXPECT_NEAR(J[0][0][2][2] - sv.EE[0][0][2][2], 5542.562, 1e-3);
  EXPECT_NEAR(J[2][2][2][2] - sv.EE[2][2][2][2], 5542.562, 1e-3);
  EXPECT_DOUBLE_EQ(J[2][2][0][0], sv.EE[2][2][0][0]);
  // No intergranular direction (isis = 0), or rho = 0 with chi > 0: the stiffness itself.
  EXPECT_EQ(jacobian(1.0, sv, 1.0, mat33{}, 3.0), sv.EE);
  EXPECT_EQ(jacobian(1.0, sv, 0.0, diag(0, 0, 1), 3.0), sv.EE);
}

TEST(AvisaJacobian, IsTheDerivativeOfThePlasticStressChange) {
  // One plastic sub-increment without viscosity: dT = EE : (de - yh Y m |de|) with yh from the
  // flow rule; at a fixed state (N, rho, chi, Y, m, EE) its derivative is the Jacobian.
  const material_constants mat = read_constants(version::avisa, clay_props(0.0));
  const double cMe = 3.0 / (3.0 + mat.Mc);
  state sv;
  sv.e = 1.1;
  sv.sedimentation = {0, 0, 1};
  sv.h = diag(-4e-5, 1e-5, -3e-5);
  sv.eacc = 0.3;
  const mat33 T = {{{-120, 8, 0}, {8, -90, 3}, {0, 3, -100}}};
  const double p = -(T[0][0] + T[1][1] + T[2][2]) / 3.0;
  mat33 Tdev, rr;
  stiffness(T, sv, mat, 0.6, p, Tdev, rr);
  const mat33 N = normalize33(diag(-0.6, 0.3, -0.5));
  const mat33 de0 = {{{-2e-6, 5e-7, 0}, {5e-7, 1e-6, -3e-7}, {0, -3e-7, -4e-6}}};
  state base = sv;
  const flow_result f = flowrule(base, mat, cMe, Tdev, rr, p, N, de0);
  ASSERT_GT(f.yh, 0.0);
  const double Y = 0.7;
  const mat3333 J = jacobian(Y, base, f.rho, N, f.chi);
  auto stress_change = [&](const mat33& de) {
    state s = sv;
    const flow_result g = flowrule(s, mat, cMe, Tdev, rr, p, N, de);
    double nd = 0.0;
    for (const auto& r : de)
      for (double x : r) nd += x * x;
    nd = std::sqrt(nd);
    mat33 x = de;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) x[i][j] -= g.yh * Y * base.m[i][j] * nd;
    return contract_3333_33_r8(sv.EE, x);
  };
  const double h = 1e-9;
  for (int k = 0; k < 3; ++k)
    for (int l = k; l < 3; ++l) {
      mat33 dp = de0, dm = de0;
      dp[k][l] += h, dm[k][l] -= h;
      if (k != l) dp[l][k] += h, dm[l][k] -= h;
      const mat33 fp = stress_change(dp), fm = stress_change(dm);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const double fd = (fp[i][j] - fm[i][j]) / (2 * h);
          const double an = k == l ? J[i][j][k][l] : J[i][j][k][l] + J[i][j][l][k];
          EXPECT_NEAR(fd, an, 1e-6 * 5000.0) << i << j << k << l;
        }
    }
}

TEST(AvisaFlowRule, IsotropicStressAndIntergranularFactor) {
  const material_constants mat = read_constants(version::avisa, clay_props());
  const double c = 3.0 / (3.0 + mat.Mc);
  state sv;
  sv.e = 1.0;
  const flow_result f = flowrule(sv, mat, c, mat33{}, mat33{}, 100.0, mat33{}, mat33{});
  EXPECT_DOUBLE_EQ(f.g2, 1.0);
  EXPECT_EQ(f.cos3theta, 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(sv.m[i][i], -inv_sqrt_3, 1e-15);
  EXPECT_NEAR(f.ec, mat.ei0s - mat.lambda * std::log(200.0), 1e-14);
  EXPECT_EQ(f.yh, 0.0);
  EXPECT_EQ(sv.eacc, 0.0);

  // N opposite to the strain increment: yh = 0 and eacc grows by (eaccpar/R)(1 - eacc)|de|.
  sv.eacc = 0.2;
  const flow_result g = flowrule(sv, mat, c, mat33{}, mat33{}, 100.0, diag(1, 0, 0), diag(-1e-6, 0, 0));
  EXPECT_EQ(g.yh, 0.0);
  EXPECT_NEAR(sv.eacc, 0.2 + (0.5 / 1e-4) * 0.8 * 1e-6, 1e-15);
  // Triaxial compression about axis 3 (tension-positive): cos3theta = 1.
  const flow_result t = flowrule(sv, mat, c, diag(10, 10, -20), diag(0.1, 0.1, -0.2), 100.0, mat33{}, mat33{});
  EXPECT_NEAR(t.cos3theta, 1.0, 1e-14);
  EXPECT_DOUBLE_EQ(t.g2, 1.0);
}

TEST(AvisaDegreeOfNonlinearity, BoundsOfTheTwoVersions) {
  material_constants mat = read_constants(version::avisa, clay_props());
  state sv;
  sv.e = 1.0;
  // Isotropic stress, p / pei = sqrt(2.5), A = 0.5: Y = Y0 = 1.25; AVISA-2022 caps it at 1.2.
  const double p = 100.0, pei = p / std::sqrt(2.5);
  const nonlinearity a = degree_of_nonlinearity(version::avisa, mat, 0.5, pei, 0.5, sv, mat33{}, p, 1.0);
  EXPECT_NEAR(a.Y, 1.25, 1e-14);
  EXPECT_NEAR(a.Y0, 1.25, 1e-14);
  EXPECT_NEAR(a.OCR, std::max(0.8, pei / p), 1e-14);
  const nonlinearity b = degree_of_nonlinearity(version::avisa_2022, mat, 0.5, pei, 0.5, sv, mat33{}, p, 1.0);
  EXPECT_EQ(b.Y, 1.2);
  // A state on the normal compression line: fb = 0.001.
  sv.e = mat.ei0s - mat.lambda * std::log(p);
  EXPECT_EQ(degree_of_nonlinearity(version::avisa, mat, 0.5, p, 0.5, sv, mat33{}, p, 1.0).fb, 0.001);
  // Below the line with e = ec: fb = 1.
  const double ec = mat.ei0s - mat.lambda * std::log(2.0 * p);
  sv.e = ec;
  EXPECT_NEAR(degree_of_nonlinearity(version::avisa, mat, 0.5, p, ec, sv, mat33{}, p, 1.0).fb, 1.0, 1e-12);
}

TEST(AvisaDriver, SubincrementsFollowTheStrainNorm) {
  mat33 d{};
  d[0][0] = 2.5e-5;
  EXPECT_EQ(number_of_subincrements(version::avisa, d), 2);
  EXPECT_EQ(number_of_subincrements(version::avisa_2022, d), 1);
  EXPECT_EQ(number_of_subincrements(version::avisa, mat33{}), 1);
  d[0][0] = 2.0;  // 200000 sub-increments: beyond the cap
  EXPECT_EQ(number_of_subincrements(version::avisa, d), 0);
  d[0][0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(number_of_subincrements(version::avisa, d), 0);
}

TEST(AvisaDriver, InitialStateOnTheNormalCompressionLine) {
  // First increment, OCR0 = 1, k > 0, isotropic stress: e = ei0s - lambda ln p; a zero
  // intergranular strain becomes -0.57735 R 1 (back strain half of it).
  for (version v : {version::avisa, version::avisa_2022}) {
    point pt;
    pt.v = v;
    if (v == version::avisa_2022) {
      pt.props.pop_back();
      pt.statev[17 - 1] = 1.0;
    }
    pt.args.kinc = 1;
    pt.statev[16 - 1] = 1.0;
    pt.stress = {-100, -100, -100, 0, 0, 0};
    pt.run({}, 0.0);
    ASSERT_FALSE(pt.cutback);
    EXPECT_NEAR(pt.statev[0], 1.6 - 0.1 * std::log(100.0), 1e-12);
    EXPECT_NEAR(pt.statev[3 - 1], -0.57735e-4, 1e-18);
    EXPECT_NEAR(pt.statev[9 - 1], -0.57735e-4 / 2, 1e-18);
    EXPECT_EQ(pt.statev[6 - 1], 0.0);
    EXPECT_NEAR(pt.statev[16 - 1], 1.0, 1e-12);
  }
  // A later increment keeps a zero intergranular strain.
  point later;
  later.statev[0] = 1.2;
  later.stress = {-100, -100, -100, 0, 0, 0};
  later.run({}, 0.0);
  EXPECT_EQ(later.statev[3 - 1], 0.0);
  EXPECT_EQ(later.statev[20 - 1], 1.0);  // default axis (0, 0, 1) written back
}

TEST(AvisaDriver, ElasticSubincrementScalesTheStiffness) {
  // h = c = 0 and |de| < R/2: dT = mR EE : de and the tangent is mR EE.
  point pt;
  pt.statev[0] = 1.2;
  pt.stress = {-100, -100, -100, 0, 0, 0};
  const voigt6 de{-1e-5, 2e-6, 0, 4e-6, 0, 0};
  pt.run(de, 1.0);
  ASSERT_FALSE(pt.cutback);
  const material_constants mat = read_constants(version::avisa, pt.props);
  state sv;
  sv.e = 1.2;
  sv.sedimentation = {0, 0, 1};
  mat33 Tdev, rr;
  stiffness(diag(-100, -100, -100), sv, mat, (5.0 - 1.0) / (5.0 + 1.0), 100.0, Tdev, rr);
  const mat33 dT = contract_3333_33_r8(sv.EE, strain_voigt_to_tensor_r8(de, 6));
  const mat66 D = stiffness_tensor_to_voigt_r8(sv.EE, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(pt.stress[i] - (i < 3 ? -100.0 : 0.0), 5.0 * dT[ivoigt[i]][jvoigt[i]], 1e-10);
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(pt.ddsdde[i][j], 5.0 * D[i][j], 1e-8);
  }
  EXPECT_NEAR(pt.statev[0], 1.2 + 2.2 * -8e-6, 1e-15);
}

TEST(AvisaDriver, ViscousTermsCreepAndVanishWithoutTime) {
  // Overconsolidated only slightly: with Iv > 0 a zero strain increment over a time relaxes the
  // stress; with dtime = 0 the stress stays and the void ratio too.
  point pt;
  pt.props = clay_props(0.05, 0.0);
  pt.statev[0] = 1.6 - 0.1 * std::log(100.0);  // on the normal compression line at p = 100
  pt.stress = {-100, -100, -100, 0, 0, 0};
  point still = pt;
  pt.run({}, 1000.0);
  ASSERT_FALSE(pt.cutback);
  EXPECT_GT(pt.stress[0], -100.0);  // relaxation: less compression
  EXPECT_EQ(pt.statev[0], 1.6 - 0.1 * std::log(100.0));
  still.run({}, 0.0);
  EXPECT_EQ(still.stress[0], -100.0);
  // isis = 0 writes eacc back as 0.
  EXPECT_EQ(still.statev[15 - 1], 0.0);
}

TEST(AvisaDriver, NaNStressCutsBackAndWritesTheErrorFile) {
  const std::filesystem::path file = "ERROR_Material_elem_17.sta";
  std::filesystem::remove(file);
  point pt;
  pt.args.noel = 17;
  pt.args.npt = 2;
  pt.args.ntens = 4;
  pt.args.nstatv = 20;
  pt.statev.resize(26, 0.0);
  pt.statev[0] = 1.2;
  pt.stress = {-100, std::numeric_limits<double>::quiet_NaN(), -100, 0, 0, 0};
  pt.run({1e-6, 0, 0, 0, 0, 0}, 1.0);
  EXPECT_TRUE(pt.cutback);
  EXPECT_EQ(pt.statev[0], 1.2);  // untouched on a cutback
  const std::string text = slurp(file);
  const std::string rule(78, '=');
  const std::string head = " " + rule + "\n AVISA\n " + rule + "\n  \n TIME: Step = 1, Increment = 2\n  \n" +
                           " LOCATION: Element = 17, Integration point = 2\n  \n" +
                           " ERROR: the AVISA model encounters NaN in:\n  -> stress (Tb)\n  \n " + rule + "\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find(" Number of subincrements  = 1\n  \n Error at subincrement no.  = 1\n"), std::string::npos);
  EXPECT_NE(text.find(" Strain increment (dstrain) = \n  0.1000000E-05  0.0000000E+00  0.0000000E+00  0.0000000E+00\n"),
            std::string::npos);
  EXPECT_NE(text.find(" Void ratio = 1.2"), std::string::npos);
  // 26 state variables: four lines of six and one of two, then the parameters, kWater last.
  const std::size_t sv = text.find(" Statev\n " + std::string(26, '-') + "\n");
  ASSERT_NE(sv, std::string::npos);
  const std::size_t params = text.find(" Materialparameter AVISA\n");
  ASSERT_NE(params, std::string::npos);
  int lines = 0;
  for (std::size_t i = sv; i < params; ++i) lines += text[i] == '\n';
  EXPECT_EQ(lines, 2 + 5 + 2);
  EXPECT_NE(text.find(" lambda = 0.1"), std::string::npos);
  EXPECT_NE(text.find(" kWater = 0.0"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "\n  \n");
}

TEST(AvisaInput, InvalidConstantsGiveTheirLines) {
  std::vector<double> props = clay_props();
  props[15] = 0.5;
  EXPECT_EQ(input_error_lines(version::avisa, read_constants(version::avisa, props)),
            " -------- ERROR --------\n mat%isis can either take the value 1 or 0\n"
            " The calculation has been terminated (umat AVISA)\n");
  props = clay_props();
  props[6] = 1.0;
  EXPECT_EQ(input_error_lines(version::avisa_2022, read_constants(version::avisa_2022, props)),
            " -------- ERROR --------\n mat%fb0 can note take the value 1\n"
            " The calculation has been terminated (avisa_2022 AVISA)\n");
  props = clay_props();
  props[8] = 0.0;
  EXPECT_NE(input_error_lines(version::avisa, read_constants(version::avisa, props)).find("elastic range of the intergranular strain"), std::string::npos);
  EXPECT_EQ(input_error_lines(version::avisa, read_constants(version::avisa, clay_props())), "");
}

TEST(AvisaDriverDeathTest, InvalidInitialStateStops) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  point zero_e;
  zero_e.args.kinc = 1;
  zero_e.statev[16 - 1] = 0.5;
  zero_e.stress = {-100, -100, -100, 0, 0, 0};
  EXPECT_EXIT(zero_e.run({}, 0.0), testing::ExitedWithCode(1), "");
  point no_axis;
  no_axis.v = version::avisa_2022;
  no_axis.props.pop_back();
  no_axis.stress = {-100, -100, -100, 0, 0, 0};
  no_axis.statev[0] = 1.2;
  EXPECT_EXIT(no_axis.run({}, 0.0), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace radide::avisa
