/*
 * Computes the stress, state variables and stiffness of one integration point for a strain
 * increment in a clay model. The entry routine fills in a missing void ratio, builds a 14-value
 * vector of effective stress and internal variables, and passes it to an adaptive Runge-Kutta
 * loop. Each stage of that loop first tests admissibility and then evaluates the rates, which come
 * from a scaled anisotropic stiffness and a nonlinear term. On success the vector is written back
 * with the pore pressure added, and the output variables are derived last because they read the
 * updated state. Failures travel as integer codes and become either a cutback request or a stop of
 * the run.
 */
#include "materials/models/hypoplasticity_clay/hypoplasticity_clay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide::hypoplasticity_clay {

namespace {

constexpr double pi = 3.141592653589793;
// Thresholds kept at their single-precision values.
constexpr double small_alpha = 0.009999999776482582;
constexpr double small_exponent = 9.999999747378752e-6;
constexpr double small_fm = 1.000000013351432e-10;
// A stored void ratio below this counts as not given, see start_void_ratio.
constexpr double void_unset = 0.0010000000474974513;
constexpr double f_limit = 0.10000000149011612;
// Used by check_rkf_hcea, while get_tan_hcea has a plain 0.3, so the two omega values differ by
// about 4e-8 relative.
constexpr double omega_factor = 0.30000001192092896;
constexpr double huge_value = 1e30;
constexpr double min_direction = 1e-17;

// The factor 0.5 fits engineering shears: a shear of 2 gives sqrt(0.5 * 4) = 1.414, the same as
// two tensor components of 1.
double strain_norm(std::span<const double> x) {
  return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + 0.5 * (x[3] * x[3] + x[4] * x[4] + x[5] * x[5]));
}
double stress_norm(std::span<const double> s) {
  return std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + 2.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}
// The comparison is negated because every comparison with NaN is false; written as abs(v) >
// huge_value it would let NaN through.
bool bad(double v) { return !(std::abs(v) <= huge_value); }  // NaN or huge

// Derived anisotropy quantities.
struct anisotropy {
  // With all three ratios equal to 1, c0 becomes (1 + nu)(1 - 2 nu) and D becomes 3 (1 + nu)^2;
  // for nu = 0.2 that is 0.72 and 4.32.
  double aG, aE, anu, nu, c0, D;
};
anisotropy anisotropy_of(const parameters& pr) {
  anisotropy a{};
  // A ratio below 0.01 counts as not given. Parameter 7 then falls back to 1, and the other two
  // are derived from it: aG = 2 alone gives aE = 2^1.25 = 2.378 and anu = 2, which halves
  // parameter 6 to get nu. The order matters, since aE and anu read aG.
  a.aG = pr(7) >= small_alpha ? pr(7) : 1.0;
  a.aE = pr(19) >= small_alpha ? pr(19) : std::pow(a.aG, 1.25);
  a.anu = pr(20) >= small_alpha ? pr(20) : a.aG;
  a.nu = pr(6) / a.anu;
  const double nu = a.nu, aE = a.aE, an = a.anu;
  a.c0 = 1.0 - an * nu - 2.0 * aE * nu * nu;
  a.D = (4.0 * an * aE - 2.0 * aE * aE * an * an + 2.0 * aE * aE - an * an) * nu * nu + (2.0 * aE * an + 4.0 * aE) * nu +
        1.0 + 2.0 * aE;
  return a;
}

// m_R of the very-small-strain stiffness at the mean stress pg with the compression slope lam.
double stiffness_multiplier(const parameters& pr, const anisotropy& a, double pg, double lam) {
  // The result is capped at 40. pg is raised to a power and also divides, so it must be positive;
  // the callers floor it at a quarter of parameter 2. get_tan_hcea passes the slope corrected for
  // structure, perturbate_hcea the plain parameter 3.
  return std::min(40.0, 4.0 * a.aG * pr(14) * std::pow(pg, pr(15)) * a.D * lam * pr(4) /
                            (9.0 * pg * a.aE * (lam + pr(4)) * a.c0));
}

// This is the dyadic product a_i b_j, not a matrix-vector product.
mat66 matvec_outer(const voigt6& a, const voigt6& b) {
  mat66 m{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) m[i][j] = a[i] * b[j];
  return m;
}
voigt6 matvec(const mat66& m, const voigt6& v) {
  voigt6 r{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) r[i] += m[i][j] * v[j];
  return r;
}

}  // namespace

parameters read_parameters(std::span<const double> props) {
  parameters pr;
  // Values beyond the 22nd are ignored and absent ones stay zero, so code that must tell "absent"
  // from "zero" has to look at count.
  pr.count = static_cast<int>(std::min<std::size_t>(props.size(), max_parameters));
  for (int i = 0; i < pr.count; ++i) pr.v[static_cast<std::size_t>(i)] = props[static_cast<std::size_t>(i)];
  // The angle is converted here once. Everything that takes a `parameters` expects radians, while
  // functions that take raw props call this function themselves.
  pr.v[0] = pr.v[0] * pi / 180.0;
  return pr;
}

