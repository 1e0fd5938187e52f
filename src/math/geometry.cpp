// Rotation, point-in-polygon and Bezier geometry (index base 0).
#include "math/geometry.h"

#include <cmath>

#include "math/tensor_ops.h"

namespace radide {

vec3 rodrigues_rotation(const vec3& u, const vec3& k, double angle, int n) {
  const double theta = (3.141592653589793 * angle) / 180.0;
  const double s = std::sin(theta), c = std::cos(theta);
  if (n == 3) {
    const vec3 x = cross_r8(u, k);
    const double d = ((k[0] * u[0] + 0.0) + k[1] * u[1]) + k[2] * u[2];
    vec3 r;
    for (int i = 0; i < 3; ++i) r[i] = u[i] * c + x[i] * s + k[i] * d * (1.0 - c);
    return r;
  }
  if (n == 2) {
    const double d = k[0] * u[0] + k[1] * u[1];
    return vec3{u[0] * c + u[1] * s + k[0] * d * (1.0 - c), u[1] * c - u[0] * s + k[1] * d * (1.0 - c), 0.0};
  }
  return u;
}

int point_in_polygon_2d(std::span<const vec2> p, const vec2& q) {
  constexpr double tau = 2.2250738585072014e-308;  // only exact or subnormal differences are zero
  const int n = static_cast<int>(p.size());
  bool inside = false;  // parity of the crossings of the upward vertical ray from q
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const double xi = p[i][0] - q[0], yi = p[i][1] - q[1];
    const double xj = p[j][0] - q[0], yj = p[j][1] - q[1];
    if (std::abs(xi) < tau && std::abs(yi) < tau) return i + 1;
    if (std::abs(xi - xj) < tau && std::abs(yi - yj) < tau) continue;  // edge without length
    const bool below_i = yi < 0.0, below_j = yj < 0.0;
    const bool left_i = xi < 0.0, left_j = xj < 0.0;
    if (std::abs(xi) < tau && std::abs(xj) < tau && below_i != below_j) return 0;  // vertical through q
    if (std::abs(yi) < tau && std::abs(yj) < tau && left_i != left_j) return 0;    // horizontal through q
    if ((below_i && below_j) || left_i == left_j) continue;
    // The edge straddles the vertical line through q (half-open: x < 0 against x >= 0).
    if (!below_i && !below_j) {
      inside = !inside;
      continue;
    }
    const double h = (yi * xj - yj * xi) / (xj - xi);  // height over q where it crosses
    if (h < 0.0) continue;
    if (std::abs(h) < tau) return 0;
    inside = !inside;
  }
  return inside ? -1 : -2;
}

std::array<vec2, 3> bezier_interpolation_r8(const vec2& p0, const vec2& p1, const vec2& p2, double t) {
  std::array<vec2, 3> r;
  for (int i = 0; i < 2; ++i) {
    r[0][i] = ((1.0 - t) * (1.0 - t) * p0[i] + 2.0 * t * (1.0 - t) * p1[i]) + t * t * p2[i];
    r[1][i] = (2.0 * (1.0 - 2.0 * t) * p1[i] - 2.0 * (1.0 - t) * p0[i]) + 2.0 * t * p2[i];
    r[2][i] = (2.0 * p0[i] - 4.0 * p1[i]) + 2.0 * p2[i];
  }
  return r;
}

}  // namespace radide
