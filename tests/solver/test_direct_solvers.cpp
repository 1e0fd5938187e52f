#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "solver/dense_solver.h"
#include "solver/pardiso.h"

#include <omp.h>

using namespace radide;

namespace {

struct crs {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

// 1D Laplacian (2, -1 off the diagonal) with a spring to ground at the first row only.
crs laplacian(int n) {
  crs m;
  m.n = n;
  m.ia.push_back(1);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) m.ja.push_back(i - 1), m.a.push_back(-1.0);
    m.ja.push_back(i), m.a.push_back(i == n ? 1.0 : 2.0);
    if (i < n) m.ja.push_back(i + 1), m.a.push_back(-1.0);
    m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
  }
  return m;
}

// 5x5 unsymmetric system with a zero diagonal entry (row 2) and unsorted columns.
crs unsymmetric() {
  crs m;
  m.n = 5;
  m.ia = {1, 4, 6, 9, 11, 13};
  m.ja = {3, 1, 5, 4, 1, 3, 2, 1, 5, 4, 2, 5};
  m.a = {2.0, 4.0, -1.0, 3.0, 7.0, 5.0, 1.0, -2.0, 0.5, 6.0, 1.5, 8.0};
  return m;
}

// Five-point stencil on an nx x ny grid (rows along x first): diagonal 4 + shift, -1 - c to the
// left and -1 + c to the right neighbour, -1 above and below; unsymmetric when c is not zero.
// The grids nx x ny and ny x nx have the same size and number of entries, not the same pattern.
crs grid(int nx, int ny, double c, double shift) {
  crs m;
  m.n = nx * ny;
  m.ia.push_back(1);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int row = j * nx + i + 1;
      if (j > 0) m.ja.push_back(row - nx), m.a.push_back(-1.0);
      if (i > 0) m.ja.push_back(row - 1), m.a.push_back(-1.0 - c);
      m.ja.push_back(row), m.a.push_back(4.0 + shift);
      if (i < nx - 1) m.ja.push_back(row + 1), m.a.push_back(-1.0 + c);
      if (j < ny - 1) m.ja.push_back(row + nx), m.a.push_back(-1.0);
      m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
    }
  return m;
}

std::vector<double> dense_solution(const crs& m, const std::vector<double>& b) {
  std::vector<double> x(static_cast<std::size_t>(m.n));
  solve_simple_csr(x, m.n, m.ia, m.ja, m.a, b);
  return x;
}

// The adapter's solve sequence of one system; inspect sees the record before its release.
std::vector<double> adapter_solution(const crs& m, const std::vector<double>& b,
                                     const std::function<void(const pardiso_obj&)>& inspect = {}) {
  pardiso_obj p;
  initialize_pardiso(p);
  construct_pardiso(p, m.n, static_cast<int>(m.a.size()));
  p.ia = m.ia;
  p.ja = m.ja;
  p.a = m.a;
  p.b = b;
  solve_soe(p);
  std::vector<double> x = p.x;
  if (inspect) inspect(p);
  terminate_pardiso(p);
  EXPECT_EQ(p.pt[0], 0);
  destruct_pardiso(p);
  return x;
}

double max_abs(const std::vector<double>& v) {
  double m = 0.0;
  for (double e : v) m = std::max(m, std::abs(e));
  return m;
}