std::string check_parms(std::span<const double> props) {
  const parameters pr = read_parameters(props);
  struct test {
    int index;
    const char* label;
    bool strict;  // > 0 rather than >= 0
    double lower;
  };
  // The order of the table decides which failure is reported when several parameters are wrong,
  // because the loop returns at the first one.
  static constexpr test tests[] = {{1, "phi = ", true, 0.0},      {3, "lam_star = ", true, 0.0},
                                   {4, "kap_star = ", true, 0.0}, {5, "N_star = ", true, 0.0},
                                   {6, "nuhh = ", true, 0.0},     {7, "alpha = ", false, 0.0},
                                   {14, "G0 = ", false, -1.0},    {16, "m_Trat = ", false, 0.0},
                                   {11, "r_uc = ", false, 0.0},   {12, "beta_r = ", false, 0.0},
                                   {13, "chi = ", false, 0.0},    {17, "bulk_w = ", false, 0.0},
                                   {2, "p_t = ", false, 0.0}};
  for (const test& t : tests) {
    const double v = pr(t.index);
    // Both comparisons are negated so that a NaN parameter fails its test too.
    if (t.strict ? !(v > t.lower) : !(v >= t.lower)) return std::string(t.label) + real8_to_string(v);
  }
  const double vertical = pr(18);
  // The exact comparison matters because elastic_stiffness truncates the value to an integer: 2.5
  // would silently become direction 2 there.
  if (vertical != 1.0 && vertical != 2.0 && vertical != 3.0) return "vertical can be 1/2/3, = " + real8_to_string(vertical);
  return {};
}

void check_material(std::span<const double> props, std::string_view material) {
  const std::string line = check_parms(props);
  if (line.empty()) return;
  const std::string text = " ERROR: subroutine CHECK_PARMS:\n " + line + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  report_error("Invalid parameters of the material " + std::string(material) + " (HYPOPLASTICITY-CLAY): " + line);
}

// Callers in this code pass the stress already shifted by parameter 2, except that the function
// itself knows nothing of the shift. With tension positive, p and I1 are negative in compression.
void inv_sig_hcea(const voigt6& sig, double& p, double& q, double& cos3t, double& I1, double& I2, double& I3) {
  const double s1 = sig[0], s2 = sig[1], s3 = sig[2], s4 = sig[3], s5 = sig[4], s6 = sig[5];
  I1 = s1 + s2 + s3;
  p = I1 / 3.0;
  const double shear = s4 * s4 + s5 * s5 + s6 * s6;
  q = std::sqrt(1.5 * ((s1 - p) * (s1 - p) + (s2 - p) * (s2 - p) + (s3 - p) * (s3 - p) + 2.0 * shear));
  // For -100 on each normal component, I1 = -300, I2 = (30000 - 90000) / 2 = -30000 and I3 = -1e6.
  // The sign of I2 is what makes I1 * I2 + 9 * I3 vanish for this isotropic stress, and the
  // Matsuoka-Nakai ratios in the callers depend on it.
  I2 = ((s1 * s1 + s2 * s2 + s3 * s3 + 2.0 * shear) - I1 * I1) / 2.0;
  I3 = s1 * (s2 * s3 - s6 * s6) - s4 * (s4 * s3 - s6 * s5) + s5 * (s4 * s6 - s2 * s5);
  // normalised deviator t = sig/I1 - delta/3
  const double div = I1 == 0.0 ? 1e-18 : I1;
  // Dividing by I1 makes t independent of the stress level and flips its sign in compression
  // relative to the deviator; the 1e-18 replaces a zero trace.
  const mat33 t{{{s1 / div - 1.0 / 3.0, s4 / div, s5 / div},
                 {s4 / div, s2 / div - 1.0 / 3.0, s6 / div},
                 {s5 / div, s6 / div, s3 / div - 1.0 / 3.0}}};
  double tt = 0.0, t3 = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      tt += t[i][j] * t[i][j];
      for (int k = 0; k < 3; ++k) t3 += t[i][j] * t[j][k] * t[k][i];
    }
  // An isotropic stress has no Lode angle and would give 0/0 below. It gets -1, the value of
  // triaxial compression: (-200, -100, -100) gives t = (1/6, -1/12, -1/12), tt = 1/24, t3 = 1/288
  // and cos3t = -1.
  if (tt < 1e-18) {
    cos3t = -1.0;
    return;
  }
  cos3t = -std::sqrt(6.0) * t3 / std::pow(tt, 1.5);
  // Round-off can push the quotient slightly past 1 in magnitude.
  if (std::abs(cos3t) > 1.0) cos3t = cos3t > 0 ? 1.0 : -1.0;
}

