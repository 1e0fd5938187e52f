#include "solver/solver_library.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <numeric>
#include <string>

#include "database/model_database.h"
#include "database/settings.h"
#include "database/step.h"
#include "math/matrix_crs.h"
#include "math/sparse_matrix.h"
#include "report/report.h"
#include "solver/bicgstab.h"
#include "solver/iterative_common.h"
#include "solver/bicgstabl.h"
#include "solver/external_solver.h"
#include "solver/preconditioner.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

// The solver records of the run: the direct solver's handle and arrays, the iterative solvers'
// settings of the current step, the outside program of an EXTERNAL step. The dense record is
// kept beside them but no family solves with it.
pardiso_obj pardiso;
[[maybe_unused]] lapack_obj lapack;
bicgstab_obj bicgstab;
bicgstabl_obj bicgstabl;
external_solver_ty external_solver;

std::string job_name() { return std::string(trim(settings.output_name)); }

// The external program's command is logged once per step, at its first solve.
bool external_command_logged = false;

// Why the correction of the last solve cannot be used; empty when it can.
std::string solve_failure;

// The factorisation behind the last solve, and the one last named in the status and message
// files (empty at step start).
std::string factorisation_used;
std::string factorisation_named;

// The direct solver's factorisation, as "MUMPS (symmetric LDL^T)".
std::string factorisation_text() {
  return std::string(pardiso_factorisation(pardiso.pt.data())) + " (" +
         pardiso_factorisation_form(pardiso.pt.data()) + ")";
}

// Names the factorisation in the status and message files at the first solve of a step, beside
// the step's solver line, and again whenever it changes within the step.
void name_factorisation() {
  if (factorisation_used.empty() || factorisation_used == factorisation_named) return;
  factorisation_named = factorisation_used;
  const std::string line = "   Factorisation = " + factorisation_used + "\n";
  for (std::FILE* unit : {report.sta_unit, report.msg_unit})
    if (unit) {
      std::fputs(line.c_str(), unit);
      std::fflush(unit);
    }
}

// A preconditioner word the iterative solvers cannot build stops the run at step start, before
// any solve would run on a preconditioner that does not exist.
void check_preconditioner(std::string_view solver, const std::string& pc) {
  if (trim(pc) == "NONE" || preconditioner_is_built(pc)) return;
  report_error("The preconditioner " + std::string(trim(pc)) + " of the solver " + std::string(solver) +
               " is not available in this version of radide: choose DIAGONAL, ILU0, LS-DIAGONAL or NONE.");
}

// The system matrix as the iterative solvers take it: a private copy in compressed rows.
matrix_crs_obj system_matrix(const linear_system_ref& sys) {
  matrix_crs_obj A;
  A.a.assign(sys.lhs.begin(), sys.lhs.begin() + sys.nnz);
  A.ia.assign(sys.ia.begin(), sys.ia.begin() + (sys.ndof + 1));
  A.ja.assign(sys.ja.begin(), sys.ja.begin() + sys.nnz);
  A.n = sys.ndof;
  A.nnz = sys.nnz;
  return A;
}

// Screen block of a solver word that this program knows but does not contain; ends the run with
// the framed error message in the log (its text the block's lines that say something).
[[noreturn]] void stop_deactivated(std::initializer_list<const char*> lines) {
  for (const char* line : lines) std::printf(" %s\n", line);
  std::fflush(stdout);
  std::string message;
  for (std::string_view line : lines) {
    line = trim(line);
    if (line.empty() || line == "** radide ERROR **") continue;
    message += (message.empty() ? "" : ". ") + std::string(line);
  }
  report_error(message + ".");
}

[[noreturn]] void stop_mumps_at_step() {
  stop_deactivated({"", "** radide ERROR **", "", "  The MUMPS solver is deactivated in this version of radide", "",
                    "** radide ERROR **"});
}

// Whether the record's values are those of the last factorisation: the values of a matrix
// symmetric by construction are not copied, its factorisation keeps the triangle it read.
bool values_in_record = false;
// Whether the mechanisms of the current pattern's system with ties have been sought.
bool penalty_probed = false;

// Releases the factorisation kept from an earlier solve, if any, and the record's arrays.
void release_kept_factorisation() {
  if (pardiso.pt[0] != 0) terminate_pardiso(pardiso);
  destruct_pardiso(pardiso);
  values_in_record = false;
}

bool same_pattern(const linear_system_ref& sys, int n) {
  return pardiso.pt[0] != 0 && pardiso.n == n && pardiso.ja.size() == static_cast<std::size_t>(sys.nnz) &&
         pardiso.ia.size() == static_cast<std::size_t>(n) + 1 &&
         std::equal(pardiso.ia.begin(), pardiso.ia.end(), sys.ia.begin()) &&
         std::equal(pardiso.ja.begin(), pardiso.ja.end(), sys.ja.begin());
}

// Whether the matrix equals the factorised one up to round-off: every entry within 1e-12 of the
// largest stored entry. Threads add element contributions in varying order, so the matrix of a
// linear problem changes in its last bits from one iteration to the next.
bool same_values(const linear_system_ref& sys) {
  if (sys.symmetric && !values_in_record)
    return pardiso_same_factorised_values(pardiso.pt.data(), sys.lhs.data(), 1e-12);
  if (!values_in_record || pardiso.a.size() != static_cast<std::size_t>(sys.nnz)) return false;
  const double* a = pardiso.a.data();
  const double* lhs = sys.lhs.data();
  const auto n = static_cast<std::ptrdiff_t>(pardiso.a.size());
  double largest = 0.0, change = 0.0;
#pragma omp parallel for schedule(static) reduction(max : largest, change)
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    largest = std::max(largest, std::abs(a[k]));
    change = std::max(change, std::abs(a[k] - lhs[k]));
  }
  return change <= 1e-12 * largest;
}

