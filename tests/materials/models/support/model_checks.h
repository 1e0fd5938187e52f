// Helpers shared by the model tests: central finite differences of a stress update and a stress
// with principal values turned into a general orientation (all three shears non-zero).
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>

#include <unistd.h>

#include "math/tensor_types.h"

namespace radide::testing_support {

// Sends standard output to standard error: the error stop writes its message to the screen,
// where a death test looks for it.
inline void to_stderr() { dup2(2, 1); }

// Rotation that turns the principal axes into a general orientation.
inline mat33 general_rotation() {
  const double a = 0.4, b = -0.7, c = 1.1;
  const mat33 Rx{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
  const mat33 Ry{{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
  const mat33 Rz{{{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}}};
  auto mul = [](const mat33& x, const mat33& y) {
    mat33 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r[i][j] += x[i][k] * y[k][j];
    return r;
  };
  return mul(Rz, mul(Ry, Rx));
}

// R diag(s1, s2, s3) R^T as a Voigt stress (11, 22, 33, 12, 13, 23).
inline voigt6 rotated_stress(double s1, double s2, double s3) {
  const mat33 R = general_rotation();
  const double s[3] = {s1, s2, s3};
  mat33 T{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) T[i][j] += R[i][k] * s[k] * R[j][k];
  return {T[0][0], T[1][1], T[2][2], T[0][1], T[0][2], T[1][2]};
}

// A stress on the yield surface of a model: the deviator of `base` scaled by bisection in
// [0, hi], where elastic(s) tells whether a call with a zero strain increment leaves s alone.
inline voigt6 stress_on_surface(const voigt6& base, double hi, const std::function<bool(const voigt6&)>& elastic) {
  const double p = (base[0] + base[1] + base[2]) / 3.0;
  auto at = [&](double t) {
    voigt6 s = base;
    for (int i = 0; i < 3; ++i) s[i] = p + t * (base[i] - p);
    for (int i = 3; i < 6; ++i) s[i] = t * base[i];
    return s;
  };
  double lo = 0.0;
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (lo + hi);
    (elastic(at(mid)) ? lo : hi) = mid;
  }
  return at(lo);
}

// A strain increment along the deviator of s (engineering shears), its components about `size`.
inline voigt6 deviatoric_increment(const voigt6& s, double size) {
  const double p = (s[0] + s[1] + s[2]) / 3.0;
  voigt6 de{};
  for (int i = 0; i < 3; ++i) de[i] = size * (s[i] - p) / 50.0;
  for (int i = 3; i < 6; ++i) de[i] = 2.0 * size * s[i] / 50.0;
  return de;
}

// Largest deviation between `tangent` and the central-difference derivative of `update`
// (stress after a strain increment) at `dstrain`, relative to the largest tangent entry.
inline double fd_tangent_deviation(const std::function<voigt6(const voigt6&)>& update, const voigt6& dstrain,
                                   const mat66& tangent, int n, double h) {
  double scale = 0.0, worst = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) scale = std::max(scale, std::abs(tangent[i][j]));
  for (int j = 0; j < n; ++j) {
    voigt6 dp = dstrain, dm = dstrain;
    dp[j] += h;
    dm[j] -= h;
    const voigt6 sp = update(dp), sm = update(dm);
    for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs((sp[i] - sm[i]) / (2.0 * h) - tangent[i][j]));
  }
  return worst / scale;
}

}  // namespace radide::testing_support
