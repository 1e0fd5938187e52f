// Stress invariants (index base 0; stresses tension-positive).
#include "math/invariants.h"

#include <cmath>

#include "math/determinants_inverse.h"
#include "math/double_contraction.h"
#include "math/tensor_ops.h"

namespace radide {

namespace {

double mean(const mat33& sigma) { return ((sigma[0][0] + sigma[1][1]) + sigma[2][2]) / 3.0; }

}  // namespace

// Only the diagonal changes: diag(3, 0, 0) has mean 1 and gives diag(2, -1, -1).
mat33 deviator(const mat33& sigma) {
  const double m = mean(sigma);
  mat33 s = sigma;
  for (int i = 0; i < 3; ++i) s[i][i] -= m;
  return s;
}

double roscoe_p(const mat33& sigma) { return (sigma[0][0] + sigma[1][1] + sigma[2][2]) / 3.0; }

double roscoe_q(const mat33& sigma) {
  const mat33 s = deviator(sigma);
  // s:s / 2 is J2, so this is sqrt(3 J2); for diag(3, 0, 0), s:s = 6 and q = 3.
  return std::sqrt((contract_33_33_r8(s, s) * 0.5) * 3.0);
}

void roscoe_pq(const mat33& sigma, double& p, double& q) {
  p = -((sigma[0][0] + sigma[1][1]) + sigma[2][2]) / 3.0;
  q = scaled_frobenius_norm(deviator(sigma)) * 1.224744871391589;
}

double get_lode_angle(const mat33& sigma) {
  const mat33 s = deviator(sigma);
  const double r = contract_33_33_r8(s, s);
  double c = 1.0;
  // Here r = 2 J2, and the leading factor is -sqrt(6). For diag(3, 0, 0), det s = 2 and r = 6,
  // giving -6 sqrt(6) / 6^1.5 = -1.
  if (r > 1e-10) c = -2.449489742783178 * (3.0 * det3x3_r8(s)) / std::pow(r, 1.5);
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  return c;
}

mat33 get_dlode_dstress(const mat33& sigma) {
  const mat33 s = deviator(sigma);
  const double j2 = 0.5 * contract_33_33_r8(s, s);
  if (j2 == 0.0) return mat33{};
  const double j3 = det3x3_r8(s);
  const double j2_15 = std::pow(j2, 1.5), j2_25 = std::pow(j2, 2.5);
  mat33 g;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double ss = 0.0;
      for (int k = 0; k < 3; ++k) ss += s[i][k] * s[k][j];
      // Derivative of det s by sigma: s s less a third of its trace, 2 J2, on the diagonal.
      const double dj3 = ss - (i == j ? (2.0 / 3.0) * j2 : 0.0);
      // Quotient rule on j3 / j2^1.5 with dJ2/dsigma = s; the factor is -3 sqrt(3) / 2.
      g[i][j] = -2.598076211353316 * (dj3 / j2_15 - 1.5 * j3 * s[i][j] / j2_25);
    }
  return g;
}

}  // namespace radide