mat66 elastic_stiffness(const parameters& pr, int& error) {
  mat66 L{};
  const int vertical = static_cast<int>(pr(18));
  if (vertical < 1 || vertical > 3) {
    std::fputs(" ERROR: subroutine GET_TAN:\n vertical direction can only be 1/2/3\n", stdout);
    std::fflush(stdout);
    // The fatal code comes with a zero matrix; callers test the code before using the result.
    error = error_fatal;
    return L;
  }
  const anisotropy a = anisotropy_of(pr);
  const double nu = a.nu, aE = a.aE, an = a.anu, aG = a.aG, c0 = a.c0;
  // The coefficients build the tensor from the unit tensor and the projector P on the vertical
  // axis. With all ratios equal to 1, c1P, cJ and cPP vanish and isotropic elasticity remains: nu
  // = 0.2 gives 0.72 + 0.24 = 0.96 on the diagonal, 0.24 beside it and 0.36 for the shears.
  const double cI = aE * c0;
  const double c11 = aE * nu * (an + aE * nu);
  const double c1P = aE * nu * (1.0 + an * nu - an - aE * nu);
  const double cJ = (1.0 - aG) * aE * c0 / aG;
  const double cPP = 1.0 + aE - aE * aE * nu * nu - an * an * nu * nu - 2.0 * aE * nu * (1.0 + an * nu) - 2.0 * aE * c0 / aG;
  std::array<double, 3> P{};
  P[static_cast<std::size_t>(vertical - 1)] = 1.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double dij = i == j ? 1.0 : 0.0;
      L[i][j] = cI * dij + c11 + c1P * (P[i] + P[j]) + 2.0 * cJ * dij * P[i] + cPP * P[i] * P[j];
    }
  // Shears are ordered 12, 13, 23, so each takes the P entries of its own two axes. A plane
  // containing the vertical axis gets (cI + cJ) / 2 = aE * c0 / (2 * aG), which is the
  // horizontal-plane shear stiffness divided by aG.
  L[3][3] = cI / 2.0 + cJ * (P[0] + P[1]) / 2.0;
  L[4][4] = cI / 2.0 + cJ * (P[0] + P[2]) / 2.0;
  L[5][5] = cI / 2.0 + cJ * (P[1] + P[2]) / 2.0;
  return L;
}

