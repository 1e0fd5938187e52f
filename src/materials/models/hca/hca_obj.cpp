/*
 * Turns stress, void ratio, cyclic history and recorded strain points into the pieces of an
 * accumulation step: scalar rate factors, an isotropic stiffness, a flow direction and a strain
 * amplitude. History such as g_A comes in as an argument and nothing is kept between calls, so the
 * caller must store and advance it. Functions that take a stress unpack the Voigt values first and
 * read pressure as minus a third of the trace. Both stiffness laws end in isotropic_stiffness, and
 * both flow rules in flow_direction.
 */
#include "materials/models/hca/hca_obj.h"

#include <algorithm>
#include <cmath>

#include "math/determinants_inverse.h"
#include "math/double_contraction.h"
#include "math/eigen.h"
#include "math/invariants.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"

namespace radide::hca {

namespace {

constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrt3 = 1.7320508075688772;
constexpr double sqrt6 = 2.449489742783178;
constexpr double sqrt_3_2 = 1.224744871391589;
constexpr double smallest_normal = 2.2250738585072014e-308;

double critical_ratio(double phi) { return 6.0 * std::sin(phi) / (3.0 - std::sin(phi)); }

// m = (3/M^2) s - (1/3)(P - q^2/(M^2 P)) 1 for the stress tensor T with pressure P.
mat33 flow_direction(const mat33& T, double P, double M) {
  const mat33 s = deviator(T);
  const double q = sqrt_3_2 * scaled_frobenius_norm(s);
  // The volumetric part vanishes at q = M P, leaving pure shear. At q = 0 it is P/3, so the trace
  // of m is -P, which is compaction. M must be nonzero.
  const double vol = P == 0.0 ? 0.0 : (P - q * q / (M * M * P)) / 3.0;
  mat33 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = 3.0 / (M * M) * s[i][j] - (i == j ? vol : 0.0);
  return m;
}

// The points of the buffer as strain tensors.
void load_points(std::span<const double> points, int ntens, int n, Loops& w) {
  // n is not checked here; callers first limit it to max_recorded_points, because the six slots
  // behind the points hold the span directions.
  for (int p = 0; p < n; ++p)
    w[static_cast<std::size_t>(p)] =
        strain_voigt_to_tensor_r8(points.subspan(static_cast<std::size_t>(p * ntens), static_cast<std::size_t>(ntens)),
                                  ntens);
}

mat33 diff(const mat33& a, const mat33& b) {
  mat33 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][j] - b[i][j];
  return r;
}

}  // namespace

Mat_constants read_mat_constants(std::span<const double> props, int base) {
  double v[n_hca_constants]{};
  for (int j = 1; j <= n_hca_constants; ++j) {
    const int k = base + j;
    // k counts from 1: with base = 10 the first constant is props[10].
    v[j - 1] = k <= static_cast<int>(props.size()) ? props[static_cast<std::size_t>(k - 1)] : 0.0;
  }
  Mat_constants c;
  c.C_N1 = v[0];
  c.C_N2 = v[1];
  c.C_N3 = v[2];
  c.C_ampl = v[3];
  c.C_e = v[4];
  c.C_p0 = v[5];
  c.C_p = v[6];
  c.C_Y0 = v[7];
  c.C_Y = v[8];
  c.reserved10 = v[9];
  c.reserved11 = v[10];
  c.reserved12 = v[11];
  c.p_ref = v[12];
  c.e_max = v[13];
  c.eps_ampl_ref = v[14];
  c.A_stiff = v[15];
  c.a_stiff = v[16];
  c.n_stiff = v[17];
  c.nu = v[18];
  c.phi_c = v[19];
  return c;
}

double get_f_ampl(double eps_ampl, double eps_ampl_ref, double C_ampl, double minimum_eps_ampl,
                  double scale_fampl_max) {
  if (eps_ampl < 1e-10) return 0.0;
  // Only the excess over the minimum amplitude counts, and it must be positive before it is raised
  // to a power that need not be an integer.
  const double d = eps_ampl - minimum_eps_ampl;
  if (d <= 0.0) return 0.0;
  const double ref = eps_ampl_ref <= 1e-11 ? 0.001 : eps_ampl_ref;
  // The cap is the factor reached at d = 10^scale_fampl_max times ref. With C_ampl = 2 and a scale
  // of 1, it is 100.
  return std::min(std::pow(d / ref, C_ampl), std::pow(10.0, C_ampl * scale_fampl_max));
}

