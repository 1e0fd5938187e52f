#include "materials/models/hypoplasticity/hypoplastic_stiffness.h"

#include <algorithm>
#include <array>
#include <span>
#include <cmath>
#include <limits>

#include "math/determinants_inverse.h"
#include "math/double_contraction.h"
#include "math/voigt.h"

namespace radide {

namespace {

constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrt3 = 1.7320508075688772;
constexpr double sqrt6 = 2.449489742783178;

double frobenius(const mat33& a) { return std::sqrt(contract_33_33_r8(a, a)); }

mat33 scaled(const mat33& a, double s) {
  mat33 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][j] * s;
  return r;
}

mat33 matmul(const mat33& a, const mat33& b) {
  mat33 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

double delta(int i, int j) { return i == j ? 1.0 : 0.0; }

}  // namespace

double loose_state_factor(double& e, double ei) {
  if (e <= ei) return 1.0;
  const double factor = e < 1.5 * ei ? 1.0 - (e - ei) / (1.5 * ei - ei) : 0.0;
  e = ei;
  return factor;
}

double barotropy_factor(double hs, double n, double x, double ei, double a, double ei0_ec0_beta, double ei0,
                        double ed0, double ec0, double alpha) {
  return ei0_ec0_beta * (hs / n) * ((1.0 + ei) / ei) * std::pow(x, 1.0 - n) /
         (3.0 + a * a - sqrt3 * a * std::pow((ei0 - ed0) / (ec0 - ed0), alpha));
}

double limit_surface_factor(double tan_psi, double c3) {
  double q = 2.0 + sqrt2 * tan_psi * c3;
  if (std::abs(q) < 1e-8) q = 1e-8;
  return std::sqrt(std::abs(tan_psi * tan_psi / 8.0 + (2.0 - tan_psi * tan_psi) / q)) - tan_psi / (2.0 * sqrt2);
}

void hypoplastic_tensors(const hypoplastic_obj& o, const mat33& T, mat3333& L, mat33& N) {
  const double trT = T[0][0] + T[1][1] + T[2][2];
  const double x = trT / o.hs;
  const double xn = std::pow(x, o.n);
  const double decay = std::exp(-xn);
  const double ed = o.ed0 * decay, ec = o.ec0 * decay, ei = o.ei0 * decay;
  mat33 That{}, Tstar{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      That[i][j] = T[i][j] / trT;
      Tstar[i][j] = That[i][j] - delta(i, j) / 3.0;
    }

  double e = o.e;
  const double ke = loose_state_factor(e, ei);
  const double a = o.a;
  const double fb = barotropy_factor(o.hs, o.n, x, ei, a, 1.0 / o.ec_ei_beta, o.ei0, o.ed0, o.ec0, o.alpha);
  const double fe = std::pow(ec / e, o.beta);
  double fd = std::pow(std::abs(e - ed) / (ec - ed), o.alpha);
  if (e < ed) fd = -fd;
  if (fd < 1.0) {
    // Pulls fd towards the value that keeps an isotropic compression on the ed curve.
    const double ded = -o.n * (ed / o.hs) * (x > 0.0 ? xn / x : std::pow(x, o.n - 1.0));
    const double q = (1.0 - fd) * (1.0 - fd);
    fd -= q * q * (sqrt3 * fb * fe * ded * (3.0 + a * a) + sqrt3 * (1.0 + e)) / (3.0 * a * fb * fe * ded);
  }

  // Lode function c3 = cos(3 theta) and the Matsuoka-Nakai limit-surface function F.
  const mat33 T2 = matmul(Tstar, Tstar);
  const double s2 = T2[0][0] + T2[1][1] + T2[2][2];
  double c3 = 1.0;
  if (s2 > 1e-10) {
    const mat33 T3 = matmul(T2, Tstar);
    const double s3 = T3[0][0] + T3[1][1] + T3[2][2];
    c3 = std::clamp(-sqrt6 * s3 / (s2 * std::sqrt(s2)), -1.0, 1.0);
  }
  const double tan_psi = sqrt3 * frobenius(Tstar);
  const double F = limit_surface_factor(tan_psi, c3);

  const double TT = contract_33_33_r8(That, That);
  const double g = ke * fb * fe / TT;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      N[i][j] = g * fd * a * F * (That[i][j] + Tstar[i][j]);
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          L[i][j][k][l] = g * (F * F * delta(i, k) * delta(j, l) + a * a * That[i][j] * That[k][l]);
    }

  if (o.nu < 0.001) return;
  // Shear stiffness raised so that shear and unloading bulk modulus at an isotropic stress stand
  // in the ratio of an elastic material with Poisson's ratio nu; N keeps L^-1 : N.
  const double c = (a * a / 3.0 + 1.0 + a / sqrt3) * (1.0 - 2.0 * o.nu) / (1.0 + o.nu) - 1.0;
  const double gc = c * fb * fe / TT;
  mat3333 Lnu = L;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) Lnu[i][j][k][l] += gc * (delta(i, k) * delta(j, l) - delta(i, j) * delta(k, l) / 3.0);
  int flag = 0;
  const mat3333 Linv = matinv_symm_3333_r8(L, flag);  // zero when singular: N becomes zero
  N = contract_3333_33_r8(Lnu, contract_3333_33_r8(Linv, N));
  L = Lnu;
}

int intergranular_substeps(double norm_d) {
  const double q = norm_d / 5e-6;
  if (!(q >= 1.0)) return 1;  // also a non-finite norm: its results are caught by the caller
  return q < static_cast<double>(std::numeric_limits<int>::max()) ? static_cast<int>(q)
                                                                   : std::numeric_limits<int>::max();
}

