// BiCGStab, BiCGStab(l) and their preconditioners on small systems.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/step.h"
#include "math/matrix_crs.h"
#include "solver/bicgstab.h"
#include "solver/bicgstabl.h"
#include "solver/preconditioner.h"
#include "solver/solver_library.h"

using namespace radide;

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The error block breaks a long message into lines ending in "-"; this joins them again.
std::string joined(std::string text) {
  for (std::size_t p; (p = text.find("-\n   ")) != std::string::npos;) text.erase(p, 5);
  return text;
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Compressed rows from a dense row-major matrix, zeros left out, diagonal always stored.
matrix_crs_obj crs(int n, const std::vector<double>& dense) {
  matrix_crs_obj A;
  A.n = n;
  A.ia.push_back(1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double v = dense[static_cast<std::size_t>(i * n + j)];
      if (v != 0.0 || i == j) {
        A.a.push_back(v);
        A.ja.push_back(j + 1);
      }
    }
    A.ia.push_back(static_cast<int>(A.a.size()) + 1);
  }
  A.nnz = static_cast<int>(A.a.size());
  return A;
}

// An unsymmetric, diagonally dominant system of 12 equations (convection-diffusion stencil with
// a few long-range couplings).
matrix_crs_obj unsymmetric12() {
  const int n = 12;
  std::vector<double> d(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    d[i * n + i] = 4.0 + 0.1 * i;
    if (i > 0) d[i * n + i - 1] = -1.7;
    if (i + 1 < n) d[i * n + i + 1] = -0.6;
    if (i + 4 < n) d[i * n + i + 4] = 0.3;
    if (i >= 5) d[i * n + i - 5] = -0.2;
  }
  return crs(n, d);
}

double relative_residual(const matrix_crs_obj& A, const std::vector<double>& x, const std::vector<double>& b) {
  const std::vector<double> ax = a_dot_x_crs(A, x, A.n);
  double r = 0.0, nb = 0.0;
  for (int i = 0; i < A.n; ++i) {
    r += (b[i] - ax[i]) * (b[i] - ax[i]);
    nb += b[i] * b[i];
  }
  return std::sqrt(r / nb);
}

// The kernels run on the default thread team; two threads keep the parallel paths in use without
// crowding a shared machine (tiny systems in many short parallel regions).
struct two_threads {
  two_threads() { omp_set_num_threads(2); }
};
const two_threads team;

const fs::path history = "solver-out/bicgstabl_step1_inc1_iter0.dat";

// The solves write ./solver-out; tests that CTest runs side by side each work in a directory of
// their own.
void own_directory(const std::string& name) {
  fs::create_directories(name);
  fs::current_path(name);
}

}  // namespace