double get_g_dota(double f_ampl, double C_N1, double C_N2, double g_A, double dN) {
  if (f_ampl <= 1e-9 || C_N1 == 0.0) return 0.0;  // C_N1 = 0: no cyclic accumulation at all
  const double x1 = f_ampl * C_N1;
  // This is dg/dN at the current g_A for the law dg/dN = x1 C_N2 exp(-g/x1). Its exact integral
  // over dN gives the logarithm below, so large cycle jumps need no substeps: x1 = rate = dN = 1
  // gives ln 2 = 0.693 instead of 1.
  const double rate = C_N2 * std::exp(-g_A / x1);
  if (dN == 0.0) return x1 * rate;  // the limit of the mean rate over dN cycles
  return x1 * std::log1p(rate * dN) / dN;  // ln(1 + x), exact for small x
}

double get_g_dota_eps_ampl(double f_ampl, double C_N1, double C_N2, double g_A, double g_A0, double N_0, double dN) {
  if (f_ampl <= 1e-9 || C_N1 == 0.0) return 0.0;
  const double x1 = f_ampl * C_N1;
  // On the curve through (N_0, g_A0) this equals C_N2 / (1 + C_N2 N), N being the cycle count that
  // belongs to the current g_A. With N_0 = g_A0 = 0 it reduces to get_g_dota.
  const double rate = C_N2 * std::exp((g_A0 - g_A) / x1) / (1.0 + C_N2 * N_0);
  if (dN == 0.0) return x1 * rate;
  return x1 * std::log1p(rate * dN) / dN;
}

double get_f_n(double f_ampl, double C_N1, double C_N2, double C_N3, double g_A, double dN) {
  // The C_N3 part is a constant rate per cycle; only the first part decays as g_A grows.
  return get_g_dota(f_ampl, C_N1, C_N2, g_A, dN) + f_ampl * C_N1 * C_N3;
}

double get_f_n_eps_ampl(double f_ampl, double C_N1, double C_N2, double C_N3, double g_A, double g_A0, double N_0,
                        double dN) {
  return get_g_dota_eps_ampl(f_ampl, C_N1, C_N2, g_A, g_A0, N_0, dN) + f_ampl * C_N1 * C_N3;
}

double get_f_e(double e, double C_e, double e_max) {
  // Below C_e the square would rise again, so the factor is held at zero there.
  if (C_e > e) return 0.0;
  // Normalised to 1 at e = e_max. For C_e = 0.5, e_max = 0.9 and e = 0.7 it is about 0.28.
  const double f = (C_e - e) * (C_e - e) / (1.0 + e) * (1.0 + e_max) / ((C_e - e_max) * (C_e - e_max));
  return std::min(f, 20.0);
}

double get_f_p(std::span<const double> stress, int ntens, double C_p0, double C_p, double p_ref) {
  const mat33 T = stress_voigt_to_tensor_r8(stress, ntens);
  const double p = std::max(-trace_33_r8(T) / 3.0, 1000.0 / p_ref);
  return C_p0 + (1.0 - C_p0) * std::exp(-C_p * (p / p_ref - 1.0));
}

