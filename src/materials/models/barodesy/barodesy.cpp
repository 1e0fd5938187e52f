/*
 * Advances stress, void ratio and intergranular strain over one strain increment in explicit
 * substeps. The driver derives the constants from the property list and reads the state; each
 * substep then blends an elastic rate with the barodesy rate according to where the intergranular
 * strain stands in its range. After the loop the state variables are written back and the derived
 * outputs computed from the final stress. A NaN in the result leads to an error file and the
 * cutback flag. The start-state function shares the reading, starting and output helpers but
 * integrates nothing.
 */
#include "materials/models/barodesy/barodesy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "materials/error_file_stop.h"
#include "materials/material_error_file.h"
#include "math/eigen.h"
#include "math/invariants.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide::barodesy {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double sqrt3 = 1.7320508075688772;
constexpr double two_sqrt3 = 3.4641016151377544;
constexpr double two_over_sqrt3 = 1.1547005383792517;
constexpr double sqrt_3_2 = 1.224744871391589;
constexpr double two_sqrt2 = 2.8284271247461903;
constexpr double sqrt_2_3 = 0.8164965809277261;
constexpr double inv_sqrt6 = 0.4082482904638631;
constexpr double inv_sqrt3 = 0.5773502691896258;
constexpr double pressure_floor = 0.001;
// Slightly below 1/sqrt(3): three normal components of -0.57735 R have the norm 0.9999995 R, so
// the start value lies just inside the radius R.
constexpr double initial_igs = 0.57735;
constexpr double projection_tolerance = 1e-6;

// The index counts from 1 and must not be smaller. A property past the end of the list reads as 0,
// so a list of 16 values selects the back-strain variant through prop(props, 17) = 0.
double prop(std::span<const double> props, int i) {
  return i <= static_cast<int>(props.size()) ? props[static_cast<std::size_t>(i - 1)] : 0.0;
}

mat33 scaled(const mat33& a, double f) {
  mat33 r = a;
  for (auto& row : r)
    for (double& x : row) x *= f;
  return r;
}

// a:b of two strain-type vectors, shear terms weighted by one half.
double xxvoigt(const voigt6& a, const voigt6& b, int n) {
  // An engineering shear is twice the tensor component, which occurs twice in the tensor: 2
  // (a/2)(b/2) = ab/2. A lone shear of 0.002 gives a:a = 2e-6.
  double s = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  double shear = 0.0;
  for (int i = 3; i < n; ++i) shear += a[i] * b[i];
  return s + 0.5 * shear;
}

// |x|s, the tensor norm of a strain-type vector.
double norm_s(const voigt6& x, int n) { return get_size(x, n); }

// Plain Euclidean size without shear weights. It serves the exact zero test of the start state,
// where the weights make no difference.
double norm_2(const voigt6& x, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * x[i];
  return std::sqrt(s);
}

voigt6 scaled(const voigt6& v, double f, int n) {
  voigt6 r{};
  for (int i = 0; i < n; ++i) r[i] = v[i] * f;
  return r;
}

voigt6 diff(const voigt6& a, const voigt6& b, int n) {
  voigt6 r{};
  for (int i = 0; i < n; ++i) r[i] = a[i] - b[i];
  return r;
}

// The unit vector of x in the |.|s norm, zero for a zero vector.
voigt6 direction(const voigt6& x, int n) {
  const double s = norm_s(x, n);
  return s == 0.0 ? voigt6{} : scaled(x, 1.0 / s, n);
}

bool has_nan(const voigt6& v, int n) {
  for (int i = 0; i < n; ++i)
    if (std::isnan(v[i])) return true;
  return false;
}

// Stresses whose mean is not below -0.001 are replaced by the isotropic stress -0.001.
void apply_pressure_floor(voigt6& T, int n) {
  // The whole tensor is replaced, shear included: normal stresses of -0.003, 0 and 0.0006 have the
  // mean -0.0008 and become three times -0.001. This keeps the pressure positive for the logarithm
  // in the critical void ratio. A NaN mean fails the comparison and passes on to the NaN check at
  // the end of the increment.
  if ((T[0] + T[1] + T[2]) / 3.0 >= -pressure_floor) {
    for (int i = 0; i < 3; ++i) T[i] = -pressure_floor;
    for (int i = 3; i < n; ++i) T[i] = 0.0;
  }
}

