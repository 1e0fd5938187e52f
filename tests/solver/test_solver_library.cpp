#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/step.h"
#include "solver/solver_library.h"

using namespace radide;

namespace {

std::string slurp(const std::filesystem::path& p) {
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

// A step's solver record with the word resolved as the step reader resolves it.
solver_ty named(const std::string& name) {
  solver_ty s;
  s.name = name;
  s.family = solver_family_of(name);
  return s;
}

// The 3x3 system [[4, 1, 0], [2, 3, 1], [0, 1, 5]] with unsorted row 2, and its arrays as a view.
struct system3 {
  std::vector<int> ia{1, 3, 6, 8};
  std::vector<int> ja{1, 2, 3, 1, 2, 2, 3};
  std::vector<double> lhs{4, 1, 1, 2, 3, 1, 5};
  std::vector<double> rhs{1, 2, 3};
  std::vector<double> c;
  std::vector<double> rhs_bc{7, 7, 7};
  linear_system_ref view() {
    linear_system_ref s;
    s.ndof = 3;
    s.nnz = 7;
    s.lhs = lhs;
    s.ia = ia;
    s.ja = ja;
    s.rhs_red = rhs;
    s.c = &c;
    s.rhs_bc = &rhs_bc;
    return s;
  }
};

std::vector<double> dense3(const system3& s) {
  std::vector<double> x(3);
  solve_simple_csr(x, 3, s.ia, s.ja, s.lhs, s.rhs);
  return x;
}

const char* const lis_block =
    " \n ** radide ERROR **\n \n   The LIS solver is deactivated\n"
    "   Contact the developers for a version with LIS\n \n ** radide ERROR **\n";
const char* const mumps_solve_block =
    " \n ** radide ERROR **\n \n   The MUMPS solver is deactivated\n"
    "   Contact the developers for a version with MUMPS\n \n ** radide ERROR **\n";
const char* const mumps_step_block =
    " \n ** radide ERROR **\n \n   The MUMPS solver is deactivated in this version of radide\n \n"
    " ** radide ERROR **\n";

void solve_with(const char* word) {
  system3 s;
  solver_solve(named(word), 1, 1, 0, s.view());
}

void solve_mixed_without_diagonal() {
  system3 m;
  m.ia = {1, 2, 3, 4};
  m.ja = {2, 2, 3};  // row 1 stores only column 2
  m.lhs = {1, 1, 1};
  linear_system_ref w = m.view();
  w.nnz = 3;
  w.explicit_first = 1;
  w.explicit_last = 1;
  w.implicit_first = 2;
  w.implicit_last = 3;
  solver_solve(named("DIAGONAL"), 1, 1, 0, w);
}

}  // namespace

// Every solver word the dispatcher accepts, blank-padded as the step record may hold it, resolves
// to its family's row; the rows stand in the order of the families.
TEST(SolverDispatch, EveryWordResolvesToItsRow) {
  using f = solver_family;
  const struct {
    const char* word;
    solver_family family;
    bool coordinate_rows;
  } words[] = {
      {"PARDISO", f::pardiso, false},       {"DIAGONAL", f::diagonal, false},    {"SIMPLE", f::simple, false},
      {"BICGSTAB", f::bicgstab, false},     {"BICGSTAB-ADV", f::bicgstab, false}, {"BICGSTAB(2)", f::bicgstab_l, false},
      {"BICGSTAB(3)", f::bicgstab_l, false}, {"BICGSTAB(4)", f::bicgstab_l, false}, {"BICGSTAB(5)", f::bicgstab_l, false},
      {"BICGSTAB(6)", f::bicgstab_l, false}, {"BICGSTAB(7)", f::bicgstab_l, false}, {"BICGSTAB(8)", f::bicgstab_l, false},
      {"EXTERNAL", f::external, true},      {"ILUPACK", f::ilupack, false},      {"LIS", f::lis, false},
      {"MUMPS", f::mumps, true},
  };
  std::vector<bool> reached(n_solver_families, false);
  for (const auto& w : words) {
    std::string padded(w.word);
    padded.resize(20, ' ');
    for (const std::string& text : {std::string(w.word), padded}) {
      EXPECT_EQ(solver_family_of(text), w.family) << '"' << text << '"';
    }
    const solver_row& row = solver_row_of(w.family);
    EXPECT_EQ(row.family, w.family) << w.word;
    EXPECT_EQ(row.coordinate_rows, w.coordinate_rows) << w.word;
    EXPECT_EQ(row.pattern_built != nullptr, w.family == f::pardiso) << w.word;
    reached[static_cast<std::size_t>(w.family)] = true;
  }
  // Every family but the unresolved one has a word.
  for (std::size_t k = 0; k < reached.size(); ++k)
    EXPECT_EQ(reached[k], k != static_cast<std::size_t>(f::none)) << solver_rows()[k].name;
  ASSERT_EQ(solver_rows().size(), static_cast<std::size_t>(n_solver_families));
  for (std::size_t k = 0; k < solver_rows().size(); ++k)
    EXPECT_EQ(static_cast<std::size_t>(solver_rows()[k].family), k);
  // Words outside the table, among them the dense storage word and the degrees beyond 2 ... 8.
  for (const char* word : {"", "NONE", "LAPACK", "BICGSTAB(1)", "BICGSTAB(9)", "BICGSTAB(L)", "MUMPS-MPI", "pardiso"})
    EXPECT_EQ(solver_family_of(word), f::none) << word;
}

TEST(SolverDispatch, DirectWordsSolveAndReleaseTheBoundaryForces) {
  system3 ref;
  const std::vector<double> expected = dense3(ref);
  for (const char* word : {"PARDISO             ", "PARDISO", "SIMPLE"}) {
    system3 s;
    solver_initialize(named(word));
    solver_solve(named(word), 1, 1, 0, s.view());
    ASSERT_EQ(s.c.size(), 3u) << word;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.c[i], expected[i], 1e-12) << word;
    EXPECT_TRUE(s.rhs_bc.empty()) << word;
    solver_terminate(named(word));
    EXPECT_TRUE(direct_solver_record().a.empty());
  }
}