double get_f_y(std::span<const double> stress, int ntens, double phi_c, double C_Y0, double C_Y) {
  const mat33 T = stress_voigt_to_tensor_r8(stress, ntens);
  const double I1 = trace_33_r8(T);
  const double I2 = T[0][0] * T[1][1] + T[1][1] * T[2][2] + T[2][2] * T[0][0] - T[0][1] * T[1][0] -
                    T[1][2] * T[2][1] - T[0][2] * T[2][0];
  const double I3 = det3x3_r8(T);
  double Ybar = 0.0;
  if (I3 != 0.0 && eigenvalues3x3(T)[2] < 0.0) {
    // Y is 9 for an isotropic stress, the lower end of the scale for Ybar.
    const double Y = I1 * I2 / I3;
    const double s2 = std::sin(phi_c) * std::sin(phi_c);
    // Value of Y at the critical friction angle: sin(phi_c) = 0.5 gives 8.75 / 0.75 = 11.67, so Y
    // = 10.33 yields Ybar = 0.5.
    const double Yc = (9.0 - s2) / (1.0 - s2);
    if (Y <= 9.0)
      Ybar = 0.0;
    else if (Y <= Yc)
      Ybar = (Y - 9.0) / (Yc - 9.0);
    else
      Ybar = 1.0;
  }
  return std::exp(C_Y * Ybar) + C_Y0 * Ybar;
}

