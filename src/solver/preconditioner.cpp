#include "solver/preconditioner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "solver/iterative_common.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr const char* rule = " ==================================\n";

void unknown_method_block(const char* routine, std::string_view method) {
  std::printf("%s ERROR\n%s Subroutine: %s\n \n"
              " The method requested in the subroutine construct_preconditioner is not known:\n"
              " Method = %.*s\n \n%s",
              rule, rule, routine, static_cast<int>(method.size()), method.data(), rule);
  std::fflush(stdout);
}

// P.a(j) = 1 / |column j of A|; the squares of a column are added by the threads atomically.
void least_square_preconditioner(const matrix_crs_obj& A, matrix_crs_obj& P) {
  P.is_diagonal = 1;
  P.is_msr = 0;
  P.n = A.n;
  P.a.assign(static_cast<std::size_t>(A.n), 0.0);
  const int n = A.n;
#pragma omp parallel
  {
#pragma omp for schedule(static)
    for (int i = 0; i < n; ++i)
      for (int k = A.ia[i] - 1; k < A.ia[i + 1] - 1; ++k)
        std::atomic_ref<double>(P.a[A.ja[k] - 1]).fetch_add(A.a[k] * A.a[k], std::memory_order_relaxed);
    // the implicit barrier of the loop above separates the sums from the square roots
#pragma omp for schedule(static)
    for (int j = 0; j < n; ++j) P.a[j] = 1.0 / std::sqrt(P.a[j]);
  }
}

// Incomplete LU without fill-in, in modified sparse rows (1-based positions as stored):
// a(1..n) the inverted pivots, a(n+2..) the off-diagonal entries row after row with their
// columns in ja(n+2..); ja(i)..ja(i+1)-1 is row i's off-diagonal range and ia(i) the first of
// its entries that belong to U (the entries before it are the multipliers of unit L).
void ilu0(const matrix_crs_obj& A, matrix_crs_obj& P) {
  constexpr double eps = 2.220446049250313e-16;  // 2^-52
  const int n = A.n;
  const int nnz = A.nnz;
  // n + 1 + (off-diagonal entries) slots: nnz + 1 when every row stores its diagonal.
  int diagonals = 0;
  for (int i = 1; i <= n; ++i)
    for (int k = A.ia[i - 1]; k < A.ia[i]; ++k)
      if (A.ja[k - 1] == i) {
        ++diagonals;
        break;
      }
  const std::size_t slots = static_cast<std::size_t>(n) + 1 + static_cast<std::size_t>(nnz - diagonals);
  P.a.assign(slots, 0.0);
  P.ja.assign(slots, 0);
  P.ia.assign(static_cast<std::size_t>(n) + 1, 0);
  std::vector<int> iw(static_cast<std::size_t>(n) + 1, 0);  // iw[col]: position of column col in row i
  P.n = n;
  P.nnz = nnz;
  P.is_msr = 1;
  P.is_diagonal = 0;
  // 1-based views of the arrays
  auto a = [&P](int k) -> double& { return P.a[k - 1]; };
  auto ja = [&P](int k) -> int& { return P.ja[k - 1]; };
  auto ia = [&P](int k) -> int& { return P.ia[k - 1]; };
  ja(1) = n + 2;
  int p = n + 2;
  for (int i = 1; i <= n; ++i) {
    const int js = p;
    ia(i) = js;  // a row without a stored diagonal keeps an empty L part and the pivot +2^-52
    bool has_diagonal = false;
    for (int k = A.ia[i - 1]; k < A.ia[i]; ++k) {
      const int col = A.ja[k - 1];
      if (col == i && !has_diagonal) {
        has_diagonal = true;
        a(i) = A.a[k - 1];
        iw[i] = i;
        ia(i) = p;
      } else {
        a(p) = A.a[k - 1];
        ja(p) = col;
        iw[col] = p;
        ++p;
      }
    }
    ja(i + 1) = p;
    for (int j = js; j <= ia(i) - 1; ++j) {
      const int r = ja(j);
      const double t = a(j) * a(r);
      a(j) = t;
      for (int jj = ia(r); jj <= ja(r + 1) - 1; ++jj) {
        const int w = iw[ja(jj)];
        if (w != 0) a(w) -= t * a(jj);
      }
    }
    double d = a(i);
    if (std::abs(d) < eps) d = std::copysign(eps, d);
    a(i) = 1.0 / d;
    iw[i] = 0;
    for (int j = js; j <= p - 1; ++j) iw[ja(j)] = 0;
  }
}