// Isotropic elastic matrix of shear modulus G_eem p at the stress T, and E x.
voigt6 elastic_stress_strain(const voigt6& T, mat66& E, const voigt6& x, int n, const Barodesy_ty& b) {
  // T must already have passed the pressure floor, otherwise the stiffness could vanish or turn
  // negative. With nu_eem = 0.25 the off-diagonal term lamL equals G and the normal diagonal 3 G.
  const double p = -(T[0] + T[1] + T[2]) / 3.0;
  const double G = b.G_eem * p;
  const double lamL = 2.0 * G * b.nu_eem / (1.0 - 2.0 * b.nu_eem);
  E = mat66{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) E[i][j] = i == j ? 2.0 * G + lamL : lamL;
  // The shear diagonal is G and not 2 G because x carries engineering shear.
  for (int i = 3; i < n; ++i) E[i][i] = G;
  voigt6 out{};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) out[i] += E[i][j] * x[j];
  return out;
}

// The barodesy stress rate at the stress T for the strain rate D (both Voigt), void ratio e and
// critical void ratio ec.
voigt6 barodesy_rate(const voigt6& T, const voigt6& D, double e, double ec, int n, const Barodesy_ty& b) {
  const mat33 Dt = strain_voigt_to_tensor_r8(D, n);
  const mat33 Tt = stress_voigt_to_tensor_r8(T, n);
  const double normD = scaled_frobenius_norm(Dt);
  mat33 D0{};
  double delta = 0.0;
  if (normD != 0.0) {
    D0 = scaled(Dt, 1.0 / normD);
    delta = D0[0][0] + D0[1][1] + D0[2][2];
  }
  // The trace delta of a unit tensor lies between -sqrt(3) and sqrt(3). At either end, purely
  // volumetric stretching, A and B are both zero; the guards below then give t = 0 and alpha = 0,
  // so Rm is the identity and R0 is isotropic.
  const double A = 6.0 - 2.0 * delta * delta;
  const double B = 1.5 - 0.5 * delta * delta;
  const double X = std::pow(2.0, b.lambda * b.c5) / sqrt3 -
                   1.0 / (b.c3 * ((b.kappa + b.lambda) / 2.0 + (b.kappa - b.lambda) * delta / (2.0 * sqrt3))) -
                   inv_sqrt3;
  const double t = A > 0.0 ? -3.0 * delta / std::sqrt(A) : 0.0;
  const double alpha =
      B > 0.0 ? std::log(1.0 - 1.0 / (b.c1 * (t - b.c2) * (t - b.c2) + 1.0)) / std::sqrt(B) : 0.0;
  const mat33 Rm = exponential_function_barodesy(scaled(D0, alpha));
  const double nR = scaled_frobenius_norm(Rm);
  // The matrix exponential is positive definite, so the minus sign makes R0 a compressive
  // direction in the tension-positive convention.
  const mat33 R0 = nR == 0.0 ? mat33{} : scaled(Rm, -1.0 / nR);
  const double nT = scaled_frobenius_norm(Tt);
  const mat33 T0 = nT == 0.0 ? mat33{} : scaled(Tt, 1.0 / nT);
  // At constant volume (delta = 0) and e = ec the factors are f = -0.5 and g = 1 - 0.5 = 0.5. The
  // rate is then proportional to T0 - R0 and vanishes once the stress direction has reached R0,
  // which is the critical state.
  const double f = b.c6 * X * delta - 0.5;
  const double g = (1.0 - b.c6) * X * delta + std::pow((1.0 + e) / (1.0 + ec), b.c5) - 0.5;
  // With c4 = 1, as barodesy_read_parameter sets it, sig_st cancels and hb is c3 times the stress
  // norm.
  const double hb = b.c3 * b.sig_st * std::pow(nT / b.sig_st, b.c4);
  mat33 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = hb * (f * R0[i][j] + g * T0[i][j]) * normD;
  return stress_tensor_to_voigt_r8(r, n);
}

