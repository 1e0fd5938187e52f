/*
 * Advances net stress, void ratio and saturation at one integration point over a strain and
 * suction increment, and supplies the tangents and the derived start values. The driver splits the
 * increment into equal substeps; each evaluates constitutive_rates, takes an explicit Euler step
 * and then moves the retention record on. The rate evaluation reads the stored p instead of
 * deriving it from the stress, so pressure_floor has to run after each stress change and before
 * the next evaluation. Difference tangents evaluate the same rate on copies of the state. The
 * caller's stress and state variables are replaced only after the complete result has been checked
 * for undefined numbers.
 */
#include "materials/models/hypoplasticity_unsat/hypoplasticity_unsat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "database/material.h"
#include "materials/material_error_file.h"
#include "materials/models/hypoplasticity_unsat/unsat_common.h"
#include "materials/saturation.h"
#include "materials/soil_water_retention_curve.h"
#include "math/determinants_inverse.h"
#include "math/double_contraction.h"
#include "math/invariants.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "tools/strings.h"

namespace radide::hypoplasticity_unsat {

namespace {

using unsat_common::has_nan;
using unsat_common::line;
using unsat_common::say;

constexpr double eps = 2.220446049250313e-16;
constexpr double sqrt6 = 2.449489742783178;
constexpr double sqrt2_3 = 0.8164965809277261;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrt3 = 1.7320508075688772;
constexpr double ln2 = 0.6931471805599453;

// Takes the 1-based index of the input tables; an index outside the list gives 0, so a short list
// reads as zeros instead of running past its end.
double prop(std::span<const double> v, int i) {
  return i >= 1 && i <= static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i - 1)] : 0.0;
}

mat33 scaled(const mat33& a, double s) {
  mat33 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = s * a[i][j];
  return r;
}

// p = |tr T| / 3, raised to the floor by shifting the diagonal of T.
void pressure_floor(state_variables& w, double min_pressure) {
  double p = std::abs(trace_33_r8(w.tnet)) / 3.0;
  if (p < min_pressure) {
    // Adding the same amount to the three normal stresses leaves the deviator unchanged. With
    // compressive T, p = 0.4 and a floor of 1, the shift is -0.6 and the mean stress goes from
    // -0.4 to -1.
    for (int i = 0; i < 3; ++i) w.tnet[i][i] += p - min_pressure;
    p = min_pressure;
  }
  w.p = p;
}

voigt6 rate_voigt(const mat33& D, double sdot, const material_properties& pr, int ntens, const state_variables& s) {
  // The rate evaluation overwrites derived fields such as q, y and the stiffness, so it works on a
  // copy; perturbed evaluations then leave no trace in the caller's state.
  state_variables w = s;
  int status = 0;
  return stress_tensor_to_voigt_r8(constitutive_rates(D, sdot, pr, ntens, w, status), ntens);
}

// The state at the start of a call: void ratio (state variable 1), net stress T, suction s0 and
// degree of saturation S0 at the start of the increment.
state_variables entry_state(std::span<const double> statev, const mat33& T, double s0, double S0) {
  // p stays at zero here, so pressure_floor has to follow before a rate is evaluated.
  state_variables st;
  st.void_ratio = statev[0];
  st.tnet = T;
  st.suction = s0;
  st.sat = S0;
  return st;
}

// The state variables a call writes from its end state: void ratio, p, q, Y, pe, lambda_s and the
// normal net stresses.
std::array<double, n_state_variables> written_state(const state_variables& st) {
  // The order is the state variable numbering that is stored; changing it would make entry_state
  // read something else as void ratio on the next call.
  return {st.void_ratio, st.p, st.q, st.y, st.pei, st.lambda_s, st.tnet[0][0], st.tnet[1][1], st.tnet[2][2]};
}

}  // namespace