// A new pattern for the direct solver: what it keeps of the last one is released and the
// pattern copied into its record (the record's arrays are the solver's own; the next solves
// compare the system's pattern with them).
void take_pattern(int n, int nnz, std::span<const int> ia, std::span<const int> ja) {
  release_kept_factorisation();
  penalty_probed = false;
  pardiso.n = n;
  pardiso.ia.assign(ia.begin(), ia.begin() + (n + 1));
  pardiso.ja.assign(ja.begin(), ja.begin() + nnz);
  pardiso.a.clear();
  pardiso.perm.assign(static_cast<std::size_t>(n), 0);
}

// The values of the system into the solver's record.
void take_values(const linear_system_ref& sys) {
  values_in_record = true;
  if (pardiso.a.size() != static_cast<std::size_t>(sys.nnz)) {  // a fresh array: one pass
    pardiso.a.assign(sys.lhs.begin(), sys.lhs.begin() + sys.nnz);
    return;
  }
  const auto n = static_cast<std::ptrdiff_t>(sys.nnz);
  double* a = pardiso.a.data();
  const double* lhs = sys.lhs.data();
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t k = 0; k < n; ++k) a[k] = lhs[k];
}

// Whether the handle holds a factorisation (it holds an analysis alone after one made ahead).
bool factorised() { return *pardiso_factorisation(pardiso.pt.data()) != '\0'; }

// The factorisation stays with the handle until the step's solver is terminated. The next solve
// with the same sparsity pattern factorises again on the kept analysis, or, when the matrix is
// the same, only solves: the check iteration of a linear step then costs a solution, not a
// second factorisation (a Newton correction from factors of a matrix that differs in round-off
// only is as good as the exact one).
// Phase 22 with the values of the system, or with `values` in their place; with `analyse`,
// phase 11 first.
void factorise(const linear_system_ref& sys, bool analyse, const std::vector<double>* values = nullptr) {
  const double* a = values ? values->data() : sys.lhs.data();
  if (sys.symmetric) {
    pardiso.a = {};
    values_in_record = false;
    if (analyse) pardiso_phase_symmetric(pardiso, 11, a);
    pardiso_phase_symmetric(pardiso, 22, a, sys.free_dofs);
    return;
  }
  if (values) {
    values_in_record = true;
    pardiso.a.assign(values->begin(), values->end());
  } else {
    take_values(sys);
  }
  if (analyse) pardiso_phase(pardiso, 11);
  pardiso_phase(pardiso, 22, sys.free_dofs);
}

// The penalty factor at which the mechanisms of a system with ties are sought: the ties as stiff
// as the stiffest element add no round-off of their own, and a mechanism is one at any factor,
// while a high factor buries it in the penalty's round-off (a body free to slide under a tie of
// 1e4 kept pivots of 2.5e-11 of their diagonal).
constexpr double moderate_penalty = 1.0;

// The matrix of the system with every penalty factor above `factor` lowered to it.
std::vector<double> penalised_at(const linear_system_ref& sys, double factor) {
  std::vector<double> a(sys.lhs.begin(), sys.lhs.begin() + sys.nnz);
  for (std::size_t k = 0; k < sys.penalty_positions.size(); ++k) {
    const double f = sys.penalty_factors[k];
    if (f > factor) a[static_cast<std::size_t>(sys.penalty_positions[k])] += sys.penalty_values[k] * (factor / f - 1.0);
  }
  return a;
}

// Whether the factorisation of `values` (the system's with `values` null) meets a singular
// matrix; the run does not stop for it.
bool singular_at(const linear_system_ref& sys, bool analyse, const std::vector<double>* values = nullptr) {
  const bool stops = singular_matrix_stops_run();
  set_singular_matrix_stops(false);
  factorise(sys, analyse, values);
  set_singular_matrix_stops(stops);
  return pardiso_singular_matrix_met();
}

double largest_penalty_factor(const linear_system_ref& sys) {
  return sys.penalty_factors.empty() ? 0.0 : *std::max_element(sys.penalty_factors.begin(), sys.penalty_factors.end());
}

// The model's equation (from 1) of row `row` (from 1) of the system; 0 for none.
int model_equation(const linear_system_ref& sys, int row) {
  if (row <= 0) return 0;
  return sys.free_dofs.empty() ? row : sys.free_dofs[static_cast<std::size_t>(row - 1)];
}