struct preconditioner_word {
  preconditioner_kind kind;
  std::string_view word;
};
constexpr preconditioner_word preconditioner_words[] = {
    {preconditioner_kind::none, "NONE"},  {preconditioner_kind::diagonal, "DIAGONAL"},
    {preconditioner_kind::ls_diagonal, "LS-DIAGONAL"}, {preconditioner_kind::ilu0, "ILU0"},
    {preconditioner_kind::milu, "MILU"},
};

// The word of a kind, as error blocks name it; empty for unknown.
std::string_view word_of(preconditioner_kind kind) {
  for (const preconditioner_word& row : preconditioner_words)
    if (row.kind == kind) return row.word;
  return {};
}

// `word` is the trimmed method word of `kind`, named by the error block of a method not built.
void construct(const matrix_crs_obj& A, matrix_crs_obj& P, preconditioner_kind kind, std::string_view word) {
  P.a = {};
  P.ia = {};
  P.ja = {};
  P.is_diagonal = 0;
  P.is_msr = 0;
  switch (kind) {
    case preconditioner_kind::diagonal:
      P = inverse_diagonal_of_a_crs(A);
      break;
    case preconditioner_kind::ls_diagonal:
      least_square_preconditioner(A, P);
      break;
    case preconditioner_kind::ilu0:
      ilu0(A, P);
      break;
    default:
      unknown_method_block("construct_preconditioner", word);
  }
}

void apply(const matrix_crs_obj& P, std::span<const double> b, std::span<double> x, int n, preconditioner_kind kind,
           std::string_view word) {
  switch (kind) {
    case preconditioner_kind::diagonal:
    case preconditioner_kind::ls_diagonal: {
      const std::vector<double> y = a_dot_x_crs(P, b, n);
      std::copy(y.begin(), y.end(), x.begin());
      break;
    }
    case preconditioner_kind::ilu0:
    case preconditioner_kind::milu:
      ilu_solve(P, b, x, n);
      break;
    default:
      unknown_method_block("apply_preconditioner", word);
  }
}

}  // namespace

preconditioner_kind preconditioner_kind_of(std::string_view method) {
  const std::string_view m = trim(method);
  for (const preconditioner_word& row : preconditioner_words)
    if (row.word == m) return row.kind;
  return preconditioner_kind::unknown;
}

bool preconditioner_is_built(std::string_view method) {
  switch (preconditioner_kind_of(method)) {
    case preconditioner_kind::diagonal:
    case preconditioner_kind::ls_diagonal:
    case preconditioner_kind::ilu0:
      return true;
    default:
      return false;
  }
}

void construct_preconditioner(const matrix_crs_obj& A, matrix_crs_obj& P, std::string_view method) {
  construct(A, P, preconditioner_kind_of(method), trim(method));
}

void construct_preconditioner(const matrix_crs_obj& A, matrix_crs_obj& P, preconditioner_kind kind) {
  construct(A, P, kind, word_of(kind));
}

void apply_preconditioner(const matrix_crs_obj& P, std::span<const double> b, std::span<double> x, int n,
                          std::string_view method) {
  apply(P, b, x, n, preconditioner_kind_of(method), trim(method));
}

void apply_preconditioner(const matrix_crs_obj& P, std::span<const double> b, std::span<double> x, int n,
                          preconditioner_kind kind) {
  apply(P, b, x, n, kind, word_of(kind));
}

void ilu_solve(const matrix_crs_obj& P, std::span<const double> b, std::span<double> x, int n) {
  if (P.is_msr == 0 || P.a.empty()) {
    std::printf("%s ERROR\n%s Subroutine: ilu_solve\n \n"
                " The subroutine \"ilu_solve\" requires the preconditioner to be provided in the \n"
                " modified compressed row storage scheme (MSR).\n \n%s",
                rule, rule, rule);
    std::fflush(stdout);
    return;
  }
  // 1-based positions as stored
  auto a = [&P](int k) { return P.a[static_cast<std::size_t>(k) - 1]; };
  auto ja = [&P](int k) { return P.ja[static_cast<std::size_t>(k) - 1]; };
  auto ia = [&P](int k) { return P.ia[static_cast<std::size_t>(k) - 1]; };
  auto y = [&x](int i) -> double& { return x[static_cast<std::size_t>(i) - 1]; };
  for (int i = 1; i <= n; ++i) {
    double s = b[static_cast<std::size_t>(i) - 1];
    for (int k = ja(i); k <= ia(i) - 1; ++k) s -= a(k) * y(ja(k));
    y(i) = s;
  }
  for (int i = n; i >= 1; --i) {
    double s = y(i);
    for (int k = ia(i); k <= ja(i + 1) - 1; ++k) s -= a(k) * y(ja(k));
    y(i) = s * a(i);
  }
}

}  // namespace radide