// What one substep leaves behind, for the state variables and the error file.
struct substep_record {
  // Each substep overwrites these fields, so after the loop they describe the last one. Ts is the
  // stress at its start, after the pressure floor.
  voigt6 r{}, ls{}, el{}, nl{}, Ts{};
  double ec = 0.0, dt = 0.0;
};

// Mobilised friction angle of the final stress (state variable 34).
double mobilised_angle(const voigt6& T, int n) {
  vec3 s{};
  mat33 v{};
  eigenvectors3x3(stress_voigt_to_tensor_r8(T, n), s, v);
  // The cube root is the geometric mean of the three principal pressures, so an isotropic pressure
  // gives z = 1, w = 1 and an angle of 0.
  const double z = -s[0] / std::cbrt(-s[0] * s[1] * s[2]);
  const double w = std::exp(std::sqrt(3.0 * std::log(z) * std::log(z)));
  // w is at least 1 whenever it is a number, so this negated test catches a NaN, for instance from
  // the logarithm of a negative z. For w = 3 the next line gives asin(-0.5), that is 30 degrees.
  if (!(1.0 + w > 1e-10)) return 0.0;
  return std::abs(std::asin((1.0 - w) / (1.0 + w))) * 180.0 / pi;
}

// The pointers refer to locals and arguments of the driver and are valid only while it runs; the
// vectors are copies.
struct error_context {
  const call_args* a = nullptr;
  const Barodesy_ty* b = nullptr;
  const Intergranular_strain_ty* igs = nullptr;
  const substep_record* last = nullptr;
  voigt6 dstran{}, stress0{}, D{}, stress{}, h{}, c{};
  const mat66* ddsdde = nullptr;
  double e = 0.0;
};

void write_material_error_file(const error_context& w) {
  const int n = w.a->ntens;
  const std::size_t un = static_cast<std::size_t>(n);
  auto vec = [un](const voigt6& v) { return std::span<const double>(v.data(), un); };
  material_error_file f(w.a->noel, w.a->kstep, w.a->kinc, w.a->npt, "Barodesy with intergranular strain (anisotropy)",
                        "ERROR: the barodesy material model returns NaN to the element routine");
  f.blank();
  f.blank();
  f.labelled_value("Subsize = ", w.last->dt);
  f.blank();
  const std::pair<const char*, const voigt6*> vectors[] = {
      {"Strain increment (dstrain) = ", &w.dstran},
      {"Stress0 (initial) = ", &w.stress0},
      {"Strain rate subincrement = ", &w.D},
      {"Stress rate subincrement = ", &w.last->r},
      {"Stress rate large-strain = ", &w.last->ls},
      {"Stress rate elastic = ", &w.last->el},
      {"Stress rate non-linear (dstress_dt_ls - dstress_dt_el) = ", &w.last->nl},
      {"Stress (current subincrement) = ", &w.stress},
      {"Stress (last subincrmeent) = ", &w.last->Ts}};
  for (const auto& [label, v] : vectors) {
    f.labelled_numbers(label, vec(*v), n);
    f.blank();
  }
  f.text("Stiffness (ddsdde) = ");
  for (int j = 0; j < n; ++j) {
    voigt6 col{};
    // The matrix is stored by rows, so each column is gathered first and the listing runs column
    // by column.
    for (int i = 0; i < n; ++i) col[i] = (*w.ddsdde)[i][j];
    f.numbers(vec(col), n);
  }
  f.blank();
  f.blank();
  f.labelled_value("Void ratio = ", w.e);
  f.blank();
  f.labelled_value("Critical void ratio = ", w.last->ec);
  f.blank();
  f.labelled_numbers("Intergranular strain = ", vec(w.h), n);
  f.blank();
  f.labelled_numbers("Intergranular back strain = ", vec(w.c), n);
  f.blank();
  f.blank();
  const Barodesy_ty& b = *w.b;
  f.text("Materialparameter Barodesy");
  f.text(std::string(26, '-'));
  const std::pair<const char*, double> base[] = {
      {"phic = ", b.phic}, {"N = ", b.N}, {"lambda = ", b.lambda}, {"kappa = ", b.kappa}, {"sig_st = ", b.sig_st}};
  for (const auto& [label, v] : base) f.labelled_value(label, v);
  f.text(std::string(15, '-'));
  f.labelled_value("G (EEM) = ", b.G_eem);
  f.labelled_value("nu (EEM) = ", b.nu_eem);
  f.text(std::string(15, '-'));
  f.labelled_value("Kc = ", b.Kc);
  f.labelled_value("K0 = ", b.K0);
  f.text(std::string(15, '-'));
  const std::pair<const char*, double> cs[] = {{"c1 = ", b.c1}, {"c2 = ", b.c2}, {"c3 = ", b.c3},
                                               {"c4 = ", b.c4}, {"c5 = ", b.c5}, {"c6 = ", b.c6}};
  for (const auto& [label, v] : cs) f.labelled_value(label, v);
  f.blank();
  const Intergranular_strain_ty& g = *w.igs;
  f.text("Materialparameter Intergranular Strain (Anisotropy)");
  f.text(std::string(51, '-'));
  f.text("isisa = " + integer4_to_string(g.isisa));
  const std::pair<const char*, double> is[] = {{"mT = ", g.mT},       {"mR = ", g.mR},   {"R = ", g.R},
                                               {"betaR = ", g.betaR}, {"chi = ", g.chi}, {"chimax = ", g.chimax}};
  for (const auto& [label, v] : is) f.labelled_value(label, v);
}