void get_tan_hcea(const voigt6& deps, const voigt6& sig, std::span<const double> asv, const parameters& pr, mat66& M,
                  rate_matrix& Q, mat66& LL, voigt6& NN, bool tan_flag, int& error) {
  // M, Q and LL are cleared before the first exit, so they are zero after a fatal error. Without
  // tan_flag, M and the first six rows of Q stay zero and the intergranular strain does not
  // evolve.
  M = mat66{};
  Q = rate_matrix{};
  LL = mat66{};
  const mat66 Lel = elastic_stiffness(pr, error);
  if (error == error_fatal) return;
  const anisotropy an = anisotropy_of(pr);
  const double phi = pr(1), pt = pr(2), lam = pr(3), kap = pr(4), Nst = pr(5);
  const double kdeg = pr(8), sf = pr(10), R = pr(11), beta_r = pr(12), chi = pr(13), mTrat = pr(16);
  const double e = asv[6], s = asv[7];

  voigt6 T = sig;
  // Shifting the normal stresses by pt moves the apex of the model into tension: -100 with pt = 10
  // is treated as -110.
  for (int i = 0; i < 3; ++i) T[i] -= pt;
  double ps = 0, q = 0, cos3t = 0, I1 = 0, I2 = 0, I3 = 0;
  inv_sig_hcea(T, ps, q, cos3t, I1, I2, I3);
  const double p = -I1 / 3.0;

  double Neff = Nst, lamE = lam;
  // A structure variable below 1, including an unset zero, acts as no structure. Above it, s
  // scales the equivalent pressure pe, since exp(ln s) = s, and changes the compression slope: lam
  // = 0.1, s = 2, kdeg = 1 and sf = 1 give lamE = 0.1 * 2 / (2 - 1) = 0.2.
  if (s >= 1.0) {
    Neff = Nst + lam * std::log(s);
    lamE = lam * s / (s - kdeg * (s - sf));
  }
  // Pressure on the isotropic normal compression line ln(1 + e) = Neff - lam * ln(p) at the
  // current void ratio.
  const double pe = std::exp((Neff - std::log(1.0 + e)) / lam);
  const double sphi = std::sin(phi), s2 = sphi * sphi;
  const double aa = std::sqrt(3.0) * (3.0 - sphi) / (2.0 * std::sqrt(2.0) * sphi);
  double n = std::log2(((lam - kap) / (lam + kap)) * (aa * aa + 3.0) / (aa * std::sqrt(3.0)));
  // Parameter 21, if given and not practically zero, replaces the exponent derived from the
  // friction angle and the slopes.
  if (pr.count > 20 && pr(21) >= small_exponent) n = pr(21);

  double Fm = 1.0;
  if (I1 * I2 + I3 != 0.0) {
    // Matsuoka-Nakai measure of the stress ratio: 0 for an isotropic stress, sin^2(phi) at the
    // critical state and 1 where I3 = 0. The clamp keeps the powers below real.
    Fm = (9.0 * I3 + I1 * I2) / (I1 * I2 + I3);
    if (Fm > 1.0) Fm = 1.0;
    if (Fm < 0.0) Fm = 0.0;
  }
  const double omega = 0.3 * (Fm - s2) - std::log(1.0 - s2) / std::log(2.0);
  const double fd = std::pow(2.0 * p / pe, n);
  // This is the value of fd on the asymptotic state boundary surface. At Fm = s2, omega equals
  // -log2(1 - s2), the inner power is 1/2 and fdA = 1; for an isotropic stress fdA = 2^n, which fd
  // reaches at p = pe. Fm = 1 would make fdA zero and it divides in NN, so check_rkf_hcea has to
  // refuse such states before the rates are evaluated.
  const double fdA = std::pow(2.0 * std::pow(1.0 - Fm, 1.0 / omega), n);
  if (Fm < small_fm) {
    Fm = 0.0;
    cos3t = -1.0;
  }
  const double fs = 4.5 * p * (1.0 / kap + 1.0 / lamE) / an.D;
  const double xi = 3.9 * s2 + 1.7;
  const double sx = std::pow(sphi, xi);
  // Y is 0 at Fm = s2, which leaves the direction below purely deviatoric, so the critical state
  // has no volume change. For smaller Fm it is negative and the asymptotic direction compresses.
  const double Y = (std::pow(std::sqrt(Fm), xi) - sx) / (1.0 - sx);
  const double c = 2.0 / 3.0 - (1.0 + cos3t) * std::pow(Fm, 0.25) / 4.0;

  // direction of the asymptotic strain rate (tensor components, then Voigt with doubled shear)
  voigt6 dh{};
  for (int i = 0; i < 6; ++i) dh[i] = -T[i] / I1;
  for (int i = 0; i < 3; ++i) dh[i] += Y * c + 1.0 / 3.0;
  const double ndh = std::sqrt(dh[0] * dh[0] + dh[1] * dh[1] + dh[2] * dh[2] +
                               2.0 * (dh[3] * dh[3] + dh[4] * dh[4] + dh[5] * dh[5]));
  voigt6 d{};
  // Shears are doubled after normalising because LL acts on engineering shears; strain_norm(d) is
  // then 1.
  for (int i = 0; i < 6; ++i) d[i] = dh[i] / ndh * (i >= 3 ? 2.0 : 1.0);

  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) LL[i][j] = fs * Lel[i][j];
  const voigt6 Ld = matvec(LL, d);
  const double trd = d[0] + d[1] + d[2];
  // When fd equals fdA and the strain follows d, the LL part cancels and the stress rate is -T *
  // trd / lamE. It is proportional to T, so the stress ratio is kept and the state stays on the
  // boundary surface.
  for (int i = 0; i < 6; ++i) NN[i] = -(fd / fdA) * (Ld[i] + T[i] * trd / lamE);

  // The void ratio rate is (1 + e) times the volumetric strain rate: e = 1 and a volumetric strain
  // of -0.01 give about -0.02.
  for (int j = 0; j < 3; ++j) Q[6][j] = 1.0 + e;
  // Degradation pulls s towards sf. rhs_hcea takes the first entry of this row as the coefficient
  // and multiplies it by its own strain measure.
  if (s >= 1.0)
    for (int j = 0; j < 3; ++j) Q[7][j] = -(kdeg * (s - sf) / lam);

  if (!tan_flag) return;
  voigt6 del{};
  for (int i = 0; i < 6; ++i) del[i] = asv[static_cast<std::size_t>(i)];
  const double ndel = strain_norm(del), neps = strain_norm(deps);
  voigt6 dhat{}, ehat{};
  // Below the threshold a direction stays zero instead of dividing by almost nothing. load is then
  // 0 and the unloading branch applies.
  if (ndel >= min_direction)
    for (int i = 0; i < 6; ++i) dhat[i] = del[i] / ndel;
  if (neps >= min_direction)
    for (int i = 0; i < 6; ++i) ehat[i] = deps[i] / neps;
  const double rho = std::min(1.0, ndel / R);
  const double pg = p <= pt / 4.0 ? pt / 4.0 : p;
  const double mR = stiffness_multiplier(pr, an, pg, lamE);
  const double mT = mTrat * mR;
  const double b = std::pow(rho, chi);
  // Interpolates from mR at zero intergranular strain to mT at rho = 1: mR = 5, mT = 2.5 and b =
  // 0.5 give 3.75.
  const double mix = (1.0 - b) * mR + b * mT;
  voigt6 dstar = dhat;
  // Halving the shears of one factor turns the plain sum of products into the tensor product of
  // two engineering strains. dhat itself keeps full shears for the product with LL.
  for (int i = 3; i < 6; ++i) dstar[i] = dhat[i] / 2.0;
  double load = 0.0;
  for (int i = 0; i < 6; ++i) load += dstar[i] * ehat[i];
  const voigt6 Ldh = matvec(LL, dhat);
  const mat66 Ld_x_d = matvec_outer(Ldh, dstar);
  const bool loading = load > 0.0;
  // These factors fix the limits at rho = 1. Straining along dhat gives mT + (1 - mT) = 1 times LL
  // plus NN, the model without intergranular strain; a full reversal gives mT + (mR - mT) = mR
  // times LL.
  const double fac = loading ? b * (1.0 - mT) : b * (mR - mT);
  const double rb = std::pow(rho, beta_r);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      M[i][j] = mix * LL[i][j] + fac * Ld_x_d[i][j] + (loading ? b * NN[i] * dstar[j] : 0.0);
      // On loading, the part of the strain along dhat is reduced by rho^beta_r. At rho = 1 it
      // vanishes, which stops the intergranular strain from growing beyond R.
      Q[i][j] = (i == j ? 1.0 : 0.0) - (loading ? rb * dhat[i] * dstar[j] : 0.0);
    }
}

