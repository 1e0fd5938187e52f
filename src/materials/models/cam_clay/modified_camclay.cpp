/*
 * Advances stress, void ratio and pore pressure over one increment, supplies the tangent, and
 * derives the start state. Properties, controls and entry values are first copied into plain
 * records; the chosen substepping scheme then works on copies of the state record, and a copy
 * replaces the record when its substep is accepted. Both schemes and the numerical tangent take
 * their rates from constitutiverates, which reads T and e and overwrites the derived fields, so
 * those fields belong to the stress of the last evaluation. With pore water active, the substeps
 * carry the effective stress and the total stress is restored at the end.
 */
#include "materials/models/cam_clay/modified_camclay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "database/material.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace camclay {

namespace {

constexpr double eps = 2.220446049250313e-16;
constexpr double pi = 3.141592653589793;
// Bound of the Euler-Richardson attempts of one call (a cutback request when reached).
constexpr long long max_attempts = 200000;

double kron(int i, int j) { return i == j ? 1.0 : 0.0; }

double trace(const mat33& a) { return a[0][0] + a[1][1] + a[2][2]; }

double ddot(const mat33& a, const mat33& b) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += a[i][j] * b[i][j];
  return s;
}

mat33 axpy(const mat33& x, double a, const mat33& y) {  // x + a y
  mat33 r = x;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] += a * y[i][j];
  return r;
}

// The mean stress is -p, so adding p to the diagonal leaves the deviator. Example: T = diag(-300,
// -100, -100) gives p = 166.7, the deviator diag(-133.3, 66.7, 66.7) and q = 200.
void pq_of(const mat33& T, double& p, double& q) {
  p = -trace(T) / 3.0;
  mat33 s = T;
  for (int i = 0; i < 3; ++i) s[i][i] += p;
  q = std::sqrt(1.5 * ddot(s, s));
}

// Centre of the ellipse through (p, q): the wet-side root (a < p) where the stress ratio is below
// the critical slope and beta < 1, else the standard ellipse.
double ellipse_centre(double p, double q, double M, double beta) {
  // beta = 1 would make the root's denominator zero, so it takes the standard formula. At q = 0
  // the root is p / (1 + beta): p = 150 and beta = 0.5 give 100. At q = M p both formulas give a =
  // p, so the centre does not jump between them. p must not be zero.
  if (q / p < M && beta < 1.0) {
    const double M2 = M * M;
    return (M2 * p - beta * M * std::sqrt(M2 * p * p + (beta * beta - 1.0) * q * q)) / (M2 * (1.0 - beta * beta));
  }
  return 0.5 * p * (1.0 + (q / (M * p)) * (q / (M * p)));
}

// The row index runs within a printed line, so each line shows one column; a non-symmetric tensor
// appears transposed.
std::string columns(const mat33& a) {
  std::string r;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) r += ff::G(a[i][j], 10, 2);
    r += "\n";
  }
  return r;
}

std::string free_line(const std::string& label, double v) { return " " + label + ff::list(v) + "\n"; }

[[noreturn]] void multiplier_stop(const state& s, const material& mat, double x) {
  std::string t = " ----------------\n T (T_in) = \n" + columns(s.T) + free_line("sv%pw = ", s.pw) +
                  free_line("sv%e = ", s.e) + " mat%plast_multiplier = " + ff::list(std::int32_t(mat.plast_multiplier)) +
                  "\n" + free_line("dlambda_dt = ", x) + free_line("mat%f1 = ", mat.f1) +
                  free_line("mat%f2 = ", mat.f2) + free_line("sv%F = ", s.F) + free_line("sv%p = ", s.p) +
                  " ----------------\n";
  std::fputs(t.c_str(), stdout);
  report_error("MODIFIED-CAM-CLAY: the plastic multiplier is not a number or above 1e14.");
}