TEST(SolverDispatch, ReducedSystemScattersThroughTheFreeEquations) {
  // Equations 1 and 4 of 4 are prescribed; the solver gets the system of equations 2 and 3.
  system3 s;
  s.ia = {1, 3, 5};
  s.ja = {1, 2, 2, 1};
  s.lhs = {2, 1, 3, 1};  // [[2, 1], [1, 3]]
  s.rhs = {3, 4};
  s.c = {9, 9, 9, 9};
  linear_system_ref v = s.view();
  v.ndof = 4;
  v.nnz = 4;
  const std::vector<int> free_dofs{2, 3};
  v.free_dofs = free_dofs;
  solver_initialize(named("PARDISO"));
  solver_solve(named("PARDISO"), 1, 1, 0, v);
  EXPECT_EQ(s.c[0], 0.0);
  EXPECT_NEAR(s.c[1], 1.0, 1e-12);
  EXPECT_NEAR(s.c[2], 1.0, 1e-12);
  EXPECT_EQ(s.c[3], 0.0);
  solver_terminate(named("PARDISO"));
}

TEST(SolverDispatch, DiagonalSolverExplicitAndMixed) {
  // Wholly explicit: lhs holds one diagonal value per equation.
  system3 e;
  e.lhs = {2, 4, 8};
  linear_system_ref v = e.view();
  v.explicit_first = 0;
  solver_solve(named("DIAGONAL"), 1, 1, 0, v);
  EXPECT_EQ(e.c, (std::vector<double>{0.5, 0.5, 0.375}));

  // Mixed: equation 1 explicit, block 2..3 implicit at the end of the numbering.
  system3 m;
  m.ia = {1, 2, 4, 6};
  m.ja = {1, 3, 2, 2, 3};
  m.lhs = {4, 1, 2, 1, 3};  // row 1: [4], block [[2, 1], [1, 3]] with row 2 unsorted
  m.rhs = {8, 3, 4};
  linear_system_ref w = m.view();
  w.nnz = 5;
  w.explicit_first = 1;
  w.explicit_last = 1;
  w.implicit_first = 2;
  w.implicit_last = 3;
  solver_solve(named("DIAGONAL"), 1, 1, 0, w);
  EXPECT_EQ(m.c[0], 2.0);
  EXPECT_NEAR(m.c[1], 1.0, 1e-12);
  EXPECT_NEAR(m.c[2], 1.0, 1e-12);
  EXPECT_TRUE(direct_solver_record().a.empty());
}

