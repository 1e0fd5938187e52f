// BiCGStab(l) solver of the words "BICGSTAB(2)" ... "BICGSTAB(8)": l BiCG steps and a minimal-
// residual polynomial of degree l per cycle, right-preconditioned, with the convex combination
// of the minimal- and orthogonal-residual polynomials (0.7) and reliable updates (0.01). The
// check is norm(r)/norm(rhs) < tol. A breakdown (rho0 or sigma zero or NaN) ends the run.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "math/matrix_crs.h"
#include "solver/iterative_common.h"

namespace radide {

struct bicgstabl_obj {
  std::string preconditioner;  // DIAGONAL, ILU0, LS-DIAGONAL or NONE
  int preconditioned = 0;      // 0 for NONE
  int verbose = 0;
  double tol = 0.0;
  int max_iter = 0;            // cycles per solve
  int degree = 0;              // l, 2 ... 8
};

// Step start: the degree from the solver word ("BICGSTAB(4)" gives 4), tolerance, cycle limit
// and preconditioner (another word, "MILU" included, leaves the record's one).
void initialize_bicgstabl(bicgstabl_obj& self, std::string_view solver, double tol, int max_iter,
                          std::string_view preconditioner);
// Solves A c = rhs (n equations); step, increment and iteration name the report and history.
// A solve that ends at its iteration limit keeps its last iterate in c and says so.
iterative_outcome solve_soe(const bicgstabl_obj& self, const matrix_crs_obj& A, std::span<const double> rhs, int n, int step,
               int increment, int iteration, std::span<double> c);

}  // namespace radide
