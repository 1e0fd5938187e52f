// Closed-form eigen-decomposition of symmetric 3x3 tensors and quadratic extrapolation
// (index base 0).
#include "math/eigen.h"

#include <algorithm>
#include <cmath>

#include "math/tensor_ops.h"

namespace radide {

namespace {

constexpr double tol = 2.220446049250313e-16;  // 2^-52
// Below this squared length a cross product of rows of A - lambda I counts as vanished
// (length at most 2^-104, for a tensor scaled to a largest entry of 1).
constexpr double vanish = tol * tol * tol * tol;

// Longest of the cross products of the rows of the scaled A - lambda I, normalised; false when
// all vanish. The longest one: when a row of A - lambda I vanishes (a diagonal tensor whose
// smallest eigenvalue sits in the middle slot), the two products with that row are rounding
// noise and only the third is a direction.
bool null_direction(const mat33& a, double lambda, vec3& w) {
  const vec3 r1{a[0][0] - lambda, a[0][1], a[0][2]};
  const vec3 r2{a[0][1], a[1][1] - lambda, a[1][2]};
  const vec3 r3{a[0][2], a[1][2], a[2][2] - lambda};
  const vec3 c12 = cross_r8(r1, r2), c13 = cross_r8(r1, r3), c23 = cross_r8(r2, r3);
  auto sq = [](const vec3& c) { return c[0] * c[0] + c[1] * c[1] + c[2] * c[2]; };
  const double d12 = sq(c12), d13 = sq(c13), d23 = sq(c23);
  const vec3* c = &c12;
  double d = d12;
  if (d13 > d) {
    c = &c13;
    d = d13;
  }
  if (d23 > d) {
    c = &c23;
    d = d23;
  }
  if (std::max({d12, d13, d23}) <= vanish) return false;
  const double f = std::sqrt(1.0 / d);
  w = vec3{(*c)[0] * f, (*c)[1] * f, (*c)[2] * f};
  return true;
}

// A unit vector orthogonal to the unit vector w.
vec3 orthogonal_unit(const vec3& w) {
  if (std::abs(w[0]) > std::abs(w[1])) {
    const double f = std::sqrt(1.0 / (w[0] * w[0] + w[2] * w[2]));
    return vec3{-w[2] * f, 0.0, w[0] * f};
  }
  const double f = std::sqrt(1.0 / (w[1] * w[1] + w[2] * w[2]));
  return vec3{0.0, w[2] * f, -w[1] * f};
}

double dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

vec3 times(const mat33& a, const vec3& x) {
  return vec3{dot(a[0], x), dot(a[1], x), dot(a[2], x)};
}

void set_columns(mat33& v, const vec3& c0, const vec3& c1, const vec3& c2) {
  for (int i = 0; i < 3; ++i) {
    v[i][0] = c0[i];
    v[i][1] = c1[i];
    v[i][2] = c2[i];
  }
}

// Unit eigenvector for the eigenvalue mu of the scaled symmetric a in the plane orthogonal to
// the unit eigenvector w: the null direction of the 2x2 matrix of a - mu I on the basis (u, v),
// from its row with the larger diagonal entry; u when that row vanishes.
vec3 plane_eigenvector(const mat33& a, const vec3& w, double mu) {
  const vec3 u = orthogonal_unit(w);
  const vec3 vv = cross_r8(w, u);
  const vec3 au = times(a, u), av = times(a, vv);
  double m00 = dot(u, au) - mu, m01 = dot(u, av), m11 = dot(vv, av) - mu;
  vec3 x = u;
  if (std::abs(m00) >= std::abs(m11)) {
    if (std::max(std::abs(m00), std::abs(m01)) > tol) {
      if (std::abs(m00) >= std::abs(m01)) {
        const double t = m01 / m00;
        m00 = std::sqrt(1.0 / (t * t + 1.0));
        m01 = t * m00;
      } else {
        const double t = m00 / m01;
        m01 = std::sqrt(1.0 / (t * t + 1.0));
        m00 = t * m01;
      }
      for (int i = 0; i < 3; ++i) x[i] = m01 * u[i] - m00 * vv[i];
    }
  } else if (std::max(std::abs(m11), std::abs(m01)) > tol) {
    if (std::abs(m11) >= std::abs(m01)) {
      const double t = m01 / m11;
      m11 = std::sqrt(1.0 / (t * t + 1.0));
      m01 = t * m11;
    } else {
      const double t = m11 / m01;
      m01 = std::sqrt(1.0 / (t * t + 1.0));
      m11 = t * m01;
    }
    for (int i = 0; i < 3; ++i) x[i] = m11 * u[i] - m01 * vv[i];
  }
  return x;
}

}  // namespace

vec3 eigenvalues3x3(const mat33& a) {
  const double a12 = a[0][1], a13 = a[0][2], a23 = a[1][2];
  const double q = ((a[0][0] + a[1][1]) + a[2][2]) / 3.0;
  const double b11 = a[0][0] - q, b22 = a[1][1] - q, b33 = a[2][2] - q;
  const double p =
      std::sqrt((2.0 * ((a12 * a12 + a13 * a13) + a23 * a23) + ((b11 * b11 + b22 * b22) + b33 * b33)) / 6.0);
  // Isotropic tensor (p = 0, or p^3 below the smallest double): the mean three times.
  if (!((p * p) * p > 0.0)) {
    if (std::isnan(p)) return vec3{p, p, p};
    return vec3{q, q, q};
  }
  const double c1 = b22 * b33 - a23 * a23, c2 = a12 * b33 - a13 * a23, c3 = a12 * a23 - b22 * a13;
  const double det = (b11 * c1 - a12 * c2) + a13 * c3;
  const double r = (det / ((p * p) * p)) * 0.5;
  double c_hi, c_lo;
  if (r <= -1.0) {
    c_hi = 0.5000000000000001;
    c_lo = -1.0;
  } else if (r >= 1.0) {
    c_hi = 1.0;
    c_lo = -0.4999999999999998;
  } else {
    const double phi = std::acos(r) / 3.0;
    c_hi = std::cos(phi);
    c_lo = std::cos(phi + 2.0943951023931953);
  }
  const double e3 = c_hi * (2.0 * p) + q;
  const double e1 = (2.0 * p) * c_lo + q;
  // The middle one from the trace, kept between the others (rounding could put it outside
  // when two eigenvalues are equal).
  const double e2 = std::min(std::max((3.0 * q - e1) - e3, e1), e3);
  return vec3{e1, e2, e3};
}

void eigenvectors3x3(const mat33& a_in, vec3& e, mat33& v) {
  const double s = std::max(std::max(std::max(std::abs(a_in[0][0]), std::abs(a_in[0][1])),
                                     std::max(std::abs(a_in[0][2]), std::abs(a_in[1][1]))),
                            std::max(std::abs(a_in[1][2]), std::abs(a_in[2][2])));
  if (s < tol) {
    e = vec3{0.0, 0.0, 0.0};
    v = mat33{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    return;
  }
  // Scaled symmetric copy built from the diagonal and the upper triangle.
  const double inv = 1.0 / s;
  mat33 a;
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) a[i][j] = a[j][i] = a_in[i][j] * inv;
  e = eigenvalues3x3(a);

  vec3 w;
  if (e[2] - e[0] <= 16.0 * tol) {
    // Isotropic to rounding: every direction is principal.
    v = mat33{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  } else if (e[2] - e[1] <= 2.0 * (e[1] - e[0])) {
    // The smallest eigenvalue is well separated: its eigenvector from the rows of A - e0 I,
    // the middle one from the 2x2 problem in the plane orthogonal to it.
    if (null_direction(a, e[0], w)) {
      const vec3 x = plane_eigenvector(a, w, e[1]);
      set_columns(v, w, x, cross_r8(w, x));
    } else {
      v = mat33{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    }
  } else {
    // The two smaller eigenvalues are close or equal (their eigenvectors from cross products
    // of rows of A - e0 I would be rounding noise): start from the largest eigenvalue, which
    // is well separated, and solve the 2x2 problem for the middle one in its orthogonal plane.
    if (null_direction(a, e[2], w)) {
      const vec3 x = plane_eigenvector(a, w, e[1]);
      set_columns(v, cross_r8(x, w), x, w);
    } else {
      v = mat33{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    }
  }
  for (double& x : e) x *= s;
}

double quadratic_extrapolation_1d(const vec3& x, const vec3& y, double x0) {
  const double f12 = (y[1] - y[0]) / (x[1] - x[0]);
  const double f23 = (y[2] - y[1]) / (x[2] - x[1]);
  const double f123 = (f23 - f12) / (x[2] - x[0]);
  return (x0 - x[1]) * (f123 * (x0 - x[0])) + ((x0 - x[0]) * f12 + y[0]);
}

}  // namespace radide