// n is the gradient before normalisation and is printed as dFdT beside the normalised sv%mb, which
// helps to trace a NaN to the gradient, the multiplier or the stiffness.
[[noreturn]] void rate_stop(const state& s, const mat33& dTdt, const mat33& n, const mat33& Dpl, double x) {
  std::string t = " ----------------\n dTdt is NaN\n dTdt = \n" + columns(dTdt) + " ----------------\n T (T_in) = \n" +
                  columns(s.T) + " ----------------\n" + free_line("sv%pw = ", s.pw) + " ----------------\n" +
                  free_line("dlambda_dt = ", x) + " ----------------\n sv%mb = \n" + columns(s.mb) +
                  " ----------------\n dFdT = \n" + columns(n) + " ----------------\n" + free_line("sv%M = ", s.M) +
                  " ----------------\n" + free_line("sv%pB = ", s.pB) + " ----------------\n" +
                  free_line("sv%pBp = ", s.pBp) + " ----------------\n Dpl = \n" + columns(Dpl) +
                  " ----------------\n" + free_line("sv%F = ", s.F) + free_line("sv%p = ", s.p) +
                  free_line("sv%pB = ", s.pB) + free_line("sv%pBp = ", s.pBp) + free_line("sv%a = ", s.a) +
                  free_line("sv%M = ", s.M) + free_line("sv%e = ", s.e) +
                  " sv%use_eref = " + ff::list(std::int32_t(s.use_eref)) + "\n ----------------\n";
  std::fputs(t.c_str(), stdout);
  report_error("MODIFIED-CAM-CLAY: the stress rate is not a number.");
}

mat3333 elastic_tensor(const material& mat, double p, double e) {
  const double E = 3.0 * (1.0 - 2.0 * mat.nu) * (1.0 + e) * std::max(p, 1.0) / mat.kappa;
  const double f = E / ((1.0 + mat.nu) * (1.0 - 2.0 * mat.nu));
  mat3333 C{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          C[i][j][k][l] = f * (mat.nu * kron(i, j) * kron(k, l) +
                               0.5 * (1.0 - 2.0 * mat.nu) * (kron(i, k) * kron(j, l) + kron(i, l) * kron(j, k)));
  return C;
}

}  // namespace

// Positions are 1-based and a missing property reads as 0. N, beta and K sit at 5, 6 and 7, not in
// the order of the struct. phi is turned into radians before M is formed: 30 degrees gives M = 3 /
// 2.5 = 1.2.
material material_collect_properties(std::span<const double> props) {
  auto pr = [&](int i) { return i - 1 < static_cast<int>(props.size()) ? props[static_cast<std::size_t>(i - 1)] : 0.0; };
  material m;
  m.nu = pr(1);
  m.kappa = pr(2);
  m.lambda = pr(3);
  m.phi = pr(4) / 180.0 * pi;
  m.K = pr(7);
  m.N = pr(5);
  m.beta = pr(6);
  m.f1 = pr(10);
  m.f2 = pr(11);
  m.Kw = pr(8);
  m.M = 6.0 * std::sin(m.phi) / (3.0 - std::sin(m.phi));
  m.plast_multiplier = static_cast<int>(pr(9));
  return m;
}

// A control that is not given takes the default beside its position. min_subsize must not be zero,
// because the increment limit divides by it; the limit is capped at 1000000.
controls controls_collect_properties(std::span<const double> v) {
  auto at = [&](int i, double d) { return i - 1 < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i - 1)] : d; };
  controls c;
  c.integration = static_cast<int>(at(1, 1));
  c.tol_stress = at(2, 1e-6);
  c.tol_pc = at(3, 1);
  c.jacobi = static_cast<int>(at(4, 1));
  c.num_diff = static_cast<int>(at(5, 2));
  c.perturbation = at(6, 1e-6);
  c.min_pressure = at(7, 0.01);
  c.allow_cutback = static_cast<int>(at(8, 0));
  c.min_subsize = at(9, 1e-5);
  c.max_increments = std::min(2LL * static_cast<long long>(1.0 / c.min_subsize), 1000000LL);
  return c;
}

// Only the void ratio, pB, pw, OCR and use_eref are read back; the other fields keep their
// defaults until constitutiverates derives them.
void statev_to_statevariables(state& s, std::span<const double> statev, const voigt6& stress, int ntens) {
  auto sv = [&](int i) { return i - 1 < static_cast<int>(statev.size()) ? statev[static_cast<std::size_t>(i - 1)] : 0.0; };
  s.T = stress_voigt_to_tensor_r8(stress, ntens);
  s.e = sv(1);
  s.pB = sv(2);
  s.pw = sv(4);
  s.OCR = sv(7);
  s.use_eref = static_cast<int>(sv(13));
}

