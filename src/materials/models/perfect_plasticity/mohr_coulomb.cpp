#include "materials/models/perfect_plasticity/mohr_coulomb.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdint>

#include "database/material.h"
#include "materials/models/perfect_plasticity/cone_plasticity.h"
#include "materials/models/perfect_plasticity/dual6.h"
#include "materials/models/perfect_plasticity/invariants6.h"

namespace radide {

using plasticity::value;

namespace {

constexpr double sqrt3 = 1.7320508075688772;
constexpr double pi = 3.141592653589793;

// Lode angle theta and sin(3 theta) of invariants, with the clipping at +-30 degrees. Returns
// true where the angle is clipped (there it does not vary with the stress).
template <class T>
bool lode(const T& J2, const T& J3, T& theta, T& s3) {
  using std::asin;
  using std::sqrt;
  if (!(value(J2) > 0.0)) {
    theta = 0.0;
    s3 = 0.0;
    return false;
  }
  const T x = 4.5 * J3 / (sqrt3 * J2 * sqrt(J2));
  if (value(x) > 1.0) {
    theta = -pi / 6.0;
    s3 = -1.0;
    return true;
  }
  if (value(x) < -1.0) {
    theta = pi / 6.0;
    s3 = 1.0;
    return true;
  }
  s3 = -x;
  theta = asin(-x) / 3.0;
  return false;
}

// What a stress gives independently of the angle of the section: its invariants, sin(3 theta),
// the sign of theta, whether theta lies within the transition angle and there sin and cos theta.
template <class T>
struct mc_point {
  plasticity::invariants6<T> inv;
  T s3 = 0.0;
  bool clipped = false;
  bool inner = true;  // |theta| <= the transition angle
  double sg = 1.0;    // the sign of theta (+1 for theta = 0)
  T st = 0.0, ct = 1.0;
};

// The point of a stress for the transition angle theta_t.
template <class T>
void mc_point_into(const std::array<T, 6>& s, double theta_t, mc_point<T>& x) {
  using std::cos;
  using std::sin;
  plasticity::invariants_into(s, x.inv);
  T theta;
  x.clipped = lode(x.inv.J2, x.inv.J3, theta, x.s3);
  x.sg = value(theta) >= 0.0 ? 1.0 : -1.0;
  x.inner = std::abs(value(theta)) <= theta_t;
  if (x.inner) {
    const T st = sin(theta), ct = cos(theta);  // one sincos
    x.st = st;
    x.ct = ct;
  }
}

template <class T>
mc_point<T> mc_point_of(const std::array<T, 6>& s, double theta_t) {
  mc_point<T> x;
  mc_point_into(s, theta_t, x);
  return x;
}

// sin theta from s3 = sin(3 theta) = 3 sin theta - 4 sin^3 theta, |theta| < 30 degrees, by Newton's
// method from a nearby sine u (that of a stress of the same subincrement): the arc sine and the
// sine and cosine of the angle to rounding. Returns false when it has not converged in a few
// steps (the caller then takes the arc sine).
bool sine_of_third_angle(double s3, double& u) {
  for (int k = 0; k < 6; ++k) {
    const double u2 = u * u;
    const double du = ((4.0 * u2 - 3.0) * u + s3) / (12.0 * u2 - 3.0);
    u -= du;
    // Quadratic convergence: after a step of at most 1e-9 the error is below 1e-16.
    if (std::abs(du) <= 1e-9) return std::abs(u) < 0.5;
  }
  return false;
}

// The point of a stress in double precision as mc_point_into gives it, for a section whose
// transition band begins at sin(3 theta) = s3_t; within the band the sine of theta comes from
// `near` (when it is within the band) by Newton's method instead of the arc sine, sine and cosine.
// The Lode angle of a point whose invariants J2 and J3 are set, as mc_point_near takes it (from the
// sine near_st of a nearby point when has_near is set).
void lode_near(double theta_t, double s3_t, bool has_near, double near_st, mc_point<double>& x) {
  const double J2 = x.inv.J2;
  x.clipped = false;
  x.inner = true;
  x.sg = 1.0;
  x.s3 = 0.0;
  x.st = 0.0;
  x.ct = 1.0;
  if (!(J2 > 0.0)) return;
  const double r = 4.5 * x.inv.J3 / (sqrt3 * J2 * std::sqrt(J2));
  if (r > 1.0 || r < -1.0) {
    x.clipped = true;
    x.inner = false;
    x.s3 = r > 1.0 ? -1.0 : 1.0;
    x.sg = x.s3;
    return;
  }
  x.s3 = -r;
  x.sg = x.s3 >= 0.0 ? 1.0 : -1.0;  // asin keeps the sign (and that of a zero)
  if (std::abs(x.s3) >= s3_t * (1.0 - 1e-12)) {
    // Beyond the band edge; on the edge itself the arc sine decides, as in mc_point_into.
    x.inner = std::abs(x.s3) <= s3_t * (1.0 + 1e-12) && std::abs(std::asin(x.s3) / 3.0) <= theta_t;
    if (!x.inner) return;
  }
  double u = near_st;
  if (!has_near || !sine_of_third_angle(x.s3, u)) {
    const double theta = std::asin(x.s3) / 3.0;
    x.st = std::sin(theta);
    x.ct = std::cos(theta);
    return;
  }
  x.st = u;
  x.ct = std::sqrt(1.0 - u * u);
}

void mc_point_near(const voigt6& s, double theta_t, double s3_t, const mc_point<double>* near,
                   mc_point<double>& x) {
  plasticity::invariants_into(s, x.inv);
  lode_near(theta_t, s3_t, near != nullptr, near != nullptr ? near->st : 0.0, x);
}

// The section's shape at a point for the angle with sine sa (K = 1 on the hydrostatic axis): K
// and the coefficients C1, C2 of the gradient; within the transition angle also dK/dtheta and
// cos 3 theta, which the Hessian takes up.
template <class T>
struct mc_shape {
  T K = 1.0, C1 = 0.0, C2 = 0.0;
  T dK = 0.0, c3 = 1.0;
};

// The shape for the angle with sine sa at a point off the hydrostatic axis.
template <class T>
void shape(const std::array<double, 7>& t, double sa, const mc_point<T>& x, mc_shape<T>& k) {
  const T& s3 = x.s3;
  const T& J2 = x.inv.J2;
  if (x.inner) {
    k.K = x.ct - x.st * sa / sqrt3;
    k.dK = -x.st - x.ct * sa / sqrt3;
    k.c3 = (4.0 * x.ct * x.ct - 3.0) * x.ct;
    k.C1 = k.K - (s3 / k.c3) * k.dK;
    k.C2 = sqrt3 * k.dK / (2.0 * J2 * k.c3);
  } else {
    const double sg = x.sg;
    const double A = t[1] + t[2] * sg * sa, B = t[3] * sg + t[4] * sa, C = t[5] + t[6] * sg * sa;
    k.K = A + B * s3 + C * s3 * s3;
    k.C1 = A - 2.0 * B * s3 - 5.0 * C * s3 * s3;
    k.C2 = 4.5 * (B + 2.0 * C * s3) / (sqrt3 * J2);
  }
}

template <class T>
void mc_shape_into(const mc_point<T>& x, const std::array<double, 7>& t, double sa, mc_shape<T>& k) {
  if (value(x.inv.J2) > 0.0)
    shape(t, sa, x, k);
  else
    k = mc_shape<T>{};
}

template <class T>
mc_shape<T> mc_shape_of(const mc_point<T>& x, const std::array<double, 7>& t, double sa) {
  mc_shape<T> k;
  mc_shape_into(x, t, sa, k);
  return k;
}

// f (or g) less its constant term, for the angle with sine sa and hyperbolic term a2s2.
double mc_value(const mc_point<double>& x, const mc_shape<double>& k, double sa, double a2s2) {
  return x.inv.p * sa + std::sqrt(k.K * k.K * std::max(x.inv.J2, 0.0) + a2s2);
}

// Un-normalised gradient of f (or g) for the angle with sine sa and hyperbolic term a2s2.
template <class T>
std::array<T, 6> mc_gradient_at(const mc_point<T>& x, const mc_shape<T>& k, double sa, double a2s2) {
  using std::sqrt;
  const auto& inv = x.inv;
  std::array<T, 6> g;
  if (!(value(inv.J2) > 0.0)) {  // on the hydrostatic axis: theta = 0, no deviatoric part
    for (std::size_t i = 0; i < 6; ++i) g[i] = i < 3 ? T(sa / 3.0) : T(0.0);
    return g;
  }
  const T sqJ2 = sqrt(inv.J2);
  const T y = k.K * sqJ2 / sqrt(k.K * k.K * inv.J2 + a2s2);
  const auto dsq = plasticity::dsqrtJ2(inv, sqJ2);
  const T yC1 = y * k.C1, yC2 = y * k.C2;
  for (std::size_t i = 0; i < 6; ++i) g[i] = (i < 3 ? sa / 3.0 : 0.0) + yC1 * dsq[i] - yC2 * inv.dJ3[i];
  return g;
}

// The same gradient in tensor form, a 1 + b d + c dev(d^2) with d the deviator: (a, b, c), from
// sqrt(J2) and sqrt(K^2 J2 + a2s2) of a point off the hydrostatic axis.
std::array<double, 3> mc_gradient_terms(const mc_shape<double>& k, double sa, double sqJ2, double hyp) {
  const double y = k.K * sqJ2 / hyp;
  return {sa / 3.0, y * k.C1 * (0.5 / sqJ2), -y * k.C2};
}

std::array<double, 3> mc_gradient_terms(const mc_point<double>& x, const mc_shape<double>& k, double sa,
                                        double a2s2) {
  const double J2 = x.inv.J2;
  if (!(J2 > 0.0)) return {sa / 3.0, 0.0, 0.0};
  return mc_gradient_terms(k, sa, std::sqrt(J2), std::sqrt(k.K * k.K * J2 + a2s2));
}

template <class T>
std::array<T, 6> mc_gradient(const std::array<T, 6>& s, const std::array<double, 7>& t, double sa, double a2s2) {
  const mc_point<T> x = mc_point_of(s, t[0]);
  return mc_gradient_at(x, mc_shape_of(x, t, sa), sa, a2s2);
}

// Hessian of f (or g) for the angle with sine sa and hyperbolic term a2s2, in closed form.
// The deviatoric part sqrt(R^2 + a2s2), R = K(s) rho, depends on the stress through rho =
// sqrt(J2) and J3 (s = sin 3 theta = -c0 J3 / rho^3, c0 = 4.5/sqrt(3)); the gradient is
// y (P d rho + Q dJ3) with y = R / sqrt(R^2 + a2s2), P = dR/drho, Q = dR/dJ3 (C1 and -C2 of
// `shape`), so the Hessian is y P d2rho + y Q d2J3 plus the outer products of d rho and dJ3
// with the derivatives of y P and y Q. Where the Lode angle is clipped, s is held.
mat66 mc_hessian(const mc_point<double>& x, const mc_shape<double>& k, const std::array<double, 7>& t, double sa,
                 double a2s2) {
  mat66 H{};
  const auto& inv = x.inv;
  if (!(inv.J2 > 0.0)) return H;  // the gradient is constant on the hydrostatic axis
  const double rho = std::sqrt(inv.J2);
  const double s = x.s3, K = k.K, P = k.C1, Q = -k.C2;
  const bool clipped = x.clipped;
  // dK/ds and d2K/ds2.
  double Ks, Kss;
  if (x.inner) {
    const double dK = k.dK, c3 = k.c3;  // dK/dtheta; d2K/dtheta2 = -K
    Ks = dK / (3.0 * c3);
    Kss = -K / (9.0 * c3 * c3) + dK * s / (3.0 * c3 * c3 * c3);
  } else {
    const double sg = x.sg;
    const double B = t[3] * sg + t[4] * sa, C = t[5] + t[6] * sg * sa;
    Ks = B + 2.0 * C * s;
    Kss = 2.0 * C;
  }
  constexpr double c0 = 4.5 / sqrt3;
  const double rho2 = inv.J2, rho3 = rho2 * rho;
  const double s_rho = clipped ? 0.0 : -3.0 * s / rho, s_J = clipped ? 0.0 : -c0 / rho3;
  // Derivatives of R, P and Q with respect to rho and J3.
  const double R_rho = K + rho * Ks * s_rho, R_J = rho * Ks * s_J;
  const double dP = -(2.0 * Ks + 3.0 * s * Kss);
  const double P_rho = dP * s_rho, P_J = dP * s_J;
  const double Q_rho = -c0 * Kss * s_rho / rho2 + 2.0 * c0 * Ks / rho3, Q_J = -c0 * Kss * s_J / rho2;
  const double h = std::sqrt(K * K * inv.J2 + a2s2);
  const double y = K * rho / h, dy = a2s2 / (h * h * h);  // dy/dR = (1 - y^2)/h
  const double a1 = y * P_rho + P * dy * R_rho, b1 = y * P_J + P * dy * R_J;
  const double a2 = y * Q_rho + Q * dy * R_rho, b2 = y * Q_J + Q * dy * R_J;
  const auto a = plasticity::dsqrtJ2(inv, rho);
  const auto& b = inv.dJ3;
  const auto& d = inv.dev;
  // Second derivatives of J3 = det(deviator): those in the deviator, then the deviatoric
  // projection of the normal components on both sides.
  mat66 J3dd{};
  J3dd[0][1] = J3dd[1][0] = d[2];
  J3dd[0][2] = J3dd[2][0] = d[1];
  J3dd[1][2] = J3dd[2][1] = d[0];
  J3dd[0][5] = J3dd[5][0] = -2.0 * d[5];
  J3dd[1][4] = J3dd[4][1] = -2.0 * d[4];
  J3dd[2][3] = J3dd[3][2] = -2.0 * d[3];
  J3dd[3][4] = J3dd[4][3] = 2.0 * d[5];
  J3dd[3][5] = J3dd[5][3] = 2.0 * d[4];
  J3dd[4][5] = J3dd[5][4] = 2.0 * d[3];
  J3dd[3][3] = -2.0 * d[2];
  J3dd[4][4] = -2.0 * d[1];
  J3dd[5][5] = -2.0 * d[0];
  for (auto& row : J3dd) {
    const double m = (row[0] + row[1] + row[2]) / 3.0;
    for (std::size_t j = 0; j < 3; ++j) row[j] -= m;
  }
  for (std::size_t j = 0; j < 6; ++j) {
    const double m = (J3dd[0][j] + J3dd[1][j] + J3dd[2][j]) / 3.0;
    for (std::size_t i = 0; i < 3; ++i) J3dd[i][j] -= m;
  }
  // d2 rho = d2J2 / (2 rho) - a a^T / rho, d2J2 = 1 - 1/3 among the normal components and 2 on
  // the shear diagonal.
  // H is symmetric (b1 and a2 are the same mixed derivative): the lower triangle is mirrored.
  const double yP = y * P, yQ = y * Q, yP_2rho = yP / (2.0 * rho), aa = a1 - yP / rho;
#pragma GCC unroll 6
  for (std::size_t i = 0; i < 6; ++i) {
    const double ai = aa * a[i] + a2 * b[i], bi = b1 * a[i] + b2 * b[i];
#pragma GCC unroll 6
    for (std::size_t j = 0; j <= i; ++j) {
      double d2J2 = 0.0;
      if (i < 3 && j < 3)
        d2J2 = (i == j ? 1.0 : 0.0) - 1.0 / 3.0;
      else if (i == j)
        d2J2 = 2.0;
      H[i][j] = H[j][i] = yP_2rho * d2J2 + yQ * J3dd[i][j] + ai * a[j] + bi * b[j];
    }
  }
  return H;
}

class mc_surface final : public plasticity::cone_surface {
 public:
  mc_surface(const mohr_coulomb_constants& k, double s3_t, double sin_psi, double a2_sin2_psi, bool non_associated)
      : k_(k),
        sin_psi_(sin_psi),
        a2_sin2_psi_(a2_sin2_psi),
        non_associated_(non_associated),
        s3_t_(s3_t) {}

