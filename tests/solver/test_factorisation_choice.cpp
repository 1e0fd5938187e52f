// The direct solver's choice of factorisation: CHOLMOD for symmetric positive definite
// matrices, MUMPS for indefinite and unsymmetric ones (LDL^T and LU), singular ones refused, the analysis kept for a new factorisation
// of the same pattern.
#include <cholmod.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "solver/pardiso.h"
#include "tools/heap_policy.h"

extern "C" int openblas_get_num_threads();

using namespace radide;

namespace {

// Tridiagonal n x n with diagonal d and off-diagonals lower / upper, rows in ascending columns.
struct tridiagonal {
  int n;
  std::vector<int> ia, ja;
  std::vector<double> a;
  tridiagonal(int size, double d, double lower, double upper) : n(size) {
    ia.push_back(1);
    for (int i = 1; i <= n; ++i) {
      if (i > 1) ja.push_back(i - 1), a.push_back(lower);
      ja.push_back(i), a.push_back(d);
      if (i < n) ja.push_back(i + 1), a.push_back(upper);
      ia.push_back(static_cast<int>(ja.size()) + 1);
    }
  }
  double residual(const std::vector<double>& x, const std::vector<double>& b) const {
    double r = 0.0;
    for (int i = 0; i < n; ++i) {
      double s = -b[i];
      for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) s += a[k] * x[ja[k] - 1];
      r = std::max(r, std::abs(s));
    }
    return r;
  }
};

// The record holding the matrix (its pattern too when `pattern`) and a right-hand side of ones.
void load(pardiso_obj& p, const tridiagonal& m, bool pattern) {
  if (pattern) {
    construct_pardiso(p, m.n, static_cast<int>(m.a.size()));
    p.ia = m.ia;
    p.ja = m.ja;
  }
  p.a = m.a;
  p.b.assign(static_cast<std::size_t>(m.n), 1.0);
}

// Factorises and solves with the record (phase 11 only when `analyse`); returns the choice.
std::string solve(pardiso_obj& p, const tridiagonal& m, bool analyse, std::vector<double>& x) {
  load(p, m, analyse);
  if (analyse) pardiso_phase(p, 11);
  pardiso_phase(p, 22);
  pardiso_phase(p, 33);
  x = p.x;
  return pardiso_factorisation(p.pt.data());
}

}  // namespace

TEST(FactorisationChoice, ByMatrixClass) {
  struct Case {
    const char* name;
    tridiagonal m;
    const char* expected;
    const char* form;
  };
  const Case cases[] = {
      {"positive definite", tridiagonal(40, 2.5, -1.0, -1.0), "CHOLMOD", "supernodal Cholesky"},
      {"symmetric up to round-off", tridiagonal(40, 2.5, -1.0, -1.0 * (1.0 + 1e-15)), "CHOLMOD",
       "supernodal Cholesky"},
      {"symmetric indefinite", tridiagonal(40, 0.5, -1.0, -1.0), "MUMPS", "symmetric LDL^T"},
      {"unsymmetric", tridiagonal(40, 2.5, -1.0, -0.9), "MUMPS", "unsymmetric LU"},
  };
  for (const Case& c : cases) {
    pardiso_obj p;
    initialize_pardiso(p);
    std::vector<double> x;
    EXPECT_EQ(solve(p, c.m, true, x), c.expected) << c.name;
    EXPECT_STREQ(pardiso_factorisation_form(p.pt.data()), c.form) << c.name;
    EXPECT_LT(c.m.residual(x, std::vector<double>(40, 1.0)), 1e-12) << c.name;
    terminate_pardiso(p);
    destruct_pardiso(p);
  }
}

TEST(FactorisationChoice, SamePatternKeepsTheAnalysisAndFollowsTheValues) {
  pardiso_obj p;
  initialize_pardiso(p);
  std::vector<double> x;
  const tridiagonal spd(30, 3.0, -1.0, -1.0), indefinite(30, 0.3, -1.0, -1.0), unsym(30, 3.0, -1.0, -0.5);
  const std::vector<double> ones(30, 1.0);
  EXPECT_EQ(solve(p, spd, true, x), "CHOLMOD");
  // New values of the same pattern: factorisations without a new analysis.
  EXPECT_EQ(solve(p, unsym, false, x), "MUMPS");
  EXPECT_LT(unsym.residual(x, ones), 1e-12);
  EXPECT_EQ(solve(p, spd, false, x), "CHOLMOD");
  EXPECT_LT(spd.residual(x, ones), 1e-12);
  // Once CHOLMOD found the pattern's matrix indefinite, MUMPS takes it until the next analysis.
  EXPECT_EQ(solve(p, indefinite, false, x), "MUMPS");
  EXPECT_LT(indefinite.residual(x, ones), 1e-12);
  EXPECT_EQ(solve(p, spd, false, x), "MUMPS");
  EXPECT_LT(spd.residual(x, ones), 1e-12);
  terminate_pardiso(p);
  destruct_pardiso(p);
  EXPECT_EQ(p.pt[0], 0);
}