TEST(SolverDispatchDeathTest, DiagonalSolverNeedsTheStoredDiagonal) {
  const std::string out = "diagonal_missing.txt";
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        solve_mixed_without_diagonal();
      },
      testing::ExitedWithCode(1), "");
  EXPECT_NE(joined(slurp(out)).find("Solver DIAGONAL: the diagonal entry of the explicitly integrated equation 1 is not "
                            "stored in the system matrix."),
            std::string::npos);
}

TEST(SolverDispatch, UnknownWordAtSolveLeavesAZeroCorrection) {
  system3 s;
  s.c = {5, 5, 5};
  solver_solve(named("NOSUCHSOLVER"), 1, 1, 0, s.view());
  EXPECT_EQ(s.c, (std::vector<double>{0, 0, 0}));
  EXPECT_TRUE(s.rhs_bc.empty());
  // The words that prepare nothing pass step start and end silently.
  for (const char* word : {"DIAGONAL", "LIS", "SIMPLE"}) {
    solver_initialize(named(word));
    solver_terminate(named(word));
  }
  solver_terminate(named("ILUPACK"));
}

TEST(SolverDispatchDeathTest, StopTextsOfRejectedAndDeactivatedWords) {
  struct Case {
    const char* name;
    void (*run)();
    std::string text;
    bool exact;  // the blocks of solvers not built in open the screen output whole (the framed error follows)
  };
  const Case cases[] = {
      {"lapack", [] { solver_initialize(named("LAPACK")); },
       "Subroutine -solver_initialze- got wrong solver name: LAPACK", false},
      {"ilupack", [] { solver_initialize(named("ILUPACK")); },
       "The linear solver ILUPACK is not available in this version of radide: choose another solver for the step.",
       false},
      {"terminate", [] { solver_terminate(named("LAPACK  ")); },
       "Subroutine -solver_terminate- got wrong solver name: LAPACK", false},
      {"lis", [] { solve_with("LIS"); }, lis_block, true},
      {"mumps_solve", [] { solve_with("MUMPS"); }, mumps_solve_block, true},
      {"mumps_start", [] { solver_initialize(named("MUMPS")); }, mumps_step_block, true},
      {"mumps_end", [] { solver_terminate(named("MUMPS")); }, mumps_step_block, true},
  };
  for (const Case& c : cases) {
    const std::string out = std::string("stop_") + c.name + ".txt";
    EXPECT_EXIT(
        {
          std::freopen(out.c_str(), "w", stdout);
          c.run();
        },
        testing::ExitedWithCode(1), "")
        << c.name;
    const std::string text = c.exact ? slurp(out) : joined(slurp(out));
    if (c.exact)
      EXPECT_EQ(text.substr(0, c.text.size()), c.text) << c.name;
    else
      EXPECT_NE(text.find(c.text), std::string::npos) << c.name << "\n" << text;
  }
}

