// Tensor products and elementary tensor operations (index base 0).
#include "math/tensor_ops.h"

#include <cmath>

#include "math/voigt.h"

namespace radide {

mat33 outer_vec3_vec3_r8(const vec3& a, const vec3& b) {
  mat33 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = a[i] * b[j];
  return c;
}

// The indices of a come first, so swapping the arguments swaps the index pairs (i,j) and (k,l) of
// the result.
mat3333 outer_mat33_mat33_r8(const mat33& a, const mat33& b) {
  mat3333 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) c[i][j][k][l] = a[i][j] * b[k][l];
  return c;
}

mat333333 outer_mat33_mat3333_r8(const mat33& a, const mat3333& b) {
  mat333333 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          for (int m = 0; m < 3; ++m)
            for (int n = 0; n < 3; ++n) c[i][j][k][l][m][n] = a[i][j] * b[k][l][m][n];
  return c;
}

mat333333 outer_mat3333_mat33_r8(const mat3333& a, const mat33& b) {
  mat333333 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          for (int m = 0; m < 3; ++m)
            for (int n = 0; n < 3; ++n) c[i][j][k][l][m][n] = a[i][j][k][l] * b[m][n];
  return c;
}

// a and b are stored row by row, and c needs p*q*r*s places. The running position equals ((i*q +
// j)*r + k)*s + l; with all sizes 2, the entry (1,0,0,1) lands at 9.
void outer_mat2d_mat2d_r8(std::span<const double> a, int p, int q, std::span<const double> b, int r, int s,
                          std::span<double> c) {
  std::size_t pos = 0;
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < q; ++j)
      for (int k = 0; k < r; ++k)
        for (int l = 0; l < s; ++l) c[pos++] = a[i * q + j] * b[k * s + l];
}

// c needs a.size() * b.size() places, row by row: with 3 entries in b, a[1] * b[2] goes to 5.
void dyad_r8(std::span<const double> a, std::span<const double> b, std::span<double> c) {
  const std::size_t nb = b.size();
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < nb; ++j) c[i * nb + j] = a[i] * b[j];
}

double trace_33_r8(const mat33& a) { return (a[0][0] + a[1][1]) + a[2][2]; }

double trace_r8(std::span<const double> a, int n) {
  double s = 0.0;
  // The matrix is stored row by row, so diagonal entries lie n + 1 places apart.
  for (int i = 0; i < n; ++i) s += a[i * n + i];
  return s;
}

double trace_r8(const mat33& a) { return trace_33_r8(a); }

mat33 matmul33(const mat33& a, const mat33& b) {
  // Must start from zeros because the loops add into c. The result is a separate matrix, so
  // assigning it back to a or b is fine.
  mat33 c{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

mat33 transpose33(const mat33& a) {
  mat33 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = a[j][i];
  return t;
}

vec3 cross_r8(const vec3& a, const vec3& b) {
  return vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

namespace {

// Accumulates a norm without squaring large numbers: scale * scale * sum equals the sum of squares
// so far, and scale is the larger of 1 and the largest magnitude met. For 3 and 4, scale goes 1,
// 3, 4 and sum 0, 1, 1.5625, so the norm is 4 * 1.25 = 5.
struct scaled_sum {
  double scale = 1.0, sum = 0.0;
  void add(double x) {
    if (x == 0.0) return;
    const double ax = std::abs(x);
    if (ax > scale) {
      const double r = scale / x;
      // Re-expresses the old sum in the new, larger scale; the 1 is the new entry's own share.
      sum = 1.0 + sum * (r * r);
      scale = ax;
    } else {
      const double r = x / scale;
      sum += r * r;
    }
  }
  double norm() const { return scale * std::sqrt(sum); }
};

}  // namespace

// An empty span gives 0, since sum is still 0.
double scaled_euclidean_norm(std::span<const double> x) {
  scaled_sum s;
  for (double v : x) s.add(v);
  return s.norm();
}

double scaled_frobenius_norm(const mat33& a) {
  scaled_sum s;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) s.add(a[i][j]);
  return s.norm();
}

namespace {

mat33 divided(const mat33& a, double f) {
  mat33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][j] / f;
  return r;
}

}  // namespace

mat33 unit33_r8(const mat33& a) {
  const double f = scaled_frobenius_norm(a);
  // A norm up to the double-precision epsilon counts as zero and gives the zero matrix. A
  // not-a-number norm passes this test and carries through the division.
  if (f <= 2.220446049250313e-16) return mat33{};
  return divided(a, f);
}

mat33 normalize33(const mat33& a) {
  const double f = scaled_frobenius_norm(a);
  // Only an exact zero is cut off here, so tiny matrices are still scaled to norm 1. The negated
  // comparison also sends a not-a-number norm to the zero matrix.
  if (!(std::abs(f) > 0.0)) return mat33{};
  return divided(a, f);
}

double macaulay_r8(double x) { return x > 0.0 ? x : 0.0; }

// Up to three entries are treated as a plain vector; longer input as three normal entries followed
// by shear entries. A zero size on either side gives 1, as for parallel directions.
double get_cos_angle(std::span<const double> a, std::span<const double> b, int n) {
  if (n <= 3) {
    double d = 0.0;
    for (int i = 0; i < n; ++i) d += a[i] * b[i];
    // Keeps a negative n from reaching first(), so n <= 0 ends in the zero-norm case.
    const int m = n > 0 ? n : 0;
    const double nn = scaled_euclidean_norm(a.first(m)) * scaled_euclidean_norm(b.first(m));
    if (nn == 0.0) return 1.0;
    return d / nn;
  }
  const double sab = get_size(a, n) * get_size(b, n);
  if (sab <= 0.0) return 1.0;
  double normal = 0.0;
  for (int i = 0; i < 3; ++i) normal += a[i] * b[i];
  double shear = 0.0;
  for (int i = 3; i < n; ++i) shear += a[i] * b[i];
  // Shear products count half: a lone shear entry of 2 against itself gives 0.5 * 4 = 2, the same
  // as a full matrix with 1 on both sides of the diagonal.
  return (normal + 0.5 * shear) / sab;
}

}  // namespace radide
