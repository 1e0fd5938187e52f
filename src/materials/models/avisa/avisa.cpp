/*
 * Integrates strain increments of a clay model with intergranular strain and optional creep, in
 * two versions chosen by an argument. The driver splits the increment into equal parts and runs
 * the same chain on each: stiffness from the current stress and void ratio, intergranular strain,
 * flow rule, degree of nonlinearity, then the stress update and its tangent. The order matters,
 * because the flow rule needs the loading direction N and the stress ratio rr, and the tangent
 * needs the flow direction the flow rule leaves in the state. Work is done on local copies, and
 * the caller's stress, statev and tangent are written after the last sub-increment has succeeded.
 * The start state of the first increment is shared with a separate entry that derives it without
 * integrating.
 */
#include "materials/models/avisa/avisa.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "materials/models/avisa/avisa_error_file.h"
#include "math/determinants_inverse.h"
#include "math/double_contraction.h"
#include "math/invariants.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "report/report.h"
#include "tools/fformat.h"

namespace radide::avisa {

namespace {

constexpr double sqrt_3_2 = 1.224744871391589;
constexpr double sqrt_2_3 = 0.816496580927726;
constexpr double sqrt_6 = 2.449489742783178;
constexpr double sqrt_3 = 1.7320508075688772;
constexpr double inv_sqrt_3 = 0.5773502691896258;
constexpr double ln_2 = 0.6931471805599453;
// Pi rounded to single precision; it converts the mobilised friction angle of state variable 21 to
// degrees.
constexpr double pi_single = 3.1415927410125732;
constexpr double y_max_2022 = 1.2000000476837158;

// State-variable positions, counted from 1.
constexpr int sv_void_ratio = 1;
// The intergranular strain takes positions 3 to 8 and its back strain 9 to 14, six places each,
// also when a plane case uses four of them.
constexpr int sv_h = 3;
constexpr int sv_c = 9;
constexpr int sv_eacc = 15;
constexpr int sv_ocr = 16;

// Turns a position counted from 1 into an index, without a range check: the caller must know that
// statev is long enough.
double& at(std::span<double> statev, int position) { return statev[static_cast<std::size_t>(position - 1)]; }

bool any_nan(const mat33& a) {
  for (const auto& r : a)
    for (double x : r)
      if (std::isnan(x)) return true;
  return false;
}
bool any_nan(const mat3333& a) {
  for (const auto& b : a)
    for (const auto& c : b)
      if (any_nan(c)) return true;
  return false;
}

mat33 scaled(const mat33& a, double f) {
  mat33 r = a;
  for (auto& row : r)
    for (double& x : row) x *= f;
  return r;
}
void scale(mat3333& a, double f) {
  for (auto& b : a)
    for (auto& c : b)
      for (auto& r : c)
        for (double& x : r) x *= f;
}
// Returns a + f b as a new tensor, so the result may be assigned to one of the arguments; f = -1
// gives the difference.
mat33 plus(const mat33& a, const mat33& b, double f = 1.0) {
  mat33 r = a;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] += f * b[i][j];
  return r;
}

// Lode-angle measure -sqrt(6) tr(T*^3) / (T*:T*)^1.5, zero for a zero deviator.
double lode_measure(const mat33& Tdev) {
  // The exact zero test avoids 0/0 for an isotropic stress. With tension positive, triaxial
  // compression diag(-2, 1, 1) gives tr = -6 and tt = 6, hence +1; extension diag(2, -1, -1) gives
  // -1.
  const double tt = contract_33_33_r8(Tdev, Tdev);
  if (tt == 0.0) return 0.0;
  return -sqrt_6 * trace_33_r8(matmul33(matmul33(Tdev, Tdev), Tdev)) / std::pow(tt, 1.5);
}

// Lode factor g in [c, 1] and its interpolation g2 between the isotropic axis and ||r|| = g.
double lode_factor(double c, double cos3theta) {
  // A measure of +1 gives 2c/2c = 1 and -1 gives 2c/2 = c, so strength is full in compression and
  // reduced to c in extension. The clamps below remove rounding beyond these ends.
  double g = 2.0 * c / ((1.0 + c) - (1.0 - c) * cos3theta);
  if (g > 1.0) g = 1.0;
  if (g < c) g = c;
  return g;
}
double interpolated_lode_factor(double c, double g, double norm_r) {
  return std::max(c, std::min(1.0, 1.0 + norm_r * (g - 1.0) / g));
}

std::string_view termination_line(version v) {
  return v == version::avisa ? "The calculation has been terminated (umat AVISA)"
                             : "The calculation has been terminated (avisa_2022 AVISA)";
}

// Prints the lines on the screen (one write) and ends the run with exit status 1.
[[noreturn]] void stop_with_lines(const std::string& lines) {
  report_error_enter();
  std::fputs(lines.c_str(), stdout);
  std::fputs(" -----------------------\n", stdout);
  std::fflush(stdout);
  std::string message = lines;
  // The report takes the text as a single line, while the screen output above keeps its line
  // breaks.
  std::replace(message.begin(), message.end(), '\n', ' ');
  report_error(message);
}

}  // namespace

