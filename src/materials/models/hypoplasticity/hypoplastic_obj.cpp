/*
 * Fills a hypoplastic parameter set, measures the friction angle a stress mobilises and brings
 * stresses outside the Matsuoka-Nakai cone back onto it. The angle and the projection rest on the
 * same invariant ratio I1 I2 / I3 and use radians. The projection first shifts the mean stress if
 * asked, then shortens the deviator along its own direction, with cubic_roots supplying the
 * radius.
 */
#include "materials/models/hypoplasticity/hypoplastic_obj.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "database/material.h"
#include "math/determinants_inverse.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "report/report.h"

namespace radide {

void hypoplastic_read_parameter(hypoplastic_obj& obj, std::span<const double> props, int nprops) {
  if (nprops != 15 || props.size() < 15)
    report_error("ERROR: hypoplastic_read_parameter, wrong number of parameters -> write me new");
  // e and e0 are not among the 15 parameters, so they are carried across the reset.
  const double e = obj.e, e0 = obj.e0;
  obj = hypoplastic_obj{};
  obj.e = e;
  obj.e0 = e0;
  obj.phi = props[1 - 1];
  obj.nu = props[2 - 1];
  obj.hs = props[3 - 1];
  obj.n = props[4 - 1];
  obj.ed0 = props[5 - 1];
  obj.ec0 = props[6 - 1];
  obj.ei0 = props[6 - 1] * props[7 - 1];
  obj.alpha = props[8 - 1];
  obj.beta = props[9 - 1];
  constexpr double sqrt3 = 1.7320508075688772, two_sqrt2 = 2.8284271247461903;
  obj.a = sqrt3 * (3.0 - std::sin(obj.phi)) / (std::sin(obj.phi) * two_sqrt2);
  obj.ec_ei_beta = std::pow(obj.ec0 / obj.ei0, obj.beta);
  obj.mT = props[10 - 1];
  obj.mR = props[11 - 1];
  obj.Rmax = props[12 - 1];
  obj.betaR = props[13 - 1];
  obj.rhoChi = props[14 - 1];
  obj.Kw = props[15 - 1];
}

double mobilized_mn_friction_angle(int ntens, std::span<const double> stress) {
  const mat33 t = stress_voigt_to_tensor_r8(stress, ntens);
  const mat33 tinv = matinv3x3_r8(t);
  // This is I1 I2 / I3 - 9, which equals 8 tan^2(phi) and does not depend on the sign convention.
  // Principal stresses 3, 1, 1 give 35/3 - 9 = 2.667, so tan(phi) = 0.577 and phi is 30 degrees.
  const double x = (t[0][0] + t[1][1] + t[2][2]) * (tinv[0][0] + tinv[1][1] + tinv[2][2]) - 9.0;
  if (!(std::abs(x) >= 1e-5)) return 0.0;  // near the axis, or not a number
  return std::atan(std::sqrt(x) / (2.0 * std::sqrt(2.0)));
}

namespace {

// Real roots of x^3 + a x^2 + c = 0; returns their count.
int cubic_roots(double a, double c, std::array<double, 3>& x) {
  // x = y - a/3: y^3 + p y + q = 0.
  const double p = -a * a / 3.0;
  const double q = 2.0 * a * a * a / 27.0 + c;
  const double shift = -a / 3.0;
  const double disc = q * q / 4.0 + p * p * p / 27.0;
  if (p < 0.0 && disc <= 0.0) {
    const double m = 2.0 * std::sqrt(-p / 3.0);
    // Rounding can push the ratio just past 1 when two roots coincide, where acos would return
    // NaN.
    const double arg = std::clamp(3.0 * q / (p * m), -1.0, 1.0);
    const double theta = std::acos(arg) / 3.0;
    for (int j = 0; j < 3; ++j) x[static_cast<std::size_t>(j)] = m * std::cos(theta - 2.0943951023931953 * j) + shift;
    return 3;
  }
  const double sq = std::sqrt(std::max(disc, 0.0));
  x[0] = std::cbrt(-q / 2.0 + sq) + std::cbrt(-q / 2.0 - sq) + shift;
  return 1;
}

}  // namespace

int project_stress_on_bounding_surface(mat33& T, double phi, double limit, const mechanical_options_ty& options) {
  int changed = stress_unchanged;
  mat33 S{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) S[i][j] = -T[i][j];
  double tr = S[0][0] + S[1][1] + S[2][2];

  if (options.correct_p_min && tr / 3.0 > limit) {
    // Works on S, the negated T: a mean of 5 with limit 2 shifts the diagonal by -3 and leaves the
    // deviator alone.
    const double shift = limit - tr / 3.0;
    for (int i = 0; i < 3; ++i) S[i][i] += shift;
    tr = 3.0 * limit;
    changed = stress_shifted;
  }
  auto give_back = [&] {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) T[i][j] = -S[i][j];
  };
  if (!options.project_mn || tr == 0.0) {
    give_back();
    return changed;
  }

  const double s = std::sin(phi);
  const double k = (1.0 - s * s) / (9.0 - s * s);  // I3 / (I1 I2) on the cone
  mat33 N{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) N[i][j] = S[i][j] / tr - (i == j ? 1.0 / 3.0 : 0.0);
  const double r0 = scaled_frobenius_norm(N);
  if (r0 == 0.0) {
    give_back();
    return changed;
  }
  mat33 n{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) n[i][j] = N[i][j] / r0;

  // delta/3 + r n on the cone: d r^3 + a2 r^2 + a0 = 0.
  const double d = det3x3_r8(n);
  const double a2 = k / 2.0 - 1.0 / 6.0;
  const double a0 = 1.0 / 27.0 - k / 3.0;
  double r = 0.0;
  // With a vanishing determinant the cubic reduces to a quadratic, and dividing by d would blow
  // up. For phi = 30 degrees, k = 0.0857 and r = 0.261.
  if (std::abs(d) < 1e-6 * std::abs(a2)) {
    if (-a0 / a2 > 0.0) r = std::sqrt(-a0 / a2);
  } else {
    std::array<double, 3> x{};
    const int nroots = cubic_roots(a2 / d, a0 / d, x);
    for (int j = 0; j < nroots; ++j) {  // the first crossing: the smallest positive root
      const double xj = x[static_cast<std::size_t>(j)];
      // If no root is positive, r stays 0 and the stress is projected onto the hydrostatic axis.
      if (xj > 0.0 && (r == 0.0 || xj < r)) r = xj;
    }
  }
  if (r >= r0) {
    give_back();
    return changed;
  }
  changed = changed == stress_shifted ? stress_shifted_projected : stress_projected;
  // n has zero trace, so the new stress keeps the trace tr.
  for (int i = 0; i < 3; ++i) S[i][i] = tr * (1.0 / 3.0 + r * n[i][i]);
  S[0][1] = S[1][0] = tr * r * n[0][1];
  S[0][2] = S[2][0] = tr * r * n[0][2];
  S[1][2] = S[2][1] = tr * r * n[1][2];
  give_back();
  return changed;
}

}  // namespace radide