void rhs_hcea(const state_vector& y, const parameters& pr, const voigt6& deps, state_vector& k, int& nfev,
              int& error) {
  k = state_vector{};
  ++nfev;
  voigt6 sig{};
  for (int i = 0; i < 6; ++i) sig[i] = y[static_cast<std::size_t>(i)];
  const std::span<const double> asv(y.data() + 6, n_additional);
  // Parameter 14 above 0.5 switches the intergranular strain on; the same test is repeated in
  // perturbate_hcea and derived_outputs, and check_rkf_hcea has its counterpart.
  const bool tan_flag = pr(14) > 0.5;
  mat66 M, LL;
  rate_matrix Q;
  voigt6 NN{};
  get_tan_hcea(deps, sig, asv, pr, M, Q, LL, NN, tan_flag, error);
  if (error == error_fatal) return;
  voigt6 rate{};
  if (tan_flag) {
    rate = matvec(M, deps);
  } else {
    const voigt6 l = matvec(LL, deps);
    const double nd = strain_norm(deps);
    // Both forms are homogeneous of degree one in deps, so the full increment can serve as the
    // rate over a pseudo-time from 0 to 1.
    for (int i = 0; i < 6; ++i) rate[i] = l[i] + NN[i] * nd;
  }
  for (int i = 0; i < 6; ++i) k[static_cast<std::size_t>(i)] = rate[i];
  // This also fills k[13] from the volumetric strain alone, which the last line of the function
  // overwrites.
  for (int a = 0; a < n_additional; ++a) {
    double v = 0.0;
    for (int j = 0; j < 6; ++j) v += Q[a][j] * deps[j];
    k[static_cast<std::size_t>(6 + a)] = v;
  }
  // structure rate from a damage strain measure
  const double trd = deps[0] + deps[1] + deps[2];
  voigt6 dev = deps;
  for (int i = 0; i < 3; ++i) dev[i] -= trd / 3.0;
  const double eps_s = std::sqrt(2.0 / 3.0) * strain_norm(dev);
  const double A = pr(9);
  // Combines volumetric and deviatoric strain with weight A / (1 - A), which needs A below 1. With
  // A = 0.2, trd = 0.03 and eps_s = 0.08 the result is sqrt(0.0009 + 0.25 * 0.0064) = 0.05. It is
  // not negative, so compression and dilation both degrade the structure.
  const double eps_d = std::sqrt(trd * trd + (A / (1.0 - A)) * eps_s * eps_s);
  k[13] = Q[7][0] * eps_d;
}

// The matrix comes directly from LL, with no numerical perturbation. NN and M are computed but
// left out, so the tangent is stiffer or softer than the integrated response and affects
// convergence of the global iteration rather than the stress.
void perturbate_hcea(const state_vector& y0, const voigt6& deps, const parameters& pr, mat66& ddsdde, int& error) {
  const double pt = pr(2);
  voigt6 sig0{};
  for (int i = 0; i < 6; ++i) sig0[i] = y0[static_cast<std::size_t>(i)];
  double p0 = -(sig0[0] + sig0[1] + sig0[2]) / 3.0;
  // Below a mean pressure of pt the start stress is replaced by an isotropic one, which keeps the
  // stiffness from fading out near zero stress.
  if (p0 < pt) {
    sig0 = {-pt, -pt, -pt, 0.0, 0.0, 0.0};
    p0 = pt;
  }
  if (p0 <= pt / 4.0) p0 = pt / 4.0;
  const anisotropy an = anisotropy_of(pr);
  const double mR0 = stiffness_multiplier(pr, an, p0, pr(3));
  ddsdde = mat66{};
  if (error == error_fatal) return;
  const bool tan_flag = pr(14) > 0.5;
  mat66 M, LL;
  rate_matrix Q;
  voigt6 NN{};
  get_tan_hcea(deps, sig0, std::span<const double>(y0.data() + 6, n_additional), pr, M, Q, LL, NN, tan_flag, error);
  if (error == error_fatal) return;
  // LL has no small-strain scaling of its own, so it is applied here when the intergranular strain
  // is on.
  const double f = tan_flag ? mR0 : 1.0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) ddsdde[i][j] = f * LL[i][j];
}

// Works on plain numbers and reports through flag, so callers set flag to 0 before the first of a
// series of checks.
void check_rkf_hcea(int& flag, const state_vector& y, const parameters& pr) {
  const double pt = pr(2), lam = pr(3), Nst = pr(5);
  voigt6 T{};
  for (int i = 0; i < 6; ++i) T[i] = y[static_cast<std::size_t>(i)];
  for (int i = 0; i < 3; ++i) T[i] -= pt;
  double ps = 0, q = 0, cos3t = 0, I1 = 0, I2 = 0, I3 = 0;
  inv_sig_hcea(T, ps, q, cos3t, I1, I2, I3);
  if (-I1 / 3.0 < pt / 100.0) flag = 1;
  const double x = I1 * I2 + I3 == 0.0 ? 1.0 : (I1 * I2 + 9.0 * I3) / (I1 * I2 + I3);
  const double sp = std::max(1.0, y[13]);
  const double pe = std::exp((Nst - std::log(1.0 + y[12])) / lam);
  // ps is negative in compression, hence r is negative and -1 / r is the mean pressure over the
  // structured equivalent pressure.
  const double r = sp * pe / ps;
  const double s2 = std::sin(pr(1)) * std::sin(pr(1));
  const double omega = omega_factor * (x - s2) - std::log(1.0 - s2) / std::log(2.0);
  // F is zero on the boundary surface that fdA describes. An isotropic stress has x = 0, so p = pe
  // gives 1 + 0 - 1 = 0; the limit of 0.1 allows a small overshoot.
  const double F = std::pow(-1.0 / r, omega) + x - 1.0;
  if (x >= 1.0) flag = 1;
  if (pr(14) < 0.5) {
    if (F >= f_limit) flag = 1;
  } else if (r >= -2.0) {
    if (x >= s2 + f_limit) flag = 1;
  } else if (F >= f_limit) {
    flag = 1;
  }
  // NaN passes all the comparisons above unnoticed, so the state and the derived values are tested
  // separately.
  for (double v : y)
    if (bad(v)) flag = 1;
  if (bad(x) || bad(r) || bad(F)) flag = 1;
}

