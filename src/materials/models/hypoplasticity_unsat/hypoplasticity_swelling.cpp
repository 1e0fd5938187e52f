/*
 * Integrates one increment of a hypoplastic soil model with swelling driven by the degree of
 * saturation, working in net stress and returning effective stress. The increment is cut into
 * equal explicit substeps; each one advances stress, void ratio and hardening quantities with the
 * rates from constitutive_rates, which also refreshes the derived fields of the state it is given.
 * The tangent comes from differencing those same rates on copies of the state. Stress and state
 * variables are handed back only after the result has been checked, so a failed increment sets
 * error to 1 and leaves them as they came. The start routine runs the same rates with zero strain
 * rate to fill the derived state variables.
 */
#include "materials/models/hypoplasticity_unsat/hypoplasticity_swelling.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>

#include "database/material.h"
#include "materials/material_error_file.h"
#include "materials/models/hypoplasticity/hypoplastic_stiffness.h"
#include "materials/models/hypoplasticity_unsat/unsat_common.h"
#include "materials/material_master.h"
#include "materials/saturation.h"
#include "math/double_contraction.h"
#include "math/invariants.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide::hypoplasticity_swelling {

namespace {

using unsat_common::add_scaled;
using unsat_common::has_nan;
using unsat_common::line;
using unsat_common::say;

constexpr double pi = 3.141592653589793;
// Threshold for both the time step and the sum of the squared strain increments, below which they
// count as zero.
constexpr double eps = 2.220446049250313e-16;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrt3 = 1.7320508075688772;
// Step by which the strain rate, not the strain, is perturbed in the numerical tangent.
constexpr double diff_step = 1e-6;

// Control positions (1-based) of the library's control list.
constexpr int c_integration = 1, c_tol_stress = 2, c_min_pressure = 6, c_jacobi = 7, c_num_diff = 8,
              c_stiffness = 9, c_pert = 10, c_allow_cutback = 11, c_min_subsize = 12, c_svupdate = 13;

// Reads a 1-based position and gives 0 for one outside the list, so a short parameter or control
// list reads as zeros instead of running past its end.
double at(std::span<const double> v, int i) {
  return i >= 1 && i <= static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i - 1)] : 0.0;
}

mat33 scaled(const mat33& a, double s) { return add_scaled(mat33{}, a, s); }

// SE of a degree of saturation.
double reference_scaled(double S, double S_ref) { return macaulay_r8((S - S_ref) / (1.0 - S_ref)); }

// The state at the start of a call: the state variables and the net stress of the effective
// stress `stress` with the factor chi0 and the suction s0 of the start.
state_variables entry_state(std::span<const double> statev, std::span<const double> stress, int ntens, double chi0,
                            double s0) {
  // Compression is negative, so adding chi0 * s0 to the diagonal makes the net stress less
  // compressive: an effective -100 with chi0 * s0 = 30 becomes -70.
  mat33 T0 = stress_voigt_to_tensor_r8(stress, ntens);
  for (int i = 0; i < 3; ++i) T0[i][i] += chi0 * s0;
  const voigt6 t0v = stress_tensor_to_voigt_r8(T0, ntens);
  state_variables st;
  st.from_statev(statev, std::span<const double>(t0v.data(), static_cast<std::size_t>(ntens)), ntens);
  return st;
}

// The net stress rate of the rates at a fresh copy of the state.
mat33 stress_rate(const mat33& D, double dse, const material_properties& pr, const controls& ctl,
                  const state_variables& s) {
  // The rates write derived fields into their state, so each evaluation gets its own copy;
  // otherwise one perturbed evaluation of the tangent would leak into the next.
  state_variables w = s;
  return constitutive_rates(D, dse, pr, ctl, w).dtnet;
}

std::string tensor_lines(const mat33& a) {
  std::string t;
  for (int j = 0; j < 3; ++j) t += ff::G(a[0][j], 10, 2) + ff::G(a[1][j], 10, 2) + ff::G(a[2][j], 10, 2) + "\n";
  return t;
}

void report_nan_tensor(std::string_view title, const mat33& a) {
  const std::string rule = line("----------------");
  say(rule + line(title) + tensor_lines(a) + rule);
}

}  // namespace

// Takes the parameters by their 1-based position and derives the constants that depend only on the
// friction angle. With phic = 30 degrees the sine is 0.5, which gives Mc = 3 / 2.5 = 1.2 and
// a_factor of about 3.06.
void material_properties::collect(std::span<const double> props) {
  eN = at(props, 1);
  hs = at(props, 2);
  n = at(props, 3);
  kappa_ref = at(props, 4);
  kappa_w = at(props, 5);
  c = at(props, 6);
  b = at(props, 7);
  m1 = at(props, 9);
  m2 = at(props, 10);
  // Given in degrees and kept in radians; it has to be set before Mc and a_factor, which take its
  // sine.
  phic = at(props, 8) / 180.0 * pi;
  S_ref = at(props, 11);
  Mc = 6.0 * std::sin(phic) / (3.0 - std::sin(phic));
  a_factor = sqrt3 * (3.0 - std::sin(phic)) / (2.0 * sqrt2 * std::sin(phic));
  rm = at(props, 12);
}

