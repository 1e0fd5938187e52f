// The external-solver exchange: its files, its command and a solve through the exchange solver
// radide-mumps (built next to radide).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/settings.h"
#include "database/step.h"
#include "solver/external_solver.h"
#include "solver/solver_library.h"

using namespace radide;

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string joined(std::string text) {
  for (std::size_t p; (p = text.find("-\n   ")) != std::string::npos;) text.erase(p, 5);
  return text;
}

const std::string companion = (fs::path(RADIDE_BINARY).parent_path() / "radide-mumps").string();

// [[4, 1, 0], [2, 3, 1], [0, 1, 5]] x = (1, 2, 3), row 2 unsorted.
struct system3 {
  std::vector<int> ia{1, 3, 6, 8};
  std::vector<int> ja{1, 2, 3, 1, 2, 2, 3};
  std::vector<double> lhs{4, 1, 1, 2, 3, 1, 5};
  std::vector<double> rhs{1, 2, 3};
  std::vector<double> c;
  linear_system_ref view() {
    linear_system_ref s;
    s.ndof = 3;
    s.nnz = 7;
    s.lhs = lhs;
    s.ia = ia;
    s.ja = ja;
    s.rhs_red = rhs;
    s.c = &c;
    return s;
  }
};

solver_ty external(const std::string& program, int processes = 1, int threads = 1) {
  solver_ty s;
  s.name = "EXTERNAL";
  s.family = solver_family::external;
  s.external.program = program;
  s.processes = s.mpi = processes;
  s.threads = threads;
  return s;
}

std::vector<std::string> exchange_files(const std::string& job) {
  std::vector<std::string> out;
  for (const char* kind : {"settings", "lhs", "rhs", "ja", "ia", "solution", "iacoo"})
    if (fs::exists(fs::symlink_status(external_file_name(kind, job)))) out.push_back(kind);
  return out;
}

// The largest residual of A c = rhs relative to the largest right-hand side entry.
double relative_residual(const system3& s) {
  double r = 0.0, b = 0.0;
  for (std::size_t i = 0; i + 1 < s.ia.size(); ++i) {
    double sum = -s.rhs[i];
    for (int k = s.ia[i] - 1; k < s.ia[i + 1] - 1; ++k) sum += s.lhs[k] * s.c[s.ja[k] - 1];
    r = std::max(r, std::abs(sum));
    b = std::max(b, std::abs(s.rhs[i]));
  }
  return r / b;
}

// The kind of factorisation radide-mumps keeps for the job (1 positive definite, 2 general
// symmetric), 0 when it keeps none.
std::uint64_t kept_kind(const std::string& job) {
  std::uint64_t header[5] = {};
  std::ifstream in(external_file_name("analysis", job), std::ios::binary);
  return in.read(reinterpret_cast<char*>(header), sizeof header) ? header[3] : 0;
}

void write_script(const std::string& name, const std::string& body) {
  std::ofstream(name) << "#!/bin/sh\n" << body;
  fs::permissions(name, fs::perms::owner_all);
}

}  // namespace

TEST(ExternalSolver, SettingsFileAndCommand) {
  write_external_settings("settings_case", 1234, 56789);
  EXPECT_EQ(slurp(external_file_name("settings", "settings_case")),
            std::string(" ") + "       1234\n" + " " + "      56789\n");
  delete_external_files("settings_case");

  external_solver_ty s{"mysolver", 1, 1};
  EXPECT_EQ(external_command_text(s, "dam"), "./mysolver dam");
  s.processes = 0;
  EXPECT_EQ(external_command_text(s, "dam"), "./mysolver dam");
  EXPECT_EQ(external_command(s, "dam"), (std::vector<std::string>{"./mysolver", "dam"}));
  s.processes = 4;
  s.threads = 2;
  EXPECT_EQ(external_command_text(s, "dam"), "export OMP_NUM_THREADS=2&&mpirun -n 4 mysolver dam");
  EXPECT_EQ(external_command(s, "dam"), (std::vector<std::string>{"mpirun", "-n", "4", "mysolver", "dam"}));
  // A program named with a path is run as given.
  s.program = companion;
  EXPECT_EQ(external_command(s, "dam")[3], companion);
}