// A mechanism that a factorisation let pass with a pivot above the null-pivot test (a symmetric
// matrix that CHOLMOD refused and MUMPS's LDL^T factorised with a round-off pivot): two steps of
// inverse iteration on the factorised matrix `a` turn a start vector into its softest mode, whose
// Rayleigh quotient is the smallest eigenvalue. At most 1e-10 of the largest diagonal entry of
// the kind of the equation that moves most in that mode (displacement or not: pressure rows have
// a scale of their own), it is round-off: that equation (from 1, the model's); else 0.
int mechanism_by_inverse_iteration(const linear_system_ref& sys, const std::vector<double>& a) {
  const auto n = static_cast<std::size_t>(pardiso.n);
  if (n == 0) return 0;
  std::vector<char> displacement(static_cast<std::size_t>(std::max(sys.ndof, 0)), 0);
  for (const std::vector<int>* list : {&mdb.dof.u1, &mdb.dof.u2, &mdb.dof.u3})
    for (const int g : *list)
      if (g >= 0 && static_cast<std::size_t>(g) < displacement.size()) displacement[static_cast<std::size_t>(g)] = 1;
  const auto is_displacement = [&](std::size_t row) {
    const auto g = static_cast<std::size_t>(model_equation(sys, static_cast<int>(row) + 1) - 1);
    return g < displacement.size() && displacement[g] != 0;
  };
  std::array<double, 2> diagonal{};  // largest of the other rows, of the displacement rows
  for (std::size_t i = 0; i < n; ++i)
    for (int k = sys.ia[i] - 1; k < sys.ia[i + 1] - 1; ++k)
      if (static_cast<std::size_t>(sys.ja[static_cast<std::size_t>(k)]) == i + 1) {
        double& d = diagonal[is_displacement(i) ? 1 : 0];
        d = std::max(d, std::abs(a[static_cast<std::size_t>(k)]));
      }
  pardiso.b.resize(n);
  for (std::size_t i = 0; i < n; ++i) pardiso.b[i] = 1.0 + 0.5 * std::sin(static_cast<double>(i));  // no mode orthogonal to it
  std::vector<double> x;
  for (int step = 0; step < 2; ++step) {
    pardiso.x.assign(n, 0.0);
    pardiso_phase(pardiso, 33);
    x = pardiso.x;
    double norm = 0.0;
    for (const double v : x) norm = std::max(norm, std::abs(v));
    if (!(norm > 0.0) || !std::isfinite(norm)) return 0;
    if (step == 0)
      for (std::size_t i = 0; i < n; ++i) pardiso.b[i] = x[i] / norm;
  }
  // x = A^-1 b, so x . A x = x . b.
  double xb = 0.0, xx = 0.0;
  std::size_t most = 0;
  for (std::size_t i = 0; i < n; ++i) {
    xb += x[i] * pardiso.b[i];
    xx += x[i] * x[i];
    if (std::abs(x[i]) > std::abs(x[most])) most = i;
  }
  if (!(xx > 0.0) || std::abs(xb) / xx > 1e-10 * diagonal[is_displacement(most) ? 1 : 0]) return 0;
  return model_equation(sys, static_cast<int>(most) + 1);
}

// The first factorisation of a pattern with a penalty above the moderate one, while a singular
// matrix stops the run: a mechanism shows at the moderate penalty and stops the run as there
// (with its free node); a matrix that factorises there but not with the deck's penalty is
// ill-conditioned, and the stop names the penalty and the largest factor, by decades, that
// factorises. Otherwise the system's own factorisation stays.
void factorise_penalised(const linear_system_ref& sys, bool analyse) {
  const double largest = largest_penalty_factor(sys);
  const std::vector<double> moderate = penalised_at(sys, moderate_penalty);
  set_null_pivot_ratio(default_null_pivot_ratio);
  const bool mechanism = singular_at(sys, analyse, &moderate);
  if (mechanism) factorise(sys, false, &moderate);  // stops, naming the free degree of freedom
  if (const int free = mechanism_by_inverse_iteration(sys, moderate); free > 0)
    report_error("The Pardiso solver (phase 22) terminated with error: -10. The system matrix is singular" +
                 singular_cause_text(free - 1));
  set_null_pivot_ratio(penalised_null_pivot_ratio);
  if (!singular_at(sys, false)) return;
  const int row = pardiso_null_pivot(pardiso.pt.data());
  const int equation = model_equation(sys, row);
  double works = moderate_penalty;
  for (double f = std::pow(10.0, std::ceil(std::log10(largest)) - 1.0); f > moderate_penalty; f /= 10.0) {
    const std::vector<double> trial = penalised_at(sys, f);
    if (!singular_at(sys, false, &trial)) {
      works = f;
      break;
    }
  }
  report_error("The Pardiso solver (phase 22) terminated with error: -10. The system matrix is ill-conditioned, "
               "not singular: the penalty factor " + real8_to_string(largest) + " of " + std::string(sys.penalty_source) +
               " makes its ties so much stiffer than the elements they join that the pivot of " +
               (equation > 0 ? equation_text(equation - 1) : std::string("a tied degree of freedom")) +
               " is lost to round-off. The matrix factorises with *PENALTY=" + real8_to_string(works) + ".");
}

// Whether the direct solver factorises `values` at the null-pivot ratio of a system with ties; its
// factors replace the kept ones, which the next solve (values that differ) factorises anew.
bool factorises_pardiso(const linear_system_ref& sys, const std::vector<double>& values) {
  const int n = static_cast<int>(sys.rhs_red.size());
  const bool new_pattern = !same_pattern(sys, n);
  if (new_pattern) take_pattern(n, sys.nnz, sys.ia, sys.ja);
  set_null_pivot_ratio(penalised_null_pivot_ratio);
  return !singular_at(sys, new_pattern, &values);
}

