// Dense LU solvers through LAPACK: the "SIMPLE" solve of a compressed-row system and the dense
// record lapack_obj (column-major, overwritten by its factors).
#pragma once
#include <span>
#include <vector>

namespace radide {

struct lapack_obj {
  int n = 0;
  int info = 0;   // LAPACK code of the last factorisation or solution
  int lda = 0;    // max(n, 1)
  int ldb = 0;    // max(n, 1)
  std::vector<int> ipiv;
  std::vector<double> a;  // n x n, column-major: a(i, j) is a[(j - 1) * lda + i - 1]
  std::vector<double> b;  // right-hand side, overwritten by the solution
};

// Sets n and the leading dimensions; zeroes b, a and ipiv (allocating what is missing).
void construct_lapack(lapack_obj& L, int n);
void destruct_lapack(lapack_obj& L);
// LU factorisation and, when it succeeded, solution into b; a failure shows only in info.
void solve_soe(lapack_obj& L);

// x = A^-1 rhs for the 1-based CRS matrix (ia, ja, a) of n rows, expanded into a dense matrix
// (a later entry of a column replaces an earlier one). A singular matrix prints its message on
// the screen and stops the run.
void solve_simple_csr(std::span<double> x, int n, std::span<const int> ia, std::span<const int> ja,
                      std::span<const double> a, std::span<const double> rhs);

}  // namespace radide
