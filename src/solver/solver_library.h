// Linear-solver dispatch: the one door from the analysis driver to the linear solvers. A step's
// solver word is resolved to its family once, when the step is read; the dispatcher takes the
// family's row of operations from one table. The run-long solver records live in its source
// file; only the dispatch below reaches them.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/dense_solver.h"
#include "solver/pardiso.h"

namespace radide {

enum class solver_family : std::uint8_t;
struct solver_ty;

// The fields whose rows an iterative solve must each satisfy: their residuals differ by orders of
// magnitude (forces against water volumes per time), so one norm over all rows speaks for the
// largest only.
enum equation_field : std::uint8_t { field_displacement, field_water_pressure, field_air_pressure,
                                     field_water_displacement, field_other, n_equation_fields };

// The assembled system one solve reads, and the correction it writes. Compressed rows are
// 1-based; equation numbers in free_dofs and the mixed-integration ranges are 1-based too.
struct linear_system_ref {
  int ndof = 0;
  int nnz = 0;
  std::span<const double> lhs;      // nnz values, or one diagonal value per row (explicit step)
  std::span<const int> ia;          // row pointers
  std::span<const int> ja;          // column numbers
  std::span<const int> iacoo;       // row of every entry (EXTERNAL); built from ia when empty
  std::span<const double> rhs_red;  // right-hand side; fewer than ndof entries for a reduced system
  std::vector<double>* c = nullptr;       // correction: zeroed (sized ndof if empty), then solved for
  std::vector<double>* rhs_bc = nullptr;  // released after every solve when given
  std::span<const int> free_dofs;   // global equations of a reduced system, in its order
  // The field of every equation (one of equation_field), by which an iterative solve is checked
  // row block by row block; empty when not known (the whole system is then one block).
  std::span<const std::uint8_t> row_fields;
  // The increment of the time increment before this correction (empty when not known): an
  // iterative solve need not resolve its correction much below a thousandth of it.
  std::span<const double> du;
  // The internal and external forces the right-hand side was formed from (empty when not known):
  // a residual far below them is round-off of their difference, which no solve resolves.
  std::span<const double> f_int;
  std::span<const double> f_ext;
  // The corrections the Newton check counts as negligible, by field (0: none).
  std::array<double, n_equation_fields> negligible{};
  int implicit_first = 0;           // mixed time integration ranges; explicit_first <= 0 means
  int implicit_last = 0;            // the whole system is explicit (DIAGONAL only)
  int explicit_first = 0;
  int explicit_last = 0;
  bool symmetric = false;           // the values are symmetric by construction (the direct solver
                                    // then skips its symmetry search); false when not known
  // The entries of lhs that a penalty added (positions in lhs, values added, the penalty factor
  // of each), and the constraint of the largest factor as the deck gives it.
  std::span<const std::int64_t> penalty_positions;
  std::span<const double> penalty_values;
  std::span<const double> penalty_factors;
  std::string_view penalty_source;
};

// What the dispatcher does for one solver family: at step start, at every solve (leaving the
// correction in c, zeroed and sized ndof before), at step end and when the sparsity pattern of
// the system has been built (null: nothing), and what the family needs of the system.
struct solver_row {
  solver_family family;
  const char* name;  // the family's word, BICGSTAB(L) for the degrees 2 ... 8
  void (*initialize)(const solver_ty& solver);
  void (*solve)(const linear_system_ref& sys, int step, int increment, int iteration, std::vector<double>& c);
  void (*terminate)(const solver_ty& solver);
  void (*pattern_built)(int ncpus, int ndof, int nnz, std::span<const int> ia, std::span<const int> ja);
  bool coordinate_rows;  // the system keeps the row of every stored entry (iacoo)
  // The solver cannot tell a singular matrix itself (dense LU, the external program, the
  // iterative solvers): a correction that did not converge or grew without bound, and every
  // correction while the model has not been shown restrained, is checked by a factorisation of
  // the direct solver, which names the free direction.
  bool singular_checked;
};

// The row of a family; solver_rows()[k] is the row of the family numbered k.
const solver_row& solver_row_of(solver_family family);
std::span<const solver_row> solver_rows();

// Step start: prepares the step's solver; a solver whose word was never resolved stops the run.
void solver_initialize(const solver_ty& solver);
// One solve (Newton iteration or preliminary solve); leaves the correction in *sys.c. step,
// increment and iteration are the driver's counters, used by the iterative solvers' reports.
void solver_solve(const solver_ty& solver, int step, int increment, int iteration, const linear_system_ref& sys);
// Why the correction of the last solve cannot be used: an iterative solve that missed its
// tolerance (the solver, the error it reached and what to try); empty when it can be used. A
// singular matrix behind it is reported as the direct solver reports it (a stop naming the free
// direction while the model has not been shown restrained, else pardiso_singular_matrix_met()).
const std::string& solver_failure();
// Whether the step's linear solver factorises `values` (a matrix of the system's pattern) in
// place of the system's matrix: the direct solver at the null-pivot ratio of a system with ties;
// the other solvers factorise nothing and accept it. A singular matrix does not stop the run; the
// next solve factorises the system's own matrix anew.
bool solver_factorises(const solver_ty& solver, const linear_system_ref& sys, const std::vector<double>& values);
// The sparsity pattern of the system has been built and its values are about to be assembled:
// with the direct solver and two threads or more, its analysis of the pattern starts at once, on
// a thread of its own, and runs while the elements fill the values (not after a factorisation by
// MUMPS in the step). The first solve of the same pattern then factorises on it.
void solver_pattern_built(const solver_ty& solver, int ncpus, int ndof, int nnz, std::span<const int> ia,
                          std::span<const int> ja);
// Bytes the direct solver holds beside the system of equations: its copy of the matrix and
// what its handle holds (pardiso_storage_bytes).
std::int64_t direct_solver_storage_bytes();
// The direct solver's record as the last solve or step end left it (read-only).
const pardiso_obj& direct_solver_record();
// Step end: releases what the solver keeps; a solver whose word was never resolved stops the run.
void solver_terminate(const solver_ty& solver);

}  // namespace radide