material_constants read_constants(version v, std::span<const double> props) {
  // A constant beyond the end of a short list reads as zero instead of reaching outside the span.
  auto p = [&](int i) { return i <= static_cast<int>(props.size()) ? props[static_cast<std::size_t>(i - 1)] : 0.0; };
  material_constants m;
  m.lambda = p(1);
  m.kappa = p(2);
  m.ei0s = p(3);
  m.nuh = p(4);
  m.alpha = p(5);
  m.Mc = p(6);
  m.fb0 = p(7);
  m.Iv = p(8);
  m.R = p(9);
  m.mR = p(10);
  m.betaH = p(11);
  m.chi0 = p(12);
  m.chimax = p(13);
  m.eaccpar = p(14);
  m.k = p(15);
  m.isis = p(16);
  m.kWater = v == version::avisa ? p(17) : 0.0;
  return m;
}

// An empty result means the constants pass. The tests on fb0 and R are written as negated
// comparisons so that a NaN fails them too. They protect later steps: the logarithm of (fb0^2 -
// 1)/fb0^2 needs fb0 > 1, and R is a divisor.
std::string input_error_lines(version v, const material_constants& mat) {
  std::string text;
  if (mat.isis != 1.0 && mat.isis != 0.0)
    text = "mat%isis can either take the value 1 or 0";
  else if (mat.fb0 == 1.0 && v == version::avisa_2022)
    text = "mat%fb0 can note take the value 1";
  else if (!(mat.fb0 > 1.0))
    text = "The reference-surface factor fb0 (constant 7) must be larger than 1";
  else if (!(mat.R > 0.0))
    text = "The diameter R of the elastic range of the intergranular strain (constant 9) must be positive";
  if (text.empty()) return {};
  return " -------- ERROR --------\n " + text + "\n " + std::string(termination_line(v)) + "\n";
}

void check_constants(version v, std::span<const double> props) {
  const std::string lines = input_error_lines(v, read_constants(v, props));
  if (!lines.empty()) stop_with_lines(lines);
}

// Fills sv.EE and hands back the stress deviator and the normalised ratio rr, whose norm is q/(Mc
// p): with p = 100, q = 50 and Mc = 1 it is 0.5. The pressure p must be positive, since rr divides
// by it and the stiffness grows in proportion to it.
void stiffness(const mat33& T, state& sv, const material_constants& mat, double A, double p, mat33& Tdev, mat33& rr) {
  const double t = trace_33_r8(T);
  Tdev = T;
  for (int i = 0; i < 3; ++i) Tdev[i][i] -= t / 3.0;
  rr = scaled(Tdev, 1.0 / p / (sqrt_2_3 * mat.Mc));
  const double K = (1.0 + sv.e) * p / ((1.0 - A) * mat.lambda);
  const double G = 3.0 * K * (1.0 - 2.0 * mat.nuh) / (2.0 * (1.0 + mat.nuh));
  // Factor of the coupling between shear and volume; the coupling vanishes for an isotropic
  // stress, where rr is zero.
  const double c = K / (sqrt_3 * mat.Mc);
  // E0 = 2G P_dev + 3K P_vol - c (r (x) 1 + 1 (x) r)
  mat3333 E0{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          const double dij = i == j, dkl = k == l;
          const double Isym = 0.5 * ((i == k) * (j == l) + (i == l) * (j == k));
          const double vol = (inv_sqrt_3 * dij) * (inv_sqrt_3 * dkl);
          E0[i][j][k][l] = 2.0 * G * (Isym - dij * dkl / 3.0) + 3.0 * K * vol - c * (rr[i][j] * dkl + dij * rr[k][l]);
        }
  // EE_ijkl = M_ia M_jb M_kc M_ld E0_abcd, M = (1 - sqrt a) n (x) n + sqrt a 1
  const double s = std::sqrt(mat.alpha);
  const vec3& n = sv.sedimentation;
  mat33 M = scaled(outer_vec3_vec3_r8(n, n), 1.0 - s);
  for (int i = 0; i < 3; ++i) M[i][i] += s;
  mat3333 Q{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) Q[i][j][k][l] = M[i][k] * M[j][l];
  // M is symmetric, so the same Q can act on both index pairs.
  sv.EE = contract_3333_3333_r8(contract_3333_3333_r8(Q, E0), Q);
}

