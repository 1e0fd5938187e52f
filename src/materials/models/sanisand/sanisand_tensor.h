// Small 3x3 tensor helpers of the SANISAND machinery (index base 0, full nine components).
#pragma once
#include <cmath>

#include "math/double_contraction.h"
#include "math/tensor_types.h"
#include "math/voigt.h"

namespace radide::sanisand::detail {

inline mat33 operator+(const mat33& a, const mat33& b) {
  mat33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][j] + b[i][j];
  return r;
}
inline mat33 operator-(const mat33& a, const mat33& b) {
  mat33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][j] - b[i][j];
  return r;
}
inline mat33 operator*(double f, const mat33& a) {
  mat33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = f * a[i][j];
  return r;
}
inline mat33 operator/(const mat33& a, double f) {
  mat33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][j] / f;
  return r;
}
inline double ddot(const mat33& a, const mat33& b) { return contract_33_33_r8(a, b); }
inline double norm(const mat33& a) { return std::sqrt(contract_33_33_r8(a, a)); }
inline double trace(const mat33& a) { return a[0][0] + a[1][1] + a[2][2]; }
inline double mean_p(const mat33& a) { return trace(a) / 3.0; }
// a - (tr a / 3) I
inline mat33 dev(const mat33& a) { return a - mean_p(a) * delta_3x3; }
inline double macaulay(double x) { return x > 0.0 ? x : 0.0; }
// Shifts the three normal stresses so that tr(sigma)/3 >= p_min; returns the mean stress.
inline double pressure_floor(mat33& sigma, double p_min) {
  double p = mean_p(sigma);
  if (p <= p_min) {
    for (int i = 0; i < 3; ++i) sigma[i][i] += p_min - p;
    p = p_min;
  }
  return p;
}

}  // namespace radide::sanisand::detail
