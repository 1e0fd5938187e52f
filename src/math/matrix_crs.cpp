/*
 * Products and diagonal extraction for sparse matrices in compressed row storage, whose row
 * pointers ia and column numbers ja count from 1 while the C++ arrays count from 0. The functions
 * on matrix_crs_obj call the span kernels or build diagonal matrices, which keep one value per row
 * in a and set is_diagonal to 1; a_dot_x_crs branches on that flag. The OpenMP loops split the
 * work by row, and each row writes only its own output entries, so they need no locking.
 */
#include "math/matrix_crs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace radide {

namespace {

// 0-based position of the first stored entry of row i (1-based) in column i, -1 when absent.
inline int diagonal_position(std::span<const int> ia, std::span<const int> ja, int i) {
  // Row i occupies the 1-based positions ia[i-1] to ia[i]-1: with ia = {1, 3, 4}, row 2 is
  // position 3 alone, returned as 2. The scan is linear, so the columns need no sorting.
  for (int k = ia[i - 1]; k <= ia[i] - 1; ++k)
    if (ja[k - 1] == i) return k - 1;
  return -1;
}

}  // namespace

void destruct_matrix_crs_obj(matrix_crs_obj& A) {
  A.a = {};
  A.ia = {};
  A.ja = {};
  A.n = 0;
  A.nnz = 0;
  A.is_diagonal = 0;
}

std::vector<double> a_dot_x_crs(const matrix_crs_obj& A, std::span<const double> x, int n) {
  // A size mismatch ends the whole process, not just the call.
  if (n != A.n) {
    std::fputs(" ====================\n"
               " Error in subroutine A_dot_x (module math_crs_)\n"
               " A%n /= ndof of vector\n"
               " ====================\n",
               stdout);
    std::fflush(stdout);
    std::exit(1);
  }
  std::vector<double> y(static_cast<std::size_t>(n), 0.0);
  if (A.is_diagonal == 1) {
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) y[i] = A.a[i] * x[i];
  } else {
    matrix_vector_product_crs(A.a, x, A.ia, A.ja, A.nnz, n, y);
  }
  return y;
}

matrix_crs_obj diagonal_of_a_crs(const matrix_crs_obj& A) {
  matrix_crs_obj D;
  // Only n, is_diagonal and a are set, so the result has no row structure to walk through ia and
  // ja.
  D.n = A.n;
  D.is_diagonal = 1;
  D.a.assign(static_cast<std::size_t>(A.n), 0.0);
  extract_diagonal_crs(A.a, A.ia, A.ja, A.nnz, A.n, D.a);
  return D;
}

matrix_crs_obj inverse_diagonal_of_a_crs(const matrix_crs_obj& A) {
  matrix_crs_obj D;
  D.n = A.n;
  D.is_diagonal = 1;
  // Rows without a stored diagonal, or with one below 1 in magnitude, keep this 1.0: 4 becomes
  // 0.25, 0.5 becomes 1.
  D.a.assign(static_cast<std::size_t>(A.n), 1.0);
  const int n = A.n;
#pragma omp parallel for schedule(static)
  for (int i = 1; i <= n; ++i) {
    const int k = diagonal_position(A.ia, A.ja, i);
    // Only magnitudes of at least 1 are inverted; a NaN passes the test on purpose.
    if (k >= 0 && !(std::abs(A.a[k]) < 1.0)) D.a[i - 1] = 1.0 / A.a[k];
  }
  return D;
}

void matrix_vector_product_crs(std::span<const double> a, std::span<const double> x, std::span<const int> ia,
                               std::span<const int> ja, int /*nnz*/, int n, std::span<double> y) {
  // y is cleared before x is read, so the two must not overlap.
  std::fill_n(y.begin(), n, 0.0);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) s += a[k] * x[ja[k] - 1];
    y[i] = s;
  }
}

void extract_diagonal_crs(std::span<const double> a, std::span<const int> ia, std::span<const int> ja, int /*nnz*/,
                          int n, std::span<double> d) {
  std::fill_n(d.begin(), n, 0.0);
#pragma omp parallel for schedule(static)
  for (int i = 1; i <= n; ++i) {
    const int k = diagonal_position(ia, ja, i);
    if (k >= 0) d[i - 1] = a[k];
  }
}

void extract_inverse_diagonal_crs(std::span<const double> a, std::span<const int> ia, std::span<const int> ja,
                                  int /*nnz*/, int n, std::span<double> d) {
  std::fill_n(d.begin(), n, 1.0);
#pragma omp parallel for schedule(static)
  for (int i = 1; i <= n; ++i) {
    const int k = diagonal_position(ia, ja, i);
    // No magnitude threshold applies here, unlike in inverse_diagonal_of_a_crs: 0.5 becomes 2.
    if (k >= 0) d[i - 1] = 1.0 / a[k];
  }
}

void matrix_diagonal_product_crs(std::span<const double> a, std::span<const double> d, std::span<const int> ia,
                                 std::span<const int> ja, int nnz, int n, std::span<double> out) {
  std::fill_n(out.begin(), nnz, 0.0);
#pragma omp parallel for schedule(static)
  // Column scaling: each entry takes the d of its column, and out shares the pattern ia/ja of a.
  for (int i = 0; i < n; ++i)
    for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) out[k] = a[k] * d[ja[k] - 1];
}

void diagonal_matrix_product_crs(std::span<const double> d, std::span<const double> a, std::span<const int> ia,
                                 int nnz, int n, std::span<double> out) {
  std::fill_n(out.begin(), nnz, 0.0);
#pragma omp parallel for schedule(static)
  // Row scaling needs no column numbers, hence no ja argument.
  for (int i = 0; i < n; ++i)
    for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) out[k] = d[i] * a[k];
}

}  // namespace radide