// Slots 3 and 5 are missing from the table on purpose of the layout: they keep the caller's
// values. Entries beyond the end of a short array are dropped.
void statevariables_to_statev(const state& s, std::span<double> statev) {
  const std::pair<int, double> out[] = {{1, s.e},  {2, s.pB}, {4, s.pw}, {6, s.pBp},  {7, s.OCR}, {8, s.F},
                                        {9, s.M},  {10, s.g}, {11, s.p}, {12, s.q}, {13, double(s.use_eref)}};
  for (const auto& [i, v] : out)
    if (i - 1 < static_cast<int>(statev.size())) statev[static_cast<std::size_t>(i - 1)] = v;
}

// A given OCR takes precedence and fixes the void ratio; otherwise a given pB is enough and the
// void ratio stays as passed in. With neither, a message is printed and the run goes on.
void statevariables_initial_state(state& s, const material& mat, const voigt6& stress, int ntens) {
  s.use_eref = 1;
  if (s.OCR > eps) {
    double p0, q0;
    pq_of(stress_voigt_to_tensor_r8(stress, ntens), p0, q0);
    const double a0 = ellipse_centre(p0, q0, mat.M, mat.beta);
    const double X = (1.0 + mat.beta) * a0;
    // X is the tip of the ellipse through the stress, and X times OCR is the preconsolidation
    // pressure. For an isotropic stress of 100 and OCR = 2, e = N - lambda ln 200 + kappa ln 2,
    // from which constitutiverates recovers pB = 200.
    s.e = mat.N - mat.lambda * std::log(X * s.OCR) + mat.kappa * std::log(s.OCR);
  } else if (s.pB > 2.220446049250313e-15) {
    s.use_eref = 0;
  } else {
    std::fputs(" ERROR in Modified-Cam-Clay\n ... subroutine: statevariables_initial_state\n ... Inadmissible initial "
               "state!\n",
               stdout);
  }
  // Applies after each branch: a void ratio that is zero or negative, as when its slot is absent,
  // is replaced by N.
  if (s.e < 2.220446049250313e-15) s.e = mat.N;
}