void intergranular_strain_stiffness(hypoplastic_obj& o, int ntens, const mat3333& L, const mat33& N, const mat33& D,
                                    mat66& ddsdde, voigt6& dstress) {
  const int nsub = intergranular_substeps(frobenius(D));
  const mat33 dD = scaled(D, -1.0 / nsub);
  mat33 h = o.h;
  for (int k = 0; k < nsub; ++k) {
    const double nh = frobenius(h);
    const mat33 hhat = nh > 1e-8 ? scaled(h, 1.0 / nh) : mat33{};
    const double rho = nh / o.Rmax;
    const double load = contract_33_33_r8(hhat, dD);
    o.h_dir = hhat;
    o.rho = rho;
    o.h_load = load;
    mat33 dh = dD;
    if (load > 1e-8) {
      // Continued loading: linearised trapezoidal step of dh = M_h : dD with
      // M_h = J - rho^betaR hhat (x) hhat, that is dh = A^-1 : (M_h : dD) with A = J - B/2 and
      // B = G : dD, G_ijklmn = -(rho^betaR/|h|) [(betaR - 2) h_ij h_kl h_mn + |h| (d_im d_jn h_kl + h_ij d_km d_ln)].
      // A is the identity plus a rank-two term, A = J + U W U^T with U = [h, dD] and
      // W = [[p, b], [b, 0]], p = rho^betaR (betaR - 2) (h : dD) / (2 |h|), b = rho^betaR / 2, so
      // A^-1 y = y - U (I + W U^T U)^-1 W U^T y. A singular A gives no change.
      const double rb = std::pow(rho, o.betaR);
      const double hd = contract_33_33_r8(h, dD);
      const double pw = rb * (o.betaR - 2.0) * hd / (2.0 * nh), b = 0.5 * rb;
      mat33 y{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) y[i][j] = dD[i][j] - rb * hhat[i][j] * load;
      const double hh = nh * nh, dd = contract_33_33_r8(dD, dD);
      // K = W U^T U and z = W U^T y.
      const double k11 = pw * hh + b * hd, k12 = pw * hd + b * dd, k21 = b * hh, k22 = b * hd;
      const double uy1 = contract_33_33_r8(h, y), uy2 = contract_33_33_r8(dD, y);
      const double z1 = pw * uy1 + b * uy2, z2 = b * uy1;
      const double m11 = 1.0 + k11, m12 = k12, m21 = k21, m22 = 1.0 + k22;
      const double det = m11 * m22 - m12 * m21;
      if (std::abs(det) > 1e-12 * std::max({std::abs(m11 * m22), std::abs(m12 * m21), 1.0})) {
        const double c1 = (m22 * z1 - m12 * z2) / det, c2 = (m11 * z2 - m21 * z1) / det;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) dh[i][j] = y[i][j] - c1 * h[i][j] - c2 * dD[i][j];
      } else {
        dh = mat33{};
      }
    }
    mat33 trial{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) trial[i][j] = h[i][j] + dh[i][j];
    const double nt = frobenius(trial);
    const double rt = nt / o.Rmax;
    o.rho = rt;
    if (nt > 1e-8) o.h_dir = scaled(trial, 1.0 / nt);
    if (rt > 1.0) {
      h = scaled(trial, 1.0 / rt);
      o.rho = 1.0;
      o.h_dir = scaled(h, 1.0 / frobenius(h));
    } else {
      h = trial;
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) o.dh[i][j] = h[i][j] - o.h[i][j];

  // Stiffness between the stiff response after a reversal (mR L) and the hypoplastic one.
  const double w = std::pow(o.rho, o.rhoChi);
  const double m = w * o.mT + (1.0 - w) * o.mR;
  const mat33& hh = o.h_dir;
  const mat33 Lh = contract_3333_33_r8(L, hh);
  const bool loading = o.h_load > 0.0;
  const double f = loading ? w * (1.0 - o.mT) : w * (o.mR - o.mT);
  mat3333 M{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          M[i][j][k][l] = m * L[i][j][k][l] + f * Lh[i][j] * hh[k][l] + (loading ? w * N[i][j] * hh[k][l] : 0.0);

  ddsdde = stiffness_tensor_to_voigt_r8(M, ntens);
  const voigt6 d = strain_tensor_to_voigt_r8(D, ntens);
  dstress = voigt6{};
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) dstress[i] += ddsdde[i][j] * d[j];
}

void hypoplastic_stiffness(hypoplastic_obj& obj, int /*noel*/, const mechanical_options_ty& /*options*/, int /*npt*/,
                           int ntens, const mat33& T, const mat33& D, mat66& ddsdde, voigt6& dstress) {
  mat3333 L{};
  mat33 N{};
  hypoplastic_tensors(obj, T, L, N);
  intergranular_strain_stiffness(obj, ntens, L, N, D, ddsdde, dstress);
}

}  // namespace radide

namespace radide {

void raise_diagonal_until_positive_determinant(mat66& d, int n) {
  if (!(det_leading_r8(d, n) <= 0.0)) return;
  const double shift = (d[0][0] + d[1][1] + d[2][2]) / 30.0;
  for (int k = 0; k < 101; ++k) {
    for (int i = 0; i < n; ++i) d[i][i] += shift;
    if (!(det_leading_r8(d, n) <= 0.0)) return;
  }
}

}  // namespace radide