// Finds the mobilisation of the intergranular strain, the flow direction sv.m and the critical
// void ratio. It reads sv.h and N as intergranular_strain left them, and it also advances sv.eacc,
// so it must run once per sub-increment.
flow_result flowrule(state& sv, const material_constants& mat, double cMe, const mat33& Tdev, const mat33& rr,
                     double p, const mat33& N, const mat33& depsb) {
  flow_result f;
  const double R = mat.R;
  // Distance of h from its limit R N: h = R N gives 1, h = 0 gives 0.5 for a unit N, and h = -R N
  // gives 0.
  f.rho = 1.0 - scaled_frobenius_norm(plus(scaled(N, R), sv.h, -1.0)) / (2.0 * R);
  if (f.rho > 1.0) f.rho = 1.0;
  if (f.rho < 0.0) f.rho = 0.0;
  f.chi = mat.chi0 + (mat.chimax - mat.chi0) * sv.eacc;
  const double norm_d = scaled_frobenius_norm(depsb);
  double b = 0.0;
  // Strain against N counts as zero loading, so yh cannot turn negative; a zero strain increment
  // leaves b at zero without a division.
  if (norm_d != 0.0) b = std::max(0.0, contract_33_33_r8(N, scaled(depsb, 1.0 / norm_d)));
  f.yh = std::pow(f.rho, f.chi) * b;
  f.cos3theta = lode_measure(Tdev);
  const double g = lode_factor(cMe, f.cos3theta);
  const double norm_r = scaled_frobenius_norm(rr);
  f.g2 = interpolated_lode_factor(cMe, g, norm_r);
  // The volumetric part of the flow direction vanishes where norm_r reaches g2, leaving purely
  // deviatoric flow. Below that, d is positive and its subtraction from the diagonal gives
  // compression.
  const double d = sqrt_2_3 * mat.Mc * (f.g2 - norm_r);
  f.ec = mat.ei0s - mat.lambda * ln_2 - mat.lambda * std::log(p);
  mat33 m = rr;
  for (int i = 0; i < 3; ++i) m[i][i] -= 0.5 * d;
  const double nm = scaled_frobenius_norm(m);
  sv.m = nm == 0.0 ? mat33{} : scaled(m, 1.0 / nm);
  // An explicit step of eacc towards 1 - yh: it grows while yh is low and decays under continued
  // loading along N. It comes last because chi above has to use the value from the start of the
  // sub-increment.
  sv.eacc += (mat.eaccpar / R) * (1.0 - f.yh - sv.eacc) * norm_d;
  return f;
}

// Gives the overconsolidation ratio and the factor Y that scales the nonlinear part of the stress
// rate. Y runs from Y0 at the isotropic axis towards 1 where norm_r reaches fb g2.
nonlinearity degree_of_nonlinearity(version v, const material_constants& mat, double A, double pei, double ec,
                                    const state& sv, const mat33& rr, double p, double g2) {
  nonlinearity r;
  const double lambda = mat.lambda, e = sv.e;
  r.ei = mat.ei0s - lambda * std::log(p);
  const double m = ec / r.ei;
  const double f2 = (mat.fb0 * mat.fb0 - 1.0) / (mat.fb0 * mat.fb0);
  if (r.ei > e) {
    if (m != 1.0 && f2 > 0.0) {
      // The exponent makes the surface pass through the critical state: at e = ec the power equals
      // f2, and with fb0 = 2 this gives f2 = 0.75, sqrt(1 - 0.75) = 0.5 and fb = 1.
      r.expo = std::log(f2) / std::log(m);
      r.fb = mat.fb0 * std::sqrt(std::abs(1.0 - std::pow(e / r.ei, r.expo)));
    } else {
      r.expo = 0.01;
      r.fb = 0.001;
    }
  } else {
    // At or above the isotropic line the root has no meaning as a surface size; a small positive
    // value keeps the division by fb finite.
    r.fb = 0.001;
    r.expo = -std::numeric_limits<double>::infinity() / std::log(m);
  }
  const double norm_r = scaled_frobenius_norm(rr);
  const bool void_ratio_surface = v == version::avisa_2022 && mat.k == 0.0;
  if (!void_ratio_surface) {
    // Interpolates between pei/p on the isotropic axis, for k > 0, and 1 on the surface. With
    // pei/p = 2, k = 2 and half the surface ratio this is 2 - 0.25 = 1.75.
    r.OCR = pei / p + (1.0 - pei / p) * std::pow(norm_r / (r.fb * g2), mat.k);
  } else {
    const double t = norm_r / (mat.Mc * g2 * mat.fb0);
    const double z = 1.0 - t * t;
    const double pe = std::exp((mat.ei0s - r.ei * std::pow(z, 1.0 / r.expo)) / lambda);
    r.OCR = pei / pe;
  }
  // The floor bounds the creep rate, which grows with (1/OCR)^(1/Iv): for Iv = 0.02 the factor is
  // at most 1.25^50, about 70000.
  if (r.OCR < 0.8) r.OCR = 0.8;
  r.Y0 = (p / pei) * (p / pei) * A;
  double n;
  if (v == version::avisa) {
    // The exponent moves from 2 at eacc = 0 to chimax at eacc = 1 and does not fall below 2 when
    // chimax is smaller.
    n = std::max(2.0, 2.0 + (mat.chimax - 2.0) * sv.eacc);
  } else if (mat.isis == 0.0) {
    n = 2.0;
  } else {
    const double w = 2.0 + (mat.chimax - 2.0) * sv.eacc;
    n = w < 2.0 ? 2.0 : std::min(6.0, w);
  }
  if (!void_ratio_surface) {
    r.Y = r.Y0 + (1.0 - r.Y0) * std::pow(norm_r / (r.fb * g2), n);
  } else {
    r.Y = norm_r != 0.0 ? r.Y0 + (1.0 - r.Y0) * std::exp(-(r.OCR - 1.0) / norm_r) : r.Y0;
    const std::string line = " Im here, Y=" + ff::list(r.Y) + "\n";
    std::fputs(line.c_str(), stdout);
  }
  if (v == version::avisa_2022) {
    if (r.Y < r.Y0) r.Y = r.Y0;
    if (r.Y > y_max_2022) r.Y = 1.2;
  }
  return r;
}

