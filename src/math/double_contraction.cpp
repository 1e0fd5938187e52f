// Double contractions of tensors (index base 0).
#include "math/double_contraction.h"

namespace radide {

double contract_33_33_r8(const mat33& a, const mat33& b) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += a[i][j] * b[i][j];
  return s;
}

mat33 contract_3333_33_r8(const mat3333& a, const mat33& b) {
  // Nine independent sums, unrolled so that they interleave.
  mat33 c;
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
#pragma GCC unroll 3
      for (int k = 0; k < 3; ++k)
#pragma GCC unroll 3
        for (int l = 0; l < 3; ++l) s += a[i][j][k][l] * b[k][l];
      c[i][j] = s;
    }
  return c;
}

// Swapping the arguments is enough because the sum runs over the last pair of b: entry (0,1) adds
// b[0][1][k][l] * a[k][l]. Summing over the first pair, b[k][l][0][1], agrees in general only when
// b has major symmetry.
mat33 contract_33_3333_r8(const mat33& a, const mat3333& b) { return contract_3333_33_r8(b, a); }

// For fixed i and j each a[i][j][k][l] scales the whole 3x3 block b[k][l], and the nine scaled
// blocks add up in acc, so b is read block by block instead of once per result entry.
mat3333 contract_3333_3333_r8(const mat3333& a, const mat3333& b) {
  mat3333 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Local accumulators: the result cannot be assumed apart from the arguments otherwise.
      double acc[3][3] = {};
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          const double aijkl = a[i][j][k][l];
          const mat33& bkl = b[k][l];
#pragma GCC unroll 3
          for (int m = 0; m < 3; ++m)
#pragma GCC unroll 3
            for (int n = 0; n < 3; ++n) acc[m][n] += aijkl * bkl[m][n];
        }
      // Every entry of c is assigned here, so c needs no zero start.
      for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 3; ++n) c[i][j][m][n] = acc[m][n];
    }
  return c;
}

// The outer loops pick matching 3x3 blocks, and contract_33_33_r8 sums over the last two indices.
double contract_3333_3333_sum_r8(const mat3333& a, const mat3333& b) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += contract_33_33_r8(a[i][j], b[i][j]);
  return s;
}

mat3333 contract_333333_33_r8(const mat333333& a, const mat33& b) {
  mat3333 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) c[i][j][k][l] = contract_33_33_r8(a[i][j][k][l], b);
  return c;
}

}  // namespace radide