  double yield(const voigt6& s) const override {
    const evaluation& e = at(s);
    return mc_value(e.point, e.shape_f, k_.sin_phi, k_.a2_sin2_phi) - k_.c * k_.cos_phi;
  }

  void grad(const voigt6& s, voigt6& nf, voigt6& ng, mat66& H, bool hessian) const override {
    const evaluation& e = at(s);
    last_grad_ = static_cast<std::size_t>(&e - kept_.data());
    nf = plasticity::normalized6(mc_gradient_at(e.point, e.shape_f, k_.sin_phi, k_.a2_sin2_phi));
    if (!non_associated_) {
      ng = nf;
      if (hessian) H = mc_hessian(e.point, e.shape_f, k_.t, k_.sin_phi, k_.a2_sin2_phi);
      return;
    }
    const mc_shape<double> shape_g = mc_shape_of(e.point, k_.t, sin_psi_);
    ng = plasticity::normalized6(mc_gradient_at(e.point, shape_g, sin_psi_, a2_sin2_psi_));
    if (hessian) H = mc_hessian(e.point, shape_g, k_.t, sin_psi_, a2_sin2_psi_);
  }

  bool associated() const override { return !non_associated_; }

  voigt6 potential_gradient(const voigt6& s) const override {
    const evaluation& e = at(s);
    if (!non_associated_) return mc_gradient_at(e.point, e.shape_f, k_.sin_phi, k_.a2_sin2_phi);
    return mc_gradient_at(e.point, mc_shape_of(e.point, k_.t, sin_psi_), sin_psi_, a2_sin2_psi_);
  }

