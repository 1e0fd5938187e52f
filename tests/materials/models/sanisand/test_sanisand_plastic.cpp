// Plastic variables, plastic increment, elasto-plastic tangent, back-stress reset and drift
// correction of the modular SANISAND models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "materials/models/sanisand/sanisand.h"
#include "materials/models/sanisand/sanisand_fixture.h"
#include "math/double_contraction.h"
#include "math/voigt.h"

namespace radide::sanisand {
namespace {

using namespace testing_support;

// A stress state in triaxial compression (c = +1) or extension (c = -1) at p, with alpha = 0.
state_rec triaxial_state(double p, double sign, double e = 0.8) {
  // The stress is built from p and s.p is stored beside it. evaluate takes the pressure for the
  // moduli from s.p, so a state whose stress and s.p disagree would mix the stiffness of one
  // pressure with the stress of another.
  state_rec s;
  s.stress = stress_off_axis(p, mat33{}, sign * 0.3, n_tc());
  s.p = p;
  s.e = e;
  return s;
}

struct evaluated {
  material_rec mat;
  controls_rec ctrl;
  elasticity_rec el;
  plasticity_rec pl;
};

// Runs the calls in the order the model needs: size the elasticity record for ntens, fill its
// moduli at the pressure and void ratio of s, then derive the plastic variables, which take that
// record as input. Returning the records together lets a test override single entries and repeat
// the later steps by hand.
evaluated evaluate(const traits& t, const state_rec& s, int ntens = 6) {
  evaluated r{material_of(t), controls_of(t), {}, {}};
  elasticity_construct(r.el, ntens);
  elasticity_get_stiffness(t, r.el, r.mat, s.p, s.e, r.ctrl.min_pressure);
  get_plastic_variables(t, r.ctrl, r.mat, r.el, s, r.pl);
  return r;
}

// The two triaxial states are the ends of the Lode range, where the interpolation has known
// values: 1 at cos3theta = +1 and the ratio c at cos3theta = -1. The finiteness check covers the
// compression state, where the plastic multiplier's denominator, the plastic modulus and the
// dilatancy have to be usable numbers.
TEST(SanisandPlasticVariables, LodeFunctionInCompressionAndExtension) {
  for (const traits* t : all_traits) {
    SCOPED_TRACE(t->keyword);
    const evaluated tc = evaluate(*t, triaxial_state(100, 1));
    EXPECT_DOUBLE_EQ(tc.pl.cos3theta, 1.0);
    EXPECT_DOUBLE_EQ(tc.pl.g_theta, 1.0);
    const evaluated te = evaluate(*t, triaxial_state(100, -1));
    EXPECT_DOUBLE_EQ(te.pl.cos3theta, -1.0);
    EXPECT_NEAR(te.pl.g_theta, te.mat.c, 1e-15);
    EXPECT_TRUE(std::isfinite(tc.pl.l_denom) && std::isfinite(tc.pl.k_p) && std::isfinite(tc.pl.d));
  }
}

TEST(SanisandPlasticVariables, LowPressureReducesTheDilatancy) {
  for (const traits* t : {&sanisand2_traits, &sanisand_f_traits}) {
    const evaluated r = evaluate(*t, triaxial_state(1.0, 1));
    // The dilatancy before the low-pressure cut, rebuilt from its factors a_d and d_alpha_d : n.
    // At p = 1 the model has to return this value divided by 2.4385, about 41 % of it.
    const double unreduced = r.pl.a_d * contract_33_33_r8(r.pl.d_alpha_d, r.pl.n);
    EXPECT_NEAR(unreduced / r.pl.d, 2.438498699582971, 1e-12) << t->keyword;
    // The limit itself belongs to the unreduced side. The comparison is to within a few units in
    // the last place, so even a very weak reduction at p = 5 would fail it.
    const evaluated above = evaluate(*t, triaxial_state(5.0, 1));  // 0.05 p_atm: not reduced
    EXPECT_DOUBLE_EQ(above.pl.d, above.pl.a_d * contract_33_33_r8(above.pl.d_alpha_d, above.pl.n));
  }
}

TEST(SanisandPlasticVariables, EqualCriticalRatiosGiveARoundCone) {
  const traits& t = sanisand2_traits;
  evaluated r{material_of(t), controls_of(t), {}, {}};
  // c is stored separately from the two critical ratios, so both have to be overridden. Changing
  // m_e alone would leave the old c in the Lode terms.
  r.mat.m_e = r.mat.m_c;
  r.mat.c = 1.0;
  state_rec s = triaxial_state(100, -1);
  // The shear component moves the state away from triaxial extension to a general Lode angle. It
  // leaves the trace, and so s.p, unchanged. With c = 1 the factor 1 - c vanishes, so g, B and C
  // have to be exactly 1, 1 and 0 whatever the angle.
  s.stress[0][1] = s.stress[1][0] = 7.0;
  elasticity_construct(r.el, 6);
  elasticity_get_stiffness(t, r.el, r.mat, s.p, s.e, r.ctrl.min_pressure);
  get_plastic_variables(t, r.ctrl, r.mat, r.el, s, r.pl);
  EXPECT_EQ(r.pl.g_theta, 1.0);
  EXPECT_EQ(r.pl.b_coef, 1.0);
  EXPECT_EQ(r.pl.c_coef, 0.0);
}

TEST(SanisandPlasticVariables, HardeningSignAndBoundingSwitch) {
  // (alpha - alpha_ini) : n = -0.5 gives h = -2 b0 in SANISAND-2 and 1e10 in SANISAND-F.
  state_rec s = triaxial_state(100, 1);
  // alpha is zero and n equals n_tc, so (0 - 0.5 n) : n = -0.5. The signed form divides b0 by that
  // number. The Macaulay form cuts it to zero first and so ends at its cap of 1e10.
  s.alpha_ini = scaled(0.5, n_tc());
  const evaluated a = evaluate(sanisand2_traits, s);
  EXPECT_NEAR(a.pl.h, -2.0 * a.pl.b0, 1e-9 * a.pl.b0);
  EXPECT_EQ(evaluate(sanisand_f_traits, s).pl.h, 1e10);
  // MB_FORMULATION 1 on the loose side: the bounding image is the critical one.
  s.e = 0.95;
  // The records are built by hand because evaluate takes the controls from the fixture, and
  // mb_formulation has to be set before the plastic variables are computed. The moduli are not
  // filled in, since the bounding image checked here is purely a ratio.
  evaluated b{material_of(sanisand2_traits), controls_of(sanisand2_traits), {}, {}};
  b.ctrl.mb_formulation = 1;
  elasticity_construct(b.el, 6);
  get_plastic_variables(sanisand2_traits, b.ctrl, b.mat, b.el, s, b.pl);
  // In compression g = 1, so the projection of the critical image on n is sqrt(2/3) (M_c - m).
  // This is the reference for both settings of the switch.
  const double critical = std::sqrt(2.0 / 3.0) * (b.mat.m_c - b.mat.m);
  EXPECT_NEAR(contract_33_33_r8(b.pl.alpha_b, b.pl.n), critical, 1e-14);
  // Without the switch the bounding ratio depends on the state. At e = 0.95 the soil is looser
  // than critical, so the image lies inside the critical one. The same b.pl is reused, so the
  // second call has to overwrite the first image.
  b.ctrl.mb_formulation = 0;
  get_plastic_variables(sanisand2_traits, b.ctrl, b.mat, b.el, s, b.pl);
  EXPECT_LT(contract_33_33_r8(b.pl.alpha_b, b.pl.n), critical);
}

TEST(SanisandPlasticVariables, MemorySurfaceFactorIsCappedAndAZeroBackStressFlowsAlongTheNormal) {
  const traits& t = sanisand_msf_traits;
  evaluated r{material_of(t), controls_of(t), {}, {}};
  // With h_ms = 301 and the other three parameters neutral, the result has to be exp(300), not
  // exp(301). Both are finite doubles, so the exact comparison shows the cap itself and not an
  // overflow.
  r.mat.h_ms = 301;
  r.mat.n_ms = 1;
  r.mat.c_ms = 1;
  r.mat.k_ms = 0;
  const state_rec s = triaxial_state(100, 1);
  elasticity_construct(r.el, 6);
  get_plastic_variables(t, r.ctrl, r.mat, r.el, s, r.pl);
  EXPECT_EQ(r.pl.f_ms, std::exp(300.0));
  // alpha is zero, so there is no back-stress direction to blend with the normal. The ratio has to
  // fall back to 1 and the deviatoric flow to n, without a division by the zero norm.
  EXPECT_EQ(r.pl.b_ratio_alpha, 1.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.pl.r_flow_dev[i][j], r.pl.n[i][j], 1e-15);
}

TEST(SanisandPlasticVariables, ZeroFabricGivesNoAnisotropy) {
  for (const traits* t : {&sanisand_f_traits, &sanisand_f_zyl_traits}) {
    const evaluated r = evaluate(*t, triaxial_state(100, 1));
    EXPECT_EQ(r.pl.fabric_a, 0.0);
    // With A = 0 the fabric-dependent state parameter does not reduce to psi but stays shifted by
    // the full e_a.
    EXPECT_NEAR(r.pl.zeta, r.pl.psi + r.mat.e_a, 1e-15);
  }
  // A zero deviatoric flow (c = 1, stress on the cone axis) gives a zero direction, not NaN.
  evaluated r{material_of(sanisand_f_traits), controls_of(sanisand_f_traits), {}, {}};
  r.mat.c = 1.0;
  state_rec s;
  s.stress = stress_off_axis(100, mat33{}, 0.0, n_tc());
  s.p = 100;
  s.e = 0.8;
  // The fabric is nonzero here on purpose: A = 0 then has to come from the vanishing flow
  // direction, not from a missing fabric as in the loop above.
  s.fabric = n_tc();
  elasticity_construct(r.el, 6);
  get_plastic_variables(sanisand_f_traits, r.ctrl, r.mat, r.el, s, r.pl);
  EXPECT_EQ(r.pl.fabric_a, 0.0);
  EXPECT_TRUE(std::isfinite(r.pl.zeta));
}

TEST(SanisandPlasticIncrement, DilatantFabricGrowthAndSingularDenominator) {
  const traits& t = sanisand2_traits;
  // evaluate supplies consistent moduli and parameters. The normal, dilatancy and denominator are
  // then replaced by round values, so the increment can be followed by hand. The stress on the
  // cone axis has no normal of its own, which is why n is set explicitly.
  evaluated r = evaluate(t, triaxial_state(100, 1));
  state_rec s;
  s.stress = stress_off_axis(100, mat33{}, 0.0, n_tc());
  s.p = 100;
  r.pl.n = n_tc();
  r.pl.d = -0.1;
  r.pl.l_denom = 1.0;
  // L = 2G n : de / l_denom = 0.01 for de along n.
  const mat33 de = scaled(0.01 / (2.0 * r.el.g_shear), n_tc());
  state_inc ds;
  // The strain has no trace, so the bulk modulus does not enter L and lambda_p is 0.01. With d =
  // -0.1 the plastic volume change is 0.01 * 0.1 = 0.001 of dilation, and the expected fabric
  // change is 2400 times that, directed against n.
  get_plastic_increment(t, de, r.ctrl, r.mat, r.el, r.pl, s, s, ds);
  EXPECT_NEAR(r.pl.lambda_p, 0.01, 1e-15);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ds.fabric[i][j], -2.4 * n_tc()[i][j], 1e-13);

