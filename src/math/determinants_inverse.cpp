// Determinants and inverses of small dense matrices and of fourth-order tensors (index base 0).
#include "math/determinants_inverse.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/voigt.h"

namespace radide {

double det2x2_r8(const mat22& a) { return a[0][0] * a[1][1] - a[0][1] * a[1][0]; }

double det3x3_r8(const mat33& a) {
  return a[0][0] * a[1][1] * a[2][2] - a[0][0] * a[1][2] * a[2][1] - a[0][1] * a[1][0] * a[2][2] +
         a[0][1] * a[1][2] * a[2][0] + a[0][2] * a[1][0] * a[2][1] - a[0][2] * a[1][1] * a[2][0];
}

namespace {

// The 2x2 determinants of rows 0-1 (s) and rows 2-3 (c) of a 4x4 matrix, from which its
// determinant and adjugate are built (Laplace expansion by complementary minors).
struct minors4 {
  double s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;
  explicit minors4(const mat44& a)
      : s0(a[0][0] * a[1][1] - a[1][0] * a[0][1]),
        s1(a[0][0] * a[1][2] - a[1][0] * a[0][2]),
        s2(a[0][0] * a[1][3] - a[1][0] * a[0][3]),
        s3(a[0][1] * a[1][2] - a[1][1] * a[0][2]),
        s4(a[0][1] * a[1][3] - a[1][1] * a[0][3]),
        s5(a[0][2] * a[1][3] - a[1][2] * a[0][3]),
        c0(a[2][0] * a[3][1] - a[3][0] * a[2][1]),
        c1(a[2][0] * a[3][2] - a[3][0] * a[2][2]),
        c2(a[2][0] * a[3][3] - a[3][0] * a[2][3]),
        c3(a[2][1] * a[3][2] - a[3][1] * a[2][2]),
        c4(a[2][1] * a[3][3] - a[3][1] * a[2][3]),
        c5(a[2][2] * a[3][3] - a[3][2] * a[2][3]) {}
  double det() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

// Cofactor expansion along `row` over the columns not in `used` (bit mask).
double det_expand(std::span<const double> a, int n, int row, unsigned used) {
  if (row == n - 1) {
    for (int j = 0; j < n; ++j)
      if (!(used & (1u << j))) return a[row * n + j];
  }
  double sum = 0.0;
  double sign = 1.0;
  for (int j = 0; j < n; ++j) {
    if (used & (1u << j)) continue;
    sum += sign * a[row * n + j] * det_expand(a, n, row + 1, used | (1u << j));
    sign = -sign;
  }
  return sum;
}

template <int N>
using square = std::array<std::array<double, N>, N>;

// A pivot at most this is zero: 4*N*eps times the largest entry of a (0 for an infinite entry).
template <int N>
double pivot_tolerance(const square<N>& a) {
  double scale = 0.0;
  for (const auto& row : a)
    for (double v : row)
      if (!(std::abs(v) <= scale)) scale = std::abs(v);
  return std::isinf(scale) ? 0.0 : 4.0 * N * std::numeric_limits<double>::epsilon() * scale;
}

// The row at or below k with the largest entry in column k (the upper one of equals).
template <int N, class Rows>
int pivot_row(const Rows& t, int k) {
  int p = k;
  double best = std::abs(t[k][k]);
  for (int i = k + 1; i < N; ++i)
    if (std::abs(t[i][k]) > best) {
      best = std::abs(t[i][k]);
      p = i;
    }
  return p;
}

// Gauss-Jordan elimination with partial pivoting on the augmented matrix [a | b]: x = a^-1 b
// (the inverse for b = I). Returns false when a pivot is at most 4*N*eps times the largest
// entry of a (a singular matrix at its own scale); a matrix with a not-a-number entry passes
// the test and gives not-a-number entries.
template <int N>
bool solve_pivoting(const square<N>& a, const square<N>& b, square<N>& x) {
  const double tol = pivot_tolerance<N>(a);
  std::array<std::array<double, 2 * N>, N> t;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      t[i][j] = a[i][j];
      t[i][N + j] = b[i][j];
    }
  for (int k = 0; k < N; ++k) {
    const int p = pivot_row<N>(t, k);
    if (std::abs(t[p][k]) <= tol) return false;
    if (p != k) std::swap(t[p], t[k]);
    const double r = 1.0 / t[k][k];
#pragma GCC unroll 18
    for (int j = 0; j < 2 * N; ++j) t[k][j] *= r;
    for (int i = 0; i < N; ++i) {
      if (i == k) continue;
      const double f = t[i][k];
#pragma GCC unroll 18
      for (int j = 0; j < 2 * N; ++j) t[i][j] -= f * t[k][j];
    }
  }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) x[i][j] = t[i][N + j];
  return true;
}

template <int N>
bool invert_pivoting(const square<N>& a, square<N>& inv) {
  square<N> identity{};
  for (int i = 0; i < N; ++i) identity[i][i] = 1.0;
  return solve_pivoting<N>(a, identity, inv);
}

}  // namespace