  bool isotropic() const override { return true; }

  double yield_of_invariants(double p, double J2, double J3) const override {
    mc_point<double>& x = by_invariants_;
    const bool near = by_invariants_known_ && x.inner;
    x.inv.p = p;
    x.inv.J2 = J2;
    x.inv.J3 = J3;
    by_invariants_sqJ2_ = J2 > 0.0 ? std::sqrt(J2) : 0.0;
    lode_near(k_.t[0], s3_t_, near, x.st, x);
    const mc_shape<double>& k = by_invariants_f_;
    mc_shape_into(x, k_.t, k_.sin_phi, by_invariants_f_);
    by_invariants_known_ = true;
    // As mc_value, keeping the root for the gradient.
    by_invariants_hyp_ = std::sqrt(k.K * k.K * std::max(J2, 0.0) + k_.a2_sin2_phi);
    return p * k_.sin_phi + by_invariants_hyp_ - k_.c * k_.cos_phi;
  }

  void invariant_gradients(std::array<double, 3>& gf, std::array<double, 3>& gg) const override {
    const mc_point<double>& x = by_invariants_;
    gf = x.inv.J2 > 0.0 ? mc_gradient_terms(by_invariants_f_, k_.sin_phi, by_invariants_sqJ2_, by_invariants_hyp_)
                        : std::array<double, 3>{k_.sin_phi / 3.0, 0.0, 0.0};
    if (!non_associated_)
      gg = gf;
    else
      gg = mc_gradient_terms(x, mc_shape_of(x, k_.t, sin_psi_), sin_psi_, a2_sin2_psi_);
  }