// Reads the controls by position; the integer ones are truncated, so 1.9 counts as 1. tol_abs and
// max_eps_inc are fixed here and cannot be set by the user.
void controls::collect(std::span<const double> v) {
  integration = static_cast<int>(at(v, c_integration));
  jacobi = static_cast<int>(at(v, c_jacobi));
  num_diff = static_cast<int>(at(v, c_num_diff));
  tol_stress = at(v, c_tol_stress);
  tol_abs = 1e-4;
  min_subsize = at(v, c_min_subsize);
  // Twice the number of the smallest substeps, at most 10^6 (also for a size that is not positive).
  const double m = min_subsize > 0.0 ? 2.0 * std::trunc(1.0 / min_subsize) : 1e6;
  // The limit is applied in double before the cast, because a size of 1e-12 would give 2e12,
  // beyond the range of int. A size of 0.3 gives 2 * trunc(3.33) = 6 substeps.
  max_nsub = static_cast<int>(std::min(m, 1e6));
  max_eps_inc = 0.0;
  min_pressure = at(v, c_min_pressure);
  stiffness_kind = static_cast<int>(at(v, c_stiffness));
  pert = at(v, c_pert);
  allow_cutback = static_cast<int>(at(v, c_allow_cutback));
  svupdate = static_cast<int>(at(v, c_svupdate));
}

// Unpacks positions 1 to 31, the exact mirror of to_statev, so a change of order must be made in
// both. Access is unchecked: sv needs at least 31 entries. The degrees of saturation sw and sw0
// are not stored, and the caller has to set them afterwards.
void state_variables::from_statev(std::span<const double> sv, std::span<const double> stress, int ntens) {
  tnet = stress_voigt_to_tensor_r8(stress, ntens);
  const auto v = [&](int i) { return sv[static_cast<std::size_t>(i - 1)]; };
  void_ratio = v(1);
  pd = v(2);
  ed = v(3);
  se = v(4);
  for (int i = 0; i < 3; ++i) {
    strain_sw[static_cast<std::size_t>(i)] = v(5 + i);
    strain_h[static_cast<std::size_t>(i)] = v(8 + i);
    tnet_diag[static_cast<std::size_t>(i)] = v(22 + i);
  }
  kappa = v(11);
  p = v(12);
  q = v(13);
  ocr = v(14);
  es = v(15);
  ew = v(16);
  pe = v(17);
  pb = v(18);
  pBp = v(19);
  peed = v(20);
  R = v(21);
  dpddt_minus = v(25);
  dpddt_minus1 = v(26);
  dpddt_minus2 = v(27);
  dpddt_plus = v(28);
  f_yield = v(29);
  m_theta = v(30);
  lode = v(31);
}

// Writes the fields in the order from_statev reads them; sv must have room for all
// n_state_variables values, and entries beyond them are left alone.
void state_variables::to_statev(std::span<double> sv) const {
  const std::array<double, n_state_variables> v{void_ratio,   pd,           ed,           se,
                                                strain_sw[0], strain_sw[1], strain_sw[2], strain_h[0],
                                                strain_h[1],  strain_h[2],  kappa,        p,
                                                q,            ocr,          es,           ew,
                                                pe,           pb,           pBp,          peed,
                                                R,            tnet_diag[0], tnet_diag[1], tnet_diag[2],
                                                dpddt_minus,  dpddt_minus1, dpddt_minus2, dpddt_plus,
                                                f_yield,      m_theta,      lode};
  std::copy(v.begin(), v.end(), sv.begin());
}