// MUMPS runs small factorisations on one BLAS thread; the program's team is back afterwards
// for the next CHOLMOD factorisation and everything else.
TEST(FactorisationChoice, MumpsLeavesTheBlasTeamAsItFoundIt) {
  const int team = openblas_get_num_threads();
  set_blas_threads(3);
  const std::vector<double> ones(30, 1.0);
  for (const tridiagonal& m : {tridiagonal(30, 0.3, -1.0, -1.0), tridiagonal(30, 3.0, -1.0, -0.5)}) {
    pardiso_obj p;
    initialize_pardiso(p);
    set_blas_threads(3);
    std::vector<double> x;
    EXPECT_EQ(solve(p, m, true, x), "MUMPS");
    EXPECT_LT(m.residual(x, ones), 1e-12);
    EXPECT_EQ(openblas_get_num_threads(), 3);
    terminate_pardiso(p);
    destruct_pardiso(p);
  }
  set_blas_threads(team);
}

// CHOLMOD's memory comes from the program's heap functions once the direct solver has run, and
// its large blocks are first touched by the program's threads: a cleared block (calloc) is zero
// to its last byte even when the heap serves it from a freed block full of other values, whatever
// the share of each thread; an allocation that overflows is refused.
TEST(FactorisationChoice, CholmodLargeBlocksClearedAcrossTheThreads) {
  keep_freed_memory();  // the freed block is served again, with its old contents
  {
    const tridiagonal m(30, 3.0, -1.0, -1.0);
    pardiso_obj p;
    initialize_pardiso(p);
    std::vector<double> x;
    ASSERT_EQ(solve(p, m, true, x), "CHOLMOD");
    terminate_pardiso(p);
    destruct_pardiso(p);
  }
  set_direct_solver_threads(3);
  // Past the size touched together, not a whole number of pages nor of shares.
  const std::size_t count = (std::size_t{65} << 20) / sizeof(double) + 1001;
  const std::size_t bytes = count * sizeof(double);
  auto* used = static_cast<unsigned char*>(SuiteSparse_config.malloc_func(bytes));
  ASSERT_NE(used, nullptr);
  std::memset(used, 0xab, bytes);
  SuiteSparse_config.free_func(used);
  auto* cleared = static_cast<const unsigned char*>(SuiteSparse_config.calloc_func(count, sizeof(double)));
  ASSERT_NE(cleared, nullptr);
  EXPECT_EQ(std::count(cleared, cleared + bytes, 0), static_cast<std::ptrdiff_t>(bytes));
  SuiteSparse_config.free_func(const_cast<unsigned char*>(cleared));
  EXPECT_EQ(SuiteSparse_config.calloc_func(SIZE_MAX / 4, 8), nullptr);
  set_direct_solver_threads(1);
}

// Singular matrices, symmetric (a chain of springs free at both ends: CHOLMOD meets a pivot at
// round-off, MUMPS's LDL^T finds it null) and unsymmetric (rows summing to zero, MUMPS's LU),
// fail the factorisation with MUMPS's code of a numerically singular matrix and name a row of
// a null pivot; the chain held by a spring a million times softer is regular.
TEST(FactorisationChoice, SingularMatrixFailsWithANullPivot) {
  struct Case {
    const char* name;
    double upper;   // off-diagonal above the diagonal; the one below is -1
    double spring;  // added to the first diagonal entry
    int error;
  };
  const Case cases[] = {{"free chain", -1.0, 0.0, -10},
                        {"unsymmetric, rows summing to zero", -0.5, 0.0, -10},
                        {"chain on a soft spring", -1.0, 1e-6, 0}};
  for (const Case& c : cases) {
    tridiagonal m(60, 0.0, -1.0, c.upper);
    for (int i = 0; i < m.n; ++i) {  // each diagonal entry balances its row
      int diagonal = 0;
      double sum = 0.0;
      for (int k = m.ia[i] - 1; k < m.ia[i + 1] - 1; ++k) {
        if (m.ja[k] == i + 1)
          diagonal = k;
        else
          sum += m.a[k];
      }
      m.a[diagonal] = -sum + (i == 0 ? c.spring : 0.0);
    }
    pardiso_obj p;
    initialize_pardiso(p);
    load(p, m, true);
    int error = 0;
    for (const int phase : {11, 22}) {
      pardiso_d(p.pt.data(), p.maxfct, p.mnum, p.mtype, phase, p.n, p.a.data(), p.ia.data(), p.ja.data(),
                p.perm.data(), p.nrhs, p.iparm.data(), p.msglvl, p.b.data(), p.x.data(), error);
      if (error != 0) break;
    }
    EXPECT_EQ(error, c.error) << c.name;
    const int row = pardiso_null_pivot(p.pt.data());
    if (c.error != 0) {
      EXPECT_GE(row, 1) << c.name;
      EXPECT_LE(row, m.n) << c.name;
    } else {
      EXPECT_EQ(row, 0) << c.name;
    }
    terminate_pardiso(p);
    destruct_pardiso(p);
  }
}