void solve_pardiso(const linear_system_ref& sys, std::vector<double>& c) {
  const int n = static_cast<int>(sys.rhs_red.size());
  const bool new_pattern = !same_pattern(sys, n);
  if (new_pattern) take_pattern(n, sys.nnz, sys.ia, sys.ja);
  if (new_pattern || !factorised() || !same_values(sys)) {
    const double penalty = largest_penalty_factor(sys);
    set_null_pivot_ratio(penalty > moderate_penalty ? penalised_null_pivot_ratio : default_null_pivot_ratio);
    if (!penalty_probed && singular_matrix_stops_run() && penalty > moderate_penalty) {
      penalty_probed = true;
      factorise_penalised(sys, new_pattern);
    } else {
      factorise(sys, new_pattern);
    }
  }
  if (pardiso_singular_matrix_met()) {  // no factors: no correction, the increment is cut back
    release_kept_factorisation();
    std::fill(c.begin(), c.end(), 0.0);
    return;
  }
  factorisation_used = factorisation_text();
  pardiso.b.assign(sys.rhs_red.begin(), sys.rhs_red.end());
  pardiso.x.resize(pardiso.b.size());
  pardiso_phase(pardiso, 33);
  if (pardiso.x.size() == c.size()) {
    c = pardiso.x;
  } else {  // reduced system of the free equations
    for (std::size_t k = 0; k < sys.free_dofs.size(); ++k) c[sys.free_dofs[k] - 1] = pardiso.x[k];
  }
}

// Position (1-based) of the diagonal entry of row i (1-based) in lhs; stops the run when the
// pattern lacks it.
int diagonal_position(const linear_system_ref& sys, int i) {
  for (int p = sys.ia[i - 1]; p <= sys.ia[i] - 1; ++p)
    if (sys.ja[p - 1] == i) return p;
  report_error("Solver DIAGONAL: the diagonal entry of the explicitly integrated equation " + std::to_string(i) +
               " is not stored in the system matrix.");
}

void solve_diagonal(const linear_system_ref& sys, std::vector<double>& c) {
  if (sys.explicit_first <= 0) {  // wholly explicit: lhs holds the diagonal of every row
    const std::size_t n = sys.rhs_red.size();
    c.resize(n);
    if (sys.lhs.size() == n) {
      for (std::size_t i = 0; i < n; ++i) c[i] = sys.rhs_red[i] / sys.lhs[i];
    } else if (sys.ia.size() == n + 1) {  // rows with more than their diagonal: found through ia
      for (std::size_t i = 0; i < n; ++i)
        c[i] = sys.rhs_red[i] / sys.lhs[static_cast<std::size_t>(diagonal_position(sys, static_cast<int>(i) + 1) - 1)];
    } else {
      report_error("Solver DIAGONAL: the system matrix holds " + std::to_string(sys.lhs.size()) + " entries for " +
                   std::to_string(n) + " equations and no row pointers.");
    }
    factorisation_used = "none (diagonal matrix)";
    return;
  }
  for (int i = sys.explicit_first; i <= sys.explicit_last; ++i)
    c[i - 1] = sys.rhs_red[i - 1] / sys.lhs[diagonal_position(sys, i) - 1];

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

  release_kept_factorisation();
  initialize_pardiso(pardiso);
  construct_pardiso(pardiso, n, m);
  std::copy_n(block_ia.begin(), n + 1, pardiso.ia.begin());
  std::copy_n(block_ja.begin(), m, pardiso.ja.begin());
  std::copy_n(block_a.begin(), m, pardiso.a.begin());
  std::copy_n(sys.rhs_red.begin() + (first - 1), n, pardiso.b.begin());
  std::vector<int> equations(static_cast<std::size_t>(n));
  std::iota(equations.begin(), equations.end(), first);
  solve_soe(pardiso, equations);
  factorisation_used = factorisation_text();
  std::copy_n(pardiso.x.begin(), n, c.begin() + (first - 1));
  terminate_pardiso(pardiso);
  destruct_pardiso(pardiso);
}

// Whether a correction grew as only a singular matrix makes it grow: not finite, or beyond
// 1e13 / max|A| times the right-hand side. max|A| |c| / |b| (maximum norms) is a lower bound of
// the condition number of A; above 1e13 a solution keeps no significant digit of its own, while
// the stiffest well-posed systems (penalty ties of 1e8 included) stay orders below it.
bool correction_unbounded(const linear_system_ref& sys, const std::vector<double>& c) {
  constexpr double singular_condition = 1e13;
  double a = 0.0, x = 0.0, b = 0.0;
  for (int k = 0; k < sys.nnz; ++k) a = std::max(a, std::abs(sys.lhs[static_cast<std::size_t>(k)]));
  for (const double v : c) {
    if (!std::isfinite(v)) return true;
    x = std::max(x, std::abs(v));
  }
  for (const double v : sys.rhs_red) b = std::max(b, std::abs(v));
  return a * x > singular_condition * b;
}

// Factorises the system with the direct solver to tell whether its matrix is singular: while the
// model has not been shown restrained the factorisation stops the run, naming the free direction
// (as a step with the direct solver does); later it returns, pardiso_singular_matrix_met() true,
// and the caller cuts the increment back. The direct solver keeps nothing of it.
bool direct_solver_finds_singular(const linear_system_ref& sys) {
  const std::string used = factorisation_used;
  std::vector<double> scratch(static_cast<std::size_t>(sys.ndof), 0.0);
  release_kept_factorisation();
  initialize_pardiso(pardiso);
  solve_pardiso(sys, scratch);
  const bool singular = pardiso_singular_matrix_met();
  release_kept_factorisation();
  factorisation_used = used;
  return singular;
}

// ---- The families' operations ----

void initialize_nothing(const solver_ty&) {}
void terminate_nothing(const solver_ty&) {}
void solve_nothing(const linear_system_ref&, int, int, int, std::vector<double>&) {}