// Advances h and its back strain c and sets the loading direction N. A trial step that stays
// inside the sphere of radius R/2 around c moves h alone and returns true; otherwise both move and
// the result is false. With s = 0 the trial leaves h where it is.
bool intergranular_strain(version v, mat33& N, const material_constants& mat, state& sv, const mat33& depsb,
                          const mat33& D, double dtsub, double s) {
  const double R = mat.R, R2 = 0.5 * mat.R;
  const mat33 h_tr = plus(sv.h, depsb, s);
  const double F = scaled_frobenius_norm(plus(h_tr, sv.c, -1.0)) - R2;
  if (F < 0.0) {
    sv.h = h_tr;
    N = normalize33(plus(sv.h, sv.c, -1.0));
    return true;
  }
  const mat33 N0 = normalize33(plus(sv.h, sv.c, -1.0));
  // The back strain is drawn towards the point at radius R/2 in the direction of the strain
  // increment.
  const mat33 cb = scaled(normalize33(depsb), R2);
  const mat33 cdot1 = scaled(plus(cb, sv.c, -1.0), mat.betaH / R);
  const double lam = contract_33_33_r8(N0, D) / (1.0 + contract_33_33_r8(N0, cdot1));
  const mat33 h0 = sv.h, c0 = sv.c;
  const double a = lam * (mat.betaH / R) * dtsub * s;
  // Backward Euler solved in closed form: c1 = c0 + a (cb - c1) gives the fraction a/(1 + a), so a
  // = 1 moves c halfway and a large positive a cannot carry it past cb.
  sv.c = plus(c0, scaled(plus(cb, c0, -1.0), a / (1.0 + a)));
  const double b = lam * dtsub * s / R2;
  // The same closed form for h, using the back strain just updated; swapping the two updates would
  // change the result.
  sv.h = plus(h0, scaled(plus(scaled(depsb, s), plus(h0, sv.c, -1.0), -b), 1.0 / (1.0 + b)));
  const mat33 N2 = normalize33(plus(sv.h, sv.c, -1.0));
  // Puts h back on the surface by shifting c, so that their distance is R/2 again after the
  // discrete step.
  sv.c = plus(sv.h, N2, -R2);
  if (dtsub != 0.0) {
    const double lo = v == version::avisa ? -1e-6 * R : -1.0 - 6.0 * R;
    const double hi = v == version::avisa ? 1.0 - 1e-6 * R : 1.0 + (-1.0 - 6.0 * R);
    if (scaled_frobenius_norm(sv.c) - R2 >= lo && contract_33_33_r8(sv.c, depsb) - R2 >= lo &&
        scaled_frobenius_norm(sv.h) / R >= hi) {
      // Holds c at radius R/2 and places h at R/2 from it, which keeps the norm of h within R.
      sv.c = scaled(normalize33(sv.c), R2);
      const mat33 N3 = normalize33(plus(sv.h, sv.c, -1.0));
      sv.h = plus(sv.c, N3, R2);
    }
  }
  // h and c may both have moved since N0, and the flow rule and the tangent need the direction of
  // the final pair.
  N = normalize33(plus(sv.h, sv.c, -1.0));
  return false;
}