// The lines of the stop on a NaN stress at entry.
[[noreturn]] void stop_nan_stress(const voigt6& stress, double dtime, int n) {
  std::string lines = " -------- ERROR --------\n START of barodesy: NaN in stress\n dtime " + ff::list(dtime) +
                      "\n stress";
  for (int i = 0; i < n; ++i) lines += " " + ff::list(stress[i]);
  lines += "\n -------- ERROR --------\n";
  stop_with_screen_lines(lines);
}

// The intergranular strain h (state variables 3..) and back strain c (9.., read only for the
// variant with back strain; zero otherwise) of the state variables.
void read_intergranular_strain(std::span<const double> statev, std::span<const double> props, int n, voigt6& h,
                               voigt6& c) {
  auto sv = [&](int i) { return statev[static_cast<std::size_t>(i - 1)]; };
  for (int i = 0; i < n; ++i) h[i] = sv(3 + i);
  if (prop(props, 17) == 0.0)
    for (int i = 0; i < n; ++i) c[i] = sv(9 + i);
}

// The stress outputs of the state (T, e): p and q (state variables 31, 32), q / p over Mc (33),
// the mobilised friction angle (34) and the overconsolidation ratio (35).
void stress_outputs(std::span<double> statev, const voigt6& T, double e, std::span<const double> props,
                    const Barodesy_ty& b, int n) {
  auto sv = [&](int i) -> double& { return statev[static_cast<std::size_t>(i - 1)]; };
  mat33 Tneg = stress_voigt_to_tensor_r8(T, n);
  // The sign is turned so that p comes out positive in compression.
  for (auto& row : Tneg)
    for (double& x : row) x = -x;
  const double p = roscoe_p(Tneg);
  const double q = roscoe_q(Tneg);
  sv(31) = p;
  sv(32) = q;
  sv(33) = (q / p) / b.Mc;
  sv(34) = mobilised_angle(T, n);
  // The exponential is the pressure on the normal compression line at void ratio e. With N - ln(1
  // + e) = 0.46 and lambda = 0.1 it is exp(4.6) = 99.5, so p = 50 gives a ratio of about 2.
  sv(35) = p > 0.0 ? std::exp((prop(props, 2) - std::log(1.0 + e)) / prop(props, 3)) / p : 0.0;
}

// The first call of the analysis: a zero intergranular strain starts at -initial_igs R on the
// normal components with c = h / 2 (given values stay); both go into the state variables.
void start_intergranular_strain(std::span<double> statev, double R, int n, voigt6& h, voigt6& c) {
  // h and c are set together, which puts |h - c| at about R/2, the edge of the elastic range. When
  // h is not zero, c stays as read.
  if (norm_2(h, n) == 0.0) {
    for (int i = 0; i < 3; ++i) h[i] = -initial_igs * R;
    c = scaled(h, 0.5, n);
  }
  for (int i = 0; i < n; ++i) {
    statev[static_cast<std::size_t>(2 + i)] = h[i];
    statev[static_cast<std::size_t>(8 + i)] = c[i];
  }
}

}  // namespace