// A solver whose word was never resolved to a family.
void initialize_unresolved(const solver_ty& solver) {
  std::string field(solver.name);
  if (field.size() < 20) field.resize(20, ' ');
  report_error("Subroutine -solver_initialze- got wrong solver name: " + field);
}

void terminate_unresolved(const solver_ty& solver) {
  report_error("Subroutine -solver_terminate- got wrong solver name: " + solver.name);
}

void initialize_direct(const solver_ty&) {
  release_kept_factorisation();
  initialize_pardiso(pardiso);
}

void solve_direct(const linear_system_ref& sys, int, int, int, std::vector<double>& c) { solve_pardiso(sys, c); }

void terminate_direct(const solver_ty&) { release_kept_factorisation(); }

// On one thread the run takes one processor, and the analysis waits for the values; after a
// factorisation by MUMPS in the step the next is likely MUMPS's too, which analyses anew.
void analyse_pattern_ahead(int ncpus, int ndof, int nnz, std::span<const int> ia, std::span<const int> ja) {
  if (ncpus < 2 || ndof <= 0) return;
  if (factorisation_used.rfind("MUMPS", 0) == 0) return;
  take_pattern(ndof, nnz, ia, ja);
  pardiso_analyse_ahead(pardiso.pt.data(), ndof, pardiso.ia.data(), pardiso.ja.data());
}

void solve_diagonal_family(const linear_system_ref& sys, int, int, int, std::vector<double>& c) {
  solve_diagonal(sys, c);
}

void solve_simple(const linear_system_ref& sys, int, int, int, std::vector<double>& c) {
  std::vector<double> x(static_cast<std::size_t>(sys.ndof), 0.0);
  solve_simple_csr(x, sys.ndof, sys.ia, sys.ja, sys.lhs, sys.rhs_red);
  c = std::move(x);
  factorisation_used = "dense LU (LAPACK)";
}

void initialize_bicgstab_family(const solver_ty& solver) {
  const std::string_view w = trim(solver.name);
  check_preconditioner(w, solver.iterative.preconditioner);
  initialize_bicgstab(bicgstab, w, solver.iterative.check, solver.iterative.tol, solver.iterative.max_iter,
                      solver.iterative.preconditioner);
}

// An iterative solve that ended at its limit or broke down: the solver, what its check reached
// against the tolerance, and what to try. ILU0 is the preconditioner that carries the coupled
// systems, whose pressure rows are orders of magnitude below the displacement rows.
// The equations' residual rhs - A c of a solution and, field by field, the backward error of its
// rows: the norm of the residual over the field's rows against the norm of the sizes of those
// rows' terms, |rhs| + |A| |c|. A field without rows has 0. `resolved`: the field's rows are as
// exact as double precision lets them be: a backward error at round-off, or a residual far below
// the forces of those rows that the right-hand side is the difference of.
struct field_residuals {
  std::array<double, n_equation_fields> error{};
  std::array<bool, n_equation_fields> resolved{};
  std::vector<double> residual;
  bool all_resolved() const { return std::all_of(resolved.begin(), resolved.end(), [](bool r) { return r; }); }
};

field_residuals residual_by_field(const linear_system_ref& sys, std::span<const double> c) {
  const int n = sys.ndof;
  field_residuals out;
  out.residual.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<double> size(static_cast<std::size_t>(n), 0.0);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) {
    const auto row = static_cast<std::size_t>(i);
    double ac = 0.0, terms = 0.0;
    for (int k = sys.ia[row] - 1; k < sys.ia[row + 1] - 1; ++k) {
      const auto entry = static_cast<std::size_t>(k);
      const double t = sys.lhs[entry] * c[static_cast<std::size_t>(sys.ja[entry] - 1)];
      ac += t;
      terms += std::abs(t);
    }
    out.residual[row] = sys.rhs_red[row] - ac;
    size[row] = std::abs(sys.rhs_red[row]) + terms;
  }
  constexpr double round_off = 1e-13, force_round_off = 1e-12;
  std::array<double, n_equation_fields> res2{}, size2{}, int2{}, ext2{};
  const bool tagged = sys.row_fields.size() == static_cast<std::size_t>(n);
  const auto force = [](std::span<const double> f, std::size_t i) { return f.size() > i ? f[i] * f[i] : 0.0; };
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    const std::size_t f = tagged ? sys.row_fields[i] : std::size_t{field_displacement};
    res2[f] += out.residual[i] * out.residual[i];
    size2[f] += size[i] * size[i];
    int2[f] += force(sys.f_int, i);
    ext2[f] += force(sys.f_ext, i);
  }
  for (std::size_t f = 0; f < out.error.size(); ++f) {
    out.error[f] = size2[f] > 0.0 ? std::sqrt(res2[f] / size2[f]) : 0.0;
    out.resolved[f] = out.error[f] <= round_off || std::sqrt(res2[f]) <= force_round_off * std::sqrt(std::max(int2[f], ext2[f]));
  }
  return out;
}

// The largest entry of v over the rows of each field.
std::array<double, n_equation_fields> largest_by_field(const linear_system_ref& sys, std::span<const double> v) {
  std::array<double, n_equation_fields> m{};
  const bool tagged = sys.row_fields.size() == v.size();
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::size_t f = tagged ? sys.row_fields[i] : std::size_t{field_displacement};
    m[f] = std::max(m[f], std::abs(v[i]));
  }
  return m;
}