void material_properties::collect(std::span<const double> props) {
  kappa = prop(props, 1);
  ei0 = prop(props, 4);
  nu = prop(props, 2);
  lambda = prop(props, 3);
  phic = prop(props, 5);
  pn = prop(props, 6);
  fb0 = prop(props, 7);
  r = prop(props, 8);
  b = prop(props, 9);
  // Slope of the critical state line in triaxial compression. phic is used in radians: 0.5236 has
  // sine 0.5, which gives 3 / 2.5 = 1.2.
  Mc = 6.0 * std::sin(phic) / (3.0 - std::sin(phic));
  Sat_r = prop(props, 10);
}

void rk_controls::collect(std::span<const double> controls) {
  integration = static_cast<int>(prop(controls, 1));
  jacobi = static_cast<int>(prop(controls, 4));
  num_diff = static_cast<int>(prop(controls, 5));
  tol_stress = prop(controls, 2);
  // The next three values are constants, not input. They are shown in the error file, while
  // substep_count alone sets the number of substeps.
  max_subinc = 100000;
  max_iter = 20;
  max_eps_inc = 1e-6;
  min_pressure = prop(controls, 3);
}

double bounding_surface_factor(double fb0, double p_over_pe) {
  // For fb0 = 2 the exponent is 1, and the factor falls linearly from 2 at p = 0 through 1 at p/pe
  // = 0.5 to 0 at p/pe = 1. fb0 has to exceed 1: between 0 and 1 the logarithm has a negative
  // argument and the factor is undefined.
  const double alpha = -std::log((fb0 - 1.0) / fb0) / ln2;
  return fb0 * (1.0 - std::pow(std::abs(p_over_pe), alpha));
}

