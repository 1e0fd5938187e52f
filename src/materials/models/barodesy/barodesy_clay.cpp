/*
 * Integrates a barodesy law for clay over one strain increment with error-controlled substeps,
 * with an optional intergranular strain. The driver packs stress, state and their strain
 * derivatives into one vector, which the integrator advances by asking for rates at trial points.
 * The rate function chooses between elastic, plain barodesy and intergranular response and reports
 * trouble through an error number: the integrator retries on 1 and 2 and passes 3 up. The driver
 * then either restores the entry values and asks for a cutback, or writes the outputs. Without
 * strain it only computes a tangent.
 */
#include "materials/models/barodesy/barodesy_clay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "materials/error_file_stop.h"
#include "math/double_contraction.h"
#include "math/tensor_ops.h"
#include "report/report.h"
#include "tools/fformat.h"

namespace radide::barodesy_clay {

namespace {

// Single-precision roundings, used as the model's constants.
constexpr double pi_s = 3.1415927410125732;
// Differs from the double value below from the eighth decimal on. Exchanging the two sets changes
// the results slightly.
constexpr double sqrt3_s = 1.7320507764816284;
constexpr double inv_sqrt3_s = 0.5773502588272095;
constexpr double sqrt_1_5_s = 1.2247449159622192;
constexpr double fifth_s = 0.20000000298023224;
constexpr double two_ninths_s = 0.2222222238779068;
constexpr double third_s = 0.3333333432674408;
// Exact double values.
constexpr double pi = 3.141592653589793;
constexpr double sqrt3 = 1.7320508075688772;
constexpr double inv_sqrt3 = 0.5773502691896258;
constexpr double B_iso = 13.11396103067893;  // 3.621320343559643^2
constexpr double no_root_y = 174353943.12934494;
constexpr double h_zero_stretching = 1.000000013351432e-10;

// The index counts from 1; a property missing at the end of the list reads as 0.
double prop(std::span<const double> props, int i) {
  return i <= static_cast<int>(props.size()) ? props[static_cast<std::size_t>(i - 1)] : 0.0;
}

void say(const std::string& lines) {
  std::fputs(lines.c_str(), stdout);  // one write: lines of several threads do not mix
  std::fflush(stdout);
}

// A free-format line: a blank, the label (with its trailing blank) and the value after one blank.
std::string real_line(const std::string& label, double v) { return " " + label + " " + ff::list(v) + "\n"; }

mat33 scaled(const mat33& a, double f) {
  mat33 r = a;
  for (auto& row : r)
    for (double& x : row) x *= f;
  return r;
}

bool any_nan(const mat33& a) {
  for (const auto& row : a)
    for (double x : row)
      if (std::isnan(x)) return true;
  return false;
}

// Symmetric tensor of a stress-type vector of n components (11, 22, 33, 12, 13, 23).
mat33 tensor_of(const voigt6& s, int n) {
  // With n = 4 the components 13 and 23 stay zero; with n = 3 all shears do, which getobjtr uses
  // for its tension check.
  mat33 t{};
  t[0][0] = s[0];
  t[1][1] = s[1];
  t[2][2] = s[2];
  if (n > 3) t[0][1] = t[1][0] = s[3];
  if (n > 4) t[0][2] = t[2][0] = s[4];
  if (n > 5) t[1][2] = t[2][1] = s[5];
  return t;
}

voigt6 vector_of(const mat33& t) { return {t[0][0], t[1][1], t[2][2], t[0][1], t[0][2], t[1][2]}; }

// Intergranular strain in strain form (doubled shear) <-> tensor.
mat33 igs_tensor(const double* v) {
  // v must point to six values, as &statev[1] and &asv[1] do. A stored shear of 0.002 becomes two
  // tensor entries of 0.001, and store_igs doubles them again.
  mat33 d{};
  d[0][0] = v[0];
  d[1][1] = v[1];
  d[2][2] = v[2];
  d[0][1] = d[1][0] = 0.5 * v[3];
  d[0][2] = d[2][0] = 0.5 * v[4];
  d[1][2] = d[2][1] = 0.5 * v[5];
  return d;
}
void store_igs(const mat33& d, double* v) {
  v[0] = d[0][0];
  v[1] = d[1][1];
  v[2] = d[2][2];
  v[3] = 2.0 * d[0][1];
  v[4] = 2.0 * d[0][2];
  v[5] = 2.0 * d[1][2];
}

// Elastic rate 2 G0 pel (D + nu0/(1 - 2 nu0) tr D 1), pel = pmin (flag 1) or the pressure of T.
mat33 getobjtr_elast(const mat33& T, const mat33& D, const add_var& av, int flag) {
  // With flag 1 the stiffness no longer depends on the stress, so it does not fade out near zero
  // pressure.
  const double pel = flag == 1 ? av.pmin : -trace_33_r8(T) / 3.0;
  const double f = 2.0 * av.G0 * pel;
  const double lam = av.nu0 / (1.0 - 2.0 * av.nu0) * trace_33_r8(D);
  mat33 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = f * (D[i][j] + (i == j ? lam : 0.0));
  return r;
}

// The barodesy rate at T (shifted), void ratio e, |D| and the direction Dh.
mat33 getobjtr_barocl(const mat33& T, double e, double normD, const mat33& Dh, std::span<const double> props) {
  // The result grows in proportion to normD. Passing 1 therefore gives the rate for the unit
  // direction Dh, which the intergranular branch of getobjtr uses.
  const double phic = prop(props, 1), N = prop(props, 2), lambda = prop(props, 3), kappa = prop(props, 4),
               sig = prop(props, 5);
  const double nT = scaled_frobenius_norm(T);
  const mat33 That = nT == 0.0 ? mat33{} : scaled(T, 1.0 / nT);
  const double p = -trace_33_r8(T) / 3.0;
  const double dD = trace_33_r8(Dh);
  const double s = std::sin(phic * pi_s / 180.0);
  const double Kc = (1.0 - s) / (1.0 + s);
  const double a = std::pow(2.0, lambda / Kc);
  const double c1 = (sqrt3_s / kappa - sqrt3_s / lambda) / (a - 2.0);
  const double c2 = 1.0 / (2.0 * (-(sqrt3_s / kappa) / c1 - (1.0 - a)));
  const double c3 = a / sqrt3_s - (1.0 / c1) / ((kappa + lambda) / 2.0 + ((kappa - lambda) / 2.0) / sqrt3_s * dD) -
                    inv_sqrt3_s;
  // The fallback is the value at dD = 0. It is used for purely volumetric stretching, where the
  // square root below would be zero; alpha is zero there as well, so R becomes isotropic.
  double B = B_iso;
  if (6.0 - 2.0 * dD * dD > 0.0) {
    const double x = 3.621320343559643 - 3.0 * dD / std::sqrt(6.0 - 2.0 * dD * dD);
    B = x * x;
  }
  double alpha = 0.0;
  // For phic = 30 degrees and dD = 0 the inner term is Kc / (1 - Kc) = 0.5, the logarithm ln(1/3)
  // = -1.0986 and alpha = -1.0986 / 1.2247 = -0.897.
  if (1.5 - dD * dD / 2.0 > 0.0)
    alpha = std::log(1.0 - 1.0 / (B * Kc / ((1.0 - Kc) * B_iso) + 1.0)) / std::sqrt(1.5 - dD * dD / 2.0);
  // T has been shifted and checked for tension by getobjtr; the logarithm needs p > 0.
  const double ec = std::exp(N - lambda * std::log(2.0 * p / sig)) - 1.0;
  // At dD = 0 and e = ec this gives f = -0.5 and g = 0.5, so the rate dies out when That equals R.
  const double f = c2 * c3 * dD - 0.5;
  const double g = (1.0 - c2) * c3 * dD + std::pow((1.0 + e) / (1.0 + ec), 1.0 / Kc) - 0.5;
  const mat33 E = expmbaro(scaled(Dh, alpha));
  const double nE = scaled_frobenius_norm(E);
  const mat33 R = nE == 0.0 ? mat33{} : scaled(E, -1.0 / nE);
  // sig cancels, which leaves c1 times the stress norm times the strain rate size.
  const double k = (nT / sig) * (sig * c1) * normD;
  mat33 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = k * (f * R[i][j] + g * That[i][j]);
  return r;
}

// Rates at a point y of the integration vector; with sensitivities unless av.rate_only.
void evolut(ystate& y, ystate& ydot, double pert, const mat33& D, double normD, std::span<const double> props,
            double h, int& error, double& hnew, const add_var& av) {
  mat33 T{};
  T[0][0] = y[0];
  T[1][1] = y[1];
  T[2][2] = y[2];
  T[0][1] = T[1][0] = y[3];
  T[0][2] = T[2][0] = y[4];
  T[1][2] = T[2][1] = y[5];
  additional_state asv{};
  // Layout of y: 0 to 5 stress, 6 to 41 its derivatives in six columns, 42 to 48 void ratio and
  // intergranular strain, 49 to 90 their derivatives in six columns of seven.
  for (int i = 0; i < 7; ++i) asv[i] = y[42 + i];
  hnew = h;
  mat33 Tdot{};
  additional_state arate{};
  getobjtr(Tdot, arate, error, T, D, normD, asv, props, h, hnew, av);
  if (error >= 1) return;
  const voigt6 tv = vector_of(Tdot);
  for (int i = 0; i < 6; ++i) ydot[i] = tv[i];
  for (int i = 0; i < 7; ++i) {
    // getobjtr may have pulled the intergranular strain back to the radius R, so the corrected
    // state replaces the one in y.
    y[42 + i] = asv[i];
    ydot[42 + i] = arate[i];
  }
  if (av.rate_only != 0.0) return;
  // Each column of derivatives gets its rate by a forward difference: stress and state are moved
  // by pert times the column and D by pert in component j, and the change of the rates is divided
  // by pert. No derivative of the law has to be coded.
  for (int j = 1; j <= 6; ++j) {
    const std::size_t jt = static_cast<std::size_t>(6 * j), ja = static_cast<std::size_t>(42 + 7 * j);
    mat33 Tp = T;
    Tp[0][0] += pert * y[jt + 0];
    Tp[1][1] += pert * y[jt + 1];
    Tp[2][2] += pert * y[jt + 2];
    Tp[0][1] = Tp[1][0] = T[0][1] + pert * y[jt + 3];
    Tp[0][2] = Tp[2][0] = T[0][2] + pert * y[jt + 4];
    Tp[1][2] = Tp[2][1] = T[1][2] + pert * y[jt + 5];
    additional_state ap{};
    for (int i = 0; i < 7; ++i) ap[i] = y[42 + i] + pert * y[ja + i];
    mat33 Dp = D;
    if (j <= 3) {
      Dp[j - 1][j - 1] += pert;
    } else {
      // j = 4, 5 and 6 select the pairs 12, 13 and 23. Half of pert goes into each of the two
      // entries because the column refers to engineering shear.
      const int r = j == 6 ? 1 : 0, c = j == 4 ? 1 : 2;
      Dp[r][c] += pert / 2.0;
      Dp[c][r] += pert / 2.0;
    }
    mat33 Tdp{};
    additional_state arp{};
    // A separate variable, so that the proposal of the unperturbed call survives unless a
    // perturbed one fails.
    double hp = h;
    getobjtr(Tdp, arp, error, Tp, Dp, scaled_frobenius_norm(Dp), ap, props, h, hp, av);
    if (error > 0) {
      hnew = hp;
      return;
    }
    const voigt6 tp = vector_of(Tdp);
    for (int i = 0; i < 6; ++i) ydot[jt + static_cast<std::size_t>(i)] = (tp[i] - tv[i]) / pert;
    for (int i = 0; i < 7; ++i) ydot[ja + static_cast<std::size_t>(i)] = (arp[i] - arate[i]) / pert;
  }
}

// Explicit Euler with step-size control and extrapolation over [0, tend]. Returns the error
// (0, 3 gave up, 10 start state not evaluable); h is the proposed first substep of the next
// increment.
int eulexp(ystate& y, double& h, double tend, double tol, double atol, int nmax, double hmin, double pert,
           const mat33& D, double normD, std::span<const double> props, const add_var& av, int& accepted) {
  int error = 0;
  accepted = 0;
  double t = 0.0;
  // The originals are kept because a retry may loosen hmin and nmax, and the proposal returned at
  // the end uses the original minimum.
  const double h0 = h, hmin0 = hmin;
  const int nmax0 = nmax;
  double hsave = h0;
  ystate y0dot{}, yh{}, yhdot{}, y2{}, delta{}, ye{}, yedot{}, yold{};
  double hnew = h;
  evolut(y, y0dot, pert, D, normD, props, h, error, hnew, av);
  if (error >= 3) return error;
  // A start state that the law rejects cannot be cured by a shorter substep, so the separate code
  // 10 makes the driver stop the run.
  if (error == 1) {
    say(" UMAT - first call of constitutive law:\n state variables (stress state) given by the program\n"
        " can not be handled by constitutive law!\n");
    return 10;
  }
  bool last = h0 == tend;
  // A retried substep never passes the end of the increment.
  auto retry = [&](int err, double proposed) {
    y = yold;
    // After error 1 the substep is halved. After error 2 the rate function has proposed a length,
    // which may be very small, so the minimum drops to 1e-16 and three times as many substeps are
    // allowed.
    if (err == 1) {
      h /= 2.0;
    } else {
      h = proposed;
      hmin = 1e-16;
      nmax = static_cast<int>(3.0 * nmax0);
    }
    last = t + h >= tend;
    if (last) h = tend - t;
  };
  // The remainder at the end of the increment may be shorter than hmin and is still taken.
  while (h >= hmin || last) {
    yold = y;
    // Two half steps lead to y2, and delta is their difference from one full Euler step, which
    // estimates the local error.
    for (int i = 0; i < n_used; ++i) yh[static_cast<std::size_t>(i)] = y[i] + 0.5 * h * y0dot[i];
    yhdot = ystate{};
    evolut(yh, yhdot, pert, D, normD, props, h, error, hnew, av);
    if (error >= 3) return error;
    if (error == 1 || error == 2) {
      retry(error, hnew);
      continue;
    }
    for (int i = 0; i < n_used; ++i) {
      y2[i] = yh[i] + 0.5 * h * yhdot[i];
      delta[i] = y2[i] - y[i] - h * y0dot[i];
    }
    double E = 0.0;
    // The error covers the six stress components only, relative to their size. atol keeps the
    // quotient finite when a component is near zero; state and derivatives do not steer the step.
    for (int i = 0; i < 6; ++i) {
      const double r = delta[i] / (std::max(std::abs(y2[i]), std::abs(y[i])) + atol);
      E += r * r;
    }
    E = std::max(std::sqrt(E), 1e-16);
    // With tol = 0.001 an error of 0.004 gives 0.45, so the substep is repeated at 45 percent. An
    // error of 0.00001 gives 9, which the limit below cuts to 5.
    const double fac = 0.9 * std::sqrt(tol / E);
    if (E <= tol) {
      // Adding delta cancels the leading error term of the two half steps and makes the accepted
      // result second order.
      for (int i = 0; i < n_used; ++i) ye[i] = y2[i] + delta[i];
      yedot = ystate{};
      // These rates serve as y0dot of the next substep, so an accepted one costs two evaluations.
      // Failure here rejects the substep while y and t are still unchanged.
      evolut(ye, yedot, pert, D, normD, props, h, error, hnew, av);
      if (error >= 3) return error;
      if (error == 1 || error == 2) {
        retry(error, hnew);
        continue;
      }
      ++accepted;
      t += h;
      if (accepted > nmax) return 3;
      y = ye;
      y0dot = yedot;
      if (last) {
        // hsave replaces the last substep length, which may be a short remainder and would make
        // the next increment start needlessly small.
        h = std::max(hmin0, hsave);
        return 0;
      }
      h = std::min(fac, 5.0) * h;
      if (t + h >= tend) {
        // Half of the length the controller wanted is remembered before h is trimmed to the end of
        // the increment.
        hsave = h / 2.0;
        h = tend - t;
        last = true;
      } else if (h < hmin) {
        break;
      }
    } else {
      h = std::max(fac, 0.2) * h;
      y = yold;
      // The shortened substep no longer reaches the end, so the exemption from hmin ends too.
      last = false;
      if (h < hmin) break;
    }
  }
  return 3;
}

// Only builds the text; the caller prints it in one write.
std::string diagnostic_block(const char* heading, int error, const mat33& T, std::span<const double> props,
                             const additional_state& asv, const add_var& av) {
  std::string s = std::string(" ") + heading + "\n Error = " + ff::list(static_cast<std::int32_t>(error)) +
                  "\n Stresses:\n \n";
  for (int i = 0; i < 3; ++i) {
    s += " ";
    for (int j = 0; j < 3; ++j)
      s += "T(" + std::to_string(i + 1) + "," + std::to_string(j + 1) + ") = " + ff::F(T[i][j], 12, 4) + "  ";
    s += "\n";
  }
  auto indexed = [&](const char* name, std::span<const double> v) {
    for (std::size_t i = 0; i < v.size(); ++i)
      s += std::string(" ") + name + "(" + ff::list(static_cast<std::int32_t>(i + 1)) + ") = " + ff::list(v[i]) +
           "\n";
  };
  indexed("props", props);
  indexed("asv", asv);
  const std::array<double, 11> a = av.values();
  indexed("AddVar", a);
  return s;
}

// Tangent at zero stretching: central differences of the rate law around D = 0.
void getdzjac(mat66& ddsdde, int ntens, const voigt6& stress, const additional_state& asv,
              std::span<const double> props, double pert, const add_var& av) {
  // The rate law is not linear in D, so loading and unloading differ even for tiny rates. Each
  // column is the difference of the rates for +pert and -pert over 2 pert, which averages the two
  // directions. Any failure leaves ddsdde as it was.
  const mat33 T = tensor_of(stress, ntens);
  const double h = h_zero_stretching;
  double m[6][6]{};
  constexpr int rows[6] = {0, 1, 2, 0, 0, 1}, cols[6] = {0, 1, 2, 1, 2, 2};
  for (int j = 0; j < 6; ++j) {
    mat33 Dp{};
    Dp[rows[j]][cols[j]] = pert;
    const mat33 Dm = scaled(Dp, -1.0);
    int error = 0;
    double hnew = h;
    mat33 Tm{}, Tp{};
    additional_state rate{};
    additional_state a = asv;
    getobjtr(Tm, rate, error, T, Dm, pert, a, props, h, hnew, av);
    if (error == 1 || error >= 3) {
      say(diagnostic_block("UMAT: Error during first call with D=0.   ", error, T, props, asv, av));
      return;
    }
    // A fresh copy, because the call before may have changed the intergranular strain in a.
    a = asv;
    getobjtr(Tp, rate, error, T, Dp, pert, a, props, h, hnew, av);
    if (error == 1 || error >= 3) {
      say(diagnostic_block("UMAT: Error during second call with D=0.   ", error, T, props, asv, av));
      return;
    }
    const voigt6 vp = vector_of(Tp), vm = vector_of(Tm);
    for (int i = 0; i < 6; ++i) m[i][j] = (vp[i] - vm[i]) / (2.0 * pert);
  }
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) ddsdde[i][j] = m[i][j];
}

// Shifts the stress by pt and back; the surface check makes no correction in this model.
void stress_correction(voigt6& stress, double e, int ntens, double normD, std::span<const double> props,
                       const add_var& av) {
  if (normD == 0.0) return;
  // onsurf and phis are discarded, so the stress returns to its value apart from the rounding of
  // subtracting and adding pt.
  for (int i = 0; i < 3; ++i) stress[i] -= av.pt;
  const voigt6 copy = stress;
  double onsurf = 0.0, phis = 0.0;
  check_asbs(onsurf, e, stress, ntens, props, phis);
  for (int i = 0; i < 3; ++i) stress[i] = copy[i] + av.pt;
  for (int i = 3; i < ntens; ++i) stress[i] = copy[i];
}

// Elastic shear factor and Poisson ratio derived from the barodesy constants.
void elastic_parameters(std::span<const double> props, double& G0, double& nu0) {
  // Uses the same c1 as getobjtr_barocl, and the strength direction of axial compression at
  // constant volume. The results are factors per unit pressure, which getobjtr_elast multiplies by
  // the pressure.
  const double lambda = prop(props, 3), kappa = prop(props, 4);
  const double s = std::sin(prop(props, 1) * pi_s / 180.0);
  const double Kc = (1.0 - s) / (1.0 + s);
  const double a = std::pow(2.0, lambda / Kc);
  const double c1 = (sqrt3_s / kappa - sqrt3_s / lambda) / (a - 2.0);
  const double k0 = 0.5 * (1.0 / kappa - 1.1547005383792517 * (a - 1.0) * c1 + 1.0 / lambda);
  const double alpha0 = std::log(1.0 - 1.0 / (Kc / (1.0 - Kc) + 1.0)) / sqrt_1_5_s;
  mat33 R0{};
  R0[0][0] = -0.8164965809277261 * alpha0;
  R0[1][1] = 0.4082482904638631 * alpha0;
  R0[2][2] = 0.4082482904638631 * alpha0;
  const mat33 E0 = expmbaro(R0);
  const double nE = scaled_frobenius_norm(E0);
  const mat33 R = nE == 0.0 ? mat33{} : scaled(E0, -1.0 / nE);
  G0 = (R[0][0] - R[1][1]) * c1 / 2.8284271247461903;
  // The usual relation of Poisson's ratio to bulk modulus k0 and shear modulus G0: 1 and 0.6 give
  // 1.8 / 7.2 = 0.25.
  nu0 = (3.0 * k0 - 2.0 * G0) / (6.0 * k0 + 2.0 * G0);
}

// The lines of invalid intergranular strain constants, empty when they are valid.
std::string igs_constant_errors(std::span<const double> props) {
  // Each violated limit adds its lines, so one stop names them all. R > 0 matters most to the
  // later code, which divides by it.
  std::string s;
  const double mR = prop(props, 6), mT = prop(props, 7), R = prop(props, 8), br = prop(props, 9),
               chi = prop(props, 10);
  if (mT < 1.0)
    s += " UMAT: Intergranular strain factor m_T < 1\n" + real_line("m_T = ", mT) + " Programm terminated.\n";
  if (R <= 0.0)
    s += " UMAT: Intergranular strain parameter R <= 0\n" + real_line("R = ", R) + " Programm terminated.\n";
  if (mR < 1.0)
    s += " UMAT: Intergranular strain parameter m_R < 1 \n" + real_line("m_R = ", mR) + " Programm terminated.\n";
  if (br <= 0.0)
    s += " UMAT: Intergranular strain parameter beta_r <= 0\n" + real_line("beta_r = ", br) +
         " Programm terminated.\n";
  if (chi <= 0.0) s += " UMAT: Intergranular strain parameter chi <= 0\n Programm terminated.\n";
  return s;
}

bool any_nan(std::span<const double> v) {
  for (double x : v)
    if (std::isnan(x)) return true;
  return false;
}

}  // namespace