// What the update of a refinement pass is measured against, field by field: the largest entry of
// the solution, or, when larger, a thousandth of the largest entry of the increment it completes
// (du + c) or the correction the Newton check counts as negligible: a correction that small is
// below what the check resolves, and its digits below the round-off of the residual it is
// solved from.
std::array<double, n_equation_fields> accuracy_reference(const linear_system_ref& sys, std::span<const double> c) {
  constexpr double increment_share = 1e-3;
  std::array<double, n_equation_fields> m = largest_by_field(sys, c);
  for (std::size_t f = 0; f < m.size(); ++f) m[f] = std::max(m[f], sys.negligible[f]);
  if (sys.du.size() != c.size()) return m;
  std::vector<double> s(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) s[i] = sys.du[i] + c[i];
  const std::array<double, n_equation_fields> increment = largest_by_field(sys, s);
  for (std::size_t f = 0; f < m.size(); ++f) m[f] = std::max(m[f], increment_share * increment[f]);
  return m;
}

const char* field_rows_text(std::size_t field) {
  static constexpr const char* names[n_equation_fields] = {"displacement", "pore-water pressure", "pore-air pressure",
                                                           "water displacement", "constraint"};
  return names[field];
}

// One run of an iterative solver on `rhs` into x with at most `max_iter` iterations (cycles);
// `refinement` for a run on the residual of an earlier one.
using iterative_pass = iterative_outcome (*)(const matrix_crs_obj& A, std::span<const double> rhs, int step,
                                             int increment, int iteration, int max_iter, bool refinement,
                                             std::span<double> x);

// An iterative solve that reached its tolerance is not yet an accurate correction: on a coupled
// system whose rows differ by orders of magnitude in scale (forces against water volumes), a
// relative residual over all rows speaks for the largest rows only, and a residual small against
// the terms of the pressure rows can leave the pressures wrong by their own size. The solve is
// therefore repeated on its true residual, each pass reducing it by the solver's own tolerance
// again, until the update of a pass is below `accuracy` of the solution in the rows of every
// field (its largest entries compared), or the rows are exact to round-off. Each pass has the
// iteration limit of a solve. When a pass misses its tolerance without the update being that
// small, or the passes run out while the solution still changes, the solve did not converge:
// `out` says so, with how far it changed.
constexpr double accuracy = 0.01;
constexpr int max_passes = 12;

struct refined_outcome {
  iterative_outcome out;
  int passes = 1;
  double change = 0.0;  // the last update's largest entry against the solution's, in field `field`
  std::size_t field = 0;
  bool still_changing = false;  // the passes ran out before the update became small
};

refined_outcome solve_refined(const linear_system_ref& sys, const matrix_crs_obj& A, iterative_pass pass,
                              int max_iter, int step, int increment, int iteration, std::vector<double>& c) {
  refined_outcome r;
  r.out = pass(A, sys.rhs_red, step, increment, iteration, max_iter, false, c);
  if (!r.out.converged || sys.rhs_red.size() != static_cast<std::size_t>(sys.ndof)) return r;
  int used = r.out.performed;
  std::vector<double> d(c.size(), 0.0);
  for (;;) {
    const field_residuals fr = residual_by_field(sys, c);
    if (fr.all_resolved()) return r;
    if (r.passes >= max_passes) {
      r.out.converged = false;
      r.out.performed = used;
      r.still_changing = true;
      return r;
    }
    std::fill(d.begin(), d.end(), 0.0);
    const iterative_outcome more = pass(A, fr.residual, step, increment, iteration, max_iter, true, d);
    ++r.passes;
    used += more.performed;
    // A pass that stopped at its limit after reducing the residual still tells how far the
    // solution was off; one that broke down or let the residual grow does not.
    if (!more.converged && (!more.breakdown.empty() || !(more.error < 1.0))) {
      r.out = more;
      return r;
    }
    for (std::size_t i = 0; i < c.size(); ++i) c[i] += d[i];
    const auto update = largest_by_field(sys, d), reference = accuracy_reference(sys, c);
    r.change = 0.0;
    for (std::size_t f = 0; f < update.size(); ++f) {
      const double change = update[f] > 0.0 ? update[f] / std::max(reference[f], DBL_MIN) : 0.0;
      if (change > r.change) {
        r.change = change;
        r.field = f;
      }
    }
    r.out.error = more.error;
    if (r.change <= accuracy) return r;
    if (!more.converged) {
      r.out = more;
      return r;
    }
  }
}

std::string not_converged_text(std::string_view word, std::string_view pc, std::string_view measure,
                               std::string_view unit, const refined_outcome& r, double tol, int max_iter) {
  const iterative_outcome& out = r.out;
  const std::string try_first = trim(pc) == "ILU0" ? "" : "PC=ILU0, ";
  std::string text = "The linear solver " + std::string(word) + " (PC=" + std::string(trim(pc)) + ") ";
  if (!out.breakdown.empty())
    text += "did not converge: it ended without a solution (got " + out.breakdown + ") in " +
            integer4_to_string(out.performed) + " " + std::string(unit) + " of at most MAX_ITER=" +
            integer4_to_string(max_iter) + ".";
  else if (r.still_changing)
    text += "did not converge: its solution of the " + std::string(field_rows_text(r.field)) +
            " rows still changed by " + ff::F(100.0 * r.change, 0, 1) + " % of itself when solved again on its residual, after " +
            integer4_to_string(out.performed) + " " + std::string(unit) + " in " + integer4_to_string(r.passes) +
            " solves each to TOL=" + real8_to_string(tol) + " (MAX_ITER=" + integer4_to_string(max_iter) + ").";
  else
    text += "did not converge: its " + std::string(measure) + " reached " + real8_to_string(out.error) + " after " +
            integer4_to_string(out.performed) + " " + std::string(unit) +
            (r.passes > 1 ? " (solve " + integer4_to_string(r.passes) + ", on the residual of the earlier ones)"
                          : std::string()) +
            ", above TOL=" + real8_to_string(tol) + " (MAX_ITER=" + integer4_to_string(max_iter) + ").";
  return text + " Try " + try_first + "a larger MAX_ITER= or the direct solver (a step without *SOLVER).";
}