mat33 constitutive_rates(const mat33& D, double sdot, const material_properties& pr, int ntens,
                         state_variables& st, int& status) {
  status = status_ok;
  const mat33& T = st.tnet;
  const double p = st.p, e = st.void_ratio, S = st.sat;
  st.q = roscoe_q(scaled(T, -1.0));
  // An undefined p passes this comparison and is caught further down, where it makes Y undefined.
  if (p < 0.0) {
    status = status_negative_p;
    return {};
  }
  // Runs from lambda at S = 1 to r lambda at S = 0. With r = 2 and S = 0.5 the power is 0.077, so
  // lambda_s is 1.077 lambda. The absolute value keeps the power real should S exceed 1.
  st.lambda_s = pr.lambda * (1.0 + (pr.r - 1.0) * std::pow(std::abs(1.0 - S), 3.7));
  if (std::isnan(st.lambda_s)) {
    status = status_lambda_undefined;
    return {};
  }
  const double ls = st.lambda_s;
  // ei is the void ratio of the normal compression line at the current p; pe inverts the same line
  // for the current e. A void ratio equal to ei0 gives pe = pn, and one lower by lambda_s gives pe
  // = 2.718 pn.
  st.ei = pr.ei0 - ls * std::log(p / pr.pn);
  const double pe = pr.pn * std::exp((pr.ei0 - e) / ls);
  st.pei = pe;

  const double fb = bounding_surface_factor(pr.fb0, p / pe);
  const double kr = ls / pr.kappa;
  // A is chosen so that isotropic loading at p = pe follows lambda_s and unloading follows kappa.
  // With lambda_s / kappa = 5, A is 2/3 and the stiffness below becomes 3 K; loading then sees 3 K
  // (1 - 2/3) = K and unloading 3 K (1 + 2/3) = 5 K.
  const double A = (kr - 1.0) / (kr + 1.0);
  const double ppe2 = (p / pe) * (p / pe);
  // Equals A at p = pe and fades to zero as p/pe goes to zero, so the response to isotropic strain
  // becomes nearly reversible far below the normal compression line.
  const double Y0 = ppe2 * (kr - 1.0) / (ppe2 * (kr - 1.0) + 2.0);

  // Deviatoric stress ratio and the Lode variable of the compression-positive stress.
  const double pm = trace_33_r8(T) / 3.0;
  mat33 That{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) That[i][j] = (T[i][j] - (i == j ? pm : 0.0)) / p;
  const double tt = contract_33_33_r8(That, That);
  // Isotropic stress has no Lode angle, so the value of triaxial compression, 1, stands in and
  // avoids a division by zero. The negated comparison lets an undefined tt into the branch, where
  // it carries on into y instead of being hidden.
  double y = 1.0;
  if (!(tt <= 1e-10)) {
    // A deviator along diag(-2, 1, 1), triaxial compression, has determinant -2 and tt = 6, which
    // gives c = -1 and y = 1; triaxial extension gives y = -1. Round-off can push c slightly past
    // these limits, hence the clamping.
    const double c = 3.0 * sqrt6 * det3x3_r8(That) / std::pow(tt, 1.5);
    y = c < -1.0 ? 1.0 : c > 1.0 ? -1.0 : -c;
  }
  // cr is the ratio of the critical stress ratios in extension and compression. g is 1 at y = 1
  // and cr at y = -1; for Mc = 1.2 it drops from 1 to 0.714.
  const double cr = 3.0 / (3.0 + pr.Mc);
  const double g = 2.0 * cr / ((1.0 + cr) - y * (1.0 - cr));
  const mat33 nhat = normalize33(That);
  // Length of the critical deviatoric stress ratio in the current direction. It vanishes when That
  // does, and the substitute value then prevents 0/0 in f.
  double rho = scaled_frobenius_norm(scaled(nhat, sqrt2_3 * pr.Mc * g));
  if (rho == 0.0) rho = sqrt2_3 * pr.Mc;
  const double norm_that = scaled_frobenius_norm(That);
  // Interpolates between 1 at isotropic stress and g on the critical surface, where norm_that
  // equals rho.
  const double f = (g - 1.0) * norm_that / rho + 1.0;

  const double K = (1.0 + e) * p / ls;
  // For nu = 0.3 this gives G = 0.46 K. Going back from K and G returns nu itself, so the two
  // messages below respond to the input value; the calculation continues after them.
  const double G = 3.0 * K * (1.0 - 2.0 * pr.nu) / (2.0 * (1.0 + pr.nu));
  const double nu_k = (3.0 * K - 2.0 * G) / (2.0 * (3.0 * K + G));
  if (nu_k < 0.0) say(line("Poisson ratio driven from stiffness < 0"));
  if (nu_k > 0.5) say(line("Poisson ratio driven from stiffness > 0.5"));
  const double Kp = K / (1.0 - A), Gp = G / (1.0 - A);

  // Scales the stress ratio so that d has length 0 at isotropic stress and 1 on the critical
  // surface. In triaxial compression with Mc = 1.2, q/p = 0.6 gives 0.5.
  const mat33 d = f != 0.0 ? scaled(That, 1.0 / (sqrt2 * f / sqrt3 * pr.Mc)) : scaled(That, sqrt3 / (sqrt2 * pr.Mc));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          const double J = (i == j && k == l) ? 1.0 / 3.0 : 0.0;
          st.stiffness[i][j][k][l] = 3.0 * Kp * J + 2.0 * Gp * (jdelta[i][j][k][l] - J);
        }
  const double norm_d = scaled_frobenius_norm(d);
  // Builds d - (1 - |d|^2) / 3 times the unit tensor and normalizes it. At isotropic stress only
  // the contractive volumetric part remains; at |d| = 1 that part vanishes and the direction is
  // purely deviatoric, as flow at constant volume requires.
  mat33 m = normalize33(d);  // d-hat
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = norm_d * m[i][j] - (i == j ? (1.0 - norm_d * norm_d) * 0.3333333333333333 : 0.0);
  m = normalize33(m);
  st.flow_dir = m;
  // Y reaches 1 when |d| equals fb. At p/pe = 0.5 and |d| = 1 both hold, and a strain rate along m
  // then gives zero stress rate, which is the critical state. With Y0 = 0.4 and |d|/fb = 0.5, Y is
  // 0.4 + 0.6 * 0.25 = 0.55.
  st.y = Y0 + (1.0 - Y0) * (norm_d / fb) * (norm_d / fb);
  if (std::isnan(st.y)) {
    status = status_y_undefined;
    return {};
  }
  // The wetting coefficient carries the factor 0 of the model: it is zero.
  st.h = 0.0;

  const mat3333& L = st.stiffness;
  const mat33 Lm = contract_3333_33_r8(L, m);
  // The norm of D has the derivative D / |D|, so differentiating L : (D - Y |D| m) by D gives L -
  // Y (L : m) times this unit tensor.
  const mat33 Dhat = unit33_r8(D);
  mat3333 C = L;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) C[i][j][k][l] += -st.y * Lm[i][j] * Dhat[k][l];
  st.tangent_strain = stiffness_tensor_to_voigt_r8(C, ntens);
  st.tangent_suction = voigt6{};
  if (sdot != 0.0) st.tangent_suction = stress_tensor_to_voigt_r8(scaled(Lm, -st.h), ntens);

  // The term in |D| makes the rate differ between a strain rate and its reverse. As h is zero,
  // suction acts on the stress only through the saturation in lambda_s.
  const double norm_D = scaled_frobenius_norm(D);
  mat33 x{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) x[i][j] = D[i][j] - st.y * norm_D * m[i][j] + st.h * std::max(-sdot, 0.0) * m[i][j];
  const mat33 rate = contract_3333_33_r8(L, x);
  if (has_nan(rate)) status = status_rate_undefined;
  return rate;
}

