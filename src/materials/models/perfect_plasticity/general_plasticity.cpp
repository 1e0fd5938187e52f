/*
 * Builds a perfectly plastic cone from the material properties, a section selector and an optional
 * factor of safety, then hands it to the integrator shared with Mohr-Coulomb. A call first reduces
 * the strength, then turns the sines of the friction and dilatancy angles into slopes and section
 * shapes, and wraps these in a surface object that answers queries for yield value and gradients.
 * The gradient is written once for any number type: doubles give it alone, dual numbers add the
 * Hessian. The surface caches nothing, so queries may come in any order.
 */
#include "materials/models/perfect_plasticity/general_plasticity.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "database/material.h"
#include "materials/models/perfect_plasticity/cone_plasticity.h"
#include "materials/models/perfect_plasticity/dual6.h"
#include "materials/models/perfect_plasticity/invariants6.h"

namespace radide {

using plasticity::dual6;
using plasticity::value;

namespace {

constexpr double sqrt3 = 1.7320508075688772;
constexpr double pi = 3.141592653589793;
// Sine below which the smooth sections degenerate to the Drucker-Prager circle (the single-
// precision value nearest to 0.001, compared in double precision).
constexpr double shape_threshold = 0.0010000000474974513;

// sin(3 theta) of invariants, clipped to [-1, 1]; 0 on the axis.
template <class T>
T sin3theta(const T& J2, const T& J3) {
  using std::sqrt;
  if (!(value(J2) > 0.0)) return T(0.0);
  const T x = 4.5 * J3 / (sqrt3 * J2 * sqrt(J2));
  // A clipped result is a constant, so with dual6 its derivatives are zero. The sign is reversed:
  // uniaxial compression (-1, 0, 0) has J2 = 1/3 and J3 = -2/27, hence x = -1 and a result of +1.
  if (value(x) > 1.0) return T(-1.0);
  if (value(x) < -1.0) return T(1.0);
  return -x;
}

template <class T>
T omega_of(const cone_shape& sh, const T& s3) {
  using std::acos;
  T arg = sh.beta * s3;
  if (value(arg) > 1.0) arg = 1.0;
  if (value(arg) < -1.0) arg = -1.0;
  return (2.0 - sh.n) * pi / 6.0 - acos(arg) / 3.0;
}

// Un-normalised gradient of the cone with slope M and shape sh.
template <class T>
std::array<T, 6> gp_gradient(const std::array<T, 6>& s, double M, const cone_shape& sh) {
  using std::cos;
  using std::sin;
  using std::sqrt;
  auto inv = plasticity::invariants_of(s);
  T J2 = inv.J2, sqJ2, s3;
  // On the axis the deviator and dJ3 vanish, leaving M / 3 on the normal components. The tiny
  // values only keep the divisions below from becoming 0 / 0; sqJ2 is deliberately not the root of
  // J2 here.
  if (!(value(J2) > 0.0)) {
    J2 = 1e-15;
    sqJ2 = 1e-30;
    s3 = 0.0;
  } else {
    sqJ2 = sqrt(J2);
    s3 = sin3theta(inv.J2, inv.J3);
  }
  const T om = omega_of(sh, s3);
  const double r2 = 1.0 - sh.beta * sh.beta * value(s3) * value(s3);
  const T R = r2 > 0.0 ? sqrt(1.0 - sh.beta * sh.beta * s3 * s3) : T(1e-300);
  const T so = sin(om);
  // Since s3 depends on both sqrt(J2) and J3, the chain rule gives one factor for each gradient.
  // With beta = 0 they reduce to X cos(om) and 0.
  const T c_sq = sh.X * (cos(om) + s3 * sh.beta * so / R);
  const T c_j3 = (sqrt3 / 2.0) * sh.X * sh.beta * so / (R * J2);
  std::array<T, 6> dsq;
  for (std::size_t i = 0; i < 3; ++i) dsq[i] = inv.dev[i] / (2.0 * sqJ2);
  for (std::size_t i = 3; i < 6; ++i) dsq[i] = inv.dev[i] / sqJ2;
  std::array<T, 6> g;
  for (std::size_t i = 0; i < 6; ++i) g[i] = (i < 3 ? M / 3.0 : 0.0) + c_sq * dsq[i] + c_j3 * inv.dJ3[i];
  return g;
}

class gp_surface final : public plasticity::cone_surface {
 public:
  gp_surface(double Mf, double k, cone_shape f, double Mg, cone_shape g, bool non_associated)
      : Mf_(Mf), k_(k), f_(f), Mg_(Mg), g_(g), non_associated_(non_associated) {}

  double yield(const voigt6& s) const override { return general_plasticity_yield(s, Mf_, k_, f_); }

  void grad(const voigt6& s, voigt6& nf, voigt6& ng, mat66& H, bool hessian) const override {
    const double M = non_associated_ ? Mg_ : Mf_;
    const cone_shape& sh = non_associated_ ? g_ : f_;
    voigt6 gg;
    // H is the derivative of the potential gradient before normalisation, and is left untouched
    // when no Hessian is asked for.
    if (hessian)
      plasticity::gradient_and_hessian(
          s, [&](const auto& x) { return gp_gradient(x, M, sh); }, gg, H);
    else
      gg = gp_gradient(s, M, sh);
    ng = plasticity::normalized6(gg);
    nf = non_associated_ ? plasticity::normalized6(gp_gradient(s, Mf_, f_)) : ng;
  }

  bool associated() const override { return !non_associated_; }