void solve_rank_one() {
  pardiso_obj p;
  initialize_pardiso(p);
  construct_pardiso(p, 2, 4);
  p.ia = {1, 3, 5};
  p.ja = {1, 2, 1, 2};
  p.a = {1, 2, 2, 4};  // rank 1
  p.b = {1, 1};
  solve_soe(p);
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(DenseSolver, TwoByTwoSystem) {
  std::vector<double> x(2);
  solve_simple_csr(x, 2, std::vector<int>{1, 3, 5}, std::vector<int>{1, 2, 1, 2}, std::vector<double>{4, 1, 2, 3},
                   std::vector<double>{1, 2});
  EXPECT_NEAR(x[0], 0.1, 1e-15);
  EXPECT_NEAR(x[1], 0.6, 1e-15);

  // A repeated column replaces the earlier value: (9 then 4) in row 1, column 1.
  solve_simple_csr(x, 2, std::vector<int>{1, 4, 6}, std::vector<int>{1, 2, 1, 1, 2},
                   std::vector<double>{9, 1, 4, 2, 3}, std::vector<double>{1, 2});
  EXPECT_NEAR(x[0], 0.1, 1e-15);
  EXPECT_NEAR(x[1], 0.6, 1e-15);

  lapack_obj L;
  construct_lapack(L, 2);
  EXPECT_EQ(L.lda, 2);
  L.a = {4, 2, 1, 3};  // column-major
  L.b = {1, 2};
  solve_soe(L);
  EXPECT_EQ(L.info, 0);
  EXPECT_NEAR(L.b[0], 0.1, 1e-15);
  EXPECT_NEAR(L.b[1], 0.6, 1e-15);
  construct_lapack(L, 2);
  solve_soe(L);  // zero matrix: the failure shows in info only
  EXPECT_GT(L.info, 0);
  destruct_lapack(L);
  destruct_lapack(L);
  EXPECT_TRUE(L.a.empty());
}

TEST(DenseSolverDeathTest, EmptyRowIsSingular) {
  const std::string out = "simple_singular.txt";
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        std::vector<double> x(2);
        solve_simple_csr(x, 2, std::vector<int>{1, 3, 3}, std::vector<int>{1, 2}, std::vector<double>{4, 1},
                         std::vector<double>{1, 2});
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(slurp(out), " ERROR: solve_simple_csr - Matrix is singular or illegal value in argument\n");
}

TEST(Pardiso, ParametersFollowTheThreadCount) {
  struct Case {
    int threads, ordering, factorisation;
  };
  for (const Case& c : {Case{1, 2, 0}, Case{2, 3, 0}, Case{7, 3, 0}, Case{8, 3, 10}}) {
    omp_set_num_threads(c.threads);
    pardiso_obj p;
    p.pt[5] = 77;
    p.iparm[40] = 5;
    initialize_pardiso(p);
    EXPECT_EQ(p.iparm[2 - 1], c.ordering) << c.threads;
    EXPECT_EQ(p.iparm[24 - 1], c.factorisation) << c.threads;
    EXPECT_EQ(p.pt[5], 0);
    std::array<int, 64> expected{};
    expected[0] = 1, expected[1] = c.ordering, expected[7] = 2, expected[9] = 13, expected[10] = 1;
    expected[12] = 1, expected[17] = -1, expected[23] = c.factorisation;
    EXPECT_EQ(p.iparm, expected);
    EXPECT_EQ(p.maxfct, 1);
    EXPECT_EQ(p.mnum, 1);
    EXPECT_EQ(p.mtype, 11);
    EXPECT_EQ(p.nrhs, 1);
    EXPECT_EQ(p.msglvl, 0);
    EXPECT_TRUE(p.a.empty());
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(Pardiso, AdapterMatchesTheDenseSolver) {
  const crs lap = laplacian(1000);
  std::vector<double> b(1000);
  for (int i = 0; i < 1000; ++i) b[i] = std::cos(0.01 * i);
  const std::vector<double> xd = dense_solution(lap, b);
  const std::vector<double> xp = adapter_solution(lap, b);
  const double scale = max_abs(xd);
  for (int i = 0; i < 1000; ++i) ASSERT_NEAR(xp[i], xd[i], 1e-10 * scale) << i;

  const crs u = unsymmetric();
  const std::vector<double> bu{1, -2, 3, 0.5, 4};
  const std::vector<double> yd = dense_solution(u, bu);
  const std::vector<double> yp = adapter_solution(u, bu);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(yp[i], yd[i], 1e-10 * max_abs(yd)) << i;
}

TEST(Pardiso, HandleIsReusableAfterReleaseAndTheRecordFreesTwice) {
  const crs u = unsymmetric();
  pardiso_obj p;
  initialize_pardiso(p);
  for (double scale : {1.0, 2.0}) {  // a second analysis on the same handle without re-initialising
    construct_pardiso(p, u.n, static_cast<int>(u.a.size()));
    p.ia = u.ia;
    p.ja = u.ja;
    p.a = u.a;
    p.b = {scale, 0, 0, 0, 0};
    solve_soe(p);
    const std::vector<double> x = p.x;
    EXPECT_EQ(p.b, (std::vector<double>{scale, 0, 0, 0, 0}));  // the right-hand side is kept
    EXPECT_GT(p.iparm[18 - 1], 0);                             // entries in the factors
    terminate_pardiso(p);
    destruct_pardiso(p);
    destruct_pardiso(p);
    EXPECT_TRUE(p.ia.empty() && p.ja.empty() && p.a.empty() && p.b.empty() && p.x.empty() && p.perm.empty());
    const std::vector<double> xd = dense_solution(u, {scale, 0, 0, 0, 0});
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(x[i], xd[i], 1e-12);
  }
}

TEST(Pardiso, CallOrderAndArgumentErrorsGiveCodes) {
  const crs u = unsymmetric();
  pardiso_obj p;
  initialize_pardiso(p);
  construct_pardiso(p, u.n, static_cast<int>(u.a.size()));
  p.ia = u.ia;
  p.ja = u.ja;
  p.a = u.a;
  auto call = [&](int phase, int mtype = 11) {
    int error = 99;
    pardiso_d(p.pt.data(), p.maxfct, p.mnum, mtype, phase, p.n, p.a.data(), p.ia.data(), p.ja.data(), p.perm.data(),
              p.nrhs, p.iparm.data(), p.msglvl, p.b.data(), p.x.data(), error);
    return error;
  };
  EXPECT_EQ(call(22), -1);  // factorisation before analysis
  EXPECT_EQ(call(33), -1);
  EXPECT_EQ(call(11, -2), -1);  // symmetric indefinite is not offered
  EXPECT_EQ(call(-1), 0);       // releasing an empty handle
  EXPECT_EQ(call(11), 0);
  EXPECT_NE(p.pt[0], 0);
  EXPECT_EQ(call(12), -1);
  EXPECT_EQ(call(-1), 0);
  EXPECT_EQ(p.pt[0], 0);
}

TEST(PardisoDeathTest, SingularFactorisationStopsWithTheSolverCode) {
  const std::string out = "pardiso_singular.txt";
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        solve_rank_one();
      },
      testing::ExitedWithCode(1), "");
  // MUMPS reports a numerically singular matrix with code -10.
  EXPECT_NE(slurp(out).find("The Pardiso solver (phase 22) terminated with error: -10"), std::string::npos)
      << slurp(out);
}

// A step's MUMPS analysis takes the pivot order of the previous analysis of its kind (LU or
// LDL^T) beyond the release of the handle, and only for the same pattern: a changed pattern of
// the same size and number of entries, or the other kind, is ordered afresh. The solutions stay
// those of the dense solver.
TEST(Pardiso, PivotOrderIsKeptAcrossReleasesForTheSamePatternOnly) {
  struct Case {
    int nx, ny;
    double c, shift;  // c != 0: LU; c == 0 with a negative shift: indefinite, LDL^T
    bool kept;
  };
  const Case cases[] = {
      {13, 11, 0.3, 0.0, false},   // a pattern no analysis has met
      {13, 11, 0.7, 0.5, true},    // next step, same pattern, other values
      {11, 13, 0.3, 0.0, false},   // the same size and entries, another pattern
      {11, 13, 0.3, 0.0, true},
      {13, 11, 0.3, 0.0, false},   // only the last order of a kind is kept
      {13, 11, 0.0, -2.5, false},  // the LU order does not serve the LDL^T analysis
      {13, 11, 0.0, -2.6, true},
      {13, 11, 0.3, 0.0, true},    // nor the LDL^T order the LU one
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const crs m = grid(c.nx, c.ny, c.c, c.shift);
    std::vector<double> b(static_cast<std::size_t>(m.n));
    for (int i = 0; i < m.n; ++i) b[i] = std::sin(0.1 * (i + 1));
    const std::vector<double> x = adapter_solution(m, b, [&](const pardiso_obj& p) {
      EXPECT_STREQ(pardiso_factorisation_form(p.pt.data()), c.c != 0.0 ? "unsymmetric LU" : "symmetric LDL^T") << k;
      EXPECT_EQ(pardiso_order_kept(p.pt.data()), c.kept) << k;
    });
    const std::vector<double> xd = dense_solution(m, b);
    for (int i = 0; i < m.n; ++i) ASSERT_NEAR(x[i], xd[i], 1e-10 * max_abs(xd)) << k << " " << i;
  }
}