mat66 num_diff_stress_strain(const mat33& D, const material_properties& pr, int ntens, const state_variables& s,
                             int num_diff) {
  mat66 dsde{};
  // The perturbation is 1e-6 for rates up to norm 1, grows in proportion beyond that and stops at
  // 1e-3; a norm of 20 gives 2e-5.
  const double theta = std::min(std::max(scaled_frobenius_norm(D), 1.0) * 1e-6, 1e-3);
  voigt6 r0{};
  // Forward differences share one base evaluation for all columns, so they need ntens + 1 rates
  // where central differences need 2 ntens.
  if (num_diff == 1) r0 = rate_voigt(D, 0.0, pr, ntens, s);
  for (int i = 0; i < ntens; ++i) {
    const mat33 E = unsat_common::strain_perturbation(i, theta);
    const voigt6 rp = rate_voigt(unsat_common::add_scaled(D, E, 1.0), 0.0, pr, ntens, s);
    const voigt6 rm = num_diff == 1 ? r0 : rate_voigt(unsat_common::add_scaled(D, E, -1.0), 0.0, pr, ntens, s);
    const double div = num_diff == 1 ? theta : 2.0 * theta;
    for (int k = 0; k < ntens; ++k) dsde[k][i] = (rp[k] - rm[k]) / div;
  }
  return dsde;
}

voigt6 num_diff_stress_suc(const material_properties& pr, int ntens, double sdot, const state_variables& s,
                           int num_diff) {
  voigt6 dsds{};
  if (sdot == 0.0) return dsds;
  const double theta = std::min(std::max(std::abs(sdot), 1.0) * 1e-6, 1e-4);
  // With no strain rate, only the term in h could respond to the suction rate. Since h is zero,
  // the two rates agree and the derivative comes out as zero.
  const mat33 zero{};
  const voigt6 rp = rate_voigt(zero, sdot + theta, pr, ntens, s);
  const voigt6 rm = rate_voigt(zero, num_diff == 1 ? sdot : sdot - theta, pr, ntens, s);
  const double div = num_diff == 1 ? theta : 2.0 * theta;
  for (int k = 0; k < ntens; ++k) dsds[static_cast<std::size_t>(k)] = (rp[k] - rm[k]) / div;
  return dsds;
}