// Splits D into a plastic part along the normalised gradient and an elastic rest, and applies the
// isotropic stiffness to the rest. The caller must supply p > 0, since the logarithm and the ratio
// q/p need it; the schemes therefore lift the pressure of their predicted stresses first.
mat33 constitutiverates(const mat33& D, const material& mat, state& s) {
  const double trT = trace(s.T);
  s.p = -trT / 3.0;
  mat33 dev = s.T;
  for (int i = 0; i < 3; ++i) dev[i][i] -= trT / 3.0;
  s.q = std::sqrt(1.5 * ddot(dev, dev));
  // r^3 = (27/2) J3 = (9/2) s:(s.s), so that r^3/q^3 = cos 3theta: -1 in triaxial compression and
  // +1 in extension (tension-positive stresses), where g is 1 and K.
  s.r3 = 4.5 * ddot(dev, matmul33(dev, dev));
  // pB is recomputed from e and p, so the value stored in the state variables does not enter the
  // rate. lambda and kappa must differ.
  s.pB = std::exp((mat.N - s.e - mat.kappa * std::log(s.p)) / (mat.lambda - mat.kappa));
  s.a = s.pB / (1.0 + mat.beta);

  s.g = 1.0;
  mat33 dg{};
  // Close to the isotropic axis r3/q3 is a ratio of two vanishing numbers, so g stays 1 and its
  // gradient zero there.
  if (s.q > 0.001 * s.p) {
    const double q3 = s.q * s.q * s.q;
    s.g = 2.0 * mat.K / ((1.0 + mat.K) + (1.0 - mat.K) * s.r3 / q3);
    if (s.g != 1.0 && s.q > 1e-6) {
      const double den = (1.0 + mat.K) * q3 + (1.0 - mat.K) * s.r3;
      // c is the derivative of g with respect to q at fixed r3; the factor 3 s / (2 q) in the loop
      // is the derivative of q with respect to the stress.
      const double c = 6.0 * mat.K * (1.0 - mat.K) * s.q * s.q * s.r3 / (den * den);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dg[i][j] = c * 3.0 * dev[i][j] / (2.0 * s.q);
    }
  }
  s.M = mat.M * s.g;
  const double Mg = s.M;
  const double bh = s.p > s.a ? mat.beta : 1.0;
  // F is zero on the ellipse whose tip is pB. Check with pB = 150 and beta = 0.5: a = 100, and at
  // p = 150, q = 0 the first term is 0.25 / 0.25 = 1, so F = 0.
  s.F = (s.p / s.a - 1.0) * (s.p / s.a - 1.0) / (bh * bh) + (s.q / (Mg * s.a)) * (s.q / (Mg * s.a)) - 1.0;
  // A second ellipse of the same shape is put through the current stress; OCR compares the two
  // tips. An isotropic p = 100 with pB = 200 gives pBp = 100 and OCR = 2.
  s.a_c = ellipse_centre(s.p, s.q, Mg, mat.beta);
  s.pBp = (1.0 + mat.beta) * s.a_c;
  const double bt = s.a_c < s.p ? mat.beta : 1.0;
  mat33 n{};
  // The diagonal term carries the sign of the plastic volume change: compression for p > a_c,
  // dilation for p < a_c, and none at p = a_c, the critical state. Its minus sign comes from p =
  // -tr(T)/3.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      n[i][j] = 3.0 * dev[i][j] / (Mg * Mg) - (i == j ? 2.0 / 3.0 * (s.p - s.a_c) / (bt * bt) : 0.0) -
                2.0 * s.q * s.q * mat.M / (Mg * Mg * Mg) * dg[i][j];
  const double nn = scaled_frobenius_norm(n);
  s.mb = nn > 0.0 ? axpy(mat33{}, 1.0 / nn, n) : mat33{};
  s.OCR = s.pB / s.pBp;
  // Both forms give 1 on the yield surface, where F = 0 and OCR = 1. Inside it a positive f1 makes
  // the factor small but not zero: OCR = 2 with f1 = 10 gives 1/1024.
  const double x = mat.plast_multiplier == 1 ? std::exp(mat.f1 * s.F / std::pow(s.p, mat.f2)) : std::pow(s.OCR, -mat.f1);
  if (std::isnan(x) || x > 1e14) multiplier_stop(s, mat, x);
  const mat33 Dpl = axpy(mat33{}, x * scaled_frobenius_norm(D), s.mb);
  const mat33 De = axpy(D, -1.0, Dpl);
  // E_el : De of the isotropic stiffness, without forming the fourth-order tensor.
  const double Eh = 3.0 * (1.0 - 2.0 * mat.nu) * (1.0 + s.e) * std::max(s.p, 1.0) / mat.kappa;
  const double f = Eh / ((1.0 + mat.nu) * (1.0 - 2.0 * mat.nu));
  const double trDe = trace(De);
  mat33 dTdt{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      dTdt[i][j] = f * ((i == j ? mat.nu * trDe : 0.0) + 0.5 * (1.0 - 2.0 * mat.nu) * (De[i][j] + De[j][i]));
  for (const auto& row : dTdt)
    for (double v : row)
      if (std::isnan(v)) rate_stop(s, dTdt, n, Dpl, x);
  return dTdt;
}

// Differentiates the rate column by column. Each evaluation gets its own copy of s because
// constitutiverates writes into its argument. Forward differences share one base rate f0; central
// differences need two evaluations per column.
mat66 num_diff_stress_strain(const mat33& dE, const material& mat, const controls& ctl, const state& s, int ntens) {
  if (ctl.num_diff == 0) return stiffness_tensor_to_voigt_r8(elastic_tensor(mat, s.p, s.e), ntens);
  const double h = ctl.perturbation * std::max(scaled_frobenius_norm(dE), 1.0);
  mat66 D{};
  mat33 f0{};
  if (ctl.num_diff == 1) {
    state c = s;
    f0 = constitutiverates(dE, mat, c);
  }
  for (int col = 0; col < ntens; ++col) {
    mat33 Ei{};
    const int k = ivoigt[static_cast<std::size_t>(col)], l = jvoigt[static_cast<std::size_t>(col)];
    if (k == l) {
      Ei[k][k] = 1.0;
    } else {
      // Half on each of the two symmetric entries makes a unit engineering shear, matching the
      // Voigt column.
      Ei[k][l] = Ei[l][k] = 0.5;
    }
    state c1 = s;
    const mat33 fp = constitutiverates(axpy(dE, h, Ei), mat, c1);
    mat33 diff{};
    if (ctl.num_diff == 1) {
      diff = axpy(axpy(mat33{}, 1.0 / h, fp), -1.0 / h, f0);
    } else {
      state c2 = s;
      const mat33 fm = constitutiverates(axpy(dE, -h, Ei), mat, c2);
      diff = axpy(axpy(mat33{}, 0.5 / h, fp), -0.5 / h, fm);
    }
    const voigt6 v = stress_tensor_to_voigt_r8(diff, ntens);
    for (int row = 0; row < ntens; ++row) D[row][col] = v[static_cast<std::size_t>(row)];
  }
  return D;
}

}  // namespace camclay