// The order fixes the numbers shown as AddVar(1) to AddVar(11) in the diagnostic text: mode is
// third, pt fourth and pmin last.
std::array<double, 11> add_var::values() const {
  return {0.0, 0.0, mode, pt, G0, nu0, rate_only, 0.0, 0.0, variant, pmin};
}

void eig_3(const mat33& a, mat33& v, vec3& e) {
  // Only the upper triangle of a is read, so the result is that of a symmetric matrix even if the
  // lower one differs.
  double A[3][3] = {{a[0][0], a[0][1], a[0][2]}, {a[0][1], a[1][1], a[1][2]}, {a[0][2], a[1][2], a[2][2]}};
  v = mat33{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  double m = 0.0;
  for (double x : {a[0][0], a[1][1], a[2][2], a[0][1], a[0][2], a[1][2]}) m = std::max(m, std::abs(x));
  constexpr int pairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (int sweep = 0; sweep < 150; ++sweep) {
    // The limit is relative to the largest entry. A zero matrix meets it at once and returns zero
    // eigenvalues with the identity.
    if (std::abs(A[0][1]) + std::abs(A[0][2]) + std::abs(A[1][2]) <= 1e-20 * m) break;
    for (const auto& pq : pairs) {
      const int p = pq[0], q = pq[1];
      if (!(std::abs(A[p][q]) > 1e-20 * m)) continue;
      const double psi = (A[q][q] - A[p][p]) / (2.0 * A[p][q]);
      // Takes the smaller root of t^2 + 2 psi t - 1 = 0, which keeps the rotation within 45
      // degrees. Equal diagonals of 2 with an off-diagonal 1 give psi = 0, t = 1 and the
      // eigenvalues 1 and 3.
      const double t = (psi >= 0.0 ? 1.0 : -1.0) / (std::abs(psi) + std::sqrt(psi * psi + 1.0));
      const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
      // A <- P^T A P with P the rotation (P_pp = P_qq = c, P_pq = s, P_qp = -s); V <- V P.
      for (int k = 0; k < 3; ++k) {
        const double akp = A[k][p], akq = A[k][q];
        A[k][p] = c * akp - s * akq;
        A[k][q] = s * akp + c * akq;
      }
      for (int k = 0; k < 3; ++k) {
        const double apk = A[p][k], aqk = A[q][k];
        A[p][k] = c * apk - s * aqk;
        A[q][k] = s * apk + c * aqk;
      }
      for (int k = 0; k < 3; ++k) {
        const double vkp = v[k][p], vkq = v[k][q];
        v[k][p] = c * vkp - s * vkq;
        v[k][q] = s * vkp + c * vkq;
      }
    }
  }
  e = {A[0][0], A[1][1], A[2][2]};
  // Sorts ascending and moves the eigenvector columns along, so column k of v still belongs to
  // e[k].
  auto swap = [&](int i, int j) {
    if (e[i] > e[j]) {
      std::swap(e[i], e[j]);
      for (int k = 0; k < 3; ++k) std::swap(v[k][i], v[k][j]);
    }
  };
  swap(0, 1);
  swap(1, 2);
  swap(0, 1);
}

// Builds the exponential from eigenvalues and eigenvectors; A has to be symmetric because eig_3
// ignores the lower triangle.
mat33 expmbaro(const mat33& A) {
  mat33 v{};
  vec3 e{};
  eig_3(A, v, e);
  mat33 E{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) E[i][j] += v[i][k] * std::exp(e[k]) * v[j][k];
  return E;
}

double phimob(const voigt6& s, int n) {
  mat33 v{};
  vec3 e{};
  eig_3(tensor_of(s, n), v, e);
  // The logarithms need three compressive principal stresses; tension, a zero stress or a NaN
  // gives the angle 0.
  if (!(e[0] < 0.0 && e[1] < 0.0 && e[2] < 0.0)) return 0.0;
  const double d = std::cbrt(-e[0] * e[1] * e[2]);
  double sum = 0.0;
  for (double x : e) {
    const double l = std::log(-x / d);
    sum += l * l;
  }
  // When two principal stresses are equal, X is the ratio of the larger to the smaller. Pressures
  // of 3, 1 and 1 give X = 3 and asin(-0.5), an angle of 30 degrees.
  const double X = std::exp(std::sqrt(1.5 * sum));
  if (!(X + 1.0 > 1e-10)) return 0.0;
  return std::abs(std::asin((1.0 - X) / (1.0 + X))) * 180.0 / pi;
}

// Returns 1 if the mean pressure is below tol or a principal stress is above -tol. A NaN fails
// both comparisons and yields 0, so callers test for NaN separately.
int check_tension(const voigt6& s, int n, double tol) {
  const double p = -(s[0] + s[1] + s[2]) / 3.0;
  if (p < tol) return 1;
  mat33 v{};
  vec3 e{};
  eig_3(tensor_of(s, n), v, e);
  for (double x : e)
    if (x > -tol) return 1;
  return 0;
}

mat66 elaststiff(double p, std::span<const double> props, int ntens, const add_var& av) {
  const double peff = std::max(p + av.pt, av.pmin);
  const double mR = prop(props, 6);
  const double m = av.mode >= 1.0 && mR >= 1.0 ? mR : 1.0;
  // The factor 1 + nu0 cancels, leaving twice the shear modulus at the pressure peff; m stiffens
  // it only with the intergranular strain switched on.
  const double f = 2.0 * m * av.G0 * (1.0 + av.nu0) * peff / (1.0 + av.nu0);
  const double lam = av.nu0 / (1.0 - 2.0 * av.nu0);
  mat66 d{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d[i][j] = i == j ? f * (1.0 + lam) : f * lam;
  for (int i = 3; i < ntens; ++i) d[i][i] = 0.5 * f;
  return d;
}

void getobjtr(mat33& Tdot, additional_state& asv_rate, int& error, const mat33& T, const mat33& D, double normD,
              additional_state& asv, std::span<const double> props, double h, double& hnew, const add_var& av) {
  // Cleared first, so an early return hands back zero rates together with the error number: 1 asks
  // for half the substep, 2 for the length hnew, 3 ends the integration.
  Tdot = mat33{};
  asv_rate = additional_state{};
  error = 0;
  bool nan = any_nan(T);
  for (double x : asv) nan = nan || std::isnan(x);
  if (nan) {
    say(" UMAT: NaN found in getObjTR\n");
    error = 1;
  }
  const double e = asv[0];
  // A substep change inside the integrator is not tried for this; error 3 goes up to the driver,
  // which asks for a smaller time increment.
  if (e <= 0.0) {
    say(real_line("UMAT: illegal (negative) actual void ratio detected\n e = ", e) +
        " Try a reduced step size (error = " + ff::list(static_cast<std::int32_t>(3)) + ")\n \n");
    error = 3;
    return;
  }
  mat33 Ts = T;
  // The law sees the stress shifted by pt: with pt = 1 a normal stress of -0.5 counts as -1.5.
  for (int i = 0; i < 3; ++i) Ts[i][i] -= av.pt;
  const mat33 Dh = normD == 0.0 ? mat33{} : scaled(D, 1.0 / normD);
  const voigt6 tv = vector_of(Ts);
  if (check_tension(tv, 3, 0.0) != 0) {
    std::string s = " getobjTR: Tension stress in Input\n T =";
    for (double x : tv) s += " " + ff::list(x);
    say(s + "\n");
    error = 1;
    return;
  }
  // Selects the response: 1 elastic at the pressure pmin when the stress is nearly zero, 0 plain
  // barodesy, 2 with intergranular strain.
  int trmod = check_tension(tv, 3, av.pmin) != 0 ? 1 : 0;
  const int mode = static_cast<int>(av.mode);
  double m = 1.0, rho = 0.0, c = 0.0;
  double R = 0.0, mR = prop(props, 6), mT = prop(props, 7), br = 0.0, chi = prop(props, 10);
  mat33 dhat{};
  if (mode >= 1 && av.variant <= 1.0) {
    R = prop(props, 8);
    m = mR;
    br = prop(props, 9);
    const bool near = trmod == 1;
    trmod = 2;
    double onsurf = 0.0, phis = 0.0;
    check_asbs(onsurf, e, tv, 6, props, phis);
    // Near zero stress the elastic branch wins over the intergranular one but keeps the stiffness
    // factor mR.
    if (near)
      trmod = 1;
    else
      m = 1.0;
    mat33 delta = igs_tensor(&asv[1]);
    double nd = scaled_frobenius_norm(delta);
    rho = nd / R;
    // The stored strain must not exceed the radius R; the shortened one goes back through asv,
    // which evolut copies into y.
    if (rho > 1.0) {
      rho = 1.0;
      delta = scaled(delta, R / nd);
      store_igs(delta, &asv[1]);
    }
    // On the limit surface the intergranular strain is set to full length along the stretching.
    // Then rho = c = 1, and the interpolation below reduces to the plain barodesy rate Tb.
    if (onsurf != 0.0) {
      rho = 1.0;
      delta = scaled(Dh, R);
      store_igs(delta, &asv[1]);
    }
    nd = scaled_frobenius_norm(delta);
    dhat = nd == 0.0 ? mat33{} : scaled(delta, 1.0 / nd);
    // Cosine between the stored strain and the stretching: positive for continued loading,
    // negative after a reversal.
    c = contract_33_33_r8(dhat, Dh);
  }
  // Takes out the NaN input found above before any rate is computed.
  if (error > 0) return;
  if (trmod == 1) {
    Tdot = scaled(getobjtr_elast(Ts, D, av, 1), m);
  } else if (trmod == 0) {
    Tdot = getobjtr_barocl(Ts, e, normD, Dh, props);
  } else {
    double Dmax = 0.0;
    for (const auto& row : D)
      for (double x : row) Dmax = std::max(Dmax, std::abs(x));
    if (c <= 0.0)
      hnew = fifth_s * R / (Dmax * h);
    else if (rho < 1.0)
      hnew = std::abs(fifth_s * R / (1.0 - std::pow(rho, br))) / (Dmax * h);
    else
      hnew = h;
    // A substep longer than the proposal is refused before the costly rates are evaluated, and
    // eulexp retries with hnew.
    if (hnew < h) {
      error = 2;
      say(" getObjTR: Error after calculation of stress rate\n error = " + ff::list(static_cast<std::int32_t>(error)) +
          "\n TRmod = " + ff::list(static_cast<std::int32_t>(trmod)) + "\n");
      return;
    }
    const mat33 Tb = getobjtr_barocl(Ts, e, normD, Dh, props);
    mat33 LD{}, Ld{};
    double w = c;
    if (mode == 1) {
      LD = getobjtr_elast(Ts, D, av, 0);
      Ld = getobjtr_elast(Ts, dhat, av, 0);
    } else {
      // Other modes have no separate elastic law. Half the difference of the rates for opposite
      // directions gives the part that changes sign with the direction, and this takes the place
      // of the elastic rate.
      const mat33 Tneg = getobjtr_barocl(Ts, e, normD, scaled(Dh, -1.0), props);
      const mat33 Lp = getobjtr_barocl(Ts, e, 1.0, dhat, props);
      const mat33 Lm = getobjtr_barocl(Ts, e, 1.0, scaled(dhat, -1.0), props);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          LD[i][j] = (Tb[i][j] - Tneg[i][j]) / 2.0;
          Ld[i][j] = (Lp[i][j] - Lm[i][j]) / 2.0;
        }
      // Squares the cosine but keeps its sign: -0.5 becomes -0.25.
      w = c * std::abs(c);
    }
    const double rc = std::pow(rho, chi);
    // M runs from mR at rho = 0 to mT at rho = 1. With rho = 1 and an exact reversal, c = -1, the
    // sum below comes to mR LD.
    const double M = (1.0 - rc) * mR + rc * mT;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        if (c <= 0.0)
          Tdot[i][j] = M * LD[i][j] + rc * (mR - mT) * w * normD * Ld[i][j];
        else
          Tdot[i][j] = M * LD[i][j] + rc * (1.0 - mT) * w * normD * Ld[i][j] + rc * w * (Tb[i][j] - LD[i][j]);
      }
  }
  // Volume change acts on the solid and void parts together: tr D = -0.01 at e = 0.8 gives a rate
  // of -0.018.
  asv_rate[0] = trace_33_r8(D) * (1.0 + e);
  if (mode > 0) {
    mat33 drate = D;
    // Under continued loading the share rho^br of the radial part is taken out, so growth stops at
    // rho = 1. After a reversal the strain follows D in full.
    if (c > 0.0) {
      const double k = std::pow(rho, br) * contract_33_33_r8(dhat, D);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) drate[i][j] = D[i][j] - k * dhat[i][j];
    }
    asv_rate[1] = drate[0][0];
    asv_rate[2] = drate[1][1];
    asv_rate[3] = drate[2][2];
    asv_rate[4] = 2.0 * drate[0][1];
    asv_rate[5] = 2.0 * drate[0][2];
    asv_rate[6] = 2.0 * drate[1][2];
  }
}