// The screen's last word on a solve that did not converge: the run takes nothing from it.
constexpr std::string_view rejected_line = " -> The solution is rejected: it gives no Newton correction";

std::string bicgstab_measure() {
  if (bicgstab.check_solution != 0) return "residual norm(rhs - A*x)";
  if (bicgstab.check_rel_solution != 0) return "relative residual norm(rhs - A*x)/norm(rhs)";
  if (bicgstab.check_residuum != 0) return "residual norm(r)";
  return "relative residual norm(r)/norm(rhs)";
}

// A refinement pass of an absolute check runs by its relative form: an absolute TOL= says
// nothing about how far the residual of the earlier pass is to be reduced.
iterative_outcome bicgstab_pass(const matrix_crs_obj& A, std::span<const double> rhs, int step, int increment,
                                int iteration, int max_iter, bool refinement, std::span<double> x) {
  bicgstab_obj settings = bicgstab;
  settings.max_iter = max_iter;
  if (refinement && settings.check_solution != 0) std::swap(settings.check_solution, settings.check_rel_solution);
  if (refinement && settings.check_residuum != 0) std::swap(settings.check_residuum, settings.check_rel_residuum);
  return solve_soe(settings, A, rhs, A.n, step, increment, iteration, x);
}

void solve_bicgstab(const linear_system_ref& sys, int step, int increment, int iteration, std::vector<double>& c) {
  matrix_crs_obj A = system_matrix(sys);
  const refined_outcome r = solve_refined(sys, A, bicgstab_pass, bicgstab.max_iter, step, increment, iteration, c);
  destruct_matrix_crs_obj(A);
  factorisation_used = "none (iterative solver)";
  if (!r.out.converged) {
    solve_failure = not_converged_text("BICGSTAB", bicgstab.preconditioned != 0 ? bicgstab.preconditioner : "NONE",
                                       bicgstab_measure(), "iterations", r, bicgstab.tol, bicgstab.max_iter);
    if (bicgstab.verbose != 0) solver_screen(rejected_line);
  }
}

// The degree l is taken from the word by the solver's own set-up.
void initialize_bicgstab_l(const solver_ty& solver) {
  const std::string_view w = trim(solver.name);
  check_preconditioner(w, solver.iterative.preconditioner);
  initialize_bicgstabl(bicgstabl, w, solver.iterative.tol, solver.iterative.max_iter, solver.iterative.preconditioner);
}

iterative_outcome bicgstab_l_pass(const matrix_crs_obj& A, std::span<const double> rhs, int step, int increment,
                                  int iteration, int max_iter, bool, std::span<double> x) {
  bicgstabl_obj settings = bicgstabl;
  settings.max_iter = max_iter;
  return solve_soe(settings, A, rhs, A.n, step, increment, iteration, x);
}

void solve_bicgstab_l(const linear_system_ref& sys, int step, int increment, int iteration, std::vector<double>& c) {
  matrix_crs_obj A = system_matrix(sys);
  const refined_outcome r = solve_refined(sys, A, bicgstab_l_pass, bicgstabl.max_iter, step, increment, iteration, c);
  destruct_matrix_crs_obj(A);
  factorisation_used = "none (iterative solver)";
  if (!r.out.converged) {
    solve_failure = not_converged_text("BICGSTAB(" + integer4_to_string(bicgstabl.degree) + ")",
                                       bicgstabl.preconditioned != 0 ? bicgstabl.preconditioner : "NONE",
                                       "relative residual norm(r)/norm(rhs)", "cycles", r, bicgstabl.tol,
                                       bicgstabl.max_iter);
    if (bicgstabl.verbose != 0) solver_screen(rejected_line);
  }
}

void remove_external_files() { delete_external_files(job_name()); }

void initialize_external(const solver_ty& solver) {
  external_solver.processes = solver.processes;
  external_solver.threads = solver.threads;
  external_solver.program = std::string(trim(solver.external.program));
  if (external_solver.program.empty())
    report_error("The solver EXTERNAL names no program: give it with EXE= in *SOLVER, EXTERNAL.");
  external_command_logged = false;
  // A run that stops within the step leaves no exchange file behind either.
  report_set_stop_cleanup(&remove_external_files);
}

void solve_external(const linear_system_ref& sys, int, int, int, std::vector<double>& c) {
  const std::string job = job_name();
  if (!external_command_logged && report.log_unit) {
    external_command_logged = true;
    print_message(report.log_unit, "External solver command: " + external_command_text(external_solver, job));
  }
  external_solve(external_solver, job, {sys.ndof, sys.nnz, sys.lhs, sys.ia, sys.ja, sys.iacoo, sys.rhs_red}, c);
  factorisation_used = "by the external program " + external_solver.program;
}

void terminate_external(const solver_ty&) {
  report_set_stop_cleanup(nullptr);
  remove_external_files();
}