int substep_count(double strain_increment_norm, double suction_increment) {
  // Counted in floating point: a huge or undefined increment cannot overflow the integer.
  const double n_eps = std::trunc(strain_increment_norm / 1e-5);
  const double n_s = std::max(std::trunc(std::abs(suction_increment) / 0.1), 1.0);
  // The more demanding of the two counts wins: a strain norm of 2.55e-4 asks for 25 substeps, a
  // suction change of 1.25 for 12, so 25 are taken.
  const double n = std::max(n_eps, n_s);
  // An undefined strain norm yields one substep, whose rate evaluation then reports the failure.
  // At the cap the substeps grow instead: a norm of 0.2 would need 20000 and is taken in 10000
  // steps of 2e-5.
  if (!(n <= max_substeps)) return std::isnan(n) ? 1 : max_substeps;
  return static_cast<int>(n);
}

void write_material_error_file(const error_context& c, std::string_view message) {
  material_error_file f(c.noel, c.kstep, c.kinc, c.npt, "Hypoplasticity-unsat", "ERROR: " + std::string(message));
  const int n = c.ntens;
  const std::string dashes39(39, '-');
  f.text("The constitutive model returns:");
  f.text(dashes39);
  f.blank();
  f.labelled_numbers("stress (stress) = ", c.stress, n);
  f.blank();
  f.labelled_numbers("state variables (statev) = ", c.statev, n);
  f.blank();
  f.text("dds_dde (dds_dde) ");
  f.matrix(*c.ddsdde, n);
  f.blank();
  f.labelled_numbers("dds_ddsuc (dds_ddsuc) ", c.dsds, n);
  f.blank();
  f.rule('=', 78);
  f.blank();
  unsat_common::called_with(f, c.stran, c.dstran, n);
  f.text("Effective degree of saturation (Se%t) ");
  f.free_number(c.Se);
  f.blank();
  f.text("Effective degree of saturation increment (Se%inc) ");
  f.free_number(c.dSe);
  f.blank();
  f.rule('=', 78);
  f.blank();
  f.text("Materialparameter = ");
  f.rule('-', 21);
  // Label i is printed with parameter i + 1, so this list has to keep the order of the input
  // parameters.
  static constexpr std::array<std::string_view, n_parameters> labels{
      "kappa: swelling index for (S=1) = ",     "nu: Poissons ratio = ",
      "lambda: compression index for (S=1) = ", "ei0: void ratio at p=1 kPa for NCL = ",
      "phic: critical friction angle = ",       "pn: intersect mean pressure = ",
      "fb0: factor of the bounding surface = ", "r: coefficient r = ",
      "b: coefficient b = ",                    "Sat_r: residual degree of saturation = "};
  for (int i = 0; i < n_parameters; ++i) f.labelled_value(labels[static_cast<std::size_t>(i)], prop(c.props, i + 1));
  f.blank();
  f.rule('=', 78);
  f.blank();
  const rk_controls& k = *c.controls;
  f.text("Controls for the Runge-Kutta integration = ");
  f.rule('-', 21);
  f.text("Integration Method: 1-> RungeKutta, 2-> ForwardEuler = " + integer4_to_string(k.integration));
  f.labelled_value("tol_stress: tolerance in the stress = ", k.tol_stress);
  f.labelled_value("TOLTred: reduced stress tolerance = ", 0.5 * k.tol_stress);
  f.text("max_subinc: max. number of Subincrements in Runge-Kutta = " + integer4_to_string(k.max_subinc));
  f.text("max_iter: max. number of iterations/attempts in Runge-Kutta = " + integer4_to_string(k.max_iter));
  f.labelled_value("max_eps_inc: maximal size of strain increment = ", k.max_eps_inc);
  f.blank();
  f.rule('=', 78);
  f.blank();
}