TEST(Preconditioners, DiagonalLeastSquaresAndIlu0) {
  // DIAGONAL of diag(4, 0.5): the guard keeps 1 for magnitudes below 1.
  {
    const matrix_crs_obj A = crs(2, {4, 0, 0, 0.5});
    matrix_crs_obj P;
    construct_preconditioner(A, P, "DIAGONAL");
    std::vector<double> x(2, 0.0);
    apply_preconditioner(P, std::vector<double>{1, 1}, x, 2, "DIAGONAL");
    EXPECT_EQ(x, (std::vector<double>{0.25, 1.0}));
  }
  // LS-DIAGONAL of [[3, 4], [0, 1]] (row 2 stores column 2 only): reciprocal column norms.
  {
    matrix_crs_obj A;
    A.n = 2;
    A.nnz = 3;
    A.ia = {1, 3, 4};
    A.ja = {1, 2, 2};
    A.a = {3, 4, 1};
    matrix_crs_obj P;
    construct_preconditioner(A, P, " LS-DIAGONAL ");
    ASSERT_EQ(P.is_diagonal, 1);
    EXPECT_NEAR(P.a[0], 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(P.a[1], 1.0 / std::sqrt(17.0), 1e-15);
  }
  // ILU0 of a tridiagonal matrix is its exact LU factorisation: applying it solves the system.
  {
    const int n = 7;
    std::vector<double> d(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
      d[i * n + i] = 2.5 + i;
      if (i > 0) d[i * n + i - 1] = -1.0 - 0.1 * i;
      if (i + 1 < n) d[i * n + i + 1] = -0.7;
    }
    const matrix_crs_obj A = crs(n, d);
    matrix_crs_obj P;
    construct_preconditioner(A, P, "ILU0");
    ASSERT_EQ(P.is_msr, 1);
    std::vector<double> b{1, -2, 3, 0.5, 4, -1, 2}, x(n, 0.0);
    apply_preconditioner(P, b, x, n, "ILU0");
    EXPECT_LT(relative_residual(A, x, b), 1e-14);
  }
  // A zero pivot is replaced by 2^-52.
  {
    const matrix_crs_obj A = crs(2, {1, 0, 0, 0});
    matrix_crs_obj P;
    construct_preconditioner(A, P, "ILU0");
    EXPECT_EQ(P.a[1], 4503599627370496.0);
  }
}

TEST(Preconditioners, WordsResolveToKindsWithBlanksAroundIgnored) {
  const struct {
    const char* word;
    preconditioner_kind kind;
  } cases[] = {
      {"DIAGONAL", preconditioner_kind::diagonal}, {" LS-DIAGONAL  ", preconditioner_kind::ls_diagonal},
      {"ILU0 ", preconditioner_kind::ilu0},        {"MILU", preconditioner_kind::milu},
      {"NONE", preconditioner_kind::none},         {"", preconditioner_kind::unknown},
      {"diagonal", preconditioner_kind::unknown},  {"ILU", preconditioner_kind::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(preconditioner_kind_of(c.word), c.kind) << '"' << c.word << '"';
}

TEST(Preconditioners, UnknownWordsPrintTheirBlockAndBuildNothing) {
  const matrix_crs_obj A = crs(2, {4, 0, 0, 0.5});
  matrix_crs_obj P;
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  construct_preconditioner(A, P, "MILU");
  std::vector<double> x{7, 7};
  apply_preconditioner(P, std::vector<double>{1, 1}, x, 2, "MILU");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(P.a.empty());
  EXPECT_EQ(x, (std::vector<double>{7, 7}));  // the substitution never runs on absent arrays
  EXPECT_NE(out.find(" Subroutine: construct_preconditioner\n"), std::string::npos);
  EXPECT_NE(out.find(" Method = MILU\n"), std::string::npos);
  EXPECT_NE(out.find(" Subroutine: ilu_solve\n"), std::string::npos);

  // The kind a solver resolved names the same word in the block.
  testing::internal::CaptureStdout();
  construct_preconditioner(A, P, preconditioner_kind::milu);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" Method = MILU\n"), std::string::npos);
}

TEST(IterativeSolvers, SolveASmallUnsymmetricSystemToTheirTolerance) {
  own_directory("SolveASmallUnsymmetricSystemToTheirTolerance");
  const matrix_crs_obj A = unsymmetric12();
  std::vector<double> b(12);
  for (int i = 0; i < 12; ++i) b[i] = std::sin(1.0 + i);
  testing::internal::CaptureStdout();
  for (const char* pc : {"NONE", "DIAGONAL", "LS-DIAGONAL", "ILU0"}) {
    for (const char* check : {"CHECK_SOLUTION", "CHECK_REL_SOLUTION", "CHECK_RESIDUUM", "CHECK_REL_RESIDUUM"}) {
      bicgstab_obj s;
      initialize_bicgstab(s, "BICGSTAB", check, 1e-10, 200, pc);
      std::vector<double> c(12, 5.0);
      solve_soe(s, A, b, 12, 1, 1, 0, c);
      EXPECT_LT(relative_residual(A, c, b), 1e-8) << pc << " " << check;
    }
    for (const char* word : {"BICGSTAB(2)", "BICGSTAB(4)"}) {
      bicgstabl_obj s;
      initialize_bicgstabl(s, word, 1e-10, 200, pc);
      EXPECT_EQ(s.degree, word[9] - '0');
      std::vector<double> c(12, 5.0);
      solve_soe(s, A, b, 12, 1, 1, 0, c);
      EXPECT_LT(relative_residual(A, c, b), 1e-9) << pc << " " << word;
    }
  }
  testing::internal::GetCapturedStdout();
}

TEST(IterativeSolvers, ZeroRightHandSideAndIdentity) {
  own_directory("ZeroRightHandSideAndIdentity");
  const matrix_crs_obj A = unsymmetric12();
  const std::vector<double> zero(12, 0.0);
  testing::internal::CaptureStdout();
  // Plain BiCGStab, zero rhs, absolute residual check: one iteration (both rescues), c = 0.
  {
    bicgstab_obj s;
    initialize_bicgstab(s, "BICGSTAB", "CHECK_RESIDUUM", 1e-8, 50, "NONE");
    std::vector<double> c(12, 3.0);
    solve_soe(s, A, zero, 12, 1, 1, 0, c);
    EXPECT_EQ(c, zero);
    ASSERT_TRUE(fs::exists(history));
    EXPECT_EQ(lines_of(history), (std::vector<std::string>{"0.000E+00"}));
    // A relative check divides by the zero norm and never passes, yet c = 0 is exact: the solve
    // counts as converged.
    initialize_bicgstab(s, "BICGSTAB", "CHECK_REL_RESIDUUM", 1e-8, 3, "NONE");
    c.assign(12, 3.0);
    EXPECT_TRUE(solve_soe(s, A, zero, 12, 1, 1, 0, c).converged);
    EXPECT_EQ(c, zero);
  }
  // Preconditioned forms return c = 0 at once, without a history file.
  {
    fs::remove(history);
    bicgstab_obj s;
    initialize_bicgstab(s, "BICGSTAB", "CHECK_RESIDUUM", 1e-8, 50, "ILU0");
    std::vector<double> c(12, 3.0);
    solve_soe(s, A, zero, 12, 1, 1, 0, c);
    EXPECT_EQ(c, zero);
    bicgstabl_obj l;
    initialize_bicgstabl(l, "BICGSTAB(2)", 1e-8, 50, "NONE");
    c.assign(12, 3.0);
    solve_soe(l, A, zero, 12, 1, 1, 0, c);
    EXPECT_EQ(c, zero);
    EXPECT_FALSE(fs::exists(history));
  }
  // A = I: the initial guess rhs is the solution.
  {
    matrix_crs_obj I = crs(3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const std::vector<double> b{1.5, -2.0, 0.25};
    bicgstabl_obj l;
    initialize_bicgstabl(l, "BICGSTAB(4)", 1e-12, 50, "NONE");
    std::vector<double> c(3, 0.0);
    solve_soe(l, I, b, 3, 1, 1, 0, c);
    EXPECT_EQ(c, b);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  -> BiCGStab was called with norm(rhs) = 0. x = 0 is returned.\n"), std::string::npos);
  EXPECT_NE(out.find("  -> BiCGStab(l) was called with norm(rhs) = 0. x = 0 is returned.\n"), std::string::npos);
  EXPECT_NE(out.find("  -> BiCGStab(l) converged with initial guess.\n"), std::string::npos);
}

TEST(IterativeSolvers, HistoryFileOfAnUnconvergedSolve) {
  own_directory("HistoryFileOfAnUnconvergedSolve");
  // Two iterations allowed: the last iterate is kept, the screen says it did not converge, and
  // both errors are written, E9.3.
  const matrix_crs_obj A = unsymmetric12();
  const std::vector<double> b(12, 1.0);
  testing::internal::CaptureStdout();
  bicgstab_obj s;
  initialize_bicgstab(s, "BICGSTAB-ADV", "CHECK_REL_RESIDUUM", 1e-30, 2, "DIAGONAL");
  std::vector<double> c(12, 0.0);
  const iterative_outcome o = solve_soe(s, A, b, 12, 1, 1, 0, c);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  -> BiCGSTAB did not converge\n"), std::string::npos);
  // The caller learns that the tolerance was missed, after how many iterations and by how much.
  EXPECT_FALSE(o.converged);
  EXPECT_EQ(o.performed, 2);
  EXPECT_GT(o.error, 1e-30);
  const std::vector<std::string> h = lines_of(history);
  ASSERT_EQ(h.size(), 2u);
  for (const std::string& line : h) {
    EXPECT_EQ(line.size(), 9u) << line;
    EXPECT_EQ(line.substr(0, 2), "0.") << line;
  }
  // A first history at later counters (the first solve of the run had a zero right-hand side
  // and wrote none) makes the directory.
  fs::remove_all("solver-out");
  bicgstabl_obj l;
  initialize_bicgstabl(l, "BICGSTAB(2)", 1e-30, 1, "ILU0");
  testing::internal::CaptureStdout();
  solve_soe(l, A, b, 12, 2, 1, 3, c);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(lines_of("solver-out/bicgstabl_step2_inc1_iter3.dat").size(), 1u);
}

// A breakdown ends the solve, not the run: the screen block, no solution and an unconverged
// outcome that names it, which the caller reports as a failed linear solve.
TEST(IterativeSolvers, BreakdownEndsTheSolveUnconverged) {
  own_directory("BreakdownEndsTheSolveUnconverged");
  // A zero matrix: sigma = r~ . A M^-1 u = 0 in the first BiCG step.
  const matrix_crs_obj Z = crs(2, {0, 0, 0, 0});
  bicgstabl_obj l;
  initialize_bicgstabl(l, "BICGSTAB(2)", 1e-8, 10, "NONE");
  std::vector<double> c(2, 5.0);
  testing::internal::CaptureStdout();
  const iterative_outcome out = solve_soe(l, Z, std::vector<double>{1, 1}, 2, 1, 1, 0, c);
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_NE(screen.find("  -> BiCGSTAB(l) breakdown: got sigma = 0\n"), std::string::npos);
  EXPECT_FALSE(out.converged);
  EXPECT_EQ(out.breakdown, "sigma = 0");
  EXPECT_EQ(c, (std::vector<double>{0.0, 0.0}));
}

// A solution that holds a NaN ends the solve unconverged, with the solver's line on the screen
// and no solution.
TEST(IterativeSolvers, NanInTheSolutionEndsTheSolveUnconverged) {
  own_directory("NanInTheSolutionEndsTheSolveUnconverged");
  const matrix_crs_obj N = crs(2, {std::nan(""), 0, 0, 1});
  bicgstab_obj s;
  initialize_bicgstab(s, "BICGSTAB", "CHECK_RESIDUUM", 1e-8, 3, "NONE");
  std::vector<double> c(2, 0.0);
  testing::internal::CaptureStdout();
  const iterative_outcome out = solve_soe(s, N, std::vector<double>{1, 1}, 2, 1, 1, 0, c);
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_NE(joined(screen).find("BiCGStab solver got nan in x in step no. 1, increment no. 1, iteration no. 0."),
            std::string::npos);
  EXPECT_FALSE(out.converged);
  EXPECT_EQ(out.breakdown, "nan in x");
  EXPECT_EQ(c, (std::vector<double>{0.0, 0.0}));
}

TEST(IterativeSolversDeathTest, PreconditionersThatAreNotBuiltStopAtStepStart) {
  solver_ty s;
  s.name = "BICGSTAB";
  s.family = solver_family::bicgstab;
  s.iterative.preconditioner = "MILU";
  s.iterative.check = "CHECK_REL_RESIDUUM";
  s.iterative.tol = 1e-3;
  s.iterative.max_iter = 10;
  EXPECT_EXIT(
      {
        std::freopen("milu.txt", "w", stdout);
        solver_initialize(s);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_NE(joined(slurp("milu.txt")).find("The preconditioner MILU of the solver BICGSTAB is not available"),
            std::string::npos);
}