  void hessian(const voigt6& s, mat66& H) const override {
    const evaluation& e = at(s);
    last_grad_ = static_cast<std::size_t>(&e - kept_.data());
    if (!non_associated_)
      H = mc_hessian(e.point, e.shape_f, k_.t, k_.sin_phi, k_.a2_sin2_phi);
    else
      H = mc_hessian(e.point, mc_shape_of(e.point, k_.t, sin_psi_), k_.t, sin_psi_, a2_sin2_psi_);
  }

 private:
  // Invariants, Lode angle and yield-function shape of a stress.
  struct evaluation {
    bool known = false;
    voigt6 stress{};
    mc_point<double> point;
    mc_shape<double> shape_f;
  };

  // The return mapping asks for the yield value and then the gradients at the same stress, and
  // for the Hessian at the stress of the last gradient: two evaluations are kept, the one of the
  // last gradient and one more.
  // A stress is recognised by its bits (a signed zero or a not-a-number that differ only in
  // their bits are evaluated once more, to the same result).
  static bool same_bits(const voigt6& a, const voigt6& b) {
    std::uint64_t d = 0;
    for (std::size_t i = 0; i < 6; ++i) d |= std::bit_cast<std::uint64_t>(a[i]) ^ std::bit_cast<std::uint64_t>(b[i]);
    return d == 0;
  }

