// AVHP: stiffness, flow rule, residual blocks (finite differences), Newton solver, import of the
// initial structure tensor, the driver on isotropic compression and its consistent tangent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "materials/models/avhp/avhp.h"
#include "math/double_contraction.h"
#include "math/voigt.h"

namespace radide::avhp {
namespace {

// Stresses in these tests are tension positive, so a compressed state has negative diagonal terms
// and a negative trace.
mat33 diag(double a, double b, double c) { return {{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }
double tr(const mat33& a) { return a[0][0] + a[1][1] + a[2][2]; }

constexpr double deg25 = 25.0 * std::numbers::pi / 180.0;

// epor0, Cc, Cs, Iv, Dr, phic, C1, C2, C3, Kwater
std::vector<double> clay_props(double C1 = 0.3, double Dr = 1e-5, double C2 = 2.0) {
  // Just Dr, C1 and C2 can be varied, because the driver tests switch effects off with them: C2 =
  // 0 holds the structure tensor fixed, and all three at zero leave an elastic response.
  return {1.2, 0.1, 0.02, 0.05, Dr, deg25, C1, C2, 0.5, 0.0};
}

// The expected values follow from L1111 = Fmn^2 + a2 (T11 / trT)^2 and LL = L (-trT) / (3 Cs). For
// diag(-200, -100, -100): 1 + 7.5 x 0.5^2 = 2.875, and 400 / 0.06 x 2.875 = 19166.67. For
// diag(-100, -200, -200) the shape factor 0.8 enters squared: 0.64 + 7.5 x 0.04 = 0.94.
TEST(AvhpStiffness, ShapeFactorAndStiffness) {
  material_constants mat;
  mat.Cs = 0.02;
  mat.a2 = 7.5;
  struct row {
    mat33 T;
    double Fmn, L1111, LL1111;
  };
  const mat33 general = {{{-100, 10, 5}, {10, -80, 3}, {5, 3, -60}}};
  for (const row& r : {row{diag(-100, -100, -100), 1.0, 1.833333333333, 9166.666666667},
                       row{diag(-200, -100, -100), 1.0, 2.875, 19166.666666667},
                       row{diag(-100, -200, -200), 0.8, 0.94, 7833.333333333},
                       row{general, 0.933449091127, 2.173410539059, 8693.642156235}}) {
    state sv;
    derivatives der;
    // The trace is handed over in the state, so it has to be set to match T before the call.
    sv.trT = tr(r.T);
    stiffness_and_derivatives(r.T, sv, mat, der);
    EXPECT_NEAR(sv.Fmn, r.Fmn, 1e-11);
    EXPECT_NEAR(sv.L[0][0][0][0], r.L1111, 1e-11);
    EXPECT_NEAR(sv.LL[0][0][0][0], r.LL1111, 1e-8);
  }
}

TEST(AvhpFlowRule, CriticalRatioAndEquivalentPressure) {
  const material_constants mat = read_constants(clay_props());
  // With sin 25 deg = 0.42262: Mc = 6 sin / (3 - sin) = 2.53571 / 2.57738, Me = 6 sin / (3 + sin)
  // = 2.53571 / 3.42262, and I1I2I3c = (9 - sin^2) / (1 - sin^2) = 8.82139 / 0.82139.
  EXPECT_NEAR(mat.Mc, 0.98383158878, 1e-10);
  EXPECT_NEAR(mat.Me, 0.740868357652, 1e-11);
  EXPECT_NEAR(mat.I1I2I3c, 10.7395426564, 1e-9);
  state sv;
  derivatives der;
  message msg;
  mat33 T = diag(-100, -100, -100);
  sv.trT = tr(T);
  flowrule_and_derivatives(T, sv, mat, der, msg);
  EXPECT_TRUE(msg.ok());
  // The isotropic state has no preferred Lode angle; its M lies between Me and Mc.
  EXPECT_NEAR(sv.Mcur, 0.821146260932, 1e-11);
  EXPECT_NEAR(sv.pBp, 100.0, 1e-10);
  // Without deviatoric stress just the volumetric part of the gradient is left: -Mcur^2 p / 3 =
  // -0.67428 x 100 / 3.
  EXPECT_NEAR(der.dFdT[0][0], -22.47603939, 1e-7);
  EXPECT_NEAR(der.dpBpdT[1][1], -1.0 / 3.0, 1e-12);
  // Triaxial compression: M = Mc.
  T = diag(-150, -100, -100);
  sv.trT = tr(T);
  flowrule_and_derivatives(T, sv, mat, der, msg);
  EXPECT_EQ(sv.cos3theta, 1.0);
  EXPECT_NEAR(sv.Mcur, mat.Mc, 1e-10);
  // With Omega = 0 this is the Cam-clay ellipse: p = 116.667, q = 50, so pBp = p + q^2 / (M^2 p) =
  // 116.667 + 2500 / 112.925 = 138.805.
  EXPECT_NEAR(sv.pBp, 138.805345173, 1e-8);
  // The gradient is 3 dev T - M^2 (2p - pBp) / 3 on the diagonal: -100 - 30.4985 along axis 1 and
  // 50 - 30.4985 across it.
  EXPECT_NEAR(der.dFdT[0][0], -130.4986549, 1e-6);
  EXPECT_NEAR(der.dFdT[1][1], 19.50134511, 1e-6);
  EXPECT_NEAR(der.normdFdT, 133.3810476, 1e-6);
  // The same stress with a structure tensor, trace-free like the others in these tests: the
  // ellipse is now inclined and both pBp and the gradient change.
  sv.Omega = diag(0.2, -0.1, -0.1);
  flowrule_and_derivatives(T, sv, mat, der, msg);
  EXPECT_NEAR(sv.pBp, 186.042163648, 1e-8);
  EXPECT_NEAR(der.dFdT[0][0], -199.3668661, 1e-6);
  EXPECT_NEAR(der.dFdT[2][2], 53.93545072, 1e-6);
  // Triaxial extension: M = Me.
  sv.Omega = mat33{};
  T = diag(-100, -300, -300);
  sv.trT = tr(T);
  flowrule_and_derivatives(T, sv, mat, der, msg);
  EXPECT_NEAR(sv.Mcur, mat.Me, 1e-9);
  // Omega:Omega = 2/3: division by zero reported.
  sv.Omega = diag(std::sqrt(2.0 / 3.0), 0, 0);
  flowrule_and_derivatives(T, sv, mat, der, msg);
  EXPECT_EQ(msg.view(), "error in get_dpBpdT: Division by null.");
}

// The residuals at (T, Omega) as the driver forms them, with the flow direction and Mcur either
// following T and Omega or frozen at a given state.
struct residuals {
  material_constants mat = read_constants(clay_props());
  state base;
  // T0 is the stress at the start of the sub-increment and depsb its strain. T0 differs slightly
  // from the stress the test evaluates at, so the stress residual is not trivially zero.
  mat33 T0 = diag(-148, -101, -99), depsb = diag(-4e-5, 1e-5, 1e-5);
  double dtsubi = 10.0;

  // The results come back through sv and der because ASSERT_TRUE can only be used in a function
  // returning void. It leaves this function alone, not the calling test.
  void evaluate(const mat33& T, const mat33& Omega, state& sv, derivatives& der, const state* frozen) const {
    message msg;
    // Each evaluation restarts from base, so nothing carries over from one perturbed state to the
    // next. The calls below build on each other: stiffness and flow rule fill sv and der before
    // the anelastic part and the two residuals use them.
    sv = base;
    sv.Omega = Omega;
    sv.trT = tr(T);
    stiffness_and_derivatives(T, sv, mat, der);
    flowrule_and_derivatives(T, sv, mat, der, msg);
    anelastic_and_derivatives(sv, der, mat, std::sqrt(contract_33_33_r8(depsb, depsb)), dtsubi, msg);
    if (frozen) {
      // The overwrite comes after the flow rule has set both values and before the residuals read
      // them; earlier it would be lost.
      sv.mb = frozen->mb;
      sv.Mcur = frozen->Mcur;
    }
    errors_in_stress(T, T0, sv, der, depsb);
    state start = base;
    start.Omega = diag(0.05, -0.02, -0.03);
    errors_in_omega(T, sv, start, mat, depsb, der, msg);
    ASSERT_TRUE(msg.ok()) << msg.view();
  }
};

// Central differences of f over the six symmetric directions against the analytic block
// (symmetric perturbation of a pair kl counts both X_ijkl and X_ijlk).
void check_block(const std::function<mat33(const mat33&)>& f, const mat33& x0, const mat3333& block, double h,
                 double tol, const char* what) {
  // The tolerance is relative to the largest entry of the block, so small entries are not held to
  // a precision that finite differences cannot reach. A block of zeros would leave no tolerance at
  // all.
  const double scale = [&] {
    double s = 0.0;
    for (const auto& a : block)
      for (const auto& b : a)
        for (const auto& c : b)
          for (double v : c) s = std::max(s, std::abs(v));
    return s;
  }();
  for (int k = 0; k < 3; ++k)
    for (int l = k; l < 3; ++l) {
      mat33 xp = x0, xm = x0;
      xp[k][l] += h, xm[k][l] -= h;
      // Both off-diagonal terms move together, which keeps the argument symmetric.
      if (k != l) xp[l][k] += h, xm[l][k] -= h;
      const mat33 fp = f(xp), fm = f(xm);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const double fd = (fp[i][j] - fm[i][j]) / (2 * h);
          const double an = k == l ? block[i][j][k][l] : block[i][j][k][l] + block[i][j][l][k];
          EXPECT_NEAR(fd, an, tol * scale) << what << " " << i << j << k << l;
        }
    }
}

TEST(AvhpResiduals, BlocksAreTheDerivativesOfTheResiduals) {
  // Triaxial compression about axis 1 with a structure tensor of the same symmetry: the Lode
  // measure is at its extreme, so M and the stiffness shape factor are stationary.
  residuals r;
  // Chosen with T and Omega so that the anelastic part is active; the assertion on AA below guards
  // this.
  r.base.pB = 160.0;
  const mat33 T = diag(-150, -100, -100), Omega = diag(0.1, -0.05, -0.05);
  state sv;
  derivatives der;
  r.evaluate(T, Omega, sv, der, nullptr);
  ASSERT_GT(sv.AA, 0.0);
  const state at = sv;
  const derivatives d0 = der;
  auto rT_of_T = [&](const mat33& x) { state s; derivatives d; r.evaluate(x, Omega, s, d, nullptr); return s.rT; };
  auto rT_of_O = [&](const mat33& x) { state s; derivatives d; r.evaluate(T, x, s, d, nullptr); return s.rT; };
  // The analytic blocks of rO treat mb and Mcur as constants, so the differences hold them at the
  // reference state. The blocks of rT include their variation and are compared without freezing.
  auto rO_of_T = [&](const mat33& x) { state s; derivatives d; r.evaluate(x, Omega, s, d, &at); return s.rO; };
  auto rO_of_O = [&](const mat33& x) { state s; derivatives d; r.evaluate(T, x, s, d, &at); return s.rO; };
  // The steps are about 1e-6 of the argument's size: 1e-4 for stresses near 100 and 1e-7 for
  // structure terms near 0.1.
  check_block(rT_of_T, T, d0.drTdT, 1e-4, 1e-4, "drTdT");
  check_block(rT_of_O, Omega, d0.drTdO, 1e-7, 1e-4, "drTdO");
  check_block(rO_of_T, T, d0.drOdT, 1e-4, 1e-4, "drOdT");
  check_block(rO_of_O, Omega, d0.drOdO, 1e-7, 1e-4, "drOdO");
}

TEST(AvhpResiduals, StructureRateFactor) {
  // OCR 1.5, Iv 0.05, C2 7, tr depsb -0.0012, tr mb -1: f = 1.5^-20 0.0084.
  material_constants mat = read_constants(clay_props());
  // The exponent of the OCR is -1 / Iv = -20, and the other factor is C2 tr(depsb) tr(mb) = 7 x
  // 0.0012 = 0.0084.
  mat.Iv = 0.05;
  mat.C2 = 7.0;
  state sv, sv0;
  derivatives der;
  message msg;
  const mat33 T = diag(-100, -100, -100);
  sv.trT = -300;
  sv.OCR = 1.5;
  sv.Mcur = 1.2;
  sv.mb = diag(-1.0 / 3, -1.0 / 3, -1.0 / 3);
  sv.Omega = diag(0.3, -0.1, -0.2);
  // Equal tensors at start and end cancel the difference term, so the residual holds the rate term
  // alone.
  sv0.Omega = sv.Omega;
  errors_in_omega(T, sv, sv0, mat, diag(-0.0004, -0.0004, -0.0004), der, msg);
  ASSERT_TRUE(msg.ok());
  EXPECT_NEAR(sv.rO[0][0] / (0.4 * 0.3), 2.5261207425e-6, 1e-15);
  // A stress without compression is rejected with a message.
  sv.trT = 0.0;
  errors_in_omega(T, sv, sv0, mat, mat33{}, der, msg);
  EXPECT_EQ(msg.view(), "error in get_rO: trT >= 0");
}

TEST(AvhpNewtonSystem, LuSolveAndSingularMatrices) {
  // The arrays have room for 12 unknowns; the last argument restricts the solve to the leading 3 x
  // 3 block, and the other entries stay zero.
  matrix12 a{};
  vector12 b{}, x{};
  a[0] = {1, 2, 0};
  a[1] = {0, 1, 3};
  a[2] = {4, 0, 1};
  b[0] = 1, b[1] = 2, b[2] = 3;
  ASSERT_TRUE(lu_solve(a, b, x, 3));
  EXPECT_NEAR(x[0], 0.6, 1e-15);
  EXPECT_NEAR(x[1], 0.2, 1e-15);
  EXPECT_NEAR(x[2], 0.6, 1e-15);
  a[1] = a[0];  // two equal rows
  EXPECT_FALSE(lu_solve(a, b, x, 3));
  a[1] = {0, 0, 0};  // a zero row
  EXPECT_FALSE(lu_solve(a, b, x, 3));
}

TEST(AvhpImport, InitialStructureTensorFromTheEarthPressure) {
  const std::vector<double> props{1.2, 0.1, 0.02, 0.05, 1e-5, 0.5, 0.3, 2.0, 0.7, 0.0};
  const material_constants mat = read_constants(props);
  std::vector<double> statev(40, 0.0);
  statev[0] = 1.0;
  // State variable 30 is added to the normal stresses on import: -60 + 5 = -55, while the shear
  // stress 2 is unchanged.
  statev[30 - 1] = 5.0;
  const voigt6 stress{-60, -60, -100, 2, 0, 0};
  call_args a;
  // The first increment of the first step, where the structure tensor is set up from the stress.
  a.kstep = a.kinc = 1;
  a.dtime = 1.0;
  mat33 D, T;
  state sv;
  import_state(a, statev, stress, voigt6{}, D, T, sv, mat);
  // Equal lateral stresses give equal lateral terms, and the axial term is minus their sum.
  EXPECT_NEAR(sv.Omega[0][0], 0.1115, 5e-5);
  EXPECT_NEAR(sv.Omega[1][1], 0.1115, 5e-5);
  EXPECT_NEAR(sv.Omega[2][2], -0.2230, 5e-5);
  EXPECT_EQ(T[0][0], -55.0);
  EXPECT_EQ(T[0][1], 2.0);
}

TEST(AvhpDriver, SubincrementCount) {
  // One sub-increment per full 1e-4 of the strain norm, rounded down but at least one: 3.5 gives 3
  // and 1.9 gives 1. A norm of 2 would need 20000, and the result 0 marks it as too many.
  EXPECT_EQ(number_of_subincrements(diag(3.5e-4, 0, 0)), 3);
  EXPECT_EQ(number_of_subincrements(diag(1.9e-4, 0, 0)), 1);
  EXPECT_EQ(number_of_subincrements(mat33{}), 1);
  EXPECT_EQ(number_of_subincrements(diag(2.0, 0, 0)), 0);
}

TEST(AvhpDriver, ElasticIsotropicCompression) {
  // C1 = Dr = C2 = 0: dp/p = -(1 + a2/3) d(eps_v) / (3 Cs) along the isotropic path.
  const std::vector<double> props = clay_props(0.0, 0.0, 0.0);
  const material_constants mat = read_constants(props);
  std::vector<double> statev(40, 0.0);
  statev[0] = 1.0;
  voigt6 stress{-100, -100, -100, 0, 0, 0};
  mat66 ddsdde{};
  call_args a;
  a.nstatv = 40;
  a.kstep = 1;
  a.kinc = 2;
  a.dtime = 1.0;
  bool cutback = false;
  const double e = -3e-4;  // five sub-increments: backward Euler within 1e-3 of the exponential
  umat_avhp(stress, statev, ddsdde, voigt6{e, e, e, 0, 0, 0}, props, a, cutback);
  ASSERT_FALSE(cutback);
  const double p = -(stress[0] + stress[1] + stress[2]) / 3.0;
  // On the isotropic path T / trT is 1/3 on each axis, so the a2 term adds a2 / 3 to the unit
  // stiffness. Integrating dp / p gives the exponential.
  const double exact = 100.0 * std::exp(-(1.0 + mat.a2 / 3.0) * 3 * e / (3 * mat.Cs));
  EXPECT_NEAR(p / exact, 1.0, 1e-3);
  // The void ratio changes by (1 + e) times the volumetric strain: 2 x (-9e-4).
  EXPECT_NEAR(statev[0], 1.0 + 2.0 * 3 * e, 1e-4);
}

TEST(AvhpDriver, TangentOfOneSubincrement) {
  // Structure tensor fixed (C2 = 0): the tangent is the consistent one of the stress residual.
  const std::vector<double> props = clay_props(0.3, 1e-4, 0.0);
  std::vector<double> start(40, 0.0);
  start[0] = 0.9;
  start[1] = 0.05, start[2] = -0.025, start[3] = -0.025;
  call_args a;
  a.nstatv = 40;
  a.kstep = 1;
  a.kinc = 2;
  a.dtime = 1.0;
  // Triaxial compression about axis 1, where M and the stiffness shape factor are stationary.
  const voigt6 s0{-148, -100, -100, 0, 0, 0};
  // The norm is 5.2e-5, below 1e-4, so the driver takes one sub-increment, also with the
  // perturbation h added.
  const voigt6 de{-5e-5, 1e-5, 1e-5, 0, 0, 0};
  auto run = [&](const voigt6& d, mat66& D) {
    // The driver updates stress and state in place, so each run works on fresh copies of the same
    // start.
    std::vector<double> sv = start;
    voigt6 s = s0;
    bool cut = false;
    umat_avhp(s, sv, D, d, props, a, cut);
    EXPECT_FALSE(cut);
    return s;
  };
  mat66 D{}, scratch{};
  run(de, D);
  const double h = 1e-8;
  double scale = 0.0;
  for (const auto& r : D)
    for (double v : r) scale = std::max(scale, std::abs(v));
  for (int j = 0; j < 6; ++j) {
    voigt6 dp = de, dm = de;
    dp[j] += h, dm[j] -= h;
    const voigt6 fp = run(dp, scratch), fm = run(dm, scratch);
    // Voigt shears are engineering strains, so a column of D compares directly, without the
    // doubled terms of check_block.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR((fp[i] - fm[i]) / (2 * h), D[i][j], 1e-4 * scale) << i << j;
  }
}

TEST(AvhpInput, ParameterRanges) {
  std::vector<double> props = clay_props();
  EXPECT_EQ(check_constants(read_constants(props)), "");
  props[1] = 0.0;
  EXPECT_EQ(check_constants(read_constants(props)), "error check_mate: Cc out of range (0,10)");
  props[5] = 0.0;  // the later failing test is reported
  EXPECT_EQ(check_constants(read_constants(props)), "error check_mate: phic out of range (0,1.57)");
}

TEST(AvhpDriver, FailureWritesTheReportAndCutsBack) {
  // A report left by an earlier run would otherwise satisfy the text checks.
  std::filesystem::remove("ERROR_Material_elem_9.sta");
  const std::vector<double> props = clay_props();
  std::vector<double> statev(40, 0.0);
  statev[0] = 1.0;
  voigt6 stress{10, 10, 10, 0, 0, 0};  // tension
  mat66 ddsdde{};
  call_args a;
  a.ntens = 4;
  a.noel = 9;
  a.kstep = 1;
  a.kinc = 2;
  a.dtime = 1.0;
  bool cutback = false;
  umat_avhp(stress, statev, ddsdde, voigt6{}, props, a, cutback);
  EXPECT_TRUE(cutback);
  // On a cutback the caller's stress keeps its value.
  EXPECT_EQ(stress[0], 10.0);
  std::ifstream in("ERROR_Material_elem_9.sta");
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  EXPECT_EQ(text.substr(0, 81), " error check_state after import.:        trT > tension_begin.                    ");
  EXPECT_NE(text.find(" amatrix(12,12)="), std::string::npos);
  EXPECT_NE(text.find("  1- 10: "), std::string::npos);
  EXPECT_NE(text.find(" 31- 40: "), std::string::npos);
}

}  // namespace
}  // namespace radide::avhp