mat3333 isotropic_stiffness(double K, double nu) {
  // K = 100 and nu = 0.25 give G = lam = 60, and lam + 2G/3 returns K.
  const double G = 3.0 * K * (1.0 - 2.0 * nu) / (2.0 * (1.0 + nu));
  const double lam = 3.0 * K * nu / (1.0 + nu);
  mat3333 E{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          E[i][j][k][l] = lam * delta_3x3[i][j] * delta_3x3[k][l] + 2.0 * G * idelta[i][j][k][l];
  return E;
}

mat3333 get_elas_stiff(std::span<const double> stress, int ntens, double e, double a_stiff, double A_stiff,
                       double n_stiff, double nu, double p_ref) {
  const mat33 T = stress_voigt_to_tensor_r8(stress, ntens);
  // The floor acts on the trace before the division, so p is at least p_ref / 300 and the power
  // below keeps a positive base under tension.
  const double p = std::max(p_ref / 100.0, -trace_33_r8(T)) / 3.0;
  const double scale = std::pow(p_ref, 1.0 - n_stiff) * std::pow(p, n_stiff);
  // An a_stiff below 0.01 switches off the dependence on void ratio.
  const double K = a_stiff < 0.01 ? A_stiff * scale : A_stiff * (a_stiff - e) * (a_stiff - e) / (1.0 + e) * scale;
  return isotropic_stiffness(K, nu);
}

mat3333 get_elas_stiff_sanisand(std::span<const double> stress, int ntens, double e, double nu, double G0,
                                double p_atm) {
  const mat33 T = stress_voigt_to_tensor_r8(stress, ntens);
  const double p = std::max(p_atm / 100.0, -trace_33_r8(T)) / 3.0;
  const double G = G0 * p_atm * (2.97 - e) * (2.97 - e) / (1.0 + e) * std::sqrt(std::abs(p / p_atm));
  // Inverse of the G(K) relation in isotropic_stiffness, which therefore recovers this same G.
  const double K = 2.0 * (1.0 + nu) * G / (3.0 * (1.0 - 2.0 * nu));
  return isotropic_stiffness(K, nu);
}

double get_f_m(std::span<const double> stress, int ntens) {
  mat33 T = stress_voigt_to_tensor_r8(stress, ntens);
  for (auto& r : T)
    for (double& x : r) x = -x;
  const mat33 t = deviator(T);
  const mat33 tt = matmul33(t, t);
  const double t2 = trace_33_r8(tt);
  double d = 1.0;
  if (t2 > 0.0) {
    // c is +1 in triaxial compression and -1 in extension; the clamp removes rounding excess.
    const double c = sqrt6 * trace_33_r8(matmul33(tt, t)) / std::pow(t2, 1.5);
    d = std::clamp(-c, -1.0, 1.0);
  }
  const double r = sqrt3 * scaled_frobenius_norm(t);
  const double den = 2.0 + sqrt2 * r * d;
  if (den == 0.0) return 1.0;  // triaxial compression at r = sqrt 2: the limit of the expression
  // For d = -1 the root equals 1 + r / (2 sqrt 2), so the factor is 1 in triaxial compression at
  // any r. A zero deviator also gives 1.
  return std::sqrt(std::abs((2.0 - r * r) / den + r * r / 8.0)) - r / (2.0 * sqrt2);
}

mat33 get_flowrule(std::span<const double> stress, int ntens, double phi_c, double m_factor) {
  double f = m_factor;
  if (f <= 1e-12) f = get_f_m(stress, ntens);
  // The floor of 5/7 also applies to a factor supplied by the caller; it keeps M, whose square is
  // a divisor, from becoming too small.
  f = std::max(f, 0.7142857142857143);
  const mat33 T = stress_voigt_to_tensor_r8(stress, ntens);
  const double P = std::max(0.1, -trace_33_r8(T)) / 3.0;
  mat33 m = flow_direction(T, P, f * critical_ratio(phi_c));
  const double n = scaled_frobenius_norm(m);
  if (n <= 1e-12) return mat33{};
  for (auto& r : m)
    for (double& x : r) x /= n;
  return m;
}

mat33 get_non_normalized_flowrule(std::span<const double> stress, int ntens, double phi_c) {
  const mat33 T = stress_voigt_to_tensor_r8(stress, ntens);
  // At p = 0 the volumetric part is left out (its q^2/p term has no limit).
  return flow_direction(T, -trace_33_r8(T) / 3.0, critical_ratio(phi_c));
}

double get_epsampl(std::span<const double> points, int ntens, int n, mat3333& A) {
  Loops w{};
  n = std::min(n, max_recorded_points);
  load_points(points, ntens, n, w);
  A = mat3333{};
  // Each pass takes the farthest pair of points as a direction, then removes that direction from
  // all points. Six passes suffice because a symmetric strain has six independent components.
  for (int k = 0; k < 6; ++k) {
    int bi = 0, bj = 0;
    double d = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double dij = scaled_frobenius_norm(diff(w[static_cast<std::size_t>(i)], w[static_cast<std::size_t>(j)]));
        if (dij > d) {
          d = dij;
          bi = i;
          bj = j;
        }
      }
    Eps& r = w[static_cast<std::size_t>(max_recorded_points + k)];
    r = mat33{};
    if (n > 0) {
      const mat33 u = diff(w[static_cast<std::size_t>(bi)], w[static_cast<std::size_t>(bj)]);  // twice the half span
      const double nu = scaled_frobenius_norm(u) / 2.0;
      // Once the remaining points coincide, r stays zero and the pass adds nothing to A.
      if (nu > smallest_normal)
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) r[a][b] = u[a][b] / 2.0 / nu;
    }
    for (int p = 0; p < n; ++p) {
      Eps& e = w[static_cast<std::size_t>(p)];
      // r has unit length, so subtracting c r leaves the points orthogonal to it and later
      // directions are orthogonal to earlier ones.
      const double c = contract_33_33_r8(e, r);
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) e[a][b] -= c * r[a][b];
    }
    const double Ak = d / 2.0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 3; ++c)
          for (int e = 0; e < 3; ++e) A[a][b][c][e] += Ak * r[a][b] * r[c][e];
  }
  // With orthonormal directions this norm is the root of the summed squares of the half spans:
  // 4e-4 and 3e-4 give 5e-4.
  double s = 0.0;
  for (const auto& a : A)
    for (const auto& b : a)
      for (const auto& c : b)
        for (double x : c) s += x * x;
  return std::sqrt(s);
}

double get_epsampl_simple(std::span<const double> points, int ntens, int n, mat3333& A) {
  A = mat3333{};
  if (n < 1) return -50.0;
  Loops w{};
  n = std::min(n, max_recorded_points);
  load_points(points, ntens, n, w);
  // The start value never survives: n is at least 1 and a point paired with itself gives 0, so a
  // single point returns 0.
  double d = -100.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) d = std::max(d, scaled_frobenius_norm(diff(w[static_cast<std::size_t>(i)], w[static_cast<std::size_t>(j)])));
  return d / 2.0;
}

double get_upd_epsampl2(std::span<const double> statev, double K) {
  // Keeps amplitude times stiffness constant: 2e-4 becomes 4e-4 when the norm halves. K must be
  // nonzero.
  return statev[statepsampl0 - 1] * statev[stat_norm_stiff_ref - 1] / K;
}

}  // namespace radide::hca