TEST(ExternalSolver, SolvesThroughTheExchangeSolverAndLeavesNoFile) {
  settings.output_name = "exchange_job";
  system3 s;
  solver_initialize(external(companion));
  solver_solve(external(companion), 1, 1, 0, s.view());
  ASSERT_EQ(s.c.size(), 3u);
  const double r0 = 4 * s.c[0] + 1 * s.c[1] - 1.0;
  const double r1 = 2 * s.c[0] + 3 * s.c[1] + 1 * s.c[2] - 2.0;
  const double r2 = 1 * s.c[1] + 5 * s.c[2] - 3.0;
  EXPECT_NEAR(r0, 0.0, 1e-13);
  EXPECT_NEAR(r1, 0.0, 1e-13);
  EXPECT_NEAR(r2, 0.0, 1e-13);
  // The row numbers of the coordinate form are built from the row pointers when not given.
  std::vector<int> rows(7);
  std::ifstream(external_file_name("iacoo", "exchange_job"), std::ios::binary)
      .read(reinterpret_cast<char*>(rows.data()), 7 * sizeof(int));
  EXPECT_EQ(rows, (std::vector<int>{1, 1, 2, 2, 2, 3, 3}));
  EXPECT_EQ(exchange_files("exchange_job").size(), 7u);
  solver_terminate(external(companion));
  EXPECT_TRUE(exchange_files("exchange_job").empty());
}

TEST(ExternalSolver, FilesAreMadeAfreshNotThroughLinks) {
  settings.output_name = "link_job";
  std::ofstream("precious.txt") << "keep me";
  fs::remove(external_file_name("lhs", "link_job"));
  fs::create_symlink("precious.txt", external_file_name("lhs", "link_job"));
  system3 s;
  solver_initialize(external(companion));
  solver_solve(external(companion), 1, 1, 0, s.view());
  EXPECT_EQ(slurp("precious.txt"), "keep me");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(external_file_name("lhs", "link_job"))));
  // A link in place of the directory a program may keep is removed at step end, not followed.
  fs::create_directory("precious_dir");
  std::ofstream("precious_dir/file.txt") << "keep me";
  fs::remove_all(external_file_name("factors", "link_job"));
  fs::create_directory_symlink("precious_dir", external_file_name("factors", "link_job"));
  solver_terminate(external(companion));
  EXPECT_FALSE(fs::exists(fs::symlink_status(external_file_name("factors", "link_job"))));
  EXPECT_EQ(slurp("precious_dir/file.txt"), "keep me");
}