// Derivative of the stress update for the strain increment with the stiffness held fixed. For
// loading along N, yh times the strain norm equals rho^chi (N : depsb), which makes the nonlinear
// term linear in strain and gives the product of EE : m with N. sv.EE must already carry its
// small-strain factor.
mat3333 jacobian(double Y, const state& sv, double rho, const mat33& N, double chi) {
  const mat33 b = contract_3333_33_r8(sv.EE, sv.m);
  const double w = std::pow(rho, chi);
  mat3333 J = sv.EE;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) J[i][j][k][l] += w * (-Y * (b[i][j] * N[k][l]));
  return J;
}

int number_of_subincrements(version v, const mat33& deps) {
  const double dstrain_max = v == version::avisa ? 1e-5 : -2.0;
  const double n = scaled_frobenius_norm(deps) / dstrain_max;
  // The test precedes the conversion to int, which is undefined for a NaN or a value out of range;
  // 0 tells the driver to give up the increment. The quotient is truncated, so in the avisa
  // version a norm of 3.7e-5 gives 3 parts.
  if (std::isnan(n) || n >= static_cast<double>(max_subincrements) + 1.0) return 0;
  return n < 1.0 ? 1 : static_cast<int>(n);
}

namespace {

// The initial state of the first increment: with OCR0 >= 1 (state variable 16) the void ratio
// of that overconsolidation at the stress Tb (OCR0 < 1 keeps the given one, stopping for none or
// one above 5); a zero intergranular strain starts at -0.57735 R delta, its back strain at half.
void first_increment_state(version v, const material_constants& mat, const mat33& Tb, double OCR0, state& sv) {
  // Ratio of the critical stress ratios in extension and compression for one friction angle: Mc =
  // 1 gives 0.75.
  const double cMe = 3.0 / (3.0 + mat.Mc);
  if (OCR0 < 1.0) {
    const char* head = v == version::avisa ? " -------- ERROR --------\n AVISA\n -----\n" : " -------- ERROR --------\n";
    if (sv.e > 5.0) stop_with_lines(std::string(head) + " OCR0<1 and e0 > 5, e0 =" + ff::list(sv.e) + "\n");
    if (sv.e == 0.0) stop_with_lines(std::string(head) + " OCR0<1 and e0 =" + ff::list(sv.e) + "\n");
  } else {
    const double p = -trace_33_r8(Tb) / 3.0;
    const mat33 Tdev = deviator(Tb);
    const double norm_r = scaled_frobenius_norm(Tdev) / (p * sqrt_2_3 * mat.Mc);
    const double g = lode_factor(cMe, lode_measure(Tdev));
    const double g2 = std::max(cMe, std::min(1.0, 1.0 + (g - 1.0) * norm_r / g));
    const double ei = mat.ei0s - mat.lambda * std::log(p);
    const double ec = mat.ei0s - mat.lambda * ln_2 - mat.lambda * std::log(p);
    const double xi = std::log((mat.fb0 * mat.fb0 - 1.0) / (mat.fb0 * mat.fb0)) / std::log(ec / ei);
    double pe;
    if (mat.k != 0.0) {
      const double wk = std::pow(norm_r / (g2 * mat.fb0), mat.k);
      // Inverts the OCR formula for the equivalent pressure, with fb0 as surface size. For p =
      // 100, OCR0 = 2 and wk = 0.25 it gives 233.3, and 2.333 - 1.333 * 0.25 returns 2.
      pe = p * (OCR0 - wk) / (1.0 - wk);
    } else {
      const double z = norm_r / (mat.Mc * g2 * mat.fb0);
      const double y = std::pow(1.0 - z * z, 1.0 / xi);
      pe = OCR0 * std::exp((mat.ei0s - y * ei) / mat.lambda);
    }
    // Inverse of the relation the driver uses for pei, so the void ratio reproduces pe there.
    sv.e = mat.ei0s - mat.lambda * std::log(pe);
  }
  if (scaled_frobenius_norm(sv.h) == 0.0) {
    // 0.57735 is 1/sqrt(3), so h has the norm R and points to isotropic compression; c at half of
    // it lies R/2 away, which puts h on the surface from the start.
    sv.h = scaled(delta_3x3, -(0.57735 * mat.R));
    sv.c = scaled(delta_3x3, -(0.57735 * mat.R / 2.0));
  }
}

}  // namespace