  const evaluation& at(const voigt6& s) const {
    for (const evaluation& e : kept_)
      if (e.known && same_bits(e.stress, s)) return e;
    evaluation& e = kept_[1 - last_grad_];
    const evaluation& other = kept_[last_grad_];
    mc_point_near(s, k_.t[0], s3_t_, other.known && other.point.inner ? &other.point : nullptr, e.point);
    mc_shape_into(e.point, k_.t, k_.sin_phi, e.shape_f);
    e.stress = s;
    e.known = true;
    return e;
  }

  mohr_coulomb_constants k_;
  double sin_psi_, a2_sin2_psi_;
  bool non_associated_;
  double s3_t_;  // sin(3 theta) at the transition angle
  mutable std::array<evaluation, 2> kept_{};
  mutable std::size_t last_grad_ = 0;
  // The last point given by its invariants alone.
  mutable mc_point<double> by_invariants_;
  mutable mc_shape<double> by_invariants_f_;
  mutable bool by_invariants_known_ = false;
  mutable double by_invariants_sqJ2_ = 0.0, by_invariants_hyp_ = 0.0;  // sqrt(J2), sqrt(K^2 J2 + a2s2)
};

}  // namespace

std::array<double, 7> theta_constants(double theta_t) {
  const double sT = std::sin(theta_t), cT = std::cos(theta_t);
  const double S3 = (3.0 - 4.0 * sT * sT) * sT;
  const double C3 = (4.0 * cT * cT - 3.0) * cT;
  const double Q = 18.0 * C3 * C3 * C3;
  const double s6 = std::sin(6.0 * theta_t), c6 = std::cos(6.0 * theta_t);
  std::array<double, 7> t{};
  t[0] = theta_t;
  t[3] = (cT * s6 - 6.0 * sT * c6) / Q;
  t[4] = -(sT * s6 + 6.0 * cT * c6) / (Q * sqrt3);
  t[5] = (-cT * C3 - 3.0 * sT * S3) / Q;
  t[6] = (sT * C3 - 3.0 * cT * S3) / (Q * sqrt3);
  t[1] = cT - S3 * t[3] - S3 * S3 * t[5];
  t[2] = -sT / sqrt3 - S3 * t[4] - S3 * S3 * t[6];
  return t;
}

mat66 mohr_coulomb_hessian(const voigt6& s, const std::array<double, 7>& t, double sa, double a2s2) {
  const mc_point<double> x = mc_point_of(std::array<double, 6>(s), t[0]);
  return mc_hessian(x, mc_shape_of(x, t, sa), t, sa, a2s2);
}

mat66 mohr_coulomb_hessian_by_dual_numbers(const voigt6& s, const std::array<double, 7>& t, double sa, double a2s2) {
  voigt6 g;
  mat66 H;
  plasticity::gradient_and_hessian(s, [&](const auto& x) { return mc_gradient(x, t, sa, a2s2); }, g, H);
  return H;
}

double mohr_coulomb_yield(const voigt6& s, const mohr_coulomb_constants& k) {
  const mc_point<double> x = mc_point_of(std::array<double, 6>(s), k.t[0]);
  return mc_value(x, mc_shape_of(x, k.t, k.sin_phi), k.sin_phi, k.a2_sin2_phi) - k.c * k.cos_phi;
}

namespace {

double property(const mechanical_ty& mech, std::size_t i) { return i < mech.props.size() ? mech.props[i] : 0.0; }

// Elastic constants, cohesion and the angles of a call: the angles clamped, the strength reduced by
// the factor of safety of a strength-reduction step (fos null: none).
plasticity::cone_material strength_of(const mechanical_ty& mech, const double* fos) {
  plasticity::cone_material mat;
  mat.E = property(mech, 0);
  mat.nu = property(mech, 1);
  mat.c = property(mech, 2);
  const double phi = std::clamp(property(mech, 3), 0.0, 1.396);
  const double psi = std::clamp(property(mech, 4), 0.0, phi);
  mat.phi = phi;
  mat.psi = psi;
  if (fos != nullptr) {
    mat.c /= *fos;
    mat.phi = std::atan(std::tan(phi) / *fos);
    mat.psi = std::atan(std::tan(psi) / *fos);
  }
  return mat;
}

}  // namespace

void mohr_coulomb_start_state(const mechanical_ty& mech, std::span<double> statev) {
  plasticity::write_strength(statev, strength_of(mech, nullptr));
}

bool mohr_coulomb(int elem, int kstep, int kinc, int point, int ncomp, std::span<double> statev,
                  const mechanical_ty& mech, const voigt6& dstrain, voigt6& stress, mat66& tangent,
                  const double* fos, bool share_tangent) {
  plasticity::cone_material mat = strength_of(mech, fos);
  const double theta_t = std::clamp(property(mech, 5), 25.0, 29.5) * 3.141592653589793 / 180.0;
  mohr_coulomb_constants k;
  // The constants of the transition angle, the same for every point of a material: computed
  // when a thread meets another angle.
  struct transition {
    double theta_t = -1.0, s3_t = 0.0;
    std::array<double, 7> t{};
  };
  thread_local transition last;
  if (last.theta_t != theta_t) {
    last.t = theta_constants(theta_t);
    last.s3_t = std::sin(3.0 * theta_t);
    last.theta_t = theta_t;
  }
  k.t = last.t;
  k.sin_phi = std::sin(mat.phi);
  k.cos_phi = std::cos(mat.phi);
  k.c = mat.c;
  const double sin_psi = std::sin(mat.psi);
  double a = 0.0;
  if (k.sin_phi > 0.0) {
    a = 0.05 * mat.c * k.cos_phi / k.sin_phi;
    mat.p_apex = 0.95 * mat.c * k.cos_phi / k.sin_phi;
  }
  mat.apex_test = k.sin_phi > 0.0;  // a Tresca-like surface has no apex
  k.a2_sin2_phi = a * a * k.sin_phi * k.sin_phi;
  mat.tol_yield = plasticity::control_value(mech, "TOL_YIELD", 1e-4);
  mat.closest_point = static_cast<int>(plasticity::control_value(mech, "RETURN_MAPPING", 1.0)) == 0;

  const mc_surface surface(k, last.s3_t, sin_psi, a * a * sin_psi * sin_psi, k.sin_phi - sin_psi > 0.001);
  static constexpr plasticity::cone_model_texts texts{
      "Mohr-Coulomb", "ERROR: the mohr-coulomb material model returns NaN to the element routine",
      "Corrected YS (YLD) = ", true};
  plasticity::cone_call call{elem, kstep, kinc, point, ncomp, statev, &dstrain, &stress, &tangent, fos, share_tangent};
  return plasticity::integrate_cone(surface, mat, texts, call);
}

}  // namespace radide