// Works on the copy yc and assigns y after the loop, so a failed call leaves the caller's state
// untouched. T runs from 0 to 1 over the increment and h is a fraction of it.
void rkf23_update_hcea(state_vector& y, double& dt_sub, double tol, int maxnint, double dt_min, const voigt6& deps,
                       const parameters& pr, int& nfev, double dtime, int& error) {
  double h = dtime == 0.0 ? 1.0 : dt_sub / dtime;  // a zero time increment is one pseudo-time unit
  double T = 0.0;
  nfev = 0;
  int counter = 0;
  state_vector yc = y, k1{}, k2{}, k3{}, y2{}, y3{}, ylo{}, yhi{};
  auto fail = [&]() {
    // A fatal code must survive, since the caller stops the run on it but asks for a cutback on
    // the integration code.
    if (error != error_fatal) error = error_integration;
  };
  while (T < 1.0) {
    // Rejected substeps count towards the limit as well as accepted ones.
    if (++counter > maxnint) {
      const std::string line =
          " number of substeps " + ff::list(static_cast<std::int32_t>(counter)) + " is too big, step rejected\n";
      std::fputs(line.c_str(), stdout);
      error = error_integration;
      return;
    }
    int flag = 0;
    // Every stage state is checked before its rates are evaluated. An inadmissible one ends the
    // integration at once, without a retry at a smaller h.
    check_rkf_hcea(flag, yc, pr);
    if (flag) return fail();
    rhs_hcea(yc, pr, deps, k1, nfev, error);
    if (error == error_fatal) return;
    for (int i = 0; i < n_state; ++i) y2[i] = yc[i] + h / 2.0 * k1[i];
    check_rkf_hcea(flag, y2, pr);
    if (flag) return fail();
    rhs_hcea(y2, pr, deps, k2, nfev, error);
    if (error == error_fatal) return;
    for (int i = 0; i < n_state; ++i) y3[i] = yc[i] - h * k1[i] + 2.0 * h * k2[i];
    check_rkf_hcea(flag, y3, pr);
    if (flag) return fail();
    rhs_hcea(y3, pr, deps, k3, nfev, error);
    if (error == error_fatal) return;
    for (int i = 0; i < n_state; ++i) {
      // The second-order midpoint result is used for the error estimate; the third-order one below
      // it is what gets carried on.
      ylo[i] = yc[i] + h * k2[i];
      yhi[i] = yc[i] + h * (k1[i] / 6.0 + 2.0 * k2[i] / 3.0 + k3[i] / 6.0);
    }
    const double S = stress_norm(std::span<const double>(yhi.data(), 6));
    const double G = strain_norm(std::span<const double>(yhi.data() + 6, 6));
    double sum = 0.0;
    // Errors are relative: stresses and intergranular strains to the norm of their group, so a
    // component near zero does not force tiny substeps, and the last two entries to their own
    // value.
    for (int i = 0; i < n_state; ++i) {
      const double diff = std::abs(yhi[i] - ylo[i]);
      double Ri = 0.0;
      if (i < 6) Ri = S > 0.0 ? diff / S : 0.0;
      else if (i < 12) Ri = G > 0.0 ? diff / G : 0.0;
      else if (i == 12) Ri = diff / yhi[12];
      else Ri = yhi[13] > 0.0 ? diff / yhi[13] : 0.0;
      sum += Ri * Ri;
    }
    double err = std::sqrt(sum);
    if (bad(S) || bad(G) || bad(yhi[12]) || bad(yhi[13])) err = 1e20;
    check_rkf_hcea(flag, yhi, pr);
    if (flag) return fail();
    // The local error of the second-order result grows with h^3, hence the cube root. err = 8 *
    // tol gives 0.9 * h * 0.5 = 0.45 h.
    const double hnew = err == 0.0 ? 1.0 : 0.9 * h * std::cbrt(tol / err);
    if (tol > err) {
      yc = yhi;
      T += h;
      // The suggestion is stored before h is trimmed to the rest of the increment; otherwise a
      // short last substep would make the next increment start needlessly small.
      dt_sub = dtime * std::min(4.0 * h, hnew);
      h = std::min({1.0 - T, 4.0 * h, hnew});
    } else {
      // A rejected substep shrinks to no less than a quarter, and yc and T stay where they were.
      h = std::max(0.25 * h, hnew);
      if (h < dt_min) {
        const std::string line = " substep size " + ff::list(h) + " is too small, step rejected\n";
        std::fputs(line.c_str(), stdout);
        error = error_integration;
        return;
      }
    }
  }
  y = yc;
}