void umat_avisa(version v, voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& dstran,
                std::span<const double> props, const call_args& a, bool& cutback) {
  const int ntens = a.ntens;
  error_context w;
  w.v = v;
  w.args = &a;
  w.statev = statev;
  w.dstran = &dstran;
  material_constants& mat = w.mat;
  state& sv = w.sv;
  mat = read_constants(v, props);
  check_constants(v, props);
  const double cMe = 3.0 / (3.0 + mat.Mc);
  const double ratio = mat.lambda / mat.kappa;
  // With lambda = 0.1 and kappa = 0.02 the ratio is 5 and A = 4/6. A must stay below 1, because
  // the stiffness divides by 1 - A.
  const double A = (ratio - 1.0) / (ratio + 1.0);
  const double Ivlambda = mat.Iv * mat.lambda;
  const bool first = a.kstep == 1 && a.kinc == 1;

  // State from the caller.
  sv.e = at(statev, sv_void_ratio);
  const std::span<const double> sv_const(statev);
  sv.h = strain_voigt_to_tensor_r8(sv_const.subspan(sv_h - 1, static_cast<std::size_t>(ntens)), ntens);
  sv.c = strain_voigt_to_tensor_r8(sv_const.subspan(sv_c - 1, static_cast<std::size_t>(ntens)), ntens);
  sv.eacc = at(statev, sv_eacc);
  // The two versions store the sedimentation axis at different positions. A zero axis defaults to
  // the second direction for 4 components and the third for 6 in the avisa version, whereas the
  // other version stops the run.
  const int axis = v == version::avisa ? 18 : 17;
  for (int i = 0; i < 3; ++i) sv.sedimentation[i] = at(statev, axis + i);
  if (sv.sedimentation == vec3{}) {
    if (v == version::avisa_2022)
      stop_with_lines(
          " -------- ERROR --------\n Sedimentation axis not initialized (sv(17) - sv(19)\n if not known, "
          "please initialize statev(17) = 1.0\n");
    if (ntens == 4) sv.sedimentation = {0.0, 1.0, 0.0};
    if (ntens == 6) sv.sedimentation = {0.0, 0.0, 1.0};
  }
  mat33& Tb = w.Tb;
  Tb = stress_voigt_to_tensor_r8(stress, ntens);
  const mat33 deps = strain_voigt_to_tensor_r8(dstran, ntens);

  // Initial state of the first increment.
  if (first) first_increment_state(v, mat, Tb, at(statev, sv_ocr), sv);

  // Sub-increments.
  int& nsub = w.nsub;
  nsub = number_of_subincrements(v, deps);
  if (nsub == 0) {
    // NaN strain or more sub-increments than allowed: the driver's caller halves the increment.
    w.isub = 0;
    write_error_file(w);
    cutback = true;
    return;
  }
  const double dtime = a.dtime;
  const double dtsub = dtime / nsub;
  w.depsb = scaled(deps, 1.0 / nsub);
  const mat33& depsb = w.depsb;
  const mat33 D = dtime != 0.0 ? scaled(deps, 1.0 / dtime) : mat33{};
  // A step without time freezes the intergranular strain: s = 0 removes the strain from its
  // update, and dtsub = 0 removes the relaxation terms.
  const double s = dtsub != 0.0 ? 1.0 : 0.0;
  const double norm_depsb = scaled_frobenius_norm(depsb);
  const double tr_depsb = trace_33_r8(depsb);
  mat3333 C{};
  mat33 N{};
  double rho = 0.0, chi = 0.0, yh = 0.0;
  double q = 0.0;
  flow_result f;
  nonlinearity& nl = w.nl;
  bool failed = false;
  double& p = w.p;
  p = -trace_33_r8(Tb) / 3.0;

  for (w.isub = 1; w.isub <= nsub; ++w.isub) {
    // Keeps p at 1 or above, since the logarithms and the stiffness need a positive pressure. The
    // void ratio is set to ei0s to match, because ln 1 = 0 puts the isotropic line there and pei
    // becomes 1.
    if (trace_33_r8(Tb) / 3.0 >= -1.0) {
      Tb = scaled(delta_3x3, -1.0);
      sv.e = mat.ei0s;
    }
    p = -trace_33_r8(Tb) / 3.0;
    // The creep correction below solves for the stress change from this point, after Tb has
    // already received its predictor.
    const mat33 T_start = Tb;
    mat33 Tdev = deviator(Tb), rr{};
    q = sqrt_3_2 * scaled_frobenius_norm(Tdev);
    // Equivalent pressure of the void ratio on the isotropic line: ei0s = 1.5, e = 1.04 and lambda
    // = 0.1 give exp(4.6), about 99.5.
    w.pei = std::exp((mat.ei0s - sv.e) / mat.lambda);
    stiffness(Tb, sv, mat, A, p, Tdev, rr);
    bool elastic = false;
    if (mat.isis == 1.0) {
      elastic = intergranular_strain(v, N, mat, sv, depsb, D, dtsub, s);
      if (any_nan(sv.h)) {
        failed = true;
        break;
      }
    }
    mat3333 Js;
    if (elastic) {
      // Inside the elastic range the stiffness is raised by mR and the stress follows it linearly.
      // The flow rule still runs, to advance eacc and to supply OCR and Y for the state variables.
      scale(sv.EE, mat.mR);
      Tb = plus(Tb, contract_3333_33_r8(sv.EE, depsb));
      Js = sv.EE;
      f = flowrule(sv, mat, cMe, Tdev, rr, p, N, depsb);
      w.ec = f.ec;
      rho = f.rho;
      chi = f.chi;
      yh = f.yh;
      nl = degree_of_nonlinearity(v, mat, A, w.pei, f.ec, sv, rr, p, f.g2);
    } else {
      const bool off = mat.isis == 0.0;
      // Without intergranular strain the loading counts as fully mobilised: rho = yh = 1 and eacc
      // = 0. The flow rule overwrites these, which is why the values are set again after it.
      auto reset = [&] {
        if (!off) return;
        sv.eacc = 0.0;
        yh = 1.0;
        rho = 1.0;
      };
      reset();
      f = flowrule(sv, mat, cMe, Tdev, rr, p, N, depsb);
      w.ec = f.ec;
      rho = f.rho;
      chi = f.chi;
      yh = f.yh;
      reset();
      if (any_nan(sv.m)) {
        failed = true;
        break;
      }
      // Blends the small-strain factor out as loading mobilises: mR = 5 gives 5 at yh = 0, 3 at yh
      // = 0.5 and 1 at yh = 1.
      scale(sv.EE, mat.mR + (1.0 - mat.mR) * yh);
      nl = degree_of_nonlinearity(v, mat, A, w.pei, f.ec, sv, rr, p, f.g2);
      reset();
      Js = jacobian(nl.Y, sv, rho, N, chi);
      reset();
      Tb = plus(Tb, contract_3333_33_r8(sv.EE, plus(depsb, sv.m, -yh * nl.Y * norm_depsb)));
      if (mat.Iv != 0.0) {
        const double OCR = nl.OCR;
        // Creep rate Iv lambda OCR^(-1/Iv) along the flow direction. At OCR = 1 it is Iv lambda;
        // with Iv = 0.02 an OCR of 1.1 cuts it to under one percent of that.
        w.evis = scaled(sv.m, Ivlambda * std::pow(1.0 / OCR, 1.0 / mat.Iv));
        Tb = plus(Tb, contract_3333_33_r8(sv.EE, scaled(w.evis, dtsub)), -1.0);
        const double k = mat.k;
        const double ww = std::pow(q / (nl.fb * f.g2 * mat.Mc * p), k);
        // Derivatives of the interpolated OCR by p and q with pei and fb held fixed; ww itself
        // varies as (q/p)^k, which brings in the terms with k.
        const double docrdp = ((k * ww + ww - 1.0) * w.pei - k * p * ww) / (p * p);
        const double docrdq = q != 0.0 ? ww * (p - w.pei) * k / (q * p) : 0.0;
        const mat33 nq = q != 0.0 ? scaled(Tdev, 1.5 / q) : mat33{};
        // Chain rule to the stress tensor: dq/dT is 1.5 Tdev/q, and dp/dT is -1/3 on the diagonal
        // because tension is positive.
        const mat33 docrdT = plus(scaled(nq, docrdq), delta_3x3, -docrdp / 3.0);
        const mat33 dvis_docr =
            scaled(sv.m, -(Ivlambda / mat.Iv) * std::pow(1.0 / OCR, 1.0 / mat.Iv - 1.0) / (OCR * OCR));
        const mat3333 dvis_dT = outer_mat33_mat33_r8(dvis_docr, docrdT);
        w.dpeide = -(1.0 / mat.lambda) * std::exp((mat.ei0s - sv.e) / mat.lambda);
        w.docrdpei = (1.0 - ww) / p;
        w.docrdfb = -(p - w.pei) * k * ww / (nl.fb * p);
        if (nl.ei <= sv.e) {
          w.dfbde = 0.0;
        } else {
          const double ratio_e = sv.e / nl.ei;
          // Derivative of fb = fb0 sqrt(1 - (e/ei)^expo) by the void ratio at constant pressure.
          w.dfbde = -nl.expo * std::pow(ratio_e, nl.expo - 1.0) * mat.fb0 /
                    (std::sqrt(std::abs(1.0 - std::pow(ratio_e, nl.expo))) * 2.0 * nl.ei);
        }
        const double docrde = w.dpeide * w.docrdpei + w.dfbde * w.docrdfb;
        w.devisde = scaled(dvis_docr, docrde);
        // A NaN drops the void-ratio term of the correction and the sub-increment goes on, unlike
        // a NaN in the stress, which ends it.
        if (any_nan(w.devisde)) w.devisde = mat33{};
        mat3333 AA = contract_3333_3333_r8(sv.EE, dvis_dT);
        scale(AA, dtsub);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) AA[i][j][i][j] += 1.0;
        int flag = 0;
        w.AAinv = matinv_symm_3333_r8(AA, flag);
        if (flag != 1) {
          failed = true;
          break;
        }
        const mat33 B = contract_3333_33_r8(sv.EE, scaled(w.devisde, dtsub));
        mat3333 Jb = Js;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            for (int l = 0; l < 3; ++l) Jb[i][j][l][l] -= B[i][j];
        Js = contract_3333_3333_r8(w.AAinv, Jb);
        // Replaces the explicit creep predictor by the implicit solution, linearised about the
        // start stress. The total change since T_start is corrected, so the creep relaxation is
        // damped; the tangent above passes through the same inverse to stay consistent with it.
        Tb = plus(T_start, contract_3333_33_r8(w.AAinv, plus(plus(Tb, T_start, -1.0), B, -tr_depsb)));
      }
    }
    if (any_nan(sv.EE) || any_nan(sv.m) || any_nan(Tb) || std::isnan(nl.Y)) {
      failed = true;
      break;
    }
    // The parts share the strain increment equally, so the tangent of the whole step is taken as
    // the mean of their tangents.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) C[i][j][k][l] += Js[i][j][k][l] / nsub;
    // Follows the stress update, so that stiffness, pei and OCR of this part have used the void
    // ratio from its start.
    sv.e += (1.0 + sv.e) * tr_depsb;
    p = -trace_33_r8(Tb) / 3.0;
  }
  // Leaves before the hand-back: the caller's stress, statev and ddsdde have not been assigned up
  // to here and can serve for a smaller increment.
  if (failed) {
    write_error_file(w);
    cutback = true;
    return;
  }

  // Hand-back.
  const voigt6 sig = stress_tensor_to_voigt_r8(Tb, ntens);
  for (int i = 0; i < ntens; ++i) stress[i] = sig[i];
  ddsdde = stiffness_tensor_to_voigt_r8(C, ntens);
  at(statev, sv_void_ratio) = sv.e;
  const voigt6 hv = strain_tensor_to_voigt_r8(sv.h, ntens), cv = strain_tensor_to_voigt_r8(sv.c, ntens);
  for (int i = 0; i < std::max(3, ntens); ++i) {
    at(statev, sv_h + i) = hv[i];
    at(statev, sv_c + i) = cv[i];
  }
  at(statev, sv_eacc) = sv.eacc;
  // In the first increment this position supplied the initial ratio; from here on it holds the
  // computed one, which is why the start state is derived in that increment alone.
  at(statev, sv_ocr) = nl.OCR;
  if (v == version::avisa) {
    for (int i = 0; i < 3; ++i) at(statev, 18 + i) = sv.sedimentation[i];
    at(statev, 21) = w.pei;
  } else {
    const double eta = q / p;
    // From sin(phi) = 3 eta/(6 + eta): eta = 1.2 gives 3.6/7.2 = 0.5, an angle of 30 degrees.
    at(statev, 21) = std::asin(3.0 * eta / (6.0 + eta)) * 180.0 / pi_single;
    at(statev, 22) = nl.ei;
    at(statev, 23) = f.ec;
    at(statev, 24) = w.pei;
    at(statev, 25) = nl.Y;
    at(statev, 26) = f.cos3theta;
  }
}