void check_asbs(double& onsurf, double e, const voigt6& s, int n, std::span<const double> props, double& phis) {
  onsurf = 0.0;
  const double phim = phimob(s, n);
  const double mean = (s[0] + s[1] + s[2]) / 3.0;
  // Without mean compression phis keeps the caller's value and onsurf is 0.
  if (!(mean < -1e-10)) return;
  const double phic = prop(props, 1), N = prop(props, 2), lambda = prop(props, 3), kappa = prop(props, 4);
  const double p = -mean;
  const double sn = std::sin(phic * pi_s / 180.0);
  const double Kc = (1.0 - sn) / (1.0 + sn);
  const double d0 = (3.0 * std::sqrt(Kc * (1.0 - Kc) * (1.0 - sn) * sn) + 3.0 * Kc * sn) / (2.0 * (Kc - (1.0 - sn)));
  const double k = Kc / (d0 * d0 * (1.0 - Kc));
  const double a = std::pow(2.0, lambda / Kc);
  const double c1 = (sqrt3 / kappa - sqrt3_s / lambda) / (a - 2.0);
  // The pressure on the normal compression line at void ratio e; x below compares the current
  // pressure with it.
  const double pe = std::exp((N - std::log(1.0 + e)) / lambda);
  const double x = std::pow(2.0 * p / pe, lambda / Kc);
  const double u = -1.0 / (lambda * c1);
  const double v = ((lambda - kappa) / 3.4641016151377544) * c1;
  const double w = ((lambda + kappa) / 2.0) * c1;
  const double b = a * inv_sqrt3 - inv_sqrt3;
  const double qa = v * b - v * u;
  const double qb = 1.0 - v - b * w + v * x + w * u;
  const double qc = w * (1.0 - x);
  // A negative radicand gives NaN roots, which fail both range tests and lead to no_root_y.
  const double root = std::sqrt(qb * qb - 4.0 * qa * qc);
  const double ta = (root - qb) / (2.0 * qa);
  const double tb = (-qb - root) / (2.0 * qa);
  // A root is the trace of a unit stretching direction, which cannot exceed sqrt(3) in size; ta is
  // preferred if both qualify.
  auto in_range = [](double t) { return t >= -sqrt3 && t <= sqrt3; };
  double y = no_root_y;
  if (in_range(ta) || in_range(tb)) {
    const double t = in_range(ta) ? ta : tb;
    y = 6.0 - 2.0 * t * t > 0.0 ? -3.0 * t / std::sqrt(6.0 - 2.0 * t * t) : 0.0;
  }
  // For phic = 30 degrees and y = 0 the product d0 d0 k is 0.5, so z = 1/3 and phis = 30, the
  // critical friction angle. The very large no_root_y drives z to 1 and phis to 0.
  const double z = 1.0 - 1.0 / ((y - d0) * (y - d0) * k + 1.0);
  phis = std::abs(std::asin((1.0 - z) / (1.0 + z))) * 180.0 / pi_s;
  // The mobilised angle counts as on the surface from 0.005 degrees below it: against phis = 30 an
  // angle of 29.996 does, 29.99 does not.
  if (phis - phim <= 0.005) onsurf = 1.0;
}