  // A denominator this small counts as singular. ds still holds the nonzero results of the call
  // before, so the early return has to clear the increments, while the marker 42 shows that
  // lambda_p is left as it was.
  r.pl.l_denom = 5e-11;
  r.pl.lambda_p = 42.0;
  get_plastic_increment(t, de, r.ctrl, r.mat, r.el, r.pl, s, s, ds);
  EXPECT_EQ(ds.stress, mat33{});
  EXPECT_EQ(ds.alpha, mat33{});
  EXPECT_EQ(ds.fabric, mat33{});
  EXPECT_EQ(r.pl.lambda_p, 42.0);
}

TEST(SanisandPlasticIncrement, UnloadingKeepsTheStressRatioDistance) {
  // Unloading proportional to sigma0 leaves alpha unchanged.
  const traits& t = sanisand2_traits;
  state_rec s;
  s.stress = mat33{{{100, 0, 0}, {0, 50, 0}, {0, 0, 50}}};
  // The mean of the diagonal stress (100 + 50 + 50) / 3. The strain built below splits the stress
  // into deviator and mean with this value, so it has to match exactly.
  s.p = 200.0 / 3.0;
  s.e = 0.8;
  s.alpha = scaled(0.2, n_tc());
  evaluated r = evaluate(t, s);
  mat33 de{};  // sigma0-proportional unloading for the isotropic stiffness: de = -k C^-1 sigma0
  const double k = 1e-4, G = r.el.g_shear, K = r.el.k_bulk;
  // Inverts the isotropic law: the deviator is divided by 2G and the mean stress by 3K on each
  // diagonal entry. The trace is then -k p / K, which gives back a mean stress change of -k p.
  for (int i = 0; i < 3; ++i) de[i][i] = -k * ((s.stress[i][i] - s.p) / (2 * G) + s.p / (3 * K));
  state_inc ds;
  get_plastic_increment(t, de, r.ctrl, r.mat, r.el, r.pl, s, s, ds);
  // The multiplier has to be exactly zero, so the step is elastic. The stress scales by 1 - k and
  // the ratio s / p does not change, so alpha, which follows that ratio in unloading, has nothing
  // to follow.
  EXPECT_EQ(r.pl.lambda_p, 0.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(ds.stress[i][i], -k * s.stress[i][i], 1e-9);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ds.alpha[i][j], 0.0, 1e-14);
  }
}

