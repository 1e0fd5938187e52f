// BiCGStab solver of the words "BICGSTAB" and "BICGSTAB-ADV": the plain form (preconditioner
// "NONE", initial guess rhs) or the right-preconditioned form (initial guess 0, restart of the
// shadow residual), stopping on one of four checks. Reports on the screen and writes a residual
// history per solve into ./solver-out.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "math/matrix_crs.h"
#include "solver/iterative_common.h"

namespace radide {

struct bicgstab_obj {
  std::string preconditioner;  // DIAGONAL, ILU0, LS-DIAGONAL, MILU or NONE
  int preconditioned = 0;      // 0 for NONE
  int verbose = 0;
  int check_solution = 0;      // norm(rhs - A x) < tol
  int check_rel_solution = 0;  // norm(rhs - A x) / norm(rhs) < tol
  int check_residuum = 0;      // norm(r) < tol, r the recurrence residual
  int check_rel_residuum = 0;  // norm(r) / norm(rhs) < tol
  double tol = 0.0;
  int max_iter = 0;
};

// Step start: check kind, tolerance, iteration limit and preconditioner (an unknown
// preconditioner word leaves the record's one). The solver word is not used.
void initialize_bicgstab(bicgstab_obj& self, std::string_view solver, std::string_view check, double tol,
                         int max_iter, std::string_view preconditioner);
// Solves A c = rhs (n equations); step, increment and iteration name the report and history.
// A solve that ends at its iteration limit keeps its last iterate in c and says so.
iterative_outcome solve_soe(const bicgstab_obj& self, const matrix_crs_obj& A, std::span<const double> rhs, int n, int step,
               int increment, int iteration, std::span<double> c);

}  // namespace radide