std::string constant_errors(std::span<const double> props) {
  // Returns at once because the checks below index the first five constants directly.
  if (props.size() < 5)
    return " UMAT: To less material constants.\n nprops =  " + ff::list(static_cast<std::int32_t>(props.size())) +
           "\n You have to define at least nprops=5 constants:\n phi_c [degree], N, Lambda, Kappa, Sigma*\n";
  std::string s;
  const double phi = props[0] * pi_s / 180.0;
  if (phi <= 0.0) s += real_line("UMAT: phic = props(1) must be > 0!, phic = ", phi);
  if (props[0] >= 90.0) s += " UMAT: phic = props(1) must be < 90\n";
  if (props[1] <= 0.0) s += " UMAT: N = props(2) must be > 0\n";
  if (props[2] <= 0.0) s += " UMAT: lambda = props(3) must be > 0\n";
  if (props[3] <= 0.0) s += " UMAT: kappa = props(4) must be > 0\n";
  if (props[4] <= 0.0) s += " UMAT: Sigma*= props(5) must be > 0\n";
  if (!s.empty()) s += " Program terminated.\n";
  return s;
}

void check_material(std::span<const double> props) {
  const std::string lines = constant_errors(props);
  if (!lines.empty()) stop_with_screen_lines(lines);
  // Another reference stress is allowed, so this only warns.
  if (props[4] != 1.0) report_warning("UMAT: Use Sigma*/= 1 only when NOT calculating in kPa");
}