// At p = sig_st / 2 the logarithm is zero and the result is exp(N) - 1; a higher pressure lowers
// it.
double Barodesy_ty::barodesy_critical_void_ratio(double p) const {
  return std::exp(N - lambda * std::log(2.0 * p / sig_st)) - 1.0;
}

void Barodesy_ty::barodesy_read_parameter(std::span<const double> props) {
  phic = prop(props, 1);
  N = prop(props, 2);
  lambda = prop(props, 3);
  kappa = prop(props, 4);
  sig_st = prop(props, 5);
  // For phic = 30 degrees s is 0.5, which gives Kc = 1/3, K0 = 0.5, Mc = 1.2 and c5 = 3. phic must
  // lie strictly between 0 and 90, since c1 and c2 divide by terms that vanish at the ends.
  const double s = std::sin(phic * pi / 180.0);
  Kc = (1.0 - s) / (1.0 + s);
  K0 = 1.0 - s;
  Mc = 6.0 * s / (3.0 - s);
  // Kc - 1 + s equals -s Kc, so the expression reduces to -1.5 (1 + sqrt(2)), about -3.6213,
  // whatever the friction angle.
  c2 = 3.0 * (Kc * s + std::sqrt(Kc * (1.0 - Kc) * (1.0 - s) * s)) / (2.0 * (Kc - 1.0 + s));
  c1 = Kc / (c2 * c2 * (1.0 - Kc));
  c4 = 1.0;
  c5 = 1.0 / Kc;
  // Needs c5, and c6 below needs c3, so the order counts. With lambda c5 = 0.3 the denominator is
  // 1.231 + 0.155 - 2 = -0.614, which makes c3 negative for kappa < lambda.
  c3 = (sqrt3 / kappa - sqrt3 / lambda) / (std::pow(2.0, lambda * c5) + std::pow(0.002, lambda * c5) - 2.0);
  c6 = 1.0 / (std::pow(4.0, lambda * c5) - two_sqrt3 / (kappa * c3) - 2.0);
  const double d = 0.5 * (1.0 / kappa - two_over_sqrt3 * c3 * (std::pow(2.0, lambda * c5) - 1.0) + 1.0 / lambda);
  // This is the alpha of barodesy_rate at delta = 0, where t = 0 and B = 1.5. D0 below is the unit
  // direction of axial compression at constant volume, multiplied by it.
  const double alpha = std::log(1.0 - 1.0 / (c1 * c2 * c2 + 1.0)) / sqrt_3_2;
  mat33 D0{};
  D0[0][0] = -sqrt_2_3 * alpha;
  D0[1][1] = inv_sqrt6 * alpha;
  D0[2][2] = inv_sqrt6 * alpha;
  const mat33 Rm = scaled(exponential_function_barodesy(D0), -1.0);
  const double nR = scaled_frobenius_norm(Rm);
  const mat33 R0 = nR == 0.0 ? mat33{} : scaled(Rm, 1.0 / nR);
  // alpha is negative, so the axial part of R0 is the more compressive one and the difference is
  // negative; together with a negative c3 the shear factor is positive.
  G_eem = (R0[0][0] - R0[1][1]) * c3 / two_sqrt2;
  nu_eem = (3.0 * d - 2.0 * G_eem) / (2.0 * G_eem + 6.0 * d);
}

void Intergranular_strain_ty::intergranular_strain_read_parameter(std::span<const double> props) {
  isa_on = 0;
  igs_on = 0;
  mT = prop(props, 10);
  mR = prop(props, 11);
  R = prop(props, 12);
  betaR = prop(props, 13);
  chi = prop(props, 14);
  chimax = prop(props, 15);
  ca = prop(props, 16);
  isisa = static_cast<int>(std::trunc(prop(props, 17)));
  // Any other selector leaves both flags at 0. The substep loop then finds a zero stress rate and
  // a zero tangent, while the void ratio still follows the strain.
  if (isisa == 1) isa_on = 1;
  if (isisa == 0) igs_on = 1;
}