// It has no solve: every correction would be zero and pass the convergence test.
void initialize_ilupack(const solver_ty&) {
  report_error("The linear solver ILUPACK is not available in this version of radide: choose another solver "
               "for the step.");
}

void solve_lis(const linear_system_ref&, int, int, int, std::vector<double>&) {
  stop_deactivated({"", "** radide ERROR **", "", "  The LIS solver is deactivated",
                    "  Contact the developers for a version with LIS", "", "** radide ERROR **"});
}

void initialize_mumps(const solver_ty&) { stop_mumps_at_step(); }

void solve_mumps(const linear_system_ref&, int, int, int, std::vector<double>&) {
  stop_deactivated({"", "** radide ERROR **", "", "  The MUMPS solver is deactivated",
                    "  Contact the developers for a version with MUMPS", "", "** radide ERROR **"});
}

void terminate_mumps(const solver_ty&) { stop_mumps_at_step(); }

// One row per family, in the order of solver_family. MUMPS and EXTERNAL hand the matrix on in
// coordinate form and keep the row of every stored entry.
constexpr solver_row rows[] = {
    {solver_family::none, "NONE", initialize_unresolved, solve_nothing, terminate_unresolved, nullptr, false, false},
    {solver_family::pardiso, "PARDISO", initialize_direct, solve_direct, terminate_direct, analyse_pattern_ahead,
     false, false},
    {solver_family::diagonal, "DIAGONAL", initialize_nothing, solve_diagonal_family, terminate_nothing, nullptr,
     false, false},
    {solver_family::simple, "SIMPLE", initialize_nothing, solve_simple, terminate_nothing, nullptr, false, true},
    {solver_family::bicgstab, "BICGSTAB", initialize_bicgstab_family, solve_bicgstab, terminate_nothing, nullptr,
     false, true},
    {solver_family::bicgstab_l, "BICGSTAB(L)", initialize_bicgstab_l, solve_bicgstab_l, terminate_nothing, nullptr,
     false, true},
    {solver_family::external, "EXTERNAL", initialize_external, solve_external, terminate_external, nullptr, true,
     true},
    {solver_family::ilupack, "ILUPACK", initialize_ilupack, solve_nothing, terminate_nothing, nullptr, false, false},
    {solver_family::lis, "LIS", initialize_nothing, solve_lis, terminate_nothing, nullptr, false, false},
    {solver_family::mumps, "MUMPS", initialize_mumps, solve_mumps, terminate_mumps, nullptr, true, false},
};
static_assert(std::size(rows) == n_solver_families, "one row per solver family");

constexpr bool rows_in_family_order() {
  for (std::size_t k = 0; k < std::size(rows); ++k)
    if (static_cast<std::size_t>(rows[k].family) != k) return false;
  return true;
}
static_assert(rows_in_family_order(), "the rows follow the order of solver_family");

}  // namespace

const std::string& solver_failure() { return solve_failure; }

const solver_row& solver_row_of(solver_family family) { return rows[static_cast<std::size_t>(family)]; }

std::span<const solver_row> solver_rows() { return rows; }

void solver_initialize(const solver_ty& solver) {
  factorisation_used.clear();
  factorisation_named.clear();
  solver_row_of(solver.family).initialize(solver);
}

bool solver_factorises(const solver_ty& solver, const linear_system_ref& sys, const std::vector<double>& values) {
  if (solver.family != solver_family::pardiso || values.size() != static_cast<std::size_t>(sys.nnz)) return true;
  set_symmetric_by_construction(sys.symmetric);
  return factorises_pardiso(sys, values);
}

void solver_solve(const solver_ty& solver, int step, int increment, int iteration, const linear_system_ref& sys) {
  std::vector<double>& c = *sys.c;
  if (c.empty()) c.resize(static_cast<std::size_t>(sys.ndof));
  std::fill(c.begin(), c.end(), 0.0);

  set_symmetric_by_construction(sys.symmetric);
  pardiso_forget_singular_matrix();
  solve_failure.clear();
  const solver_row& row = solver_row_of(solver.family);
  row.solve(sys, step, increment, iteration, c);
  // A singular system can have a solution that looks sound (a load with no part along the free
  // direction), so the solve that would show the model restrained is checked as well: an
  // unrestrained model stops there as with the direct solver.
  if (row.singular_checked &&
      (singular_matrix_stops_run() || !solve_failure.empty() || correction_unbounded(sys, c)) &&
      direct_solver_finds_singular(sys)) {
    std::fill(c.begin(), c.end(), 0.0);  // no correction: the increment is cut back
    solve_failure.clear();
  }
  name_factorisation();

  if (sys.rhs_bc) *sys.rhs_bc = {};
}

void solver_pattern_built(const solver_ty& solver, int ncpus, int ndof, int nnz, std::span<const int> ia,
                          std::span<const int> ja) {
  if (const auto built = solver_row_of(solver.family).pattern_built) built(ncpus, ndof, nnz, ia, ja);
}

std::int64_t direct_solver_storage_bytes() {
  const pardiso_obj& p = pardiso;
  const auto n = static_cast<std::int64_t>(p.ia.size() + p.ja.size() + p.perm.size());
  const auto r = static_cast<std::int64_t>(p.a.size() + p.b.size() + p.x.size());
  return 4 * n + 8 * r + pardiso_storage_bytes(p.pt.data());
}

const pardiso_obj& direct_solver_record() { return pardiso; }

void solver_terminate(const solver_ty& solver) { solver_row_of(solver.family).terminate(solver); }

}  // namespace radide