// The direct solver's analysis of a pattern, started when the pattern is built (two threads or
// more), is taken by the first solve of that pattern and gives the ordinary solve's correction;
// a solve that brings another pattern analyses that one. On one thread nothing starts early, nor
// after a factorisation by MUMPS in the step.
TEST(SolverDispatch, PatternAnalysedWhenBuilt) {
  system3 spd;  // [[4, 1, 0], [1, 3, 1], [0, 1, 5]]
  spd.lhs = {4, 1, 1, 1, 3, 1, 5};
  system3 unsym;
  struct Case {
    const char* name;
    system3& s;
    int ncpus;
    bool other_pattern;
  };
  const Case cases[] = {
      {"positive definite", spd, 2, false},
      {"unsymmetric", unsym, 4, false},
      {"another pattern solved", spd, 2, true},
      {"one thread", spd, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    solver_initialize(named("PARDISO"));
    solver_solve(named("PARDISO"), 1, 1, 0, c.s.view());
    const std::vector<double> expected = c.s.c;
    solver_terminate(named("PARDISO"));

    solver_initialize(named("PARDISO"));
    const std::vector<int> other_ia{1, 2, 3, 4}, other_ja{1, 2, 3};
    if (c.other_pattern)
      solver_pattern_built(named("PARDISO"), c.ncpus, 3, 3, other_ia, other_ja);
    else
      solver_pattern_built(named("PARDISO"), c.ncpus, 3, 7, c.s.ia, c.s.ja);
    EXPECT_EQ(direct_solver_record().pt[0] != 0, c.ncpus > 1);
    c.s.c.clear();
    solver_solve(named("PARDISO"), 1, 1, 0, c.s.view());
    EXPECT_EQ(c.s.c, expected);
    const std::vector<double> reference = dense3(c.s);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.s.c[i], reference[i], 1e-12);
    solver_terminate(named("PARDISO"));
    EXPECT_EQ(direct_solver_record().pt[0], 0);
  }
  // After a factorisation by MUMPS in the step the pattern waits for its values: the kept
  // factorisation stays.
  solver_initialize(named("PARDISO"));
  solver_solve(named("PARDISO"), 1, 1, 0, unsym.view());
  solver_pattern_built(named("PARDISO"), 4, 3, 7, unsym.ia, unsym.ja);
  EXPECT_STREQ(pardiso_factorisation(direct_solver_record().pt.data()), "MUMPS");
  solver_terminate(named("PARDISO"));
}

// A matrix symmetric by construction is factorised from the system's own values, with no copy
// in the solver's record; the next solve of the same pattern compares the values with the
// triangle the factorisation kept: a change beyond round-off factorises again, one within it
// solves with the kept factors. Values not known symmetric are copied and compared whole.
TEST(SolverDispatch, SymmetricValuesComparedWithTheKeptTriangle) {
  system3 s;  // [[4, 1, 0], [1, 3, 1], [0, 1, 5]]
  s.lhs = {4, 1, 1, 1, 3, 1, 5};
  solver_initialize(named("PARDISO"));
  linear_system_ref v = s.view();
  v.symmetric = true;
  solver_solve(named("PARDISO"), 1, 1, 0, v);
  EXPECT_TRUE(direct_solver_record().a.empty());
  auto expect_solution = [&s](const char* what) {
    const std::vector<double> reference = dense3(s);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.c[i], reference[i], 1e-12) << what;
  };
  expect_solution("first");
  // Coupling of equations 2 and 3 changed on both sides: factorised again.
  s.lhs[3 - 1] = s.lhs[6 - 1] = 2.0;
  solver_solve(named("PARDISO"), 1, 1, 1, v);
  expect_solution("changed");
  // A change in the last bits: the kept factors solve, their correction as before.
  const std::vector<double> kept = s.c;
  s.lhs[1 - 1] *= 1.0 + 1e-15;
  solver_solve(named("PARDISO"), 1, 1, 2, v);
  EXPECT_EQ(s.c, kept);
  // The same pattern, values not known symmetric: copied, compared whole.
  s.lhs[1 - 1] = 6.0;
  v.symmetric = false;
  solver_solve(named("PARDISO"), 1, 1, 3, v);
  EXPECT_EQ(direct_solver_record().a.size(), 7u);
  expect_solution("not known symmetric");
  solver_terminate(named("PARDISO"));
}