// A generic plastic state: stress near the yield surface of a deviatoric alpha, with shear.
state_rec plastic_state(const traits& t, int ntens) {
  // Builds a state without special symmetry, so that errors in shear terms or index order show up.
  // For ntens = 4 the 13 and 23 components are left out of alpha and u, because the four-component
  // Voigt vector cannot carry them.
  state_rec s;
  const double p = 100.0;
  s.alpha = scaled(0.3, n_tc());
  s.alpha[0][1] = s.alpha[1][0] = 0.05;
  if (ntens == 6) s.alpha[1][2] = s.alpha[2][1] = -0.02;
  mat33 u{{{0.1, 0.4, 0.2}, {0.4, 0.3, -0.1}, {0.2, -0.1, -0.4}}};
  if (ntens == 4) u[0][2] = u[2][0] = u[1][2] = u[2][1] = 0.0;
  // u is traceless (0.1 + 0.3 - 0.4 = 0) but not a unit tensor, and its norm differs between ntens
  // 4 and 6. Dividing by it gives the offset from the cone axis the same size, 0.01, in both
  // cases.
  const double nu = std::sqrt(contract_33_33_r8(u, u));
  s.stress = stress_off_axis(p, s.alpha, 0.01 / nu, u);
  s.p = p;
  s.e = 0.8;
  // Placed on the other side of zero from alpha, so the distance alpha - alpha_ini that enters the
  // hardening is well away from zero.
  s.alpha_ini = scaled(-0.1, n_tc());
  s.fabric = scaled(0.1, n_tc());
  if (t.memory_slots) {
    s.alpha_m = scaled(0.2, n_tc());
    s.m_m = 0.05;
    s.x_sf = 0.2;
  }
  return s;
}

