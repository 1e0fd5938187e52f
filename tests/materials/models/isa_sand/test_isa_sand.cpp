// ISA sand: start values of the intergranular strain, Lode angle and principal direction,
// substep count, elastic range, stress floor, surfaces, flow rule, tangent (finite differences),
// locally undrained pore pressure and the cutback after a failed check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "materials/models/isa_sand/isa_sand.h"
#include "math/double_contraction.h"
#include "math/voigt.h"

namespace radide::isa_sand {
namespace {

mat33 diag(double a, double b, double c) { return {{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }
constexpr mat33 delta{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// ak, nk, mk, ei0, csl_a, csl_b, ec0, nu, Mc, ke, yr, R, mR, betah, cfl, cz, cx, zmax, epsz, cacc, zr, Kw
std::vector<double> sand(double Kw = 0.0) {
  return {5e-4, 0.5, 0.0, 1.15, 0.005, 0.5, 0.95, 0.2, 1.25, 1.5, 1.6, 1e-4,
          5.0,  0.1, 1.0, 1.0,  0.5,   0.2, 1e-4, 50.0, 1.0, Kw};
}

struct point {
  std::vector<double> statev = std::vector<double>(50, 0.0);
  voigt6 stress{-100, -100, -100, 0, 0, 0};
  voigt6 stran{};
  mat66 ddsdde{};
  bool cutback = false;

  point() { statev[0] = 0.8; }
  void call(const voigt6& deps, const std::vector<double>& props, int kstep = 2, int kinc = 2, int ntens = 6,
            double dtime = 1.0) {
    umat_isa(std::span(stress).first(static_cast<std::size_t>(ntens)), statev, ddsdde,
             std::span(stran).first(static_cast<std::size_t>(ntens)),
             std::span(deps).first(static_cast<std::size_t>(ntens)), dtime, ntens, props, kstep, kinc, cutback);
  }
};

TEST(IsaSandEntry, FirstCallStartsTheIntergranularStrainOnTheIsotropicAxis) {
  point a;
  a.call({}, sand(), 1, 1);
  ASSERT_FALSE(a.cutback);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(a.statev[static_cast<std::size_t>(2 + i)], -5.7735e-5);
    EXPECT_DOUBLE_EQ(a.statev[static_cast<std::size_t>(8 + i)], -2.88675e-5);
    EXPECT_EQ(a.statev[static_cast<std::size_t>(5 + i)], 0.0);
  }
  // A given intergranular strain is kept, and later increments never initialise.
  point b;
  b.statev[2] = 3e-5;
  b.call({}, sand(), 1, 1);
  EXPECT_DOUBLE_EQ(b.statev[2], 3e-5);
  EXPECT_EQ(b.statev[3], 0.0);
  point c;
  c.call({}, sand(), 1, 2);
  EXPECT_EQ(c.statev[2], 0.0);
}

TEST(IsaSandEntry, LodeAngleAndPrincipalDirection) {
  EXPECT_EQ(lode_degrees(diag(-300, -100, -100)), 29.999999999999996);  // triaxial compression
  EXPECT_EQ(lode_degrees(diag(100, -50, -50)), -29.999999999999996);    // triaxial extension
  EXPECT_EQ(lode_degrees(diag(-100, -100, -100)), 0.0);
  EXPECT_NEAR(lode_degrees(diag(-150, -100, -50)), 0.0, 1e-12);  // shear
  // Tb11 = Tb33 with a 13 shear: ALPHA 0; otherwise half the angle of 2 Tb13 / (Tb11 - Tb33).
  point a;
  a.stress = {-100, -120, -100, 0, 5, 0};
  a.call({}, sand());
  EXPECT_EQ(a.statev[31], 0.0);
  point b;
  b.stress = {-150, -100, -100, 0, 5, 0};
  b.call({}, sand());
  EXPECT_NEAR(b.statev[31], 0.5 * std::atan(2.0 * 5.0 / -50.0), 1e-10);
  EXPECT_EQ(b.statev[32], 0.0);
  EXPECT_EQ(b.statev[34], 0.0);
}

TEST(IsaSandSubsteps, CountFollowsTheStrainSize) {
  EXPECT_EQ(substep_count(1e-3), 200);
  EXPECT_EQ(substep_count(0.0), 1);
  EXPECT_EQ(substep_count(9e-6), 1);
  EXPECT_EQ(substep_count(0.6), 0);
  EXPECT_EQ(substep_count(std::numeric_limits<double>::quiet_NaN()), 0);
  // Too many substeps: a cutback, nothing changed.
  point a;
  const std::vector<double> before = a.statev;
  testing::internal::CaptureStdout();
  a.call({-1.0, 0, 0, 0, 0, 0}, sand());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(a.cutback);
  EXPECT_EQ(a.statev, before);
  EXPECT_EQ(a.stress[0], -100.0);
}

TEST(IsaSandSubsteps, ElasticIncrementUsesTheScaledStiffness) {
  point a;
  a.statev[29] = 0.77;  // stiffness factor of an earlier plastic substep
  a.statev[20] = 3e-3;  // accumulated strain
  a.call({-2e-6, 1e-6, 1e-6, 0, 0, 0}, sand());  // well inside the elastic range around cb = hb = 0
  ASSERT_FALSE(a.cutback);
  EXPECT_EQ(a.statev[29], 0.77);
  EXPECT_EQ(a.statev[20], 3e-3);
  // Jmom at p = 100, e = 0.8, isotropic: K = p^0.5 (1 + e) / (2/3 ak e^0), G from nu.
  const double K = 10.0 * 1.8 / (0.6666666666666667 * 5e-4), G = 3 * K * 0.6 / 2.4;
  EXPECT_NEAR(a.statev[22], K, 1e-6 * K);
  EXPECT_NEAR(a.statev[23], G, 1e-6 * G);
  EXPECT_NEAR(a.ddsdde[0][0], 5.0 * (K + 4.0 / 3.0 * G), 1e-6 * K);
  EXPECT_NEAR(a.ddsdde[0][1], 5.0 * (K - 2.0 / 3.0 * G), 1e-6 * K);
  EXPECT_NEAR(a.ddsdde[3][3], 5.0 * G, 1e-6 * K);
  EXPECT_DOUBLE_EQ(a.statev[21], a.ddsdde[0][0]);  // Jmom_1111 after the scaling
}

TEST(IsaSandSubsteps, SmallMeanStressIsFloored) {
  const materialconstants mat = read_constants(sand());
  statevariables sv;
  sv.e = 0.8;
  mat33 Tb = diag(-0.0005, -0.0005, -0.0005);
  context ctx;
  ctx.c = 3.0 / (3.0 + mat.Mc);
  mat3333 C{};
  ASSERT_TRUE(integrate(mat, sv, Tb, mat33{}, mat33{}, 1.0, C, ctx));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(Tb[i][j], i == j ? -0.001 : 0.0);
  EXPECT_NEAR(ctx.K, std::sqrt(0.001) * 1.8 / (0.6666666666666667 * 5e-4), 1e-9);
  EXPECT_EQ(ctx.r11, 0.0);
  // Zero stress: the same floor instead of a power of zero.
  Tb = mat33{};
  ASSERT_TRUE(integrate(mat, sv, Tb, mat33{}, mat33{}, 1.0, C, ctx));
  EXPECT_TRUE(std::isfinite(C[0][0][0][0]));
}

TEST(IsaSandSurfaces, LodeFunction) {
  const double c = 3.0 / (3.0 + 1.25);
  double gth = 0, gthr = 0;
  mat33 T = diag(-100, -100, -100);
  const mat33 rb = diag(0.3, -0.15, -0.15);
  getthetae(T, gth, gthr, c, rb);
  EXPECT_DOUBLE_EQ(gth, 2 * c / (1 + c));
  EXPECT_EQ(gthr, c);
  EXPECT_EQ(T, mat33{});
  mat33 tc = diag(-2, 1, 1), te = diag(2, -1, -1);
  getthetae(tc, gth, gthr, c, mat33{});
  EXPECT_NEAR(gth, 1.0, 1e-14);
  EXPECT_EQ(gthr, 1.0);  // rbiso = 0
  getthetae(te, gth, gthr, c, mat33{});
  EXPECT_NEAR(gth, c, 1e-14);
}

struct IsaSandSurface : testing::Test {
  materialconstants mat = read_constants(sand());
  statevariables sv;
  context ctx;
  void SetUp() override {
    ctx.c = 3.0 / (3.0 + mat.Mc);
    ctx.p0 = 100.0;
    sv.e = 0.8;
    sv.hb = diag(-1e-5, 2e-5, -1e-5);
  }
};

// The isotropic compression curve from e = 1.15 at p = 0 to p = 100 (a_k = 5e-4, n_k = 0.5): the
// linear form at m_k = 0, the logarithmic limit at m_k = 1, reached continuously from both sides.
TEST(IsaSandSurfaces, CompressionCurveTakesItsLimitAtUnitVoidRatioExponent) {
  materialconstants m = read_constants(sand());
  EXPECT_NEAR(compression_curve_void_ratio(m, 1.15, 100.0), 1.15 - 5e-4 * 10.0 / 0.5, 1e-14);
  m.mk = 1.0;
  const double limit = 1.15 * std::exp(-5e-4 * 10.0 / 0.5);
  EXPECT_NEAR(compression_curve_void_ratio(m, 1.15, 100.0), limit, 1e-14);
  for (const double mk : {1.0 - 1e-6, 1.0 + 1e-6, 1.0 - 1e-10, 1.0 + 1e-10}) {
    m.mk = mk;
    EXPECT_NEAR(compression_curve_void_ratio(m, 1.15, 100.0), limit, 1e-7) << mk;
  }
}

TEST_F(IsaSandSurface, FirstPlasticSubstepAndLooseState) {
  const mat33 r = diag(-0.4, 0.2, 0.2), rb = diag(-0.4, 0.2, 0.2);
  ASSERT_TRUE(charstresssurf(sv, mat, r, rb, mat33{}, 0.0, ctx));  // nbb handed in as zero
  EXPECT_NEAR(ctx.wact, 1.0 / (1.0 + std::exp(1.0)), 1e-15);
  EXPECT_NEAR(ctx.wact, 0.269, 1e-3);
  EXPECT_EQ(ctx.fz, 0.0);
  EXPECT_GT(ctx.fb, 1.0);  // denser than critical: the characteristic surface lies outside
  EXPECT_NEAR(std::sqrt(contract_33_33_r8(ctx.nbb, ctx.nbb)), 1.0, 1e-14);
  // Looser than the isotropic compression line: fb = 0.001.
  sv.e = 1.3;
  ASSERT_TRUE(charstresssurf(sv, mat, r, rb, mat33{}, 0.0, ctx));
  EXPECT_EQ(ctx.fb, 0.001);
  mat33 n = ctx.nbb;
  double gth = 0, g = 0;
  getthetae(n, gth, g, ctx.c, rb);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ctx.rchar[i][j], 0.001 * 1.25 * 0.816496580927726 * g * ctx.nbb[i][j], 1e-15);
}

TEST_F(IsaSandSurface, FlowRuleDirections) {
  // hb - cb isotropic: no deviatoric flow; compaction below Md, dilation beyond.
  sv.hb = diag(-1e-5, -1e-5, -1e-5);
  sv.cb = mat33{};
  ctx.Nb = diag(-1, -1, -1);
  ctx.nbb = diag(-2, 1, 1);
  for (auto& row : ctx.nbb)
    for (double& v : row) v /= std::sqrt(6.0);
  ctx.Md = 0.5;
  const mat33 r = mat33{};
  ASSERT_TRUE(flowrule(sv, mat, r, diag(-1e-6, -1e-6, -1e-6), ctx));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(sv.mb[i][i], -1.0 / std::sqrt(3.0), 1e-14);
  ctx.Md = -0.5;
  ASSERT_TRUE(flowrule(sv, mat, r, diag(-1e-6, -1e-6, -1e-6), ctx));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(sv.mb[i][i], 1.0 / std::sqrt(3.0), 1e-14);
  // hb at its image R Nb: rhoh = 1; a strain against Nb: yh = 0.
  ctx.Nb = diag(1, 0, 0);
  sv.hb = diag(1e-4, 0, 0);
  ASSERT_TRUE(flowrule(sv, mat, r, diag(1e-6, 0, 0), ctx));
  EXPECT_EQ(ctx.rhoh, 1.0);
  EXPECT_EQ(ctx.yh, 1.0);
  ASSERT_TRUE(flowrule(sv, mat, r, diag(-1e-6, 0, 0), ctx));
  EXPECT_EQ(ctx.yh, 0.0);
}

TEST(IsaSandIntergranularStrain, ElasticRangeBoundaryIsPlastic) {
  materialconstants mat = read_constants(sand());
  mat.R = 2.0;
  context ctx;
  ctx.c = 0.7;
  statevariables sv;
  // |h_tr - c0| = R/2 exactly: plastic.
  ASSERT_TRUE(is(mat, sv, diag(1, 0, 0), diag(1, 0, 0), 1.0, 1.0, mat33{}, ctx));
  EXPECT_EQ(ctx.elastic_flag, 0);
  // Just inside: elastic, hb = h0 + deps, cb unchanged, Nb = unit(hb - cb).
  statevariables in;
  in.cb = diag(0, 0.1, 0);
  ASSERT_TRUE(is(mat, in, diag(0.5, 0, 0), diag(0.5, 0, 0), 1.0, 1.0, mat33{}, ctx));
  EXPECT_EQ(ctx.elastic_flag, 1);
  EXPECT_EQ(in.hb, diag(0.5, 0, 0));
  EXPECT_EQ(in.cb, diag(0, 0.1, 0));
  EXPECT_NEAR(ctx.Nb[0][0], 0.5 / std::sqrt(0.26), 1e-15);
  // Zero time increment on the sphere: hb and cb stay, no projection.
  statevariables on;
  on.hb = diag(1, 0, 0);
  ASSERT_TRUE(is(mat, on, mat33{}, mat33{}, 0.0, 0.0, mat33{}, ctx));
  EXPECT_EQ(ctx.elastic_flag, 0);
  EXPECT_EQ(on.hb, diag(1, 0, 0));
  EXPECT_EQ(on.cb, mat33{});
}

TEST(IsaSandTangent, MatchesCentralDifferencesOfAPlasticSubstep) {
  // A plastic substep at a sheared state; its ingredients (Jmom after fac, mb, Nb, Y, rhoh,
  // chih) are taken from the integration and held, and the stress increment written as
  // Jmom : (deps - Y rhoh^chih (Nb : deps) mb) is differentiated numerically.
  const materialconstants mat = read_constants(sand());
  statevariables sv;
  sv.e = 0.75;
  // hb - cb on the elastic range, hb near its image R Nb, loading along Nb.
  const double n = 1e-4 / std::sqrt(6.0);
  sv.cb = diag(-0.6 * n, 0.3 * n, 0.3 * n);
  sv.hb = diag(-1.6 * n, 0.8 * n, 0.8 * n);
  mat33 Tb = {{{-160, 10, 5}, {10, -75, 3}, {5, 3, -70}}};
  context ctx;
  ctx.c = 3.0 / (3.0 + mat.Mc);
  const mat33 dstran = {{{-4e-6, 0.2e-6, 0}, {0.2e-6, 2e-6, 0.1e-6}, {0, 0.1e-6, 2e-6}}};
  mat3333 C{};
  ASSERT_TRUE(integrate(mat, sv, Tb, diag(-1e-3, 5e-4, 5e-4), dstran, 1.0, C, ctx));
  ASSERT_EQ(ctx.elastic_flag, 0);
  ASSERT_GT(ctx.Y * std::pow(ctx.rhoh, ctx.chih), 0.01);
  const mat3333 J = jacobi(ctx.Y, sv.Jmom, sv.mb, ctx.Nb, ctx.rhoh, ctx.chih);
  auto update = [&](const mat33& d) {
    const double nd = contract_33_33_r8(ctx.Nb, d) * ctx.Y * std::pow(ctx.rhoh, ctx.chih);
    mat33 ee = d;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) ee[i][j] -= nd * sv.mb[i][j];
    return contract_3333_33_r8(sv.Jmom, ee);
  };
  double biggest = 0.0;
  for (const auto& a : J)
    for (const auto& b : a)
      for (const auto& c : b)
        for (double v : c) biggest = std::max(biggest, std::abs(v));
  const double h = 1e-7;
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) {
      mat33 dp = dstran, dm = dstran;
      dp[k][l] += h;
      dm[k][l] -= h;
      const mat33 sp = update(dp), sm = update(dm);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR((sp[i][j] - sm[i][j]) / (2 * h), J[i][j][k][l], 1e-6 * biggest) << i << j << k << l;
    }
  // The tangent ignores the intergranular part where it vanishes.
  const mat3333 none = jacobi(ctx.Y, sv.Jmom, sv.mb, ctx.Nb, 0.0, 1.5);
  EXPECT_EQ(none, sv.Jmom);
  EXPECT_EQ(jacobi(0.0, sv.Jmom, sv.mb, ctx.Nb, 1.0, 1.5), sv.Jmom);
}

TEST(IsaSandEntry, LocallyUndrainedStartsFromTheStoredPorePressure) {
  // Every step, step 1 included, adds the stored pore pressure back: the effective response
  // equals a drained call from the effective stress.
  const double Kw = 2e5;
  const voigt6 deps{-1e-5, 0.5e-5, 0.5e-5, 0, 0, 0};
  point u;
  u.statev[1] = 20.0;
  u.stress = {-120, -120, -120, 0, 0, 0};  // total stress; effective -100
  u.call(deps, sand(Kw), 1, 3);
  point d;
  d.call(deps, sand());
  ASSERT_FALSE(u.cutback);
  const double e = u.statev[0];
  const double pw = 20.0 - Kw * (1 + e) / e * (deps[0] + deps[1] + deps[2]);
  EXPECT_DOUBLE_EQ(u.statev[1], pw);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(u.stress[i] + pw, d.stress[i], 1e-9);
    EXPECT_NEAR(u.ddsdde[i][0] - Kw * (1 + e) / e, d.ddsdde[i][0], 1e-6);
  }
  // Drained: the pore pressure entry is not touched.
  EXPECT_EQ(d.statev[1], 0.0);
}