namespace {

using namespace camclay;

// Shifts the diagonal alone, so the deviator and q are kept. With a minimum of 0.01 and p = 0.002,
// each normal stress drops by 0.008.
void min_pressure_correction(mat33& T, state& trial, double min_pressure) {
  const double p = -(T[0][0] + T[1][1] + T[2][2]) / 3.0;
  if (p < min_pressure) {
    for (int i = 0; i < 3; ++i) T[i][i] -= min_pressure - p;
    trial.p = min_pressure;
  }
}

// From a stress norm of 0.5 upwards the divisor is 1 and the error is absolute, in stress units;
// below that it is relative to twice the norm, so a norm of 0.1 divides by 0.2.
double step_error(const mat33& dT, const mat33& Tn) {
  return scaled_frobenius_norm(dT) / std::min(2.0 * scaled_frobenius_norm(Tn), 1.0);
}

void report_small_step(const char* method, bool converged, double dt, double dt_min, const controls& ctl, long long count,
                       double err) {
  const std::string t = "\n " + std::string(method) + ": required subincrement size is too small\n  \n ... dh required = " +
                        real8_to_string(dt) + "\n ... dh minimum = " + real8_to_string(dt_min) + " (" +
                        real8_to_string(ctl.min_subsize) + " of dtime)\n  \n ... converged = " +
                        (converged ? "T" : "F") + "\n ... error-stress = " + real8_to_string(err) + " <? " +
                        real8_to_string(ctl.tol_stress) + " (tol)\n  \n ... error-code = 0\n ...... 1 = negative void "
                        "ratio\n  \n ... subincrement = " +
                        std::to_string(count) + ", max. increments = " + std::to_string(ctl.max_increments) +
                        "\n  \n ... A global cutback is requested by the mechanical model\n\n";
  std::fputs(t.c_str(), stdout);
}

}  // namespace

namespace {

// The state record of a call's entry: the effective stress (total stress plus the locally
// undrained pore pressure) and the state variables; the first increment of the analysis sets
// the initial state on it.
state entry_state(std::span<const double> statev, const voigt6& stress, int ntens, const material& mat, bool first) {
  state S;
  statev_to_statevariables(S, statev, stress, ntens);
  // pw is compression-positive and T tension-positive: a total stress of -150 with pw = 50 gives
  // an effective stress of -100.
  if (mat.Kw > 1e-12)
    for (int i = 0; i < 3; ++i) S.T[i][i] += S.pw;
  if (first) statevariables_initial_state(S, mat, stress, ntens);
  return S;
}

}  // namespace

void modified_camclay_start_state(std::span<double> statev, const voigt6& stress, int ntens, const mechanical_ty& mech) {
  if (statev.size() < 13) return;
  const material mat = material_collect_properties(mech.props);
  state S = entry_state(statev, stress, ntens, mat, true);
  // The strain rate is zero, so the returned stress rate is of no use; the call is made for the
  // derived fields it leaves in S.
  constitutiverates(mat33{}, mat, S);
  statevariables_to_statev(S, statev);
}