double det4x4_r8(const mat44& a) { return minors4(a).det(); }

double detnxn(std::span<const double> a, int n) {
  if (n <= 0) return 0.0;
  return det_expand(a, n, 0, 0u);
}

double det_leading_r8(const mat66& a, int n) {
  if (n <= 0) return 0.0;
  n = std::min(n, 6);
  mat66 t = a;
  double det = 1.0;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(t[i][k]) > std::abs(t[p][k])) p = i;
    if (t[p][k] == 0.0) return 0.0;
    if (p != k) {
      std::swap(t[p], t[k]);
      det = -det;
    }
    det *= t[k][k];
    const double r = 1.0 / t[k][k];
    for (int i = k + 1; i < n; ++i) {
      const double f = t[i][k] * r;
      for (int j = k + 1; j < n; ++j) t[i][j] -= f * t[k][j];
    }
  }
  return det;
}

mat22 matinv2x2_r8(const mat22& a) {
  const double r = 1.0 / (a[0][0] * a[1][1] - a[0][1] * a[1][0]);
  return mat22{{{r * a[1][1], -r * a[0][1]}, {-r * a[1][0], r * a[0][0]}}};
}

mat33 matinv3x3_r8(const mat33& a) {
  // Cofactors c_ij of a_ij.
  const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const double c10 = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  const double c11 = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  const double c12 = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  const double c20 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  const double c21 = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  const double c22 = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  const double r = 1.0 / det3x3_r8(a);
  return mat33{{{c00 * r, c10 * r, c20 * r}, {c01 * r, c11 * r, c21 * r}, {c02 * r, c12 * r, c22 * r}}};
}

mat44 matinv4x4_r8(const mat44& a) {
  const minors4 m(a);
  const double r = 1.0 / m.det();
  mat44 b;
  b[0][0] = (a[1][1] * m.c5 - a[1][2] * m.c4 + a[1][3] * m.c3) * r;
  b[0][1] = (-a[0][1] * m.c5 + a[0][2] * m.c4 - a[0][3] * m.c3) * r;
  b[0][2] = (a[3][1] * m.s5 - a[3][2] * m.s4 + a[3][3] * m.s3) * r;
  b[0][3] = (-a[2][1] * m.s5 + a[2][2] * m.s4 - a[2][3] * m.s3) * r;
  b[1][0] = (-a[1][0] * m.c5 + a[1][2] * m.c2 - a[1][3] * m.c1) * r;
  b[1][1] = (a[0][0] * m.c5 - a[0][2] * m.c2 + a[0][3] * m.c1) * r;
  b[1][2] = (-a[3][0] * m.s5 + a[3][2] * m.s2 - a[3][3] * m.s1) * r;
  b[1][3] = (a[2][0] * m.s5 - a[2][2] * m.s2 + a[2][3] * m.s1) * r;
  b[2][0] = (a[1][0] * m.c4 - a[1][1] * m.c2 + a[1][3] * m.c0) * r;
  b[2][1] = (-a[0][0] * m.c4 + a[0][1] * m.c2 - a[0][3] * m.c0) * r;
  b[2][2] = (a[3][0] * m.s4 - a[3][1] * m.s2 + a[3][3] * m.s0) * r;
  b[2][3] = (-a[2][0] * m.s4 + a[2][1] * m.s2 - a[2][3] * m.s0) * r;
  b[3][0] = (-a[1][0] * m.c3 + a[1][1] * m.c1 - a[1][2] * m.c0) * r;
  b[3][1] = (a[0][0] * m.c3 - a[0][1] * m.c1 + a[0][2] * m.c0) * r;
  b[3][2] = (-a[3][0] * m.s3 + a[3][1] * m.s1 - a[3][2] * m.s0) * r;
  b[3][3] = (a[2][0] * m.s3 - a[2][1] * m.s1 + a[2][2] * m.s0) * r;
  return b;
}

void matinv_r8(std::span<const double> a, std::span<double> b, int n) {
  std::fill_n(b.begin(), n > 0 ? static_cast<std::size_t>(n) * n : 0, 0.0);
  if (n == 3) {
    mat33 m;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = a[i * 3 + j];
    const mat33 r = matinv3x3_r8(m);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) b[i * 3 + j] = r[i][j];
  } else if (n == 4) {
    mat44 m;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m[i][j] = a[i * 4 + j];
    const mat44 r = matinv4x4_r8(m);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) b[i * 4 + j] = r[i][j];
  } else if (n == 2) {
    const mat22 r = matinv2x2_r8(mat22{{{a[0], a[1]}, {a[2], a[3]}}});
    b[0] = r[0][0];
    b[1] = r[0][1];
    b[2] = r[1][0];
    b[3] = r[1][1];
  }
}

mat66 matinv6x6_r8(const mat66& a) {
  mat66 inv;
  if (!invert_pivoting<6>(a, inv)) return mat66{};
  return inv;
}

mat66 solve6x6_r8(const mat66& a, const mat66& b) {
  mat66 x;
  if (!solve_pivoting<6>(a, b, x)) return mat66{};
  return x;
}