voigt6 stress_increment(const traits& t, const evaluated& base, const state_rec& s, const voigt6& deps, int ntens) {
  // get_plastic_increment writes lambda_p into the record it is given, so each probe works on a
  // copy. The normal, dilatancy and denominator stay frozen at the base state, which makes the
  // difference quotient a derivative with respect to strain alone.
  plasticity_rec pl = base.pl;
  state_inc ds;
  get_plastic_increment(t, strain_voigt_to_tensor_r8(deps, ntens), base.ctrl, base.mat, base.el, pl, s, s, ds);
  return stress_tensor_to_voigt_r8(ds.stress, ntens);
}

TEST(SanisandTangent, ContinuumTangentIsTheDerivativeOfThePlasticIncrement) {
  for (const traits* t : all_traits)
    for (int ntens : {4, 6}) {
      SCOPED_TRACE(std::string(t->keyword) + " ntens " + std::to_string(ntens));
      const state_rec s = plastic_state(*t, ntens);
      evaluated r = evaluate(*t, s, ntens);
      r.ctrl.jacobi = 2;
      // A strain increment along the normal, slightly compressive: plastic loading.
      mat33 de = scaled(1e-4, r.pl.n);
      for (int i = 0; i < 3; ++i) de[i][i] += 1e-5;
      const voigt6 deps = strain_tensor_to_voigt_r8(de, ntens);
      // The copy receives lambda_p, which get_tangent_stiffness reads to decide between plastic
      // and elastic. The increment therefore has to run before the tangent.
      plasticity_rec pl = r.pl;
      state_inc ds;
      get_plastic_increment(*t, de, r.ctrl, r.mat, r.el, pl, s, s, ds);
      // Guards the rest of the test: without plastic loading the elastic matrix would pass the
      // comparisons below and prove nothing about the plastic part.
      ASSERT_GT(pl.lambda_p, 0.0);
      mat66 d{};
      get_tangent_stiffness(*t, r.mat, r.ctrl, s, pl, r.el, ntens, d);
      const voigt6 dsig = stress_tensor_to_voigt_r8(ds.stress, ntens);
      double scale = 0.0;
      for (int i = 0; i < ntens; ++i) scale = std::max(scale, std::abs(dsig[static_cast<std::size_t>(i)]));
      // At fixed plastic variables the stress increment is linear in the strain while L > 0. D
      // times deps therefore has to reproduce it to round-off, measured against the largest stress
      // component.
      for (int i = 0; i < ntens; ++i) {
        double v = 0.0;
        for (int j = 0; j < ntens; ++j) v += d[i][j] * deps[static_cast<std::size_t>(j)];
        EXPECT_NEAR(v, dsig[static_cast<std::size_t>(i)], 1e-12 * scale) << i;
      }
      // Central differences of the stress increment (linear in the strain for L > 0).
      double dmax = 0.0;
      for (int i = 0; i < ntens; ++i)
        for (int j = 0; j < ntens; ++j) dmax = std::max(dmax, std::abs(d[i][j]));
      // Small beside the strain of 1e-4, so both probes stay in plastic loading and do not
      // straddle the kink at L = 0. Linearity leaves no truncation error, and the tolerance has to
      // absorb round-off alone.
      const double h = 1e-7;
      for (int j = 0; j < ntens; ++j) {
        voigt6 plus = deps, minus = deps;
        plus[static_cast<std::size_t>(j)] += h;
        minus[static_cast<std::size_t>(j)] -= h;
        const voigt6 sp = stress_increment(*t, r, s, plus, ntens);
        const voigt6 sm = stress_increment(*t, r, s, minus, ntens);
        for (int i = 0; i < ntens; ++i)
          EXPECT_NEAR((sp[static_cast<std::size_t>(i)] - sm[static_cast<std::size_t>(i)]) / (2 * h), d[i][j],
                      1e-8 * dmax)
              << i << "," << j;
      }
      // JACOBI 2 without plastic loading, and any other JACOBI, give the elastic matrix.
      pl.lambda_p = 0.0;
      get_tangent_stiffness(*t, r.mat, r.ctrl, s, pl, r.el, ntens, d);
      EXPECT_EQ(d, r.el.d_el);
      r.ctrl.jacobi = 3;
      get_tangent_stiffness(*t, r.mat, r.ctrl, s, r.pl, r.el, ntens, d);
      EXPECT_EQ(d, r.el.d_el);
    }
}