// Builds L = factor * (a² That⊗That + F² I) from the stress divided by its trace. The trace must
// not be zero, which the integration ensures at the start of an increment by refusing a net mean
// stress that is not compressive.
mat3333 barotropic_stiffness(const state_variables& ss, const material_properties& pr, double kappa) {
  const mat33& T = ss.tnet;
  const double trT = trace_33_r8(T);
  mat33 That{}, Tstar{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) That[i][j] = T[i][j] / trT;
  const double trThat = trace_33_r8(That);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Tstar[i][j] = That[i][j] - (i == j ? trThat / 3.0 : 0.0);
  // Zero for an isotropic stress, since the deviator of That then vanishes.
  const double tan_psi = sqrt3 * scaled_frobenius_norm(Tstar);
  const double F = limit_surface_factor(tan_psi, get_lode_angle(T));
  const double a = pr.a_factor;
  // Positive for compression, as trT is negative, and proportional to the mean stress: trT = -300
  // with kappa = 0.01 gives 300 / 0.03 = 10000.
  const double factor = -trT / (3.0 * kappa);
  mat3333 L{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          L[i][j][k][l] = factor * (a * a * That[i][j] * That[k][l] + F * F * idelta[i][j][k][l]);
  return L;
}

// Computes the rates of net stress, void ratio, pd and ed for the strain rate D and the saturation
// rate dse. The integrated fields of st (tnet, void_ratio, pd, ed, se, sw) are only read; the
// derived ones such as p, R, ocr and f_yield are overwritten, so afterwards they belong to the
// state that was passed in.
rates constitutive_rates(const mat33& D, double dse, const material_properties& pr, const controls& ctl,
                         state_variables& st) {
  rates r{};
  double p = 0.0, q = 0.0;
  roscoe_pq(st.tnet, p, q);
  st.p = p;
  st.q = q;
  const mat33 s = deviator(st.tnet);
  const double e = st.void_ratio, SE = st.se, Sw = st.sw;
  st.es = st.ed;
  // Inverse of the compression curve e = eN * exp(-(p / hs)^n). At or above eN the logarithm would
  // no longer give a positive base for the power, so a tiny pressure stands in.
  st.pe = e < pr.eN ? pr.hs * std::pow(-std::log(e / pr.eN), 1.0 / pr.n) : 1e-6;
  // Linear between the two indices: kappa_ref = 0.01, kappa_w = 0.05 and SE = 0.5 give 0.03. It
  // must be set before the stiffness, which uses it for kind 1.
  st.kappa = pr.kappa_ref + (pr.kappa_w - pr.kappa_ref) * SE;
  if (ctl.stiffness_kind == 1) st.stiffness = barotropic_stiffness(st, pr, st.kappa);
  if (ctl.stiffness_kind == 2) st.stiffness = barotropic_stiffness(st, pr, pr.kappa_ref);
  // Equals pd divided by the pressure on the compression curve at ed, the value stored further
  // down as peed. An ed above eN makes the base of the power negative and generally R not a
  // number, which the substep loop tests for.
  st.R = (st.pd / pr.hs) * std::pow(-std::log(st.ed / pr.eN), -1.0 / pr.n);
  st.pb = st.pe * st.R;

  const double x = get_lode_angle(st.tnet);
  st.lode = x;
  const double sphi = std::sin(pr.phic);
  // Depends on the Lode value x: at x = 1 it reduces to 6 sin / (3 - sin), the same as Mc, and at
  // x = -1 to 6 sin / (3 + sin). For a sine of 0.5 that is 1.2 and 0.857.
  const double M = 6.0 * sphi * (3.0 + x * sphi) / (9.0 - sphi * sphi);
  st.m_theta = M;
  const double rm = pr.rm;
  // Centre of a surface made of two half ellipses that passes through p = 0 and p = pb. The half
  // above pc is scaled by rm, and f_yield is negative inside, zero on the surface.
  const double pc = st.pb / (1.0 + rm);
  const double ry = p > pc ? rm : 1.0;
  st.f_yield = (p / pc - 1.0) * (p / pc - 1.0) / (ry * ry) + (q / (M * pc)) * (q / (M * pc)) - 1.0;

  double pstar = 0.0;
  // Finds the centre of the similar surface that runs through the current p and q, by solving its
  // quadratic for the half the stress lies on. With q = 0, p = 100 and rm = 0.5 it gives (50 -
  // 100) / -0.75 = 66.7, and so pBp = 1.5 * 66.7 = 100, as it should on the axis. The test on rm
  // keeps rm = 1, where the denominator vanishes, out of this branch.
  if (q / p < M && rm < 1.0)
    pstar = (std::sqrt((p * p * M * M + q * q * (rm * rm - 1.0)) * rm * rm * M * M) - p * M * M) /
            ((rm * rm - 1.0) * M * M);
  else
    pstar = p * (1.0 + (q / (M * p)) * (q / (M * p))) / 2.0;
  st.pBp = (1.0 + rm) * pstar;

  // Same choice of half as above, now relative to pstar. The flow direction is the gradient of
  // that surface: compressive for p above pstar, purely deviatoric at p = pstar.
  const double rn = pstar < p ? rm : 1.0;
  mat33 nflow{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      nflow[i][j] = 3.0 * s[i][j] / (M * M) - (i == j ? 2.0 * (p - pstar) / (3.0 * rn * rn) : 0.0);
  const mat33 N = normalize33(nflow);
  // Size of the surface for the state over the size of the one through the current stress: 1 on
  // the surface, above 1 inside it.
  st.ocr = st.pb / st.pBp;
  st.ew = pr.eN * std::exp(-std::pow(p * st.R / pr.hs, pr.n));

  // The two brackets are never active together: wetting (dse > 0) moves e towards ew with weight
  // SE², drying moves it towards es with weight (1 - SE)². With dse = 0 there is no swelling
  // strain at all.
  const double fsw = pr.b * e / (1.0 + e) *
                     (SE * SE * (st.ew - e) * macaulay_r8(dse) + (1.0 - SE) * (1.0 - SE) * (st.es - e) * macaulay_r8(-dse));
  mat33 Dsw{};
  Dsw[0][0] = fsw * swell_alpha;
  Dsw[1][1] = fsw * swell_beta;
  Dsw[2][2] = fsw * swell_alpha;
  // Only the strain rate left after taking off the swelling part produces stress, so swelling
  // under fixed strain still changes the stress.
  const mat33 Dm = add_scaled(D, Dsw, -1.0);
  // Weight of the nonlinear term: 1 on the surface and, for positive m1, smaller inside it; m1 = 2
  // and f_yield = -1 give exp(-2) = 0.135, a nearly linear response.
  const double fd = std::exp(pr.m1 * st.f_yield);
  r.dtnet = contract_3333_33_r8(st.stiffness, add_scaled(Dm, N, -fd * scaled_frobenius_norm(Dm)));

  st.peed = pr.hs * std::pow(-std::log(st.ed / pr.eN), 1.0 / pr.n);
  // Slope of the compression curve at ed, as volumetric strain per unit of ln p; it turns strain
  // rates into relative rates of pd.
  const double lambda_d = st.ed / (1.0 + st.ed) * pr.n * std::pow(st.peed / pr.hs, pr.n);
  const double trDm = trace_33_r8(Dm);
  const double ratio = std::pow(p / st.pd, pr.m2);
  // Compression has a negative trace, so the leading minus makes pd grow under compression.
  st.dpddt_plus = -(st.pd / lambda_d) * ratio * trDm;
  st.dpddt_minus1 = Sw * Sw * trace_33_r8(Dsw) / (pr.c * (st.ew - st.es));
  st.dpddt_minus2 = Sw * trDm;
  // The bracket lets only a positive difference through, and the factor (peed - pd) then draws pd
  // towards peed and dies out when they meet.
  st.dpddt_minus = macaulay_r8(st.dpddt_minus1 - st.dpddt_minus2) * (st.peed - st.pd) / lambda_d;
  r.dpd = st.dpddt_minus + st.dpddt_plus;
  r.ded = (1.0 + e) * ratio * trDm;
  r.dse = dse;
  // The void ratio follows the total strain rate D, while ded above follows only the part without
  // swelling.
  r.de = (1.0 + e) * trace_33_r8(D);
  return r;
}

// Builds the tangent column by column as the derivative of the net stress rate by each strain rate
// component, with st itself unchanged. Schemes 1 to 3 difference the rates, 4 and 5 return the
// linear stiffness without the nonlinear term, and another number gives a zero matrix.
mat66 num_diff_stress_strain(const mat33& D, const material_properties& pr, const controls& ctl,
                             const state_variables& st, int ntens, double dse) {
  mat66 dds{};
  const double h = diff_step;
  const auto set_column = [&](int k, const mat33& diff, double div) {
    const voigt6 v = stress_tensor_to_voigt_r8(scaled(diff, 1.0 / div), ntens);
    for (int i = 0; i < ntens; ++i) dds[i][k] = v[static_cast<std::size_t>(i)];
  };
  switch (ctl.num_diff) {
    case 1: {
      // The unperturbed rate is shared by all columns, so the forward scheme needs ntens + 1
      // evaluations, against 2 ntens for the central and 4 ntens for the five-point one.
      const mat33 r0 = stress_rate(D, dse, pr, ctl, st);
      for (int k = 0; k < ntens; ++k) {
        const mat33 d = unsat_common::strain_perturbation(k, h);
        set_column(k, add_scaled(stress_rate(add_scaled(D, d, 1.0), dse, pr, ctl, st), r0, -1.0), h);
      }
      return dds;
    }
    case 2:
      for (int k = 0; k < ntens; ++k) {
        const mat33 d = unsat_common::strain_perturbation(k, h);
        const mat33 Dm = add_scaled(D, d, -1.0), Dp = add_scaled(D, d, 1.0);
        if (has_nan(Dm)) report_nan_tensor("Dtheta is NaN in numdiff 1/2", Dm);
        const mat33 rm = stress_rate(Dm, dse, pr, ctl, st);
        if (has_nan(Dp)) report_nan_tensor("Dtheta is NaN in numdiff 2/2", Dp);
        set_column(k, add_scaled(stress_rate(Dp, dse, pr, ctl, st), rm, -1.0), 2.0 * h);
      }
      return dds;
    case 3:
      for (int k = 0; k < ntens; ++k) {
        const mat33 d = unsat_common::strain_perturbation(k, h);
        const mat33 rm1 = stress_rate(add_scaled(D, d, -1.0), dse, pr, ctl, st);
        const mat33 rm2 = stress_rate(add_scaled(D, d, -2.0), dse, pr, ctl, st);
        const mat33 rp1 = stress_rate(add_scaled(D, d, 1.0), dse, pr, ctl, st);
        const mat33 rp2 = stress_rate(add_scaled(D, d, 2.0), dse, pr, ctl, st);
        mat33 diff{};
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) diff[i][j] = rm2[i][j] - 8.0 * rm1[i][j] + 8.0 * rp1[i][j] - rp2[i][j];
        // For a response a * x the weighted sum is (-2 + 8 + 8 - 2) a h = 12 a h, hence the
        // divisor.
        set_column(k, diff, 12.0 * h);
      }
      return dds;
    case 4:
      return stiffness_tensor_to_voigt_r8(barotropic_stiffness(st, pr, st.kappa), ntens);
    case 5:
      return stiffness_tensor_to_voigt_r8(barotropic_stiffness(st, pr, pr.kappa_ref), ntens);
    default:
      return dds;
  }
}

// Derivative of the net stress rate by the saturation rate: a forward difference for num_diff 0, a
// central one otherwise.
voigt6 num_diff_stress_sat(const mat33& D, const material_properties& pr, const controls& ctl,
                           const state_variables& st, int ntens, double dse) {
  // The step grows with the rate but is capped: 1e-7 up to |dse| = 1, 5e-7 at 5, and 1e-6 from 10
  // upwards.
  const double g = std::min(std::max(std::abs(dse), 1.0) * 1e-7, 1e-6);
  mat33 diff{};
  double div = g;
  if (ctl.num_diff == 0) {
    diff = add_scaled(stress_rate(D, dse + g, pr, ctl, st), stress_rate(D, dse, pr, ctl, st), -1.0);
  } else {
    const mat33 rm = stress_rate(D, dse - g, pr, ctl, st);
    diff = add_scaled(stress_rate(D, dse + g, pr, ctl, st), rm, -1.0);
    div = 2.0 * g;
  }
  return stress_tensor_to_voigt_r8(scaled(diff, 1.0 / div), ntens);
}

// Takes the larger demand of strain and saturation, and at least 1: a strain norm of 2.55e-4 asks
// for 25 substeps, a saturation change of 0.0101 for 20, so 25 are used.
double substep_count(double strain_increment_norm, double se_increment) {
  const double n_s = std::max(std::trunc(std::abs(se_increment) / 0.0005), 1.0);
  const double n_e = std::trunc(strain_increment_norm / 1e-5);
  // std::max would drop a NaN in its second argument, so the sum passes it on and the caller's
  // limit test refuses the increment.
  if (std::isnan(n_s) || std::isnan(n_e)) return n_s + n_e;
  return std::max(n_s, n_e);
}

// Compares the truncated values, as controls::collect does. A control missing from the list reads
// as 0, which is accepted for the integration method but refused for the stiffness and the tangent
// scheme.
void check_material(std::span<const double> values, std::string_view material) {
  const std::string name(material);
  if (static_cast<int>(at(values, c_integration)) != 0)
    report_error("hypoplasticity_swelling: unknown method for numerical integration (INTEGRATION = " +
                 real8_to_string(at(values, c_integration)) + " in material " + name +
                 "; 0, the explicit substepping, is the only method).");
  const int stiffness = static_cast<int>(at(values, c_stiffness));
  if (stiffness != 1 && stiffness != 2)
    report_error("hypoplasticity_swelling: unknown stiffness (STIFFNESS = " + real8_to_string(at(values, c_stiffness)) +
                 " in material " + name + "; 1 with the current swelling index or 2 with kappa_ref).");
  const int num_diff = static_cast<int>(at(values, c_num_diff));
  if (num_diff < 1 || num_diff > 5)
    report_error("hypoplasticity_swelling: unknown tangent scheme (NUM_DIFF = " +
                 real8_to_string(at(values, c_num_diff)) + " in material " + name + "; 1 to 5).");
}

// Dumps the state, strains, parameters and controls of the failed call. c.state and c.ctl are
// dereferenced without a test, so both must be set.
void write_material_error_file(const error_context& c, std::string_view message) {
  material_error_file f(c.noel, c.kstep, c.kinc, c.npt, "Hypoplasticity-Swelling");
  const int n = c.ntens;
  const state_variables& s = *c.state;
  f.text("ERROR: " + std::string(message));
  f.blank();
  f.text("Statev");
  f.text("nstatev = " + integer4_to_string(static_cast<std::int32_t>(c.statev.size())));
  f.numbers(c.statev, n);
  f.blank();
  f.rule('=', 78);
  f.blank();
  // Labels the first 28 state variables by their position in to_statev; a change of that order has
  // to be repeated here.
  const std::array<std::pair<std::string_view, double>, 28> fields{{
      {"1  VOID_RATIO =", s.void_ratio},   {"2  PD =", s.pd},
      {"3  ED =", s.ed},                   {"4  SE =", s.se},
      {"5  EPSW11 =", s.strain_sw[0]},     {"6  EPSW22 =", s.strain_sw[1]},
      {"7  EPSW33 =", s.strain_sw[2]},     {"8  EPSH11 =", s.strain_h[0]},
      {"9  EPSH22 =", s.strain_h[1]},      {"10  EPSH33 =", s.strain_h[2]},
      {"11  KAPPA =", s.kappa},            {"12  P =", s.p},
      {"13  Q =", s.q},                    {"14  OCR =", s.ocr},
      {"15  ES =", s.es},                  {"16  EW =", s.ew},
      {"17  PE =", s.pe},                  {"18  PB =", s.pb},
      {"19  PBP =", s.pBp},                {"20  PEED =", s.peed},
      {"21  R =", s.R},                    {"22  TNET11 =", s.tnet_diag[0]},
      {"23  TNET22 =", s.tnet_diag[1]},    {"24  TNET33 =", s.tnet_diag[2]},
      {"25  DPDMINUSDT =", s.dpddt_minus}, {"26  DPDMINUSDT1 =", s.dpddt_minus1},
      {"27  DPDMINUSDT\" =", s.dpddt_minus2}, {"28  DPDPLUSDT1 =", s.dpddt_plus}}};
  for (const auto& [label, v] : fields) f.labelled_value(std::string(label) + "\t", v);
  unsat_common::called_with(f, c.stran, c.dstran, n);
  // A single value is passed as a span of length one, because the writer takes lists.
  f.labelled_numbers("Effective degree of saturation (Se%t) ", std::span<const double>(&c.Se, 1), n);
  f.blank();
  f.labelled_numbers("Effective degree of saturation increment (Se%inc) ", std::span<const double>(&c.dSe, 1), n);
  f.blank();
  f.rule('=', 78);
  f.blank();
  f.text("Materialparameter = ");
  f.rule('-', 21);
  static constexpr std::array<std::string_view, n_parameters> labels{
      "eN: void ratio at p=0 for NCC = ",
      "hs: Bauers granular hardness = ",
      "n: Bauers exponent = ",
      "kappa_ref: swelling index for (dry) reference state = ",
      "kappa_w: swelling index for (S=1) = ",
      "c: vfactor for the evolution of R = ",
      "b: factor for the saturation driven strain rate = ",
      "phic: critical friction angle = ",
      "m1: exponent for OCR in dTdt = ",
      "m2: exponent for OCR in dpddt = ",
      "S_ref: reference degree of saturation = ",
      "rm: constant for Matsuoka-Nakai yield surface= "};
  for (int i = 0; i < n_parameters; ++i) f.labelled_value(labels[static_cast<std::size_t>(i)], at(c.props, i + 1));
  f.blank();
  f.rule('=', 78);
  f.blank();
  const controls& k = *c.ctl;
  f.text("Controls for the numerical integration = ");
  f.rule('-', 21);
  f.text("Integration Method: 1 = Modified Euler, 2 = Euler Richards " + integer4_to_string(k.integration));
  f.labelled_value("tol_stress: tolerance in the stress = ", k.tol_stress);
  f.labelled_value("tol_abs: absolute tolerance (to avoid null division) for stress = ", k.tol_abs);
  f.labelled_value("TOLTred: reduced stress tolerance = ", 0.5 * k.tol_stress);
  f.text("max_nsub: max. number of Subincrements in Runge-Kutta = " + integer4_to_string(k.max_nsub));
  f.labelled_value("max_eps_inc: maximal size of strain increment = ", k.max_eps_inc);
  f.blank();
  f.rule('=', 78);
  f.blank();
}

// Works on local copies from start to end. Apart from error, the arguments are written only by
// hand_back at the end, and ddsdde also by the early return for an increment without time and
// strain.
void hypoplasticity_swelling(std::span<double> stress, std::span<double> statev, mat66& ddsdde,
                             std::span<const double> stran, std::span<const double> dstran, double dtime, int ntens,
                             int nstatv, const mechanical_ty& mech, int noel, int npt, int kstep, int kinc,
                             double chi1, double chi0, const saturation_ty& sat, double s, double ds,
                             std::span<double> dsds, int& error) {
  error = 0;
  const auto nt = static_cast<std::size_t>(ntens);
  material_properties pr;
  pr.collect(mech.props);
  controls ctl;
  ctl.collect(mech.controls);

  // Net stress at the start of the increment.
  state_variables st = entry_state(statev, stress, ntens, chi0, s - ds);

  double dt = dtime;
  // Written as a negated comparison so that a void ratio that is not a number is reported too.
  if (!(st.void_ratio < pr.eN)) {
    // The void ratio lies on or above the one of the compression curve at p = 0.
    std::string t = line("WARNING: estimated epor exceeds material property eN") + line("epor(dtime) = " + ff::list(st.void_ratio)) +
                    line("mat%eN = " + ff::list(pr.eN)) + line("dtime is cut in half");
    dt *= 0.5;
    if (!(st.void_ratio < pr.eN))
      t += line("WARNING: dtime/2 stil yields epor > eN") + line("epor(dtime) = " + ff::list(st.void_ratio)) +
           line("mat%eN = " + ff::list(pr.eN));
    say(t);
  }

  const double S1 = sat.Sw, S0 = sat.Sw0;
  st.sw = S1;
  st.sw0 = S0;
  // S_ref maps to 0 and full saturation to 1, with values below S_ref held at 0: S = 0.6 and S_ref
  // = 0.2 give 0.5. The result replaces the se read from the state variables.
  const double SE1 = reference_scaled(S1, pr.S_ref), SE0 = reference_scaled(S0, pr.S_ref);
  const double dSE = SE1 - SE0;
  st.se = SE1;

  if (has_nan(dstran.first(nt))) {
    std::string t = line("----------------") + line("dstrain is NaN ") + " dstrain = ";
    for (std::size_t i = 0; i < nt; ++i) t += " " + ff::list(dstran[i]);
    say(t + "\n");
    note_material_failure("its strain increment is not a number");
    error = 1;  // no increment can be integrated from a strain that is not a number
    return;
  }
  mat33 D = strain_voigt_to_tensor_r8(dstran, ntens);
  double dse = dSE;
  // Without a usable time step, D and dse stay plain increments, which avoids dividing by zero.
  if (dt > eps) {
    D = scaled(D, 1.0 / dt);
    dse = dSE / dt;
  }
  if (has_nan(D)) report_nan_tensor("D is NaN after conversion", D);

  double dstran2 = 0.0;
  for (std::size_t i = 0; i < nt; ++i) dstran2 += dstran[i] * dstran[i];
  // With neither time nor strain there is nothing to integrate; only the tangent is set, and
  // stress and state variables stay as they are.
  if (dt < eps && dstran2 < eps) {
    ddsdde = num_diff_stress_strain(D, pr, ctl, st, ntens, dse);
    return;
  }
  // The negated test also stops a trace that is not a number.
  if (!(trace_33_r8(st.tnet) < 0.0)) {
    // The model's stiffness and rates grow from the net mean stress: none is defined at zero or
    // tension. In an element with suction the net stress is the effective stress plus chi s.
    say(line("p_net less than zero"));
    char text[240];
    std::snprintf(text, sizeof text,
                  "its net mean stress is not compressive (%.4g = the effective mean stress %.4g minus chi s = %.4g): "
                  "give an initial stress more compressive than chi s",
                  -trace_33_r8(st.tnet) / 3.0, 0.0 - (stress[0] + stress[1] + stress[2]) / 3.0, chi0 * (s - ds));
    note_material_failure(text);
    error = 1;
    return;
  }

  mat66 A{};
  if (ctl.integration != 0) {
    say(line(" ") + line("hypoplasticity_swelling: unknown method for numerical integration") + line(" "));
  } else {
    // D is multiplied by dt again because the count depends on the strain increment, not on its
    // rate.
    const double count = substep_count(scaled_frobenius_norm(scaled(D, dt)), dSE);
    // The comparison is negated so that a NaN count ends here and never reaches the cast to int
    // below.
    if (!(count <= ctl.max_nsub)) {
      say(line("hypoplasticity_swelling: " + ff::list(count) + " substeps needed, more than max_nsub = " +
               integer4_to_string(ctl.max_nsub)));
      note_material_failure("the increment needs more substeps than the model takes");
      error = 1;
      return;
    }
    const int n = static_cast<int>(count);
    const double dts = dt / n;
    state_variables w = st;
    // st holds the saturation of the end of the increment, so the working copy is set back to the
    // start values and the loop carries them forward.
    w.sw = S0;
    w.se = SE0;
    rates r = constitutive_rates(D, dse, pr, ctl, w);
    if (dt > 0.0) {
      for (int k = 0; k < n; ++k) {
        // All quantities advance with the rates of the start of the substep; none is re-evaluated
        // in between. The saturation moves in equal parts, so after n substeps se has gone from
        // SE0 to SE1 and sw from S0 to S1.
        w.tnet = add_scaled(w.tnet, r.dtnet, dts);
        w.void_ratio += dts * r.de;
        w.pd += dts * r.dpd;
        w.ed += dts * r.ded;
        w.se += dts * dse;
        w.sw += (S1 - S0) * dts / dt;
        // Supplies the rates for the next substep and brings the derived fields in line with the
        // advanced state. After the last substep only those fields matter, as they are what gets
        // stored.
        r = constitutive_rates(D, dse, pr, ctl, w);
        std::string_view failure;
        if (w.pd < 0.0)
          failure = "t%pd < 0";
        else if (std::isnan(w.R))
          failure = "t%R is NaN";
        else if (std::isnan(w.pBp))
          failure = "t%pBp is NaN";
        if (!failure.empty()) {
          say(line(failure));
          note_material_failure(std::string("the state left the model's range in a substep (") + std::string(failure) +
                                ")");
          // Only the copy w has been advanced so far, so returning here leaves the caller's stress
          // and state variables untouched.
          error = 1;
          return;
        }
        if (ctl.jacobi == 2) {
          // Here the rates are differentiated about zero strain rate, and each substep adds 1 / n
          // of its tangent, so A ends as the mean over the increment.
          const mat66 a = num_diff_stress_strain(mat33{}, pr, ctl, w, ntens, dse);
          for (int i = 0; i < ntens; ++i)
            for (int j = 0; j < ntens; ++j) A[i][j] += a[i][j] / n;
        }
      }
    }
    st = w;
  }

  mat66 dsde = A;
  // For another jacobi setting, or when the mean contains a NaN, the tangent is taken at the end
  // state about the actual strain rate.
  if (ctl.jacobi != 2 || has_nan(dsde, ntens)) dsde = num_diff_stress_strain(D, pr, ctl, st, ntens, dse);

  // Results in effective stress with the factor and suction at the end of the increment; an
  // undefined number writes the error file and asks for a cutback, leaving stress and state
  // variables as they came. The derivative by suction is returned as zero.
  mat33 T1 = stress_voigt_to_tensor_r8(stress_tensor_to_voigt_r8(st.tnet, ntens), ntens);
  // Undoes the shift made on entry, but with the end values: a net -70 with chi1 * s = 40 becomes
  // an effective -110.
  for (int i = 0; i < 3; ++i) T1[i][i] -= chi1 * s;
  const voigt6 stress_out = stress_tensor_to_voigt_r8(T1, ntens);
  // Kept per thread so that its memory is reused between calls; assign refills it completely each
  // time.
  thread_local std::vector<double> statev_out;
  const std::size_t nsv = std::min(statev.size(), static_cast<std::size_t>(nstatv));
  // Starting from the incoming values keeps entries beyond the model's own 31 unchanged.
  statev_out.assign(statev.begin(), statev.begin() + static_cast<std::ptrdiff_t>(nsv));
  st.to_statev(statev_out);
  const voigt6 dsds_out{};
  const unsat_common::results res{statev_out, std::span<const double>(stress_out.data(), nt), &dsde,
                                  std::span<const double>(dsds_out.data(), nt), ntens};
  const std::string_view message = unsat_common::undefined_result(res);
  if (!message.empty()) {
    const error_context c{noel, npt, kstep, kinc, ntens, statev_out, stran.first(nt), dstran.first(nt),
                          mech.props, &st, &ctl, sat.Se, sat.dSe};
    write_material_error_file(c, message);
    note_material_failure(std::string("its result is not a number (") + std::string(message) + ")");
    error = 1;
    return;
  }
  // Stress and state variables reach the caller only here, after the check for undefined numbers.
  unsat_common::hand_back(res, statev, stress, ddsdde, dsds);
}

// Completes the state variables before the first increment: the integrated values are read from
// statev, the derived ones computed from them and the initial stress, and all written back.
void start_state(std::span<double> statev, std::span<const double> stress, int ntens, const mechanical_ty& mech,
                 double chi0, const saturation_ty& sat, double s0) {
  // Needed before entry_state, which reads all positions without checking; a shorter list is left
  // as it is.
  if (statev.size() < static_cast<std::size_t>(n_state_variables)) return;
  material_properties pr;
  pr.collect(mech.props);
  controls ctl;
  ctl.collect(mech.controls);
  state_variables st = entry_state(statev, stress, ntens, chi0, s0);
  st.sw = st.sw0 = sat.Sw0;
  st.se = reference_scaled(sat.Sw0, pr.S_ref);
  // Called for its effect on st alone; with zero strain and saturation rates the returned rates
  // are of no interest.
  constitutive_rates(mat33{}, 0.0, pr, ctl, st);
  std::array<double, n_state_variables> sv{};
  st.to_statev(sv);
  // All or nothing: one value that is not finite leaves statev unchanged. This happens for pd = 0
  // with positive p and m2, where p / pd is infinite and its product with zero is not a number.
  if (!std::all_of(sv.begin(), sv.end(), [](double x) { return std::isfinite(x); })) return;
  std::copy(sv.begin(), sv.end(), statev.begin());
}

}  // namespace radide::hypoplasticity_swelling