// Sorted rows whose pattern lacks one transposed entry, above or below the diagonal, at the
// start or the end: the values cannot be symmetric, MUMPS's LU solves.
TEST(FactorisationChoice, PatternWithoutATransposedEntryGoesToLU) {
  for (const int removed : {1, 2, 115, 116}) {  // position (from 0) of the entry left out
    tridiagonal m(40, 2.5, -1.0, -1.0);
    m.ja.erase(m.ja.begin() + removed);
    m.a.erase(m.a.begin() + removed);
    for (int& start : m.ia)
      if (start - 1 > removed) --start;
    pardiso_obj p;
    initialize_pardiso(p);
    std::vector<double> x;
    EXPECT_EQ(solve(p, m, true, x), "MUMPS") << removed;
    EXPECT_STREQ(pardiso_factorisation_form(p.pt.data()), "unsymmetric LU") << removed;
    EXPECT_LT(m.residual(x, std::vector<double>(40, 1.0)), 1e-12) << removed;
    terminate_pardiso(p);
    destruct_pardiso(p);
  }
}

// A symmetric positive definite matrix whose entries all differ (couplings at distances 1 and 5,
// diagonally dominant), with its rows' columns ascending or descending: CHOLMOD solves it from
// the triangle it is handed, whatever the order within the rows.
TEST(FactorisationChoice, CholeskyOfDistinctEntriesInAnyRowOrder) {
  constexpr int n = 30;
  for (const bool descending : {false, true}) {
    tridiagonal m(n, 0.0, 0.0, 0.0);  // its arrays filled anew below
    m.ia = {1};
    m.ja.clear();
    m.a.clear();
    for (int i = 1; i <= n; ++i) {
      std::vector<int> columns;
      for (int j = i - 5; j <= i + 5; ++j)
        if (j >= 1 && j <= n && (j == i || std::abs(j - i) == 1 || std::abs(j - i) == 5)) columns.push_back(j);
      if (descending) std::reverse(columns.begin(), columns.end());
      for (const int j : columns) {
        m.ja.push_back(j);
        m.a.push_back(j == i ? 3.0 + 0.01 * i : -1.0 / (1.0 + i + j));
      }
      m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
    }
    pardiso_obj p;
    initialize_pardiso(p);
    std::vector<double> x;
    EXPECT_EQ(solve(p, m, true, x), "CHOLMOD") << descending;
    EXPECT_LT(m.residual(x, std::vector<double>(n, 1.0)), 1e-12) << descending;
    terminate_pardiso(p);
    destruct_pardiso(p);
  }
}