TEST(SanisandTangent, LowPressureOverride) {
  // p = 0.05 p_atm exactly: SANISAND-2 the elastic matrix at the state, -F that of the argument,
  // -MSF the continuum tangent.
  for (const traits* t : all_traits) {
    state_rec s = plastic_state(*t, 6);
    // Scaling each component by 0.05 takes p from 100 to 5 and leaves the stress ratio, and so the
    // position relative to the yield surface, as it was.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s.stress[i][j] *= 0.05;
    s.p = 5.0;
    evaluated r = evaluate(*t, s);
    r.ctrl.jacobi = 2;
    // A second stiffness, taken at p = 100 instead of 5. The two elastic matrices differ, so the
    // result shows whether the override recomputed the matrix at the state or returned the one it
    // was handed.
    elasticity_rec other = r.el;
    elasticity_get_stiffness(*t, other, r.mat, 100.0, 0.8, r.ctrl.min_pressure);
    plasticity_rec pl = r.pl;
    state_inc ds;
    get_plastic_increment(*t, scaled(1e-4, pl.n), r.ctrl, r.mat, other, pl, s, s, ds);
    mat66 d{};
    get_tangent_stiffness(*t, r.mat, r.ctrl, s, pl, other, 6, d);
    if (t->kind == model::sanisand2) {
      EXPECT_EQ(d, r.el.d_el);
    } else if (t->kind == model::sanisand_f) {
      EXPECT_EQ(d, other.d_el);
    } else if (t->kind == model::sanisand_msf) {
      // This model has no low-pressure override, so with plastic loading its result has to differ
      // from the elastic matrix.
      EXPECT_NE(d, other.d_el);
    }
  }
}

