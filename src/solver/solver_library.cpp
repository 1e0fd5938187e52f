#include "solver/solver_library.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "database/step.h"
#include "math/sparse_matrix.h"
#include "report/report.h"

namespace radide {

pardiso_obj pardiso;
lapack_obj lapack;

namespace {

std::string_view trimmed(std::string_view w) {
  const std::size_t last = w.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : w.substr(0, last + 1);
}

bool is_bicgstab(std::string_view w) {
  if (w == "BICGSTAB" || w == "BICGSTAB-ADV") return true;
  return w.size() == 11 && w.substr(0, 9) == "BICGSTAB(" && w[9] >= '2' && w[9] <= '8' && w[10] == ')';
}

// Screen block of a solver word that this program knows but does not contain; ends the run.
[[noreturn]] void stop_deactivated(std::initializer_list<const char*> lines) {
  for (const char* line : lines) std::printf(" %s\n", line);
  std::fflush(stdout);
  std::exit(1);
}

[[noreturn]] void stop_mumps_at_step() {
  stop_deactivated({"", "** radide ERROR **", "", "  The MUMPS solver is deactivated in this version of radide", "",
                    "** radide ERROR **"});
}

[[noreturn]] void stop_not_built(std::string_view w) {
  report_error("The linear solver " + std::string(w) + " is not available in this version of radide.");
}

void solve_pardiso(const linear_system_ref& sys, std::vector<double>& c) {
  const int n = static_cast<int>(sys.rhs_red.size());
  construct_pardiso(pardiso, n, sys.nnz);
  pardiso.a.assign(sys.lhs.begin(), sys.lhs.end());
  pardiso.ia.assign(sys.ia.begin(), sys.ia.end());
  pardiso.ja.assign(sys.ja.begin(), sys.ja.end());
  pardiso.b.assign(sys.rhs_red.begin(), sys.rhs_red.end());
  solve_soe(pardiso);
  if (pardiso.x.size() == c.size()) {
    c = pardiso.x;
  } else {  // reduced system of the free equations
    for (std::size_t k = 0; k < sys.free_dofs.size(); ++k) c[sys.free_dofs[k] - 1] = pardiso.x[k];
  }
  terminate_pardiso(pardiso);
  destruct_pardiso(pardiso);
}

void solve_diagonal(const linear_system_ref& sys, std::vector<double>& c) {
  if (sys.explicit_first <= 0) {  // wholly explicit: lhs holds the diagonal of every row
    c.resize(sys.rhs_red.size());
    for (std::size_t i = 0; i < sys.rhs_red.size(); ++i) c[i] = sys.rhs_red[i] / sys.lhs[i];
    return;
  }
  for (int i = sys.explicit_first; i <= sys.explicit_last; ++i) {
    int k = 0;
    for (int p = sys.ia[i - 1]; p <= sys.ia[i] - 1; ++p)
      if (sys.ja[p - 1] == i) {
        k = p;
        break;
      }
    if (k == 0)
      report_error("Solver DIAGONAL: the diagonal entry of the explicitly integrated equation " + std::to_string(i) +
                   " is not stored in the system matrix.");
    c[i - 1] = sys.rhs_red[i - 1] / sys.lhs[k - 1];
  }

  const int first = sys.implicit_first;
  const int n = sys.implicit_last - first + 1;
  if (n <= 0) return;
  const int capacity = std::max(sys.nnz - (sys.explicit_last - sys.explicit_first + 1), 0);
  std::vector<int> block_ia(static_cast<std::size_t>(n) + 1, 0);
  std::vector<int> block_ja(static_cast<std::size_t>(capacity), 0);
  std::vector<double> block_a(static_cast<std::size_t>(capacity), 0.0);
  split_csr_matrix(first, sys.implicit_last, first, sys.implicit_last, sys.lhs, sys.ja, sys.ia, block_a, block_ja,
                   block_ia);
  const int m = block_ia[n] - 1;
  for (int k = 0; k < m; ++k) block_ja[k] -= first - 1;  // local numbering 1..n

  initialize_pardiso(pardiso);
  construct_pardiso(pardiso, n, m);
  std::copy_n(block_ia.begin(), n + 1, pardiso.ia.begin());
  std::copy_n(block_ja.begin(), m, pardiso.ja.begin());
  std::copy_n(block_a.begin(), m, pardiso.a.begin());
  std::copy_n(sys.rhs_red.begin() + (first - 1), n, pardiso.b.begin());
  solve_soe(pardiso);
  std::copy_n(pardiso.x.begin(), n, c.begin() + (first - 1));
  terminate_pardiso(pardiso);
  destruct_pardiso(pardiso);
}

}  // namespace

void solver_initialize(const solver_ty& solver) {
  const std::string_view w = trimmed(solver.name);
  if (w == "PARDISO") {
    initialize_pardiso(pardiso);
  } else if (w == "MUMPS") {
    stop_mumps_at_step();
  } else if (w == "ILUPACK") {
    // It has no solve: every correction would be zero and pass the convergence test.
    report_error("The linear solver ILUPACK is not available in this version of radide: choose another solver "
                 "for the step.");
  } else if (is_bicgstab(w) || w == "EXTERNAL") {
    stop_not_built(w);
  } else if (w == "DIAGONAL" || w == "LIS" || w == "SIMPLE") {
    // nothing to prepare
  } else {
    std::string field(solver.name);
    if (field.size() < 20) field.resize(20, ' ');
    report_error("Subroutine -solver_initialze- got wrong solver name: " + field);
  }
}

void solver_solve(std::string_view word, int /*step*/, int /*increment*/, int /*iteration*/,
                  const linear_system_ref& sys) {
  std::vector<double>& c = *sys.c;
  if (c.empty()) c.resize(static_cast<std::size_t>(sys.ndof));
  std::fill(c.begin(), c.end(), 0.0);

  const std::string_view w = trimmed(word);
  if (w == "PARDISO") {
    solve_pardiso(sys, c);
  } else if (w == "DIAGONAL") {
    solve_diagonal(sys, c);
  } else if (w == "SIMPLE") {
    std::vector<double> x(static_cast<std::size_t>(sys.ndof), 0.0);
    solve_simple_csr(x, sys.ndof, sys.ia, sys.ja, sys.lhs, sys.rhs_red);
    c = std::move(x);
  } else if (w == "LIS") {
    stop_deactivated({"", "** radide ERROR **", "", "  The LIS solver is deactivated",
                      "  Contact the developers for a version with LIS", "", "** radide ERROR **"});
  } else if (w == "MUMPS") {
    stop_deactivated({"", "** radide ERROR **", "", "  The MUMPS solver is deactivated",
                      "  Contact the developers for a version with MUMPS", "", "** radide ERROR **"});
  } else if (is_bicgstab(w) || w == "EXTERNAL") {
    stop_not_built(w);
  }
  // Any other word solves nothing: the correction stays zero.

  if (sys.rhs_bc) *sys.rhs_bc = {};
}

void solver_terminate(std::string_view word) {
  const std::string_view w = trimmed(word);
  if (w == "PARDISO") {
    destruct_pardiso(pardiso);
  } else if (w == "MUMPS") {
    stop_mumps_at_step();
  } else if (is_bicgstab(w) || w == "EXTERNAL" || w == "DIAGONAL" || w == "ILUPACK" || w == "LIS" ||
             w == "SIMPLE") {
    // nothing kept
  } else {
    report_error("Subroutine -solver_terminate- got wrong solver name: " + std::string(word));
  }
}

}  // namespace radide