  voigt6 potential_gradient(const voigt6& s) const override {
    return non_associated_ ? gp_gradient(s, Mg_, g_) : gp_gradient(s, Mf_, f_);
  }

 private:
  double Mf_, k_;
  cone_shape f_;
  double Mg_;
  cone_shape g_;
  bool non_associated_;
};

}  // namespace

cone_shape general_plasticity_shape(int sel, double s, double M) {
  cone_shape r;
  if (sel == 0) return r;  // Drucker-Prager: X = 1, beta = 0, n = 1
  r.n = 0.0;
  // At s = 0 eta would be 27 or 9 and the ratios below would divide by zero. X = 2 / sqrt(3)
  // cancels cos(pi/6), which n = 0 and beta = 0 give, so this is the same circle as selector 0.
  if (s <= shape_threshold) {
    r.X = 1.1547005383792517;
    r.beta = 0.0;
    return r;
  }
  if (sel == 1) {  // Lade-Duncan
    const double eta = (3.0 - s) * (3.0 - s) * (3.0 - s) / ((1.0 - s) * (1.0 - s) * (1.0 + s));
    const double rr = std::sqrt(eta / (eta - 27.0));
    // For s = 0.5 and M = 0.6928, eta = 41.67, rr = 1.686, X = 1.348 and beta = 0.593; X
    // cos(omega) is then 1 at s3 = 1, where the section meets the circle.
    r.X = 2.0 / sqrt3 * M * rr;
    r.beta = 1.0 / rr;
  } else {  // Matsuoka-Nakai
    const double eta = (9.0 - s * s) / (1.0 - s * s);
    const double r3 = (eta - 3.0) / (eta - 9.0);
    const double rr = std::sqrt(r3);
    r.X = 2.0 / sqrt3 * M * rr;
    r.beta = eta / ((eta - 9.0) * r3 * rr);
  }
  return r;
}

double general_plasticity_yield(const voigt6& stress, double M, double k, const cone_shape& shape) {
  const auto inv = plasticity::invariants_of(std::array<double, 6>(stress));
  const double s3 = sin3theta(inv.J2, inv.J3);
  return M * inv.p - k + shape.X * std::sqrt(std::max(inv.J2, 0.0)) * std::cos(omega_of(shape, s3));
}

namespace {

// Elastic constants, cohesion and the angles of a call: the angles clamped, the strength reduced by
// the factor of safety of a strength-reduction step (fos null: none).
plasticity::cone_material strength_of(const mechanical_ty& mech, const double* fos) {
  auto prop = [&](std::size_t i) { return i < mech.props.size() ? mech.props[i] : 0.0; };
  plasticity::cone_material mat;
  mat.E = prop(0);
  mat.nu = prop(1);
  mat.c = prop(2);
  // The upper bound stays below pi/2, keeping the tangent finite; psi is capped by the clamped
  // phi.
  mat.phi = std::clamp(prop(3), 0.0, 1.57);
  mat.psi = std::clamp(prop(4), 0.0, mat.phi);
  if (fos != nullptr) {
    mat.c /= *fos;
    // The tangent is divided, not the angle: phi = 0.5236 with a factor of 1.5 becomes 0.3674.
    mat.phi = std::atan(std::tan(mat.phi) / *fos);
    mat.psi = std::atan(std::tan(mat.psi) / *fos);
  }
  return mat;
}

}  // namespace

void general_plasticity_start_state(const mechanical_ty& mech, std::span<double> statev) {
  plasticity::write_strength(statev, strength_of(mech, nullptr));
}

bool general_plasticity(int elem, int kstep, int kinc, int point, int ncomp, std::span<double> statev,
                        const mechanical_ty& mech, const voigt6& dstrain, voigt6& stress, mat66& tangent, int sel,
                        const double* fos, bool share_tangent) {
  plasticity::cone_material mat = strength_of(mech, fos);
  const double sphi = std::sin(mat.phi), spsi = std::sin(mat.psi);
  const double Mf = 6.0 * sphi / (sqrt3 * (3.0 - sphi));
  const double Mg = 6.0 * spsi / (sqrt3 * (3.0 - spsi));
  const double k = 6.0 * mat.c * std::cos(mat.phi) / (sqrt3 * (3.0 - sphi));
  // This is k / Mf, the mean stress at which f = 0 on the axis: c = 10 and sphi = 0.5 give 17.32.
  mat.p_apex = sphi > 0.0 ? mat.c * std::cos(mat.phi) / sphi : 0.0;
  mat.apex_test = sphi > 0.0;  // a cylinder has no apex
  mat.tol_yield = plasticity::control_value(mech, "TOL_YIELD", 1e-4);
  mat.closest_point = static_cast<int>(plasticity::control_value(mech, "RETURN_MAPPING", 1.0)) == 0;
  if (sel != 0 && sel != 1) sel = 2;
  // Sines within 0.001 of each other count as associated, and the flow then follows the friction
  // angle.
  const gp_surface surface(Mf, k, general_plasticity_shape(sel, sphi, Mf), Mg, general_plasticity_shape(sel, spsi, Mg),
                           sphi - spsi > 0.001);
  static constexpr plasticity::cone_model_texts texts{
      "General-Plasticity", "ERROR: the general plasticity material model returns NaN to the element routine",
      "Corrected YS (yld) = ", false};
  plasticity::cone_call call{elem, kstep, kinc, point, ncomp, statev, &dstrain, &stress, &tangent, fos, share_tangent};
  return plasticity::integrate_cone(surface, mat, texts, call);
}

}  // namespace radide