// Back-stress reset: one row per UPDATE_ALPHA mode and case, for SANISAND-2 (threshold 0) and
// SANISAND-F (threshold -1e-12).
TEST(SanisandBackStressReset, ModeTable) {
  struct row {
    const char* what;
    int mode;
    mat33 sigma, load, alpha, alpha_ini;
    bool reset_2, reset_f;
  };
  // The stress ratio sits 0.1 along n_tc from the hydrostatic axis, so with alpha = a the stress
  // lies on the cone axis and with alpha = 0 its offset points along n_tc.
  const mat33 s0 = stress_off_axis(100, mat33{}, 0.1, n_tc());
  const mat33 a = scaled(0.1, n_tc());
  // Gives d = -5e-13, between the two thresholds: below 0, so SANISAND-2 resets, but above -1e-12,
  // so SANISAND-F does not.
  const mat33 tiny = scaled(-5e-13, n_tc());
  // The sign of d = (alpha - alpha_ini) : direction decides, and the mode chooses the direction:
  // yield normal, load direction or s - p alpha. In the third row alpha - alpha_ini = -0.1 n_tc
  // against a normal along n_tc, so d = -0.1 and the reset follows.
  const std::vector<row> rows{
      {"d = 0 never resets", 1, s0, s0, a, a, false, false},
      {"d = 0 never resets (mode 3)", 3, s0, s0, a, a, false, false},
      {"normal against the change of alpha", 1, s0, s0, mat33{}, a, true, true},
      {"normal along the change of alpha", 1, s0, s0, scaled(0.05, n_tc()), mat33{}, false, false},
      {"zero mean stress: no normal", 1, scaled(0.0, s0), s0, mat33{}, a, false, false},
      {"load direction reversed", 2, s0, scaled(-1.0, n_tc()), a, mat33{}, true, true},
      {"zero load direction", 2, s0, mat33{}, a, mat33{}, false, false},
      {"s - p alpha against the change", 3, s0, s0, mat33{}, a, true, true},
      {"tiny negative d", 2, s0, n_tc(), tiny, mat33{}, true, false},
  };
  for (const row& r : rows)
    for (const traits* t : {&sanisand2_traits, &sanisand_f_traits, &sanisand_msf_traits}) {
      controls_rec c;
      c.update_alpha = r.mode;
      // update_alpha_ini overwrites its argument in place, so each model starts from a fresh copy
      // of the row's value.
      mat33 ini = r.alpha_ini;
      update_alpha_ini(*t, r.sigma, r.load, r.alpha, ini, c);
      const bool expect = t->kind == model::sanisand_f ? r.reset_f : r.reset_2;
      // A reset shows as alpha_ini having become equal to alpha. The second condition excludes
      // rows where the two were equal from the start, which would otherwise look like resets.
      EXPECT_EQ(ini == r.alpha && !(r.alpha == r.alpha_ini), expect) << r.what << " / " << t->keyword;
    }
}

TEST(SanisandBackStressResetDeathTest, UnknownModeStops) {
  controls_rec c;
  // The table above uses modes 1 to 3; any other number has to end the process with exit code 1.
  // The death test runs the call in a child process, and the empty pattern accepts whatever is
  // printed.
  c.update_alpha = 4;
  mat33 ini{};
  EXPECT_EXIT(update_alpha_ini(sanisand2_traits, mat33{}, mat33{}, mat33{}, ini, c), testing::ExitedWithCode(1),
              "");
}

// A state outside the yield surface of its back-stress ratio, and its start (on the axis).
state_rec drifted_state(const traits& t) {
  state_rec s = plastic_state(t, 6);
  const material_rec mat = material_of(t);
  const mat33 u = n_tc();
  // The radius of the cone in stress ratio is sqrt(2/3) m, so 1.2 times that radius leaves a yield
  // function value of 0.2 sqrt(2/3) m p, with p = 100.
  s.stress = stress_off_axis(100, s.alpha, 1.2 * std::sqrt(2.0 / 3.0) * mat.m, u);
  s.p = 100;
  return s;
}