TEST(IsaSandEntry, PlaneCallKeepsTheOutOfPlaneEntries) {
  point a;
  for (int i : {6, 7, 12, 13, 18, 19}) a.statev[static_cast<std::size_t>(i)] = 9.0;
  a.stress = {-100, -120, -90, 4, 0, 0};
  a.call({-3e-5, 1e-5, 0, 2e-5, 0, 0}, sand(), 2, 2, 4);
  ASSERT_FALSE(a.cutback);
  for (int i : {6, 7, 12, 13, 18, 19}) EXPECT_EQ(a.statev[static_cast<std::size_t>(i)], 9.0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(a.ddsdde[4][i], 0.0);
    EXPECT_EQ(a.ddsdde[i][5], 0.0);
  }
  EXPECT_NE(a.stress[3], 4.0);
}

TEST(IsaSandEntry, FailedCheckAsksForACutbackAndKeepsTheState) {
  point a;
  a.stress[0] = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> before = a.statev;
  testing::internal::CaptureStdout();
  a.call({-1e-5, 0, 0, 0, 0, 0}, sand());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(a.cutback);
  EXPECT_EQ(out.rfind(" isnan", 0), 0u) << out;
  EXPECT_EQ(a.statev, before);
}

}  // namespace
}  // namespace radide::isa_sand