// Writes the void ratio, intergranular strain and back strain of the first increment without
// integrating. The first increment may derive them again with the same result: the void ratio
// follows from the unchanged OCR0 and stress, and h is no longer zero and is kept. An unusable
// void ratio with OCR0 < 1 stops the run here as well.
void avisa_start_state(version v, std::span<double> statev, const voigt6& stress, std::span<const double> props,
                       int ntens) {
  if (statev.size() < 21) return;
  const material_constants mat = read_constants(v, props);
  state sv;
  sv.e = at(statev, sv_void_ratio);
  const std::span<const double> sv_const(statev);
  sv.h = strain_voigt_to_tensor_r8(sv_const.subspan(sv_h - 1, static_cast<std::size_t>(ntens)), ntens);
  sv.c = strain_voigt_to_tensor_r8(sv_const.subspan(sv_c - 1, static_cast<std::size_t>(ntens)), ntens);
  first_increment_state(v, mat, stress_voigt_to_tensor_r8(stress, ntens), at(statev, sv_ocr), sv);
  at(statev, sv_void_ratio) = sv.e;
  const voigt6 hv = strain_tensor_to_voigt_r8(sv.h, ntens), cv = strain_tensor_to_voigt_r8(sv.c, ntens);
  for (int i = 0; i < std::max(3, ntens); ++i) {
    at(statev, sv_h + i) = hv[i];
    at(statev, sv_c + i) = cv[i];
  }
}

}  // namespace radide::avisa