TEST(SanisandDrift, EverySchemeEndsOnTheSurface) {
  struct row {
    const traits* t;
    int scheme;
  };
  // SANISAND-MSF appears once because its trait row has no scheme control. The other models select
  // the scheme through DRIFT_CORRECTION.
  for (const row& r : {row{&sanisand2_traits, 0}, row{&sanisand2_traits, 1}, row{&sanisand2_traits, 2},
                       row{&sanisand_f_traits, 0}, row{&sanisand_f_traits, 1}, row{&sanisand_f_traits, 2},
                       row{&sanisand_f_zyl_traits, 2}, row{&sanisand_msf_traits, 0}}) {
    SCOPED_TRACE(std::string(r.t->keyword) + " scheme " + std::to_string(r.scheme));
    state_rec s = drifted_state(*r.t);
    state_rec start = s;
    // The start lies on the cone axis, where the yield function is negative, while the drifted
    // state has a positive value. The two therefore enclose a point on the surface.
    start.stress = stress_off_axis(100, s.alpha, 0.0, n_tc());
    evaluated e = evaluate(*r.t, s);
    e.ctrl.drift_correction = r.scheme;
    ASSERT_GT(yield_function(s.stress, s.alpha, e.mat.m), e.ctrl.tol_yield);
    mat66 d = e.el.d_el;
    drift_correction(*r.t, s, start, e.mat, e.el, e.ctrl, mat33{}, 6, &d);
    // The yield function is recomputed from the corrected stress and alpha, and the stored fyield
    // is checked separately, so a stale stored value cannot hide behind a good correction.
    EXPECT_LT(std::abs(yield_function(s.stress, s.alpha, e.mat.m)), e.ctrl.tol_yield);
    EXPECT_LT(std::abs(s.fyield), e.ctrl.tol_yield);
    // Under scheme control, scheme 0 corrects through the back-stress and must leave the stress
    // identical to the input. Scheme 1, checked next, may move the stress but has to keep the mean
    // stress.
    if (r.scheme == 0 && r.t->drift_scheme_control) {
      EXPECT_EQ(s.stress, drifted_state(*r.t).stress);
    }
    if (r.scheme == 1) {
      EXPECT_NEAR(s.p, 100.0, 1e-12);
    }
  }
}

TEST(SanisandDrift, SingularCasesReturnTheInput) {
  // Scheme 0 with r = alpha (zero denominator), and the iterative return at p <= 0.
  const traits& t = sanisand2_traits;
  state_rec s = drifted_state(t);
  s.alpha = mat33{};
  // Sets alpha to the stress ratio itself, so s - p alpha is zero and there is no direction along
  // which alpha could be moved.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s.alpha[i][j] = (s.stress[i][j] - (i == j) * 100.0) / 100.0;
  evaluated e = evaluate(t, s);
  e.ctrl.drift_correction = 0;
  state_rec c = s;
  drift_correction(t, c, s, e.mat, e.el, e.ctrl, mat33{}, 6, nullptr);
  EXPECT_EQ(c.stress, s.stress);
  EXPECT_EQ(c.alpha, s.alpha);
  EXPECT_TRUE(std::isfinite(c.fyield));

  state_rec tension = drifted_state(t);
  // Takes the mean stress from 100 to -100 without touching the deviator. The cone has no valid
  // radius there, so the return has to give up and leave stress, alpha and fyield as they came in.
  for (int i = 0; i < 3; ++i) tension.stress[i][i] -= 200.0;
  for (const traits* m : {&sanisand2_traits, &sanisand_msf_traits}) {
    e.ctrl.drift_correction = 2;
    state_rec x = tension;
    drift_correction(*m, x, tension, e.mat, e.el, e.ctrl, mat33{}, 6, nullptr);
    EXPECT_EQ(x.stress, tension.stress);
    EXPECT_EQ(x.alpha, tension.alpha);
    EXPECT_EQ(x.fyield, tension.fyield);
  }
}

TEST(SanisandDrift, MemorySurfaceFollowsTheBackStress) {
  const mat33 alpha = scaled(0.3, n_tc());
  mat33 alpha_m{};
  // alpha lies 0.3 from the centre while the memory surface has a radius of sqrt(2/3) * 0.1 =
  // 0.0816. The centre is drawn towards alpha until alpha sits on the surface, at 0.3 - 0.0816 =
  // 0.2184 along n_tc.
  drift_correction_ms(alpha, alpha_m, 0.1);
  const double r = std::sqrt(2.0 / 3.0) * 0.1;
  EXPECT_NEAR(contract_33_33_r8(alpha_m, n_tc()), 0.3 - r, 1e-15);
  mat33 on = scaled(0.3 - r, n_tc());
  const mat33 kept = on;
  // With alpha already on the surface the centre must not move at all, so repeated calls do not
  // let it creep.
  drift_correction_ms(alpha, on, 0.1);
  EXPECT_EQ(on, kept);
}

}  // namespace
}  // namespace radide::sanisand