namespace {

// A void ratio above 100 (state variable 1) reads as 100 + OCR: it becomes the void ratio of that
// overconsolidation ratio at the mean pressure p0 (at least 0.5). An OCR below 1 stops the run.
void void_ratio_of_ocr(std::span<double> statev, double N, double lambda, double p0) {
  double& e = statev[0];
  if (!(e > 100.0)) return;
  // A value of 102 means a ratio of 2. With N = 1, lambda = 0.1 and p = 100 the exponent is 1 -
  // 0.4605 - 0.0693 = 0.4702, and e becomes 0.600.
  const double ocr = e - 100.0;
  const double p = p0 < 0.5 ? 0.5 : p0;
  if (ocr < 1.0) stop_with_screen_lines(" UMAT: OCR less than 1, program terminated\n");
  e = std::exp(N - lambda * std::log(p) - lambda * std::log(ocr)) - 1.0;
}

// The overconsolidation ratio of the stress at the void ratio e: the pressure of the normal
// compression line at e over the mean pressure; 0 under tension or where it is not a number.
double ocr_of(const voigt6& stress, double e, double N, double lambda) {
  const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
  double ratio = 0.0;
  if (mean < 0.0) ratio = std::exp((N - std::log(1.0 + e)) / lambda) / (-mean);
  return std::isnan(ratio) ? 0.0 : ratio;
}

}  // namespace