mat33 exponential_function_barodesy(const mat33& A) {
  vec3 w{};
  mat33 V{};
  eigenvectors3x3(A, w, V);
  mat33 E{};
  // Column k of V is the eigenvector of w[k]; summing exp(w[k]) times its outer product gives a
  // symmetric, positive definite result.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) E[i][j] += V[i][k] * std::exp(w[k]) * V[j][k];
  return E;
}

std::string selector_notice(int isisa) {
  if (isisa == 0 || isisa == 1) return {};
  return " intergranular strain model not recognized\n"
         " set PROPS(17) = 0 for intergranular strain with back strain\n"
         " set PROPS(17) = 1 for ISA intergranular strain\n";
}

void check_material(std::span<const double> props) {
  Intergranular_strain_ty g;
  g.intergranular_strain_read_parameter(props);
  const std::string lines = selector_notice(g.isisa);
  if (!lines.empty()) stop_with_screen_lines(lines);
}

void barodesy_igs_isa(voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& strain_end,
                      const voigt6& dstran, std::span<const double> props, const call_args& a, bool& cutback) {
  const int n = a.ntens;
  const double dtime = a.dtime;
  auto sv = [&](int i) -> double& { return statev[static_cast<std::size_t>(i - 1)]; };

  // Checked before the state variables are touched; statev must hold at least 39 entries, as sv
  // does not check its index.
  if (has_nan(stress, n)) stop_nan_stress(stress, dtime, n);

  Barodesy_ty b;
  b.barodesy_read_parameter(props);
  Intergranular_strain_ty g;
  g.intergranular_strain_read_parameter(props);
  if (g.isa_on == 0 && g.igs_on == 0) {
    // Rejected at input; a call with another selector (a test, a restart) still says so.
    const std::string notice = selector_notice(g.isisa);
    std::fputs(notice.c_str(), stdout);
  }

  double e = sv(1);
  voigt6 h{}, c{};
  read_intergranular_strain(statev, props, n, h, c);
  // Repeated attempts at the first increment pass here again; a nonzero h is kept by then.
  if (a.kstep == 1 && a.kinc == 1) start_intergranular_strain(statev, g.R, n, h, c);
  double acc = sv(30);

  const voigt6 stress0 = stress;
  // A zero dtime gives a zero rate, so apart from the pressure floor the stress stays, while e and
  // h still advance with de.
  const voigt6 D = dtime == 0.0 ? voigt6{} : scaled(dstran, 1.0 / dtime, n);
  // A strain size of 1.23e-4 gives 24.6, hence 24 substeps. Above 0.025 the upper limit holds and
  // the substeps grow longer instead.
  const int nsub = std::clamp(static_cast<int>(std::trunc(norm_s(dstran, n) / substep_strain)), 1, max_substeps);
  const voigt6 de = scaled(dstran, 1.0 / nsub, n);
  const voigt6 Dh = direction(de, n);
  const double normD = norm_s(D, n);
  substep_record rec;
  rec.dt = dtime / nsub;
  const double dt = rec.dt;
  ddsdde = mat66{};
  double yh = 0.0, ratio37 = 0.0;

  voigt6 T = stress;
  for (int isub = 0; isub < nsub; ++isub) {
    apply_pressure_floor(T, n);
    rec.Ts = T;
    // The updates below need the values from the start of the substep after h and c have been
    // overwritten.
    const voigt6 hs = h, cs = c;
    const double p = -(T[0] + T[1] + T[2]) / 3.0;
    rec.ec = b.barodesy_critical_void_ratio(p);
    mat66 E{};
    rec.el = elastic_stress_strain(rec.Ts, E, D, n, b);
    rec.ls = barodesy_rate(rec.Ts, D, e, rec.ec, n, b);
    rec.nl = diff(rec.ls, rec.el, n);
    mat66 M{};
    rec.r = voigt6{};
    if (g.igs_on != 0) {
      const double half = g.R / 2.0;
      voigt6 ht{};
      for (int i = 0; i < n; ++i) ht[i] = hs[i] + de[i];
      // The trial h is still inside the range around the back strain: c stays, the response is
      // elastic with the factor mR, and yh = 0.
      if (norm_s(diff(ht, cs, n), n) < half) {  // tensor norm: the test does not depend on the axes
        h = ht;
        rec.r = scaled(rec.el, g.mR, n);
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) M[i][j] = g.mR * E[i][j];
        yh = 0.0;
      } else {
        voigt6 Nv = direction(diff(ht, cs, n), n);
        voigt6 target{};  // (R/2) Dh - cs
        for (int i = 0; i < n; ++i) target[i] = half * Dh[i] - cs[i];
        // Measures how far the stretching pushes h against the edge of the range; it scales the
        // motion of both c and h.
        const double lam = xxvoigt(Nv, D, n) / (1.0 + (g.betaR / g.R) * xxvoigt(target, Nv, n));
        const double k = (g.betaR / g.R) * lam * dt;
        // Solves c = cs + k (half Dh - c) for the new c. The step cannot overshoot for a positive
        // k: k = 1 moves c half way to its target.
        for (int i = 0; i < n; ++i) c[i] = cs[i] + target[i] * k / (1.0 + k);
        const double m = 2.0 * lam * dt / g.R;
        // The same implicit form for h, which solves h = hs + de - m (h - c) with the c just
        // found.
        for (int i = 0; i < n; ++i) h[i] = hs[i] + (de[i] - (hs[i] - c[i]) * m) / (1.0 + m);
        Nv = direction(diff(h, c, n), n);
        if (lam != 0.0) {
          // Puts c back at the distance R/2 from h along the new direction, which the two separate
          // updates do not keep exactly.
          for (int i = 0; i < n; ++i) c[i] = h[i] - half * Nv[i];
          const double tol = -projection_tolerance * g.R;
          if (dt != 0.0 && (norm_s(c, n) - half >= tol || xxvoigt(c, Dh, n) - half >= tol ||
                            norm_s(h, n) / g.R >= 1.0 + tol)) {
            // c is limited to the length R/2 and h rebuilt from it at the distance R/2, so |h|
            // stays within R.
            c = scaled(direction(c, n), half, n);
            Nv = direction(diff(h, c, n), n);
            for (int i = 0; i < n; ++i) h[i] = c[i] + half * Nv[i];
          }
        }
        Nv = direction(diff(h, c, n), n);
        voigt6 gap{};  // R Nv - h
        for (int i = 0; i < n; ++i) gap[i] = g.R * Nv[i] - h[i];
        // y is 1 when h has reached R Nv, 0.5 for h = 0 and 0 for the opposite end -R Nv. The
        // lower limit keeps the base of the power non-negative.
        const double y = std::max(0.0, 1.0 - norm_s(gap, n) / (2.0 * g.R));
        const double x = g.chi + (g.chimax - g.chi) * acc;
        const double nd = std::max(0.0, xxvoigt(Nv, Dh, n));
        yh = std::pow(y, x) * nd;
        // fac runs from mR at yh = 0 to 1 at yh = 1. With nd = 1 as well, the rate becomes el +
        // nl, the plain barodesy rate.
        const double fac = g.mR + (1.0 - g.mR) * yh;
        for (int i = 0; i < n; ++i) rec.r[i] = (rec.el[i] + nd * yh * rec.nl[i]) * fac;
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) M[i][j] = g.mR * E[i][j];
        ratio37 = norm_s(h, n) / g.R;
      }
    } else if (g.isa_on != 0) {
      const voigt6 hh = direction(hs, n);
      const double rho = norm_s(hs, n) / g.R;
      ratio37 = rho;
      const double s = xxvoigt(hh, Dh, n);
      voigt6 dh = de;
      // When the strain continues along h, the share rho^betaR of its radial part is removed. At
      // rho = 1 nothing radial is left and h slides along the sphere of radius R; on reversal h
      // takes the full increment.
      if (s >= 0.0) {
        const double hd = xxvoigt(hh, de, n);
        const double f = std::pow(rho, g.betaR) * hd;
        for (int i = 0; i < n; ++i) dh[i] = de[i] - f * hh[i];
      }
      mat66 E2{};
      const voigt6 Lh = elastic_stress_strain(rec.Ts, E2, hh, n, b);
      const double w = std::pow(rho, g.chi);
      // Runs from mR at rho = 0 to mT at rho = 1. In the fully mobilised state, straight
      // continuation (s = 1) reduces the rates below to el + nl, and full reversal (s = -1) to mR
      // el.
      const double mfac = w * g.mT + (1.0 - w) * g.mR;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) M[i][j] = mfac * E[i][j];
      for (int i = 0; i < n; ++i) {
        if (s < 0.0)
          rec.r[i] = mfac * rec.el[i] + w * (g.mR - g.mT) * s * normD * Lh[i];
        else
          rec.r[i] = mfac * rec.el[i] + w * (1.0 - g.mT) * s * normD * Lh[i] + w * s * rec.nl[i];
      }
      yh = w;
      for (int i = 0; i < n; ++i) h[i] = hs[i] + dh[i];
      if (dt != 0.0 && norm_s(h, n) / g.R >= 1.0 - projection_tolerance * g.R)
        h = scaled(h, g.R / norm_s(h, n), n);
      if (norm_s(h, n) / g.R >= 1.0) h = scaled(h, g.R / norm_s(h, n), n);
    }
    for (int i = 0; i < n; ++i) T[i] = rec.Ts[i] + rec.r[i] * dt;
    // Applied again after the update, so the stress handed back and the outputs computed from it
    // respect the floor too.
    apply_pressure_floor(T, n);
    // Expansion is positive: with e = 0.8 a volumetric strain of -1e-5 lowers e by 1.8e-5.
    e += (de[0] + de[1] + de[2]) * (1.0 + e);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) ddsdde[i][j] += M[i][j] / nsub;
    // acc moves toward 1 - yh, hence toward 1 during elastic response and toward 0 in the fully
    // mobilised state; ca / R sets the pace.
    acc += (g.ca / g.R) * (1.0 - yh - acc) * norm_s(de, n);
  }
  stress = T;

  sv(1) = e;
  for (int i = 0; i < n; ++i) {
    sv(3 + i) = h[i];
    sv(9 + i) = c[i];
  }
  sv(30) = acc;
  stress_outputs(statev, T, e, props, b, n);
  // rec.ec belongs to the pressure at the start of the last substep, whereas e is the final value.
  sv(36) = e - rec.ec;
  sv(37) = ratio37;
  // Zero-filled first, so the out-of-plane shears do not count when ntens is 4.
  voigt6 eps{};
  for (int i = 0; i < n; ++i) eps[i] = strain_end[i];
  sv(38) = std::sqrt(2.0 / 9.0 *
                         ((eps[0] - eps[1]) * (eps[0] - eps[1]) + (eps[1] - eps[2]) * (eps[1] - eps[2]) +
                          (eps[2] - eps[0]) * (eps[2] - eps[0])) +
                     (eps[3] * eps[3] + eps[4] * eps[4] + eps[5] * eps[5]) / 3.0);
  sv(39) = nsub;

  // The stress and the state variables already hold the new values here, so the cutback flag is
  // what tells the caller to discard them.
  bool nan = has_nan(stress, n);
  for (int i = 0; i < n && !nan; ++i) nan = has_nan(ddsdde[i], n);
  if (nan) {
    error_context w;
    w.a = &a;
    w.b = &b;
    w.igs = &g;
    w.last = &rec;
    w.dstran = dstran;
    w.stress0 = stress0;
    w.D = D;
    w.stress = stress;
    w.h = h;
    w.c = c;
    w.ddsdde = &ddsdde;
    w.e = e;
    write_material_error_file(w);
    cutback = true;
  }
}

void barodesy_start_state(std::span<double> statev, const voigt6& stress, std::span<const double> props, int n) {
  // A short state vector or an unknown selector leaves the state unchanged without a message.
  if (statev.size() < static_cast<std::size_t>(min_state_variables)) return;
  Intergranular_strain_ty g;
  g.intergranular_strain_read_parameter(props);
  if (g.isa_on == 0 && g.igs_on == 0) return;
  voigt6 h{}, c{};
  read_intergranular_strain(statev, props, n, h, c);
  start_intergranular_strain(statev, g.R, n, h, c);
  Barodesy_ty b;
  b.barodesy_read_parameter(props);
  // The void ratio statev[0] must have been set before, because the overconsolidation ratio
  // depends on it.
  stress_outputs(statev, stress, statev[0], props, b, n);
}

}  // namespace radide::barodesy