// Values known symmetric by construction are taken as symmetric without the search of the
// transposed entries: positive definite to CHOLMOD, indefinite to MUMPS's LDL^T. Values not known
// so are searched (once per pattern, also after an analysis that skipped it) and tested, and an
// unsymmetric matrix goes to LU whatever came before on the same pattern.
TEST(FactorisationChoice, SymmetricByConstructionSkipsTheSearch) {
  const tridiagonal spd(40, 2.5, -1.0, -1.0), indefinite(40, 0.5, -1.0, -1.0), unsym(40, 2.5, -1.0, -0.9);
  const std::vector<double> ones(40, 1.0);
  struct Case {
    const char* name;
    const tridiagonal& m;
    bool known;
    const char* form;
  };
  const Case cases[] = {
      {"positive definite, known", spd, true, "supernodal Cholesky"},
      {"indefinite, known", indefinite, true, "symmetric LDL^T"},
      {"positive definite, not known", spd, false, "supernodal Cholesky"},
      {"unsymmetric, not known", unsym, false, "unsymmetric LU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pardiso_obj p;
    initialize_pardiso(p);
    set_symmetric_by_construction(c.known);
    std::vector<double> x;
    solve(p, c.m, true, x);
    EXPECT_STREQ(pardiso_factorisation_form(p.pt.data()), c.form);
    EXPECT_EQ(pardiso_symmetry_searched(p.pt.data()), !c.known);
    EXPECT_LT(c.m.residual(x, ones), 1e-12);
    terminate_pardiso(p);
    destruct_pardiso(p);
  }
  // The same pattern analysed as known symmetric, then unsymmetric values not known so.
  pardiso_obj p;
  initialize_pardiso(p);
  set_symmetric_by_construction(true);
  std::vector<double> x;
  EXPECT_EQ(solve(p, spd, true, x), "CHOLMOD");
  EXPECT_FALSE(pardiso_symmetry_searched(p.pt.data()));
  set_symmetric_by_construction(false);
  solve(p, unsym, false, x);
  EXPECT_STREQ(pardiso_factorisation_form(p.pt.data()), "unsymmetric LU");
  EXPECT_TRUE(pardiso_symmetry_searched(p.pt.data()));
  EXPECT_LT(unsym.residual(x, ones), 1e-12);
  terminate_pardiso(p);
  destruct_pardiso(p);
}

// An analysis started from the pattern alone, before the values exist, serves the factorisation
// that follows whatever class the values turn out to be: symmetric positive definite ones are
// factorised on it (the same ordering as an analysis with the values: the same solution to the
// last bit), indefinite and unsymmetric ones go to MUMPS as after an ordinary analysis. A handle
// released before any factorisation waits for its analysis.
TEST(FactorisationChoice, AnalysisAheadOfTheValues) {
  constexpr int n = 200;
  // Couplings at distances 1 and 13 with distinct entries, rows descending in the second
  // pattern: an ordering with something to do, on sorted and unsorted rows.
  auto banded = [](bool descending, double diagonal, double upper_scale) {
    tridiagonal m(n, 0.0, 0.0, 0.0);
    m.ia = {1};
    m.ja.clear();
    m.a.clear();
    for (int i = 1; i <= n; ++i) {
      std::vector<int> columns;
      for (int j = i - 13; j <= i + 13; ++j)
        if (j >= 1 && j <= n && (std::abs(j - i) <= 1 || std::abs(j - i) == 13)) columns.push_back(j);
      if (descending) std::reverse(columns.begin(), columns.end());
      for (const int j : columns) {
        m.ja.push_back(j);
        const double off = -1.0 / (1.0 + std::min(i, j) + 0.5 * std::max(i, j));
        m.a.push_back(j == i ? diagonal + 0.01 * i : j > i ? upper_scale * off : off);
      }
      m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
    }
    return m;
  };
  struct Case {
    const char* name;
    tridiagonal m;
    bool known;
    const char* form;
  };
  const Case cases[] = {
      {"positive definite, known", banded(false, 3.0, 1.0), true, "supernodal Cholesky"},
      {"positive definite, rows descending, not known", banded(true, 3.0, 1.0), false, "supernodal Cholesky"},
      {"indefinite, known", banded(false, 0.05, 1.0), true, "symmetric LDL^T"},
      {"unsymmetric, not known", banded(false, 3.0, 1.5), false, "unsymmetric LU"},
  };
  const std::vector<double> ones(n, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_symmetric_by_construction(c.known);
    pardiso_obj ordinary;
    initialize_pardiso(ordinary);
    std::vector<double> expected;
    solve(ordinary, c.m, true, expected);
    EXPECT_STREQ(pardiso_factorisation_form(ordinary.pt.data()), c.form);

    pardiso_obj p;
    initialize_pardiso(p);
    construct_pardiso(p, n, static_cast<int>(c.m.a.size()));
    p.ia = c.m.ia;
    p.ja = c.m.ja;
    pardiso_analyse_ahead(p.pt.data(), n, p.ia.data(), p.ja.data());
    EXPECT_STREQ(pardiso_factorisation(p.pt.data()), "");
    std::vector<double> x;
    solve(p, c.m, false, x);
    EXPECT_STREQ(pardiso_factorisation_form(p.pt.data()), c.form);
    EXPECT_LT(c.m.residual(x, ones), 1e-12);
    if (std::string(c.form) == "supernodal Cholesky") {
      EXPECT_EQ(x, expected);
    }
    terminate_pardiso(p);
    terminate_pardiso(ordinary);
    EXPECT_EQ(p.pt[0], 0);
  }
  set_symmetric_by_construction(false);

  pardiso_obj p;
  initialize_pardiso(p);
  const tridiagonal m = banded(false, 3.0, 1.0);
  pardiso_analyse_ahead(p.pt.data(), n, m.ia.data(), m.ja.data());
  terminate_pardiso(p);
  EXPECT_EQ(p.pt[0], 0);
}
