/*
 * Solves small systems by dense LU factorisation through LAPACK, either on a reusable record or
 * directly from compressed rows. The record has to be sized by construct_lapack and filled with a
 * and b before solve_soe; failures are left in info there, whereas solve_simple_csr ends the
 * program.
 */
#include "solver/dense_solver.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "math/lapack.h"

namespace radide {

namespace {

[[noreturn]] void stop_on_screen(const char* line) {
  std::printf(" %s\n", line);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace

void construct_lapack(lapack_obj& L, int n) {
  L.n = n;
  // LAPACK demands a leading dimension of at least 1, even for n = 0.
  L.lda = std::max(n, 1);
  L.ldb = std::max(n, 1);
  const std::size_t un = static_cast<std::size_t>(std::max(n, 0));
  L.b.assign(un, 0.0);
  L.a.assign(un * un, 0.0);
  L.ipiv.assign(un, 0);
}

void destruct_lapack(lapack_obj& L) {
  L.b = {};
  L.a = {};
  L.ipiv = {};
}

// Overwrites a with its factors, so a must be filled again before another call.
void solve_soe(lapack_obj& L) {
  dgetrf_(&L.n, &L.n, L.a.data(), &L.lda, L.ipiv.data(), &L.info);
  if (L.info != 0) return;
  const int one = 1;
  dgetrs_("N", &L.n, &one, L.a.data(), &L.lda, L.ipiv.data(), L.b.data(), &L.ldb, &L.info, 1);
}

void solve_simple_csr(std::span<double> x, int n, std::span<const int> ia, std::span<const int> ja,
                      std::span<const double> a, std::span<const double> rhs) {
  const std::size_t un = static_cast<std::size_t>(std::max(n, 0));
  std::vector<double> D(un * un, 0.0);
  std::vector<int> pivots(un, 0);
  std::copy_n(rhs.begin(), n, x.begin());
  // Turns 1-based indices into a column-major position: for n = 3, row 2 and column 3 go to D[7].
  for (int i = 1; i <= n; ++i)
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k)
      D[static_cast<std::size_t>(ja[k - 1] - 1) * un + static_cast<std::size_t>(i - 1)] = a[k - 1];
  const int lda = std::max(n, 1);
  int info = 0;
  dgetrf_(&n, &n, D.data(), &lda, pivots.data(), &info);
  if (info != 0) stop_on_screen("ERROR: solve_simple_csr - Matrix is singular or illegal value in argument");
  const int one = 1;
  dgetrs_("N", &n, &one, D.data(), &lda, pivots.data(), x.data(), &lda, &info, 1);
  if (info != 0) stop_on_screen("ERROR: solve_simple_csr - Illegal value in argument");
}

}  // namespace radide
