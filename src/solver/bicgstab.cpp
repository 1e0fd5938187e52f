/*
 * Solves a sparse linear system in compressed rows by the BiCGStab iteration, either plain or with
 * a right preconditioner. initialize_bicgstab stores the convergence check, tolerance, iteration
 * limit and preconditioner, and must come first because solve_soe reads these settings to pick the
 * form and run it. Both forms write their iterates into c and their error, counters and error
 * history into a run_state, from which solve_soe makes its report and outcome.
 */
#include "solver/bicgstab.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "math/vector_kernels.h"
#include "report/report.h"
#include "solver/iterative_common.h"
#include "solver/preconditioner.h"
#include "tools/strings.h"

namespace radide {

namespace {

using vec = std::vector<double>;

// z = x + alpha y, one parallel loop.
void combine(std::span<double> z, std::span<const double> x, double alpha, std::span<const double> y, int n) {
#pragma omp parallel for schedule(static)
  // Each index writes its own entry only, so the threads share no result.
  for (int i = 0; i < n; ++i) z[i] = x[i] + alpha * y[i];
}

// What one solve keeps besides its vectors.
struct run_state {
  double e = 0.0;     // error of the selected check
  int performed = 0;  // iterations performed
  bool converged = false;
  int alpha_rescues = 0, omega_rescues = 0, restarts = 0;
  double alpha = 0.0, omega = 0.0;  // last coefficients, for the NaN report
  // One error per iteration, iteration k at index k - 1; solve_soe sizes it to max_iter before
  // either form runs.
  vec history;
};

bool uses_true_residual(const bicgstab_obj& s) { return s.check_solution != 0 || s.check_rel_solution != 0; }

// Error of the selected check for the iterate x; r is the recurrence residual, work a scratch.
double check_error(const bicgstab_obj& s, const matrix_crs_obj& A, std::span<const double> rhs,
                   std::span<const double> x, std::span<const double> r, double rhs_norm, vec& work, int n) {
  // These checks cost one more matrix product each but see the rounding drift that the recurrence
  // residual can hide.
  if (uses_true_residual(s)) {
    const vec ax = a_dot_x_crs(A, x, n);
    combine(work, rhs, -1.0, ax, n);
    const double e = euclidean_norm(work, n);
    return s.check_rel_solution != 0 ? e / rhs_norm : e;
  }
  // Also reached with no check selected, which then tests the absolute norm. In a relative check a
  // residual norm of 0.002 with an rhs norm of 4 gives 0.0005.
  const double e = euclidean_norm(r, n);
  return s.check_rel_residuum != 0 ? e / rhs_norm : e;
}

void check_line(const bicgstab_obj& s) {
  if (s.check_solution != 0) solver_screen(" -> Check: norm(r) < tolerance, with: r = rhs - A*x");
  if (s.check_rel_solution != 0) solver_screen(" -> Check: norm(r)/norm(rhs) < tolerance, with: r = rhs - A*x");
  if (s.check_residuum != 0) solver_screen(" -> Check: norm(r) < tolerance, with: r = s - omega*A*s");
  if (s.check_rel_residuum != 0) solver_screen(" -> Check: norm(r)/norm(rhs) < tolerance, with: r = s - omega*A*s");
}

void start_lines(const bicgstab_obj& s, double rhs_norm) {
  if (s.verbose == 0) return;
  solver_screen(" -> Tolerance = " + real8_to_string(s.tol));
  solver_screen(" -> Initial L2-norm of rhs = " + real8_to_string(rhs_norm));
  solver_screen(" -> Max. number of iterations = " + integer4_to_string(s.max_iter));
}

// Plain form: initial guess rhs, no preconditioner.
void bicgstab_solver(const bicgstab_obj& s, const matrix_crs_obj& A, std::span<const double> rhs, int n,
                     std::span<double> c, run_state& st) {
  vec x_old(rhs.begin(), rhs.begin() + n), r(n), r_hat(n), p(n, 0.0), v(n, 0.0), x_half(n), sv(n), t(n), work(n);
  {
    const vec ax = a_dot_x_crs(A, x_old, n);
    combine(r, rhs, -1.0, ax, n);
  }
  // The shadow residual stays fixed for the whole plain run; every rho and alpha is measured
  // against it.
  r_hat = r;
  const double rhs_norm = euclidean_norm(rhs, n);
  start_lines(s, rhs_norm);
  if (s.verbose != 0) solver_screen(" -> Start iteration process");
  double rho = 1.0, alpha = 1.0, omega = 1.0;
  for (int k = 1; k <= s.max_iter; ++k) {
    const double rho_old = rho;
    rho = dot_product_omp(r_hat, r, n);
    // alpha and omega still belong to the previous iteration here. In the first one p and v are
    // zero, so p becomes r whatever beta is.
    const double beta = (rho / rho_old) * (alpha / omega);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) p[i] = r[i] + beta * (p[i] - omega * v[i]);
    v = a_dot_x_crs(A, p, n);
    const double rv = dot_product_omp(r_hat, v, n);
    if (rv == 0.0) {
      // A zero leaves x_half at x_old instead of dividing by zero; the iteration then rests on the
      // omega half alone.
      alpha = 0.0;
      ++st.alpha_rescues;
    } else {
      alpha = rho / rv;
    }
    combine(x_half, x_old, alpha, p, n);
    st.performed = k;
    // Only a true-residual check can stop at the half step: r still belongs to x_old, so a
    // recurrence check would judge the wrong iterate. Leaving here skips the omega half.
    if (uses_true_residual(s)) {
      st.e = check_error(s, A, rhs, x_half, r, rhs_norm, work, n);
      if (st.e < s.tol) {
        std::copy(x_half.begin(), x_half.end(), c.begin());
        st.history[k - 1] = st.e;
        st.converged = true;
        return;
      }
    }
    // sv is the residual of x_half and serves as the direction of the second half step.
    combine(sv, r, -alpha, v, n);
    t = a_dot_x_crs(A, sv, n);
    const double tt = dot_product_omp(t, t, n);
    if (tt == 0.0) {
      omega = 0.0;
      ++st.omega_rescues;
    } else {
      // This omega makes the norm of sv - omega t smallest: sv = (4, 1) and t = (2, 0) give 8 / 4
      // = 2 and the new residual (0, 1).
      omega = dot_product_omp(t, sv, n) / tt;
    }
    // c takes every full iterate, so it holds the last one when max_iter runs out.
    combine(c, x_half, omega, sv, n);
    combine(r, sv, -omega, t, n);
    st.e = check_error(s, A, rhs, c, r, rhs_norm, work, n);
    st.history[k - 1] = st.e;
    if (st.e < s.tol) {
      st.converged = true;
      return;
    }
    std::copy(c.begin(), c.begin() + n, x_old.begin());
  }
}

// Right-preconditioned form: initial guess 0; the shadow residual restarts when r.r_hat
// becomes negligible against the residual norm. Returns false for a zero right-hand side
// (c = 0, nothing further reported).
bool bicgstab_right_preconditioned(const bicgstab_obj& s, const matrix_crs_obj& A, std::span<const double> rhs,
                                   const matrix_crs_obj& P, preconditioner_kind pc, int n, std::span<double> c,
                                   run_state& st) {
  constexpr double restart_factor = 4.930380657631324e-32;  // 2^-104
  vec x_old(n, 0.0), r(rhs.begin(), rhs.begin() + n), r_hat(n), p(n), v(n, 0.0), p_hat(n), sv(n), s_hat(n), t(n),
      work(n);
  r_hat = r;
  const double rhs_norm = euclidean_norm(rhs, n);
  // Must precede the loop, where a relative check divides by rhs_norm.
  if (rhs_norm == 0.0) {
    std::fill(c.begin(), c.begin() + n, 0.0);
    solver_screen(" -> BiCGStab was called with norm(rhs) = 0. x = 0 is returned.");
    return false;
  }
  double q = euclidean_norm(r, n);
  start_lines(s, rhs_norm);
  double rho_old = 1.0, alpha = 1.0, omega = 1.0;
  // With p = r and v = 0 the first direction becomes (1 + beta) r, not r. The factor cancels for a
  // linear preconditioner, since alpha shrinks by it: beta = 4 gives 5 r and a fifth of alpha.
  p = r;
  if (s.verbose != 0) solver_screen(" -> Start iteration process");
  for (int k = 1; k <= s.max_iter; ++k) {
    double rho = dot_product_omp(r, r_hat, n);
    if (restart_factor * q > std::abs(rho)) {
      // r is formed anew from x_old, the last complete iterate, which drops the rounding error
      // gathered in the recurrence.
      const vec ax = a_dot_x_crs(A, x_old, n);
      combine(r, rhs, -1.0, ax, n);
      r_hat = r;
      ++st.restarts;
      q = euclidean_norm(r, n);
      rho = q;
    }
    const double beta = (alpha / omega) * (rho / rho_old);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) p[i] = r[i] + beta * (p[i] - omega * v[i]);
    apply_preconditioner(P, p, p_hat, n, pc);
    // A acts on the preconditioned direction, while v, sv and r stay in the space of the original
    // residual, so norm(r) can be compared with norm(rhs) directly.
    v = a_dot_x_crs(A, p_hat, n);
    const double vr = dot_product_omp(v, r_hat, n);
    if (vr == 0.0) {
      alpha = 0.0;
      ++st.alpha_rescues;
    } else {
      alpha = rho / vr;
    }
    combine(sv, r, -alpha, v, n);
    apply_preconditioner(P, sv, s_hat, n, pc);
    t = a_dot_x_crs(A, s_hat, n);
    const double tt = dot_product_omp(t, t, n);
    if (tt == 0.0) {
      omega = 0.0;
      ++st.omega_rescues;
    } else {
      omega = dot_product_omp(t, sv, n) / tt;
    }
#pragma omp parallel for schedule(static)
    // The solution moves along p_hat and s_hat, the vectors A was applied to; moving along p and
    // sv would no longer match the update of r.
    for (int i = 0; i < n; ++i) c[i] = x_old[i] + alpha * p_hat[i] + omega * s_hat[i];
    combine(r, sv, -omega, t, n);
    st.performed = k;
    st.alpha = alpha;
    st.omega = omega;
    st.e = check_error(s, A, rhs, c, r, rhs_norm, work, n);
    st.history[k - 1] = st.e;
    if (st.e < s.tol) {
      st.converged = true;
      return true;
    }
    std::copy(c.begin(), c.begin() + n, x_old.begin());
    rho_old = rho;
  }
  // The result says only that the iteration ran; here the iterations are used up and st.converged
  // is still false.
  return true;
}

}  // namespace