void hypoplasticity_unsat(std::span<double> stress, std::span<double> statev, mat66& ddsdde,
                          std::span<const double> stran, std::span<const double> dstran, double dtime, int ntens,
                          int nstatv, const mechanical_ty& mech, int noel, int npt, int kstep, int kinc,
                          const saturation_ty& sat, double s, double ds, std::span<double> dsds, int& error) {
  const auto nt = static_cast<std::size_t>(ntens);
  const std::size_t nsv = std::min(statev.size(), static_cast<std::size_t>(nstatv));
  material_properties pr;
  pr.collect(mech.props);
  rk_controls ctl;
  ctl.collect(mech.controls);
  const mat33 T = stress_voigt_to_tensor_r8(stress, ntens);
  // Tension-positive stress: a positive trace means mean tension. Only a message is given and the
  // calculation goes on.
  if (trace_33_r8(T) > 0.0) say(line("p_net less than zero"));

  // A zero time increment takes the increment over a unit pseudo-time (the rate equation is
  // homogeneous of degree one); a zero increment then has zero rates instead of 0/0.
  const double s0 = s - ds;
  const double dt_rate = dtime > 0.0 ? dtime : 1.0;
  const double sdot = ds / dt_rate;
  const mat33 D = scaled(strain_voigt_to_tensor_r8(dstran, ntens), 1.0 / dt_rate);
  state_variables st = entry_state(statev, T, s0, sat.Sw0);

  double dstran2 = 0.0;
  for (std::size_t i = 0; i < nt; ++i) dstran2 += dstran[i] * dstran[i];
  // The strain test compares a sum of squares, so a strain increment of norm below about 1.5e-8
  // counts as none.
  if (dtime < eps && (ntens <= 0 || dstran2 < eps)) {
    pressure_floor(st, ctl.min_pressure);
    ddsdde = num_diff_stress_strain(D, pr, ntens, st, ctl.num_diff);
    const voigt6 g = num_diff_stress_suc(pr, ntens, sdot, st, ctl.num_diff);
    std::copy_n(g.begin(), nt, dsds.begin());
    return;
  }

  error = 0;
  // Multiplying by dt_rate recovers the increments from the rates, so the count does not depend on
  // the size of the time step.
  const int n = substep_count(scaled_frobenius_norm(scaled(D, dt_rate)), sdot * dt_rate);
  const double h = dt_rate / n;
  const double dsub = sdot * dt_rate / n;
  const mat33 deps = scaled(D, dt_rate / n);

  // The retention record advanced substep by substep; kept per thread so that the copy reuses
  // its storage from call to call.
  thread_local saturation_ty s2;
  s2 = sat;
  // All substeps act on w, so a failure part way leaves the caller's arrays as they were.
  state_variables w = st;
  pressure_floor(w, ctl.min_pressure);
  mat66 A{};
  voigt6 B{};
  mat66 dsde_out{};
  voigt6 dsds_out{};
  int status = status_ok;
  for (int k = 0; k < n && status == status_ok; ++k) {
    const mat33 R = constitutive_rates(D, sdot, pr, ntens, w, status);
    if (status != status_ok) break;
    // Explicit Euler step with the rate at the start of the substep; the void ratio, suction and
    // saturation that entered this rate are updated only afterwards.
    w.tnet = unsat_common::add_scaled(w.tnet, R, h);
    const double e = w.void_ratio;
    // Solid volume is constant, so e changes by (1 + e) times the volumetric strain, negative in
    // compression: e = 0.8 and a strain of -1e-5 give -1.8e-5.
    const double de = (1.0 + e) * trace_33_r8(deps);
    w.suction = std::max(w.suction + dsub, 0.0);
    w.void_ratio = e + de;
    soil_water_retention_curve(s2, 1, 1, 1, 1, w.suction, dsub, w.void_ratio - de, de);
    w.sat = s2.Sw;
    // The stress has changed, so p must be refreshed before the tangents below and the next
    // substep read it.
    pressure_floor(w, ctl.min_pressure);
    mat66 Ak{};
    voigt6 Bk{};
    // Scheme 2 differentiates at the updated state, while scheme 3 takes the analytical tangents
    // that constitutive_rates left for the start of the substep. Division by n makes the sums
    // averages over the increment.
    if (ctl.jacobi == 2) {
      Ak = num_diff_stress_strain(D, pr, ntens, w, ctl.num_diff);
      Bk = num_diff_stress_suc(pr, ntens, sdot, w, ctl.num_diff);
    } else if (ctl.jacobi == 3) {
      Ak = w.tangent_strain;
      Bk = w.tangent_suction;
    }
    for (int i = 0; i < ntens; ++i) {
      B[static_cast<std::size_t>(i)] += Bk[static_cast<std::size_t>(i)] / n;
      for (int j = 0; j < ntens; ++j) A[i][j] += Ak[i][j] / n;
    }
  }

  error_context ctx{noel, npt, kstep, kinc, ntens, {}, {}, stran.first(nt), dstran.first(nt), {}, &dsde_out,
                    sat.Se0, sat.dSe, mech.props, &ctl};
  std::array<double, 6> stress_in{};
  std::copy_n(stress.begin(), nt, stress_in.begin());

  if (status != status_ok) {
    // The increment cannot be integrated from this state: the caller cuts the time step back.
    ctx.stress = std::span<const double>(stress_in.data(), nt);
    ctx.statev = statev.first(nsv);
    ctx.dsds = std::span<const double>(dsds_out.data(), nt);
    write_material_error_file(ctx, "Rate evaluation failed with status " + integer4_to_string(status));
    error = 1;
    return;
  }

  st = w;
  if (ctl.jacobi == 1) {
    dsde_out = num_diff_stress_strain(D, pr, ntens, st, ctl.num_diff);
    dsds_out = num_diff_stress_suc(pr, ntens, sdot, st, ctl.num_diff);
  } else {
    dsde_out = A;
    dsds_out = B;
  }

  // Results, checked before they are handed back: an undefined number writes the error file and
  // asks for a cutback, leaving stress and state variables as they came.
  const std::array<double, n_state_variables> sv = written_state(st);
  thread_local std::vector<double> statev_out;
  // Starting from the incoming values keeps entries beyond the nine written ones unchanged. nsv
  // must be at least nine, or the copy below would run past the buffer.
  statev_out.assign(statev.begin(), statev.begin() + static_cast<std::ptrdiff_t>(nsv));
  std::copy(sv.begin(), sv.end(), statev_out.begin());
  const voigt6 stress_out = stress_tensor_to_voigt_r8(st.tnet, ntens);
  ctx.stress = std::span<const double>(stress_out.data(), nt);
  ctx.statev = statev_out;
  ctx.dsds = std::span<const double>(dsds_out.data(), nt);
  const unsat_common::results res{statev_out, ctx.stress, &dsde_out, ctx.dsds, ntens};
  const std::string_view message = unsat_common::undefined_result(res);
  if (!message.empty()) {
    write_material_error_file(ctx, message);
    error = 1;
    return;
  }
  unsat_common::hand_back(res, statev, stress, ddsdde, dsds);
}

void start_state(std::span<double> statev, const voigt6& stress, int ntens, const mechanical_ty& mech,
                 const saturation_ty& sat, double s0) {
  if (statev.size() < static_cast<std::size_t>(n_state_variables)) return;
  material_properties pr;
  pr.collect(mech.props);
  rk_controls ctl;
  ctl.collect(mech.controls);
  state_variables st = entry_state(statev, stress_voigt_to_tensor_r8(stress, ntens), s0, sat.Sw0);
  // Sets p for the evaluation below. The stored p and normal stresses are those after the floor,
  // while the stress argument itself stays as given.
  pressure_floor(st, ctl.min_pressure);
  int status = status_ok;
  constitutive_rates(mat33{}, 0.0, pr, ntens, st, status);
  const std::array<double, n_state_variables> sv = written_state(st);
  // Infinite values are rejected as well as undefined ones, and the nine entries are written
  // together or not at all.
  if (status != status_ok || !std::all_of(sv.begin(), sv.end(), [](double x) { return std::isfinite(x); })) return;
  std::copy(sv.begin(), sv.end(), statev.begin());
}

}  // namespace radide::hypoplasticity_unsat