std::string wrista_hcea(int kind, const state_vector& y, const voigt6& deps, double dtime,
                        std::span<const double> coords, std::span<const double> statev, const parameters& pr, int ndi) {
  // Returns the text and prints nothing itself; other kinds give an empty string.
  if (kind != 2 && kind != 3) return {};
  const std::string rule = " " + std::string(51, '=') + "\n";
  std::string out;
  auto line = [&](const std::string& t) { out += " " + t + "\n"; };
  if (kind == 2) {
    out += rule;
    line("ERROR: material routine failed");
    out += rule;
    line("state dump:");
    line("");
    line("Co-ordinates of material point:");
    const char* labels[3] = {"x1 = ", " x2 = ", " x3 = "};
    std::string c = " ";
    for (std::size_t i = 0; i < 3; ++i)
      c += ff::A(labels[i], 5) + ff::F(i < coords.size() ? coords[i] : 0.0, 10, 4) + "  ";
    out += c + "\n";
    line("");
    line("Material parameters:");
    line("");
    for (int i = 1; i <= pr.count; ++i)
      out += " " + ff::A("prop(", 5) + ff::I(i, 2) + ff::A(") = ", 4) + ff::F(pr(i), 20, 3) + "\n";
    line("");
    out += " " + ff::A("No. of mean components:  ", 25) + ff::I(ndi, 1) + "\n";
    line("");
  }
  line("Stresses:");
  line("");
  for (int i = 0; i < 6; ++i)
    out += " " + ff::A("sigma(" + std::to_string(i + 1) + ") = ", 15) + ff::E(y[static_cast<std::size_t>(i)], 11, 4) + "\n";
  line("");
  line("Strain increment:");
  line("");
  for (int i = 0; i < 6; ++i)
    out += " " + ff::A("deps_np1(" + std::to_string(i + 1) + ") = ", 15) + ff::E(deps[i], 11, 4) + "\n";
  line("");
  line("Time increment:");
  line("");
  out += " " + ff::A("dtime = ", 8) + ff::F(dtime, 12, 4) + "\n";
  line("");
  line("Internal variables:");
  line("");
  // Indices are 0-based here, unlike the sv helpers elsewhere in this code, and a short statev
  // prints as zero.
  auto sv = [&](std::size_t i) { return i < statev.size() ? statev[i] : 0.0; };
  for (std::size_t i = 0; i < 6; ++i)
    out += " " + ff::A("del(" + std::to_string(i + 1) + ") = ", 6) + ff::F(sv(i), 10, 4) + "\n";
  out += " " + ff::A("void   = ", 6) + ff::F(sv(6), 10, 4) + "\n";
  line("");
  out += rule;
  return out;
}

namespace {

// A void ratio below 0.001 (state variable 7, none given) is set from parameter 22: the value
// itself, or above 10 the void ratio of OCR = value - 10 (over the structure factor of state
// variable 14) at the mean pressure of the stress. False without parameter 22, or with one of zero.
bool start_void_ratio(std::span<double> statev, std::span<const double> stress, const parameters& pr) {
  auto sv = [&](int i) -> double& { return statev[static_cast<std::size_t>(i - 1)]; };
  if (!(sv(7) < void_unset)) return true;
  if (pr.count < max_parameters || !(pr(22) > 0.0)) return false;
  const double lam = pr(3), Nst = pr(5), pt = pr(2);
  // Setting a fresh void ratio also clears the failure mark.
  sv(16) = 0.0;
  const double q = pr(22);
  double e0 = q;
  if (q > 10.0) {
    const double p = pt - (stress[0] + stress[1] + stress[2]) / 3.0;
    // Solves the compression line for e. N = 1, lam = 0.1, p = 100, parameter 22 = 12 (OCR 2) and
    // no structure give exp(1 - 0.4605 - 0.0693) - 1 = 0.60. derived_outputs inverts the same
    // relation, so it reports 2 again when the stored pore pressure is zero.
    e0 = std::exp(Nst - lam * std::log(p) - lam * std::log((q - 10.0) / std::max(1.0, sv(14)))) - 1.0;
  }
  sv(7) = e0;
  return true;
}

// The integration vector of a call's entry: effective stress (the stored pore pressure of state
// variable 8 removed), intergranular strain, void ratio, structure factor.
state_vector entry_state(std::span<const double> statev, std::span<const double> stress, std::size_t n) {
  auto sv = [&](int i) { return statev[static_cast<std::size_t>(i - 1)]; };
  state_vector y{};
  // Components beyond n stay zero when the caller has fewer than six.
  for (std::size_t i = 0; i < n; ++i) y[i] = stress[i];
  for (std::size_t i = 0; i < 3; ++i) y[i] -= sv(8);
  for (std::size_t i = 0; i < 6; ++i) y[6 + i] = statev[i];
  y[12] = sv(7);
  y[13] = sv(14);
  return y;
}

// The output state variables of the state y: mean effective stress (9), mobilised friction angle
// (11), normalised intergranular strain (12) and the overconsolidation ratio (15).
void derived_outputs(std::span<double> statev, const state_vector& y, const parameters& pr) {
  auto sv = [&](int i) -> double& { return statev[static_cast<std::size_t>(i - 1)]; };
  const double lam = pr(3), Nst = pr(5), pt = pr(2);
  // This mean stress is not shifted by pt, while the friction angle and OCR below use the shifted
  // stress.
  sv(9) = -(y[0] + y[1] + y[2]) / 3.0;

  voigt6 T{};
  for (std::size_t i = 0; i < 6; ++i) T[i] = y[i] - (i < 3 ? pt : 0.0);
  double ps = 0, q = 0, cos3t = 0, I1 = 0, I2 = 0, I3 = 0;
  inv_sig_hcea(T, ps, q, cos3t, I1, I2, I3);
  if (I3 == 0.0) {
    sv(11) = 0.0;
  } else {
    const double x = (9.0 + I1 * I2 / I3) / (1.0 + I1 * I2 / I3);
    // x is sin^2 of the mobilised angle, so x = 0.25 gives asin(0.5), about 30 degrees. Values
    // outside 0 to 1 are cut before the root and arcsine.
    sv(11) = x < 0.0 ? 0.0 : x > 1.0 ? 90.00001872397223 : std::asin(std::sqrt(x)) * 180.0 / 3.141592;
  }
  // Reads statev rather than y, as does the next line, so the intergranular strain, void ratio and
  // structure variable must already be stored there.
  sv(12) = pr(14) > 0.5 ? strain_norm(statev.first(6)) / pr(11) : 0.0;
  sv(15) = std::max(1.0, sv(14)) * std::exp((Nst - std::log(1.0 + sv(7))) / lam) / (-I1 / 3.0);
}

}  // namespace