void initialize_bicgstab(bicgstab_obj& self, std::string_view /*solver*/, std::string_view check, double tol,
                         int max_iter, std::string_view preconditioner) {
  // Clearing all four first lets a repeated call change the check. A word that matches none leaves
  // them at 0, and check_error then uses the absolute recurrence residual.
  self.check_solution = self.check_rel_solution = self.check_residuum = self.check_rel_residuum = 0;
  const std::string_view w = trim(check);
  if (w == "CHECK_SOLUTION") self.check_solution = 1;
  if (w == "CHECK_REL_SOLUTION") self.check_rel_solution = 1;
  if (w == "CHECK_RESIDUUM") self.check_residuum = 1;
  if (w == "CHECK_REL_RESIDUUM") self.check_rel_residuum = 1;
  self.verbose = 1;
  self.max_iter = max_iter;
  self.tol = tol;
  const preconditioner_kind pc = preconditioner_kind_of(preconditioner);
  // An unknown word keeps the preconditioner settings already in self.
  if (pc != preconditioner_kind::unknown) {
    self.preconditioner = std::string(trim(preconditioner));
    self.preconditioned = pc == preconditioner_kind::none ? 0 : 1;
  }
}

iterative_outcome solve_soe(const bicgstab_obj& self, const matrix_crs_obj& A, std::span<const double> rhs, int n,
                            int step, int increment, int iteration, std::span<double> c) {
  const std::string where = "step: " + integer4_to_string(step) + ", inc: " + integer4_to_string(increment) +
                            ", iter: " + integer4_to_string(iteration);
  run_state st;
  st.history.assign(static_cast<std::size_t>(std::max(self.max_iter, 0)), 0.0);
  const bool right = self.preconditioned == 1;
  auto started = std::chrono::steady_clock::now();
  if (right) {
    if (self.verbose != 0) solver_screen_header("BiCGSTAB (right Precon.): " + where);
    const auto t0 = std::chrono::steady_clock::now();
    const preconditioner_kind pc = preconditioner_kind_of(self.preconditioner);
    matrix_crs_obj P;
    construct_preconditioner(A, P, pc);
    const double built = seconds_since(t0);
    if (self.verbose != 0) {
      solver_screen(" -> Preconditioner: " + self.preconditioner);
      solver_screen("    building preconditioner took " + real8_to_string(built) + " seconds");
      check_line(self);
    }
    // The clock restarts so that the reported time leaves out building the preconditioner.
    started = std::chrono::steady_clock::now();
    const bool ran = bicgstab_right_preconditioned(self, A, rhs, P, pc, n, c, st);
    // Released before the early return, so the path of a zero right-hand side frees it too.
    destruct_matrix_crs_obj(P);
    if (!ran) return {};
  } else {
    if (self.verbose != 0) {
      solver_screen_header("BiCGSTAB: " + where);
      solver_screen(" -> Preconditioner: none");
      check_line(self);
    }
    bicgstab_solver(self, A, rhs, n, c, st);
  }
  if (!st.converged) st.performed = self.max_iter;
  // The plain form's relative checks divide by the zero norm of a zero right-hand side and never
  // pass; its solution is zero, exactly.
  const bool zero_rhs = euclidean_norm(rhs, n) == 0.0;
  if (zero_rhs) std::fill(c.begin(), c.begin() + n, 0.0);

  // One NaN discards the whole vector: c is set to zero and the outcome carries false with a
  // reason, so no NaN reaches the caller through c.
  for (int i = 0; i < n; ++i)
    if (std::isnan(c[i])) {
      if (right) {
        solver_screen("-> BiCGStab solver got nan in x");
        solver_screen("   - alpha = " + real8_to_string(st.alpha));
        solver_screen("   - omega = " + real8_to_string(st.omega));
      }
      solver_screen(" -> BiCGStab solver got nan in x in step no. " + integer4_to_string(step) + ", increment no. " +
                    integer4_to_string(increment) + ", iteration no. " + integer4_to_string(iteration) +
                    ". Total BiCGStab-iterations performed: " + integer4_to_string(st.performed) + ". The " +
                    "final error was: " + real8_to_string(st.e));
      std::fill(c.begin(), c.begin() + n, 0.0);
      return {false, st.performed, st.e, "nan in x"};
    }
  if (self.verbose != 0) {
    if (right) solver_screen(" -> BiCGSTAB algorithm took " + real8_to_string(seconds_since(started)) + " seconds");
    solver_screen(" -> BiCGSTAB-iterations required: " + integer4_to_string(st.performed));
    solver_screen(" -> BiCGSTAB-error: " + real8_to_string(st.e));
    if (right && st.restarts > 0) solver_screen(" -> BiCGSTAB-restarts performed: " + integer4_to_string(st.restarts));
    if (st.omega_rescues > 0)
      solver_screen(" -> BiCGSTAB-rescue (omega=0) required: " + integer4_to_string(st.omega_rescues));
    if (st.alpha_rescues > 0)
      solver_screen(" -> BiCGSTAB-rescue (alpha=0) required: " + integer4_to_string(st.alpha_rescues));
    solver_screen(st.converged ? " -> BiCGSTAB algorithm converged"
                               : " -> BiCGSTAB did not converge");
  }
  // The count goes along because the history has max_iter entries, and those after the last
  // iteration are still zero.
  write_residual_history(step, increment, iteration, st.history, st.performed);
  // A zero right-hand side counts as solved whatever the check found, because c was set to the
  // zero solution above.
  return {st.converged || zero_rhs, st.performed, st.e, {}};
}

}  // namespace radide