TEST(ExternalSolverDeathTest, AFailingProgramStopsTheRunAndNeverFeedsAnOldSolution) {
  settings.output_name = "failing_job";
  // A solution left from an earlier iteration; the program fails without writing a new one.
  std::ofstream(external_file_name("solution", "failing_job"), std::ios::binary) << std::string(24, '\0');
  write_script("failing_solver", "exit 3\n");
  EXPECT_EXIT(
      {
        std::freopen("failing.txt", "w", stdout);
        system3 s;
        solver_initialize(external("failing_solver"));
        solver_solve(external("failing_solver"), 1, 1, 0, s.view());
      },
      testing::ExitedWithCode(1), "");
  EXPECT_NE(joined(slurp("failing.txt")).find("The external solver program failing_solver failed (exit status 3)"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(external_file_name("solution", "failing_job")));

  // A program that succeeds but writes too short a solution.
  write_script("short_solver", "printf 'abc' > radide-ext-solution-failing_job.radide\n");
  EXPECT_EXIT(
      {
        std::freopen("short.txt", "w", stdout);
        system3 s;
        solver_initialize(external("short_solver"));
        solver_solve(external("short_solver"), 1, 1, 0, s.view());
      },
      testing::ExitedWithCode(1), "");
  EXPECT_NE(joined(slurp("short.txt")).find("with 3 bytes where 24 were expected"), std::string::npos);
  delete_external_files("failing_job");
}

// The exchange solver takes a symmetric matrix as its upper triangle: positive definite first,
// general symmetric (with pivoting) when a pivot is not positive, and keeps that kind and its
// pivot order for the next call of the step while the pattern holds.
TEST(ExternalSolver, SymmetricMatricesAndTheKeptAnalysis) {
  settings.output_name = "symmetric_job";
  solver_initialize(external(companion));
  // The pattern of system3; row 2 unsorted.
  const std::vector<double> positive{4, 1, 1, 1, 3, 1, 5};     // [[4, 1, 0], [1, 3, 1], [0, 1, 5]]
  const std::vector<double> indefinite{1, 2, 1, 2, 1, 1, -3};  // [[1, 2, 0], [2, 1, 1], [0, 1, -3]]
  const std::vector<double> unsymmetric{4, 1, 1, 2, 3, 1, 5};
  const struct {
    const char* what;
    const std::vector<double>* lhs;
    std::uint64_t kind;  // kept afterwards
  } calls[] = {
      {"positive definite", &positive, 1},
      {"positive definite again, from the kept analysis", &positive, 1},
      {"indefinite with the same pattern: the kept positive definite kind fails", &indefinite, 2},
      {"positive definite after an indefinite one keeps the pivoting kind", &positive, 2},
      {"unsymmetric: nothing kept", &unsymmetric, 0},
  };
  std::vector<double> first_positive;
  for (const auto& call : calls) {
    SCOPED_TRACE(call.what);
    system3 s;
    s.lhs = *call.lhs;
    solver_solve(external(companion), 1, 1, 0, s.view());
    EXPECT_LE(relative_residual(s), 1e-14);
    EXPECT_EQ(kept_kind("symmetric_job"), call.kind);
    if (call.lhs != &positive) continue;
    if (first_positive.empty()) first_positive = s.c;
    for (std::size_t i = 0; i < s.c.size(); ++i) EXPECT_NEAR(s.c[i], first_positive[i], 1e-15);
  }
  // A different pattern with the same size is not taken for the kept one.
  system3 s;
  s.lhs = positive;
  solver_solve(external(companion), 1, 1, 0, s.view());
  ASSERT_EQ(kept_kind("symmetric_job"), 1u);
  system3 other;
  other.ia = {1, 3, 5, 8};
  other.ja = {1, 3, 2, 3, 1, 2, 3};
  other.lhs = {2, 1, 3, 1, 1, 1, 4};  // [[2, 0, 1], [0, 3, 1], [1, 1, 4]]
  solver_solve(external(companion), 1, 1, 0, other.view());
  EXPECT_LE(relative_residual(other), 1e-14);
  EXPECT_TRUE(fs::exists(external_file_name("analysis", "symmetric_job")));
  solver_terminate(external(companion));
  EXPECT_TRUE(exchange_files("symmetric_job").empty());
  EXPECT_FALSE(fs::exists(external_file_name("analysis", "symmetric_job")));
}

// The exchange solver saves the factors of the first matrix of a pattern and solves a later call
// with the very same matrix from them, as a fresh factorisation would; a matrix with other
// values is factorised afresh and leaves the saved factors as they are.
TEST(ExternalSolver, SavedFactorsServeTheSameMatrixOnly) {
  const std::string factors = external_file_name("factors", "factors_job");
  const auto solve = [](const std::string& job, const std::vector<double>& lhs, const std::vector<double>& rhs) {
    settings.output_name = job;
    solver_initialize(external(companion));
    system3 s;
    s.lhs = lhs;
    s.rhs = rhs;
    solver_solve(external(companion), 1, 1, 0, s.view());
    EXPECT_LE(relative_residual(s), 1e-14);
    return s;
  };
  const std::vector<double> a{4, 1, 1, 1, 3, 1, 5};  // [[4, 1, 0], [1, 3, 1], [0, 1, 5]]
  const std::vector<double> b{1, 2, 3}, other_rhs{-2, 0.5, 7};
  solve("factors_job", a, b);
  ASSERT_TRUE(fs::is_directory(factors));
  const std::string header = slurp(factors + "/header");

  // The same matrix with another right-hand side: the solution of a fresh factorisation.
  const system3 reused = solve("factors_job", a, other_rhs);
  const system3 fresh = solve("fresh_job", a, other_rhs);
  for (std::size_t i = 0; i < fresh.c.size(); ++i) EXPECT_NEAR(reused.c[i], fresh.c[i], 1e-15 * std::abs(fresh.c[i]));

  // Other values of the pattern, symmetric and not: solved (so factorised afresh), and the saved
  // factors stay those of the first matrix.
  solve("factors_job", {5, 1, 1, 1, 3, 2, 6}, b);
  solve("factors_job", {4, 1, 1, 2, 3, 1, 5}, b);
  EXPECT_EQ(slurp(factors + "/header"), header);

  // Saved factors that do not solve the matrix (those of `a` in place of those of 3a; emptied
  // factor files) are tried, rejected and dropped: the call factorises afresh, and the next call
  // of the pattern saves anew.
  std::vector<double> a3 = a;
  for (double& v : a3) v *= 3;
  const std::string probe = external_file_name("factors", "probe_job");
  const struct {
    const char* what;
    bool foreign;  // the factors of `a`, else the factor files emptied
  } damages[] = {{"factors of another matrix", true}, {"emptied factor files", false}};
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    solve("probe_job", a3, b);
    ASSERT_TRUE(fs::exists(probe + "/header"));
    for (const auto& entry : fs::directory_iterator(damage.foreign ? factors : probe)) {
      const fs::path name = entry.path().filename();
      if (name == "header") continue;
      if (damage.foreign)
        fs::copy_file(entry.path(), probe / name, fs::copy_options::overwrite_existing);
      else if (name.string().rfind("factors_mumps_", 0) == 0)
        fs::resize_file(entry.path(), 0);
    }
    solve("probe_job", a3, b);
    EXPECT_FALSE(fs::exists(probe));
  }

  for (const char* job : {"factors_job", "fresh_job", "probe_job"}) {
    settings.output_name = job;
    solver_terminate(external(companion));
    EXPECT_TRUE(exchange_files(job).empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(external_file_name("factors", job))));
  }
}