bool invert_symmetric6x6(const mat66& a, mat66& inv) {
  constexpr int n = 6;
  double scale = 0.0;
#pragma GCC unroll 6
  for (int i = 0; i < n; ++i)
#pragma GCC unroll 6
    for (int j = 0; j <= i; ++j)
      if (!(std::abs(a[i][j]) <= scale)) scale = std::abs(a[i][j]);
  if (std::isinf(scale)) return false;
  const double tol = 4.0 * n * std::numeric_limits<double>::epsilon() * scale;
  // a = L diag(d) L^T, L unit lower triangular; ld[i][k] = L(i,k) d(k).
  mat66 L{}, ld{};
  voigt6 rd{};
#pragma GCC unroll 6
  for (int j = 0; j < n; ++j) {
    double djj = a[j][j];
#pragma GCC unroll 6
    for (int k = 0; k < j; ++k) djj -= L[j][k] * ld[j][k];
    if (!(djj > tol)) return false;
    rd[j] = 1.0 / djj;
#pragma GCC unroll 6
    for (int i = j + 1; i < n; ++i) {
      double v = a[i][j];
#pragma GCC unroll 6
      for (int k = 0; k < j; ++k) v -= ld[i][k] * L[j][k];
      ld[i][j] = v;
      L[i][j] = v * rd[j];
    }
  }
  // W = L^-1 (unit lower triangular), then a^-1 = W^T diag(1/d) W.
  mat66 W{};
#pragma GCC unroll 6
  for (int i = 0; i < n; ++i) {
    W[i][i] = 1.0;
#pragma GCC unroll 6
    for (int j = 0; j < i; ++j) {
      double v = 0.0;
#pragma GCC unroll 6
      for (int k = j; k < i; ++k) v -= L[i][k] * W[k][j];
      W[i][j] = v;
    }
  }
  mat66 Wd;  // W scaled by 1/d row by row
#pragma GCC unroll 6
  for (int k = 0; k < n; ++k)
#pragma GCC unroll 6
    for (int j = 0; j <= k; ++j) Wd[k][j] = W[k][j] * rd[k];
#pragma GCC unroll 6
  for (int i = 0; i < n; ++i)
#pragma GCC unroll 6
    for (int j = 0; j <= i; ++j) {
      double v = 0.0;
#pragma GCC unroll 6
      for (int k = i; k < n; ++k) v += Wd[k][i] * W[k][j];
      inv[i][j] = inv[j][i] = v;
    }
  return true;
}

namespace {

// The tensor has both minor symmetries to a relative tolerance.
bool minor_symmetric(const mat3333& a) {
  double scale = 0.0;
  for (const auto& a1 : a)
    for (const auto& a2 : a1)
      for (const auto& a3 : a2)
        for (double x : a3) scale = std::max(scale, std::abs(x));
  const double tol = 1e-10 * scale;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          const double x = a[i][j][k][l];
          if (!(std::abs(x - a[j][i][k][l]) <= tol) || !(std::abs(x - a[i][j][l][k]) <= tol)) return false;
        }
  return true;
}

}  // namespace

mat3333 matinv_symm_3333_r8(const mat3333& a, int& flag) {
  mat3333 r{};
  flag = 0;
  if (minor_symmetric(a)) {
    // On symmetric tensors: the Voigt stiffness D maps strain vectors (doubled shear) to stress
    // vectors, so D^-1(I,J) = w_I w_J S_ijkl with w = 1 for normal and 2 for shear components.
    square<6> d, dinv;
    const auto& iv = ivoigt;
    const auto& jv = jvoigt;
    static constexpr std::array<double, 6> w{1.0, 1.0, 1.0, 2.0, 2.0, 2.0};
    for (int I = 0; I < 6; ++I)
      for (int J = 0; J < 6; ++J) {
        const double x = a[iv[I]][jv[I]][iv[J]][jv[J]], y = a[iv[I]][jv[I]][jv[J]][iv[J]];
        d[I][J] = J < 3 ? x : 0.5 * (x + y);
      }
    if (!invert_pivoting<6>(d, dinv)) return r;
    for (int I = 0; I < 6; ++I) {
      const int i = iv[I], j = jv[I];
      for (int J = 0; J < 6; ++J) {
        const int k = iv[J], l = jv[J];
        r[i][j][k][l] = r[j][i][k][l] = r[i][j][l][k] = r[j][i][l][k] = dinv[I][J] / (w[I] * w[J]);
      }
    }
  } else {
    square<9> m, minv;
    for (int I = 0; I < 9; ++I)
      for (int J = 0; J < 9; ++J) m[I][J] = a[i9[I]][j9[I]][i9[J]][j9[J]];
    if (!invert_pivoting<9>(m, minv)) return r;
    for (int I = 0; I < 9; ++I)
      for (int J = 0; J < 9; ++J) r[i9[I]][j9[I]][i9[J]][j9[J]] = minv[I][J];
  }
  flag = 1;
  return r;
}

}  // namespace radide