// Stress and state variables are written back on failure too and then hold the last accepted
// substep, so a caller that retries the increment must restore its own entry values.
bool modified_camclay(voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& dstran, double dtime,
                      int ntens, const mechanical_ty& mech, int kstep, int kinc) {
  const material mat = material_collect_properties(mech.props);
  const controls ctl = controls_collect_properties(mech.controls);
  const bool undrained = mat.Kw > 1e-12;
  state S = entry_state(statev, stress, ntens, mat, kstep == 1 && kinc == 1);
  mat33 D = strain_voigt_to_tensor_r8(dstran, ntens);
  if (dtime > eps) D = axpy(mat33{}, 1.0 / dtime, D);
  double sum2 = 0.0;
  for (int i = 0; i < ntens; ++i) sum2 += dstran[static_cast<std::size_t>(i)] * dstran[static_cast<std::size_t>(i)];
  // Without time and strain there is nothing to integrate: only the tangent is set, and stress and
  // state variables stay untouched.
  if (dtime < eps && sum2 < eps) {
    ddsdde = num_diff_stress_strain(D, mat, ctl, S, ntens);
    return true;
  }

  bool ok = true;
  bool ran = false;
  double t = 0.0, err = 0.0, dt = 0.0;
  bool converged = false;
  long long count = 0;
  mat66 acc{};
  const double trD = trace(D);
  const double dt_min = ctl.min_subsize * dtime;
  {
    // The first substep aims at a strain of about 1e-5: an increment of norm 1e-3 starts with
    // dtime / 100, though not below dt_min.
    const double nsub = std::max(scaled_frobenius_norm(D) * dtime / 1e-5, 1.0);
    dt = std::max(dtime / nsub, dt_min);
  }
  // Weighted by the share of dtime, the substep tangents add up to a time average over the
  // increment.
  auto add_tangent = [&](const mat66& K, double w) {
    for (int i = 0; i < ntens; ++i)
      for (int j = 0; j < ntens; ++j) acc[i][j] += K[i][j] * w;
  };
  if (ctl.integration == 1) {
    ran = true;
    while (t < dtime) {
      converged = false;
      state trial = S;
      // Volume strain is tension-positive, so compression lowers e: e = 1 and a volume strain of
      // -0.01 give 0.98. Both stages use this end value.
      const double e_p = S.e + dt * trD * (1.0 + S.e);
      trial.e = e_p;
      const mat33 k1 = constitutiverates(D, mat, trial);
      mat33 T1 = axpy(S.T, dt, k1);
      min_pressure_correction(T1, trial, ctl.min_pressure);
      mat66 K1{}, K2{};
      if (ctl.jacobi == 2) {
        state c = trial;
        c.T = T1;
        K1 = num_diff_stress_strain(axpy(mat33{}, dt, D), mat, ctl, c, ntens);
      }
      trial.T = T1;
      const mat33 k2 = constitutiverates(D, mat, trial);
      // The mean of the rates at the start stress and at the predicted stress T1; their difference
      // serves as the error estimate.
      mat33 T2 = axpy(S.T, 0.5 * dt, axpy(k1, 1.0, k2));
      if (ctl.jacobi == 2) {
        state c = trial;
        c.T = T2;
        K2 = num_diff_stress_strain(axpy(mat33{}, dt, D), mat, ctl, c, ntens);
      }
      err = step_error(axpy(axpy(mat33{}, dt, k2), -dt, k1), S.T);
      const double r = std::sqrt(ctl.tol_stress / err);
      // A step already at dt_min is accepted whatever its error, so the loop keeps advancing; the
      // tolerance is not guaranteed there.
      if (err <= ctl.tol_stress || dt <= dt_min) {
        converged = true;
        min_pressure_correction(T2, trial, ctl.min_pressure);
        trial.T = T2;
        // Apart from T, the fields taken over come from the second evaluation, at T1.
        S = trial;
        t += dt;
        if (ctl.jacobi == 2) {
          add_tangent(K1, 0.5 * dt / dtime);
          add_tangent(K2, 0.5 * dt / dtime);
        }
        ++count;
        dt *= std::max(0.8 * r, 0.5);
      } else {
        dt *= std::max(0.8 * r, 0.1);
      }
      // A zero error makes r infinite, and this clamp cuts the step to the remaining time. The
      // last step may be shorter than dt_min so that it ends on dtime.
      dt = std::min(std::max(dt, dt_min), dtime - t);
    }
  } else if (ctl.integration == 2) {
    ran = true;
    state k1s = S;
    mat33 k1 = constitutiverates(D, mat, k1s);
    double fac = 0.0;
    if (dtime > 0.0) {
      int attempt = 1;
      long long attempts = 0;
      while (t < dtime) {
        if (++attempts > max_attempts) break;  // bounded: the finish requests a cutback
        converged = false;
        state half = S;
        // Compares two half steps with one full step from the same k1. k1 stays valid after a
        // rejection because S has not changed.
        mat33 Th = axpy(S.T, 0.5 * dt, k1);
        min_pressure_correction(Th, half, ctl.min_pressure);
        half.T = Th;
        half.e = S.e + 0.5 * dt * trD * (1.0 + S.e);
        state full = S;
        mat33 Tf = axpy(S.T, dt, k1);
        min_pressure_correction(Tf, full, ctl.min_pressure);
        const mat33 kh = constitutiverates(D, mat, half);
        mat33 T2 = axpy(Th, 0.5 * dt, kh);
        min_pressure_correction(T2, half, ctl.min_pressure);
        err = step_error(axpy(T2, -1.0, Tf), S.T);
        if (err == 0.0) fac = 5.0;
        if (err > 0.0) fac = std::min(0.9 * std::sqrt(ctl.tol_stress / err), 5.0);
        if (err <= ctl.tol_stress) {
          converged = true;
          // A step that passes only at its 20th attempt is not taken; it is halved and tried
          // afresh.
          if (attempt == 20) {
            dt *= 0.5;
            attempt = 1;
            continue;
          }
          state next = S;
          // Richardson extrapolation cancels the leading error of the Euler steps: -101 from two
          // halves and -102 from one full step give -100.
          next.T = axpy(axpy(mat33{}, 2.0, T2), -1.0, Tf);
          next.e = S.e + dt * trD * (1.0 + S.e);
          if (ctl.jacobi == 2) add_tangent(num_diff_stress_strain(axpy(mat33{}, dt, D), mat, ctl, next, ntens), dt / dtime);
          // Must precede the copy to S: it supplies the first rate of the next substep and also
          // fills the derived fields of next.
          k1 = constitutiverates(D, mat, next);
          S = next;
          t += dt;
          dt = std::min(std::max(std::max(fac, 0.2) * dt, dt_min), dtime - t);
          attempt = 1;
        } else {
          // There is no floor at dt_min here, so rejected steps can shrink below it until
          // max_attempts ends the loop.
          dt *= std::max(fac, 0.1);
          if (++attempt == 21) {
            dt *= 0.5;
            attempt = 1;
          }
        }
      }
    }
  } else {
    std::fputs(" \n modified_camclay: unknown method for numerical integration\n \n", stdout);
  }

  if (ran && std::abs(t - dtime) > 2.220446049250313e-15) {
    report_small_step(ctl.integration == 1 ? "modified_euler" : "euler_richards", converged, dt, dt_min, ctl,
                      ctl.integration == 1 ? count : 0, err);
    ok = false;
  }
  ddsdde = ctl.jacobi == 2 ? acc : num_diff_stress_strain(D, mat, ctl, S, ntens);
  if (undrained) {
    // (1 + e) / e is one over the porosity. With Kw = 2e6 and e = 1, c is 4e6, and a volume strain
    // of -1e-5 raises pw by 40. pw has to be updated before it is subtracted to restore the total
    // stress.
    const double c = mat.Kw * (1.0 + S.e) / S.e;
    S.pw -= c * (dstran[0] + dstran[1] + dstran[2]);
    for (int i = 0; i < 3; ++i) {
      S.T[i][i] -= S.pw;
      for (int j = 0; j < 3; ++j) ddsdde[i][j] += c;
    }
  }
  stress = stress_tensor_to_voigt_r8(S.T, ntens);
  statevariables_to_statev(S, statev);
  return ok;
}

}  // namespace radide