void barodesy_clay_start_state(std::span<double> statev, const voigt6& stress, std::span<const double> props) {
  if (statev.size() < static_cast<std::size_t>(n_state_variables)) return;
  const double N = prop(props, 2), lambda = prop(props, 3);
  // Can be repeated: after the first conversion e is no longer above 100 and stays. The driver
  // makes the same call for states that did not pass here.
  void_ratio_of_ocr(statev, N, lambda, -(stress[0] + stress[1] + stress[2]) / 3.0);
  statev[14 - 1] = ocr_of(stress, statev[0], N, lambda);
}

void barodesy_clay(voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& strain_end,
                   const voigt6& dstran, std::span<const double> props, const call_args& a, bool& cutback) {
  const int ntens = a.ntens;
  const int nshr = ntens == 6 ? 3 : 1;
  const double dtime = a.dtime;
  auto sv = [&](int i) -> double& { return statev[static_cast<std::size_t>(i - 1)]; };

  const std::string bad_constants = constant_errors(props);
  if (!bad_constants.empty()) stop_with_screen_lines(bad_constants);
  const double N = prop(props, 2), lambda = prop(props, 3);
  const double p0 = -(stress[0] + stress[1] + stress[2]) / 3.0;
  add_var av;
  av.mode = sv(8);
  av.pt = sv(11);
  // The elastic constants are derived once and kept in state variables 21 and 22. Positive values
  // found there are used as they are, even if the properties have changed since.
  if (sv(21) <= 0.0 || sv(22) <= 0.0) {
    elastic_parameters(props, av.G0, av.nu0);
  } else {
    av.G0 = sv(21);
    av.nu0 = sv(22);
  }

  const voigt6 stress_in = stress;
  // Copied before the conversion of the overconsolidation ratio, so a failed increment hands back
  // the original value and converts it again on the next try.
  double entry_state[n_state_variables];
  for (int i = 0; i < n_state_variables; ++i) entry_state[i] = statev[static_cast<std::size_t>(i)];
  auto restore = [&] {
    stress = stress_in;
    for (int i = 0; i < n_state_variables; ++i) statev[static_cast<std::size_t>(i)] = entry_state[i];
  };

  void_ratio_of_ocr(statev, N, lambda, p0);
  sv(24) = (prop(props, 1) / 180.0) * pi_s * 180.0 / pi_s;
  sv(23) = 1.0;

  const double R = prop(props, 8);
  mat33 delta{};
  if (sv(8) > 0.0) {
    const std::string bad = igs_constant_errors(props);
    if (!bad.empty()) stop_with_screen_lines(bad);
    delta = igs_tensor(&statev[1]);
    const double nd = scaled_frobenius_norm(delta);
    if (nd > R) delta = scaled(delta, R / nd);
  }
  // With the intergranular strain switched off delta is still zero, and this clears whatever was
  // stored.
  store_igs(delta, &statev[1]);

  additional_state asv{};
  for (int i = 0; i < 7; ++i) asv[i] = statev[static_cast<std::size_t>(i)];

  mat33 D{};
  if (dtime > 0.0) {
    D[0][0] = dstran[0] / dtime;
    D[1][1] = dstran[1] / dtime;
    D[2][2] = dstran[2] / dtime;
    // Halves the engineering shear. A dtime of zero skips the block, leaves D zero and leads to
    // the branch that computes a tangent only.
    D[0][1] = D[1][0] = dstran[3] / (2.0 * dtime);
    if (nshr != 1) D[0][2] = D[2][0] = dstran[4] / (2.0 * dtime);
    if (nshr == 3) D[1][2] = D[2][1] = dstran[5] / (2.0 * dtime);
  }
  const double normD = scaled_frobenius_norm(D);

  // The derivative columns start at zero because the start stress does not depend on the strain of
  // this increment.
  ystate y{};
  for (int i = 0; i < ntens; ++i) y[static_cast<std::size_t>(i)] = stress[i];
  for (int i = 0; i < 7; ++i) y[static_cast<std::size_t>(42 + i)] = asv[i];
  constexpr double tol = 0.001, atol = 0.001;
  double h = sv(10) > 0.0 ? sv(10) : 1e-4;
  constexpr int nmax = 10000;
  constexpr double hmin = 1e-10;
  // The perturbation follows the size of the strain rate but never drops below 1e-7.
  const double pert = std::max(normD, 1.0) * 1e-7;

  if (any_nan(std::span<const double>(stress.data(), static_cast<std::size_t>(ntens))) ||
      any_nan(std::span<const double>(dstran.data(), static_cast<std::size_t>(ntens))) || any_nan(props))
    stop_with_screen_lines(" barodesy_clay: Found NaN in Input Data\n");

  const int tension = check_tension(stress, ntens, 0.0);
  int error = 0, accepted = 0;
  bool integrated = false;
  if (normD == 0.0) {
    if (tension == 0) {
      getdzjac(ddsdde, ntens, stress, asv, props, pert, av);
    } else {
      ddsdde = elaststiff(p0, props, ntens, av);
      for (int i = 0; i < n_state_variables; ++i) statev[static_cast<std::size_t>(i)] = entry_state[i];
    }
  } else {
    stress_correction(stress, sv(1), ntens, normD, props, av);
    if (tension == 0) {
      // A proposal that is too small or longer than the increment is replaced by the whole
      // increment; the error control shortens it if needed.
      if (h <= 1e-10 || h > dtime) h = dtime;
      error = eulexp(y, h, dtime, tol, atol, nmax, hmin, pert, D, normD, props, av, accepted);
      integrated = true;
      if (error == 3) say(" barodesy_clay: ask the program for a reduced step size (error=3)\n");
      if (error == 10) stop_with_screen_lines(" error = " + ff::list(static_cast<std::int32_t>(error)) + "\n");
      for (int i = 0; i < ntens; ++i) stress[i] = y[static_cast<std::size_t>(i)];
      for (int i = 0; i < 7; ++i) statev[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(42 + i)];
      // Column j starts at 6 + 6 j and holds the derivative by the strain rate. The strain
      // increment is the rate times dtime, so the division turns it into a derivative by strain.
      for (int i = 0; i < ntens; ++i)
        for (int j = 0; j < ntens; ++j) ddsdde[i][j] = y[static_cast<std::size_t>(6 + 6 * j + i)] / dtime;
    } else {
      // A start stress in tension gets one Euler step over the whole increment without
      // derivatives; the tangent then comes from elaststiff at the resulting pressure.
      add_var single = av;
      single.rate_only = 1.0;
      ystate ydot{};
      double hnew = dtime;
      evolut(y, ydot, pert, D, normD, props, dtime, error, hnew, single);
      for (int i = 0; i < n_used; ++i) y[static_cast<std::size_t>(i)] += dtime * ydot[static_cast<std::size_t>(i)];
      for (int i = 0; i < ntens; ++i) stress[i] = y[static_cast<std::size_t>(i)];
      for (int i = 0; i < 7; ++i) statev[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(42 + i)];
      ddsdde = elaststiff(-(stress[0] + stress[1] + stress[2]) / 3.0, props, ntens, av);
    }
  }

  // The end stress is judged after the shift by state variable 11, the same shift under which the
  // rates were evaluated.
  voigt6 shifted = stress;
  for (int i = 0; i < 3; ++i) shifted[i] -= sv(11);
  if (check_tension(shifted, ntens, 0.0) != 0 || error > 0) {
    // The increment failed: its start is kept and, for a real strain increment, a smaller time
    // increment is asked for.
    restore();
    if (normD > 0.0) cutback = true;
    return;
  }
  bool nan = any_nan(std::span<const double>(stress.data(), static_cast<std::size_t>(ntens)));
  for (int i = 0; i < ntens && !nan; ++i)
    nan = any_nan(std::span<const double>(ddsdde[i].data(), static_cast<std::size_t>(ntens)));
  if (nan) {
    say(" barodesy_clay: Found NaN in Output Data\n");
    restore();
    cutback = true;
    return;
  }
  stress_correction(stress, sv(1), ntens, normD, props, av);

  // Output state variables.
  sv(12) = phimob(stress, ntens);
  {
    const voigt6& x = strain_end;
    const double g5 = ntens > 4 ? x[4] : 0.0, g6 = ntens > 5 ? x[5] : 0.0;
    sv(13) = std::sqrt(two_ninths_s * ((x[0] - x[1]) * (x[0] - x[1]) + (x[1] - x[2]) * (x[1] - x[2]) +
                                       (x[2] - x[0]) * (x[2] - x[0])) +
                       third_s * (x[3] * x[3] + g5 * g5 + g6 * g6));
  }
  sv(15) = normD == 0.0 ? 0.0 : trace_33_r8(D) / normD;
  {
    // Starts from the stored angle, since check_asbs leaves phis alone when there is no mean
    // compression.
    double onsurf = 0.0, phis = sv(25);
    check_asbs(onsurf, sv(1), stress, ntens, props, phis);
    sv(25) = phis;
    sv(26) = onsurf >= 1.0 ? 1.0 : 0.0;
  }
  sv(14) = ocr_of(stress, sv(1), N, lambda);
  if (dtime == 0.0) {
    sv(17) = 0.0;
  } else {
    const mat33 Tdot = scaled(tensor_of(voigt6{stress[0] - stress_in[0], stress[1] - stress_in[1],
                                               stress[2] - stress_in[2], stress[3] - stress_in[3],
                                               stress[4] - stress_in[4], stress[5] - stress_in[5]},
                                        ntens),
                              1.0 / dtime);
    sv(17) = contract_33_33_r8(Tdot, D);
  }
  // Stores the proposed substep for the next call, which reads it as its first h.
  sv(10) = std::min(h, dtime);
  sv(18) = integrated ? accepted : 0;
  sv(23) = 1.0;
  {
    const mat33 T = tensor_of(stress, ntens);
    double lode = 0.0;
    const double dq = std::sqrt(0.5 * ((T[0][0] - T[1][1]) * (T[0][0] - T[1][1]) +
                                       (T[1][1] - T[2][2]) * (T[1][1] - T[2][2]) +
                                       (T[2][2] - T[0][0]) * (T[2][2] - T[0][0]) +
                                       6.0 * (T[0][1] * T[0][1] + T[0][2] * T[0][2] + T[1][2] * T[1][2])));
    // An isotropic stress has no Lode angle, so 0 is reported.
    if (dq > 0.0) {
      mat33 s = T;
      const double m = trace_33_r8(T) / 3.0;
      for (int i = 0; i < 3; ++i) s[i][i] -= m;
      const double J2 = 0.5 * contract_33_33_r8(s, s);
      const double J3 = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                        s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                        s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
      if (J2 > 0.0) {
        // Deviatoric stresses of -2, 1 and 1 give J2 = 3, J3 = -2 and x = -1, hence about +30
        // degrees for axial compression. The narrow bands at both ends catch rounding beyond the
        // domain of asin.
        const double x = 0.5 * J3 * std::sqrt(std::pow(3.0 / J2, 3));
        if (x >= 0.9999899864196777 && x <= 1.0000100135803223)
          lode = -29.99999916517397;
        else if (x >= -1.0000100135803223 && x <= -0.9999899864196777)
          lode = 29.99999916517397;
        else if (x >= -1.0 && x <= 1.0)
          lode = -(std::asin(x) * 180.0 / pi_s) / 3.0;
      }
    }
    sv(16) = lode;
  }
  if (sv(8) >= 1.0) {
    mat33 d = igs_tensor(&statev[1]);
    const double nd = scaled_frobenius_norm(d);
    if (nd == 0.0) {
      sv(19) = 0.0;
      sv(20) = 0.0;
    } else {
      double n2 = nd;
      // The explicit substeps can end slightly outside the radius R, so the strain is shortened
      // once more before its size and direction are reported.
      if (nd > R) {
        d = scaled(d, R / nd);
        store_igs(d, &statev[1]);
        n2 = R;
      }
      sv(19) = n2 / R;
      const mat33 Dh = normD == 0.0 ? mat33{} : scaled(D, 1.0 / normD);
      sv(20) = contract_33_33_r8(scaled(d, 1.0 / n2), Dh);
    }
  } else {
    sv(19) = 0.0;
    sv(20) = 0.0;
  }
  sv(21) = av.G0;
  sv(22) = av.nu0;
}

}  // namespace radide::barodesy_clay