outcome hypoplasticity_clay(std::span<double> stress, std::span<double> statev, mat66& ddsdde,
                            std::span<const double> dstran, double dtime, int ntens, std::span<const double> props,
                            std::span<const double> coords, int noel, int kstep, int kinc) {
  const parameters pr = read_parameters(props);
  const auto n = static_cast<std::size_t>(ntens);
  auto sv = [&](int i) -> double& { return statev[static_cast<std::size_t>(i - 1)]; };
  const double bulk_w = pr(17);

  // Has to come before entry_state, which copies the void ratio into y.
  if (!start_void_ratio(statev, stress, pr)) return outcome::no_void_ratio;

  state_vector y = entry_state(statev, stress, n);
  voigt6 deps{};
  for (std::size_t i = 0; i < n; ++i) deps[i] = dstran[i];
  // The start state is kept for the tangent and for the dump after a fatal error.
  const state_vector y0 = y;

  // Leaves stress and ddsdde as they came in, so the increment can be repeated with a smaller
  // step.
  auto give_up = [&](const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    sv(16) = 1.0;
    return outcome::cutback;
  };
  const double nd = strain_norm(deps);
  if (bad(nd))
    return give_up(wrista_hcea(3, y, deps, dtime, coords, statev, pr, 3) + " Error in integration, noel " +
                   ff::list(static_cast<std::int32_t>(noel)) + "\n Try to decrease the global step size\n");

  int start_flag = 0;
  check_rkf_hcea(start_flag, y, pr);
  if (start_flag) return give_up(" HYPOPLASTICITY-CLAY: inadmissible state at the start of the increment, element " +
                                 ff::list(static_cast<std::int32_t>(noel)) + "\n");

  // The stored suggestion is used if it lies within the increment; otherwise the whole increment
  // is tried first. A stored 0.2 with dtime = 1 starts at 0.2, a stored 0.5 with dtime = 0.1
  // starts at 0.1.
  double dt_sub = sv(13) > 0.0 && sv(13) <= dtime ? sv(13) : dtime;
  int error = 0, nfev = 0;
  // A zero strain increment skips the integration but still gets a tangent and outputs.
  if (nd != 0.0) {
    // The first increment of the first step runs with a looser tolerance and a lower substep
    // limit.
    const bool first = kstep == 1 && kinc == 1;
    rkf23_update_hcea(y, dt_sub, first ? 0.1 : 0.001, first ? 1000 : 10000, 1e-17, deps, pr, nfev, dtime, error);
  }
  if (error == error_fatal) {
    std::fputs(wrista_hcea(2, y0, deps, dtime, coords, statev, pr, 3).c_str(), stdout);
    std::fflush(stdout);
    report_error("The material model HYPOPLASTICITY-CLAY stopped the run in element no. " + integer4_to_string(noel) +
                 ".");
  }
  if (error == error_integration) return give_up("");

  mat66 D{};
  perturbate_hcea(y0, deps, pr, D, error);
  int flag = 0;
  check_rkf_hcea(flag, y, pr);
  if (flag) {
    const voigt6 lin = matvec(D, deps);
    for (std::size_t i = 0; i < 6; ++i) y[i] = y0[i] + lin[i];
    int again = 0;
    check_rkf_hcea(again, y, pr);
    if (again)
      for (std::size_t i = 0; i < 6; ++i) y[i] = y0[i];
  }

  // The integrator may suggest up to four times its last substep, so the value is limited to the
  // current increment.
  sv(13) = std::clamp(dt_sub, 0.0, dtime);
  sv(10) = nfev;
  // Pore water carries the volumetric strain with stiffness bulk_w: 2e6 and a volumetric strain of
  // -0.001 add -2000, a compression.
  const double pw = sv(8) + bulk_w * (deps[0] + deps[1] + deps[2]);
  for (std::size_t i = 0; i < n; ++i) stress[i] = y[i] + (i < 3 ? pw : 0.0);
  for (std::size_t i = 0; i < 6; ++i) statev[i] = y[6 + i];
  sv(7) = y[12];
  sv(8) = pw;
  sv(14) = y[13];
  ddsdde = mat66{};
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) ddsdde[i][j] = D[i][j] + (i < 3 && j < 3 ? bulk_w : 0.0);
  // Must follow the updates of statev, which it reads.
  derived_outputs(statev, y, pr);
  return outcome::integrated;
}

void start_state(std::span<double> statev, const voigt6& stress, int ntens, std::span<const double> props) {
  // The outputs and the failure mark reach up to state variable 16, so a shorter array is left
  // alone.
  if (statev.size() < 16) return;
  const parameters pr = read_parameters(props);
  if (!start_void_ratio(statev, stress, pr)) return;
  derived_outputs(statev, entry_state(statev, stress, static_cast<std::size_t>(ntens)), pr);
}

}  // namespace radide::hypoplasticity_clay
