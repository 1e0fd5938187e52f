/*
 * Solves one linear system in cycles of l BiCG steps and one minimal-residual step, working on the
 * operator A M^-1. initialize_bicgstabl must have filled the settings record; solve_soe then sets
 * up the preconditioner P, runs bicgstabl_solver and turns run_state into the outcome, the screen
 * report and the residual history. During the iteration the solution is held in two pieces, xp in
 * the original variable and c as a correction in the preconditioned one, which are joined on the
 * way out. When bicgstabl_solver returns false, c is already final and solve_soe reports nothing
 * further.
 */
#include "solver/bicgstabl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "math/lapack.h"
#include "math/vector_kernels.h"
#include "report/report.h"
#include "solver/iterative_common.h"
#include "solver/preconditioner.h"
#include "tools/strings.h"

namespace radide {

namespace {

using vec = std::vector<double>;


// The small dense problem of the minimal-residual part, (l+1) x (l+1), column-major.
struct small_problem {
  int l = 0;
  // z stays intact while lu, its copy, is overwritten by LAPACK, because form() still needs z
  // after the factorisation. y is the scratch of form() and must not be passed to it as an
  // argument.
  vec z, lu, y0, yl, y;
  // Only the inner block of l-1 rows is factorised, so l = 4 gives 5 x 5 arrays but 3 pivots.
  std::vector<int> pivots;
  explicit small_problem(int degree)
      : l(degree),
        z(static_cast<std::size_t>((degree + 1) * (degree + 1)), 0.0),
        lu(z.size(), 0.0),
        y0(static_cast<std::size_t>(degree + 1), 0.0),
        yl(y0.size(), 0.0),
        y(y0.size(), 0.0),
        pivots(static_cast<std::size_t>(degree - 1), 0) {}
  double& Z(int i, int j) { return z[static_cast<std::size_t>(i + (l + 1) * j)]; }
  // y = Z x (Z symmetric).
  void times(const vec& x, vec& out) {
    for (int i = 0; i <= l; ++i) {
      double s = 0.0;
      for (int j = 0; j <= l; ++j) s += Z(i, j) * x[j];
      out[i] = s;
    }
  }
  // Since Z(i, j) is the dot product of r[i] and r[j], this equals the dot product of the two
  // residual combinations with coefficients a and b, without touching a vector of length n.
  // form(a, a) is therefore a squared norm.
  double form(const vec& a, const vec& b) {  // a . Z b
    times(b, y);
    double s = 0.0;
    for (int i = 0; i <= l; ++i) s += a[i] * y[i];
    return s;
  }
  // "Problem-<k>" once for every column of the small arrays that holds a NaN.
  void report_nans(const char* text) {
    // Only prints: the iteration goes on with the NaN. A column starts at m * j because the arrays
    // are column-major.
    const int m = l + 1;
    auto column_has_nan = [m](const double* col) {
      for (int i = 0; i < m; ++i)
        if (std::isnan(col[i])) return true;
      return false;
    };
    for (int j = 0; j < m; ++j)
      if (column_has_nan(&z[static_cast<std::size_t>(m * j)])) solver_screen(text);
    for (int j = 0; j < m; ++j)
      if (column_has_nan(&lu[static_cast<std::size_t>(m * j)])) solver_screen(text);
    for (const vec* v : {&y0, &yl, &y})
      if (column_has_nan(v->data())) solver_screen(text);
  }
};

// Filled by bicgstabl_solver and read by solve_soe. The history is written by index, so it needs
// max_iter entries beforehand; performed also counts a cycle that was broken off.
struct run_state {
  double e = 0.0;
  int performed = 0;
  bool converged = false;
  std::string breakdown;  // the coefficient that broke the iteration down, empty when none
  vec history;
};

// A breakdown of the recurrences (rho0 or sigma zero or not a number): the screen block, the
// solve ends without a solution (c = 0) and is not converged.
bool broke_down(run_state& st, const char* what, std::span<double> c, int n) {
  constexpr const char* line = "= = = = = = = = = = = = = = = = = = = = = = = = = ";
  std::printf(" %s\n  -> BiCGSTAB(l) breakdown: got %s\n %s\n", line, what, line);
  std::fflush(stdout);
  st.breakdown = what;
  // At this point c is just the correction in the preconditioned variable, not a solution, so it
  // is cleared; what xp has gathered is dropped as well.
  std::fill(c.begin(), c.begin() + n, 0.0);
  return false;
}

// A M^-1 x into out, with the scratch for M^-1 x.
void a_minv(const matrix_crs_obj& A, const matrix_crs_obj& P, preconditioner_kind pc, std::span<const double> x,
            vec& scratch, std::span<double> out, int n) {
  apply_preconditioner(P, x, scratch, n, pc);
  const vec y = a_dot_x_crs(A, scratch, n);
  std::copy(y.begin(), y.end(), out.begin());
}

// The iteration. Returns false when nothing more is to be reported (zero right-hand side,
// convergence with the initial guess, or a breakdown).
bool bicgstabl_solver(const bicgstabl_obj& s, const matrix_crs_obj& A, std::span<const double> rhs,
                      const matrix_crs_obj& P, preconditioner_kind pc, int n, std::span<double> c, run_state& st,
                      std::chrono::steady_clock::time_point& started) {
  constexpr double delta = 0.01;  // reliable-update threshold
  constexpr double angle = 0.7;   // convex combination of the two polynomials
  const int l = s.degree;
  vec scratch(n, 0.0);
  const double rhs_norm = euclidean_norm(rhs, n);
  if (s.verbose != 0) {
    solver_screen(" -> Tolerance = " + real8_to_string(s.tol));
    solver_screen(" -> Initial L2-norm of rhs = " + real8_to_string(rhs_norm));
    solver_screen(" -> Max. number of iterations = " + integer4_to_string(s.max_iter));
  }
  // Has to come before the divisions by rhs_norm. The breakdown text stays empty, so solve_soe
  // returns this case as converged after 0 cycles.
  if (rhs_norm == 0.0) {
    std::fill(c.begin(), c.begin() + n, 0.0);
    solver_screen(" -> BiCGStab(l) was called with norm(rhs) = 0. x = 0 is returned.");
    return false;
  }
  started = std::chrono::steady_clock::now();
  std::vector<vec> r(static_cast<std::size_t>(l) + 1, vec(n, 0.0)), u(r);
  // rt is the shadow residual, fixed for the whole solve. bp is the residual belonging to xp, so
  // bp = rhs - A xp has to hold whenever xp changes.
  vec rt(n), xp(n), bp(n);
  small_problem sp(l);

  std::copy(rhs.begin(), rhs.begin() + n, c.begin());
  {
    const vec ac = a_dot_x_crs(A, c, n);
    add_vectors_omp(r[0], rhs, ac, 1.0, -1.0, n);
  }
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) {
    rt[i] = r[0][i];
    bp[i] = r[0][i];
    xp[i] = c[i];
  }
  const double rnrm0 = euclidean_norm(r[0], n);
  st.e = rnrm0 / rhs_norm;
  // c still equals the initial guess rhs here, so leaving now hands back that guess. Once c is
  // cleared below, every successful exit has to go through finish.
  if (st.e < s.tol) {
    solver_screen(" -> BiCGStab(l) converged with initial guess.");
    solver_screen(" -> BiCGSTAB(l)-error: " + real8_to_string(st.e));
    return false;
  }
  std::fill(c.begin(), c.begin() + n, 0.0);
  if (s.verbose != 0) solver_screen(" -> Start iteration process");

  // c holds the correction in the preconditioned variable: x = M^-1 c + xp.
  auto finish = [&] {
    apply_preconditioner(P, c, scratch, n, pc);
    add_vectors_omp(c, scratch, xp, 1.0, 1.0, n);
    return true;
  };
  double mxnrmx = rnrm0, mxnrmr = rnrm0;
  // With alpha = 0 the first beta is 0, so the first direction u[0] is simply r[0]; rho0 = 1 and
  // omega = 1 only make the first divisor -1.
  double rho0 = 1.0, omega = 1.0, alpha = 0.0;
  vec tmp(n);
  for (int m = 1; m <= s.max_iter; ++m) {
    st.performed = m;
    // Carries the previous cycle's minimal-residual step into the BiCG recurrence. If omega or the
    // last rho1 was 0, this product is 0 and the next test reports the breakdown.
    rho0 = -omega * rho0;
    for (int k = 1; k <= l; ++k) {
      const double rho1 = dot_product_omp(rt, r[k - 1], n);
      if (rho0 == 0.0) return broke_down(st, "rho0 = 0", c, n);
      if (std::isnan(rho0)) return broke_down(st, "rho0 = NaN", c, n);
      const double beta = alpha * rho1 / rho0;
      rho0 = rho1;
      // Each u[j] becomes r[j] - beta u[j]. Swapping with tmp exchanges storage instead of
      // copying, which works because both have n entries.
      for (int j = 0; j < k; ++j) {
        add_vectors_omp(tmp, r[j], u[j], 1.0, -beta, n);
        u[j].swap(tmp);
      }
      // Adds the next level, u[k] = A M^-1 u[k-1]. Levels above k are left over from the previous
      // cycle and are rebuilt before they are read.
      a_minv(A, P, pc, u[k - 1], scratch, u[k], n);
      const double sigma = dot_product_omp(rt, u[k], n);
      if (sigma == 0.0) return broke_down(st, "sigma = 0", c, n);
      if (std::isnan(sigma)) return broke_down(st, "sigma = NaN", c, n);
      alpha = rho1 / sigma;
      for (int i = 0; i < n; ++i) c[i] += alpha * u[0][i];
      // Uses u[j + 1], the image of u[j] under A M^-1, so that r[j + 1] = A M^-1 r[j] still holds
      // after the step. r[k] is then computed afresh from the updated r[k-1].
      for (int j = 0; j < k; ++j) {
        add_vectors_omp(tmp, r[j], u[j + 1], 1.0, -alpha, n);
        r[j].swap(tmp);
      }
      a_minv(A, P, pc, r[k - 1], scratch, r[k], n);
      const double rnrm = euclidean_norm(r[0], n);
      mxnrmx = std::max(mxnrmx, rnrm);
      mxnrmr = std::max(mxnrmr, rnrm);
      st.e = rnrm / rhs_norm;
      // There is one history entry per cycle: each BiCG step overwrites it, and the end of the
      // cycle does so once more unless the solve stops here.
      st.history[m - 1] = st.e;
      if (st.e < s.tol) {
        st.converged = true;
        return finish();
      }
    }

    // Minimal-residual part on the Gram matrix of the residuals.
    for (int i = 0; i <= l; ++i)
      for (int j = 0; j <= i; ++j) sp.Z(i, j) = sp.Z(j, i) = dot_product_omp(r[i], r[j], n);
    const int inner = l - 1, ld = l + 1;
    sp.lu = sp.z;
    int info = 0;
    // The block starts at row 1, column 1 of the full array and keeps its leading dimension. For l
    // = 4, ld is 5, the start is lu[6] and the block is 3 x 3.
    double* block = &sp.lu[static_cast<std::size_t>(1 + ld)];  // Z(1 .. l-1, 1 .. l-1)
    dgetrf_(&inner, &inner, block, &ld, sp.pivots.data(), &info);
    const int one = 1;
    sp.y0.assign(static_cast<std::size_t>(l) + 1, 0.0);
    sp.yl.assign(sp.y0.size(), 0.0);
    // y0 and yl are coefficient vectors over r[0] to r[l]. y0 fixes entry 0 at -1 and entry l at
    // 0, yl the reverse; the two solves below fill the entries between so that each combination
    // has the smallest norm.
    sp.y0[0] = -1.0;
    sp.yl[l] = -1.0;
    for (int i = 1; i < l; ++i) {
      sp.y0[i] = sp.Z(i, 0);
      sp.yl[i] = sp.Z(i, l);
    }
    dgetrs_("N", &inner, &one, block, &ld, sp.pivots.data(), &sp.y0[1], &inner, &info, 1);
    dgetrs_("N", &inner, &one, block, &ld, sp.pivots.data(), &sp.yl[1], &inner, &info, 1);
    sp.report_nans("Problem-1");
    const double kappa0 = std::sqrt(sp.form(sp.y0, sp.y0));
    const double kappal = std::sqrt(sp.form(sp.yl, sp.yl));
    const double varrho = sp.form(sp.yl, sp.y0) / (kappa0 * kappal);
    // varrho is the cosine between the two combinations. Its size is raised to at least 0.7 with
    // the sign kept: 0.2 becomes 0.7, -0.2 becomes -0.7, and -0.9 stays. This keeps omega from
    // becoming tiny when the combinations are nearly orthogonal.
    const double gamma_hat = std::copysign(std::max(std::abs(varrho), angle), varrho);
    for (int i = 0; i <= l; ++i) sp.y0[i] -= gamma_hat * kappa0 / kappal * sp.yl[i];
    sp.report_nans("Problem-2");
    // yl[l] is -1 and y0[l] was 0, so omega equals gamma_hat * kappa0 / kappal. y0[0] is still -1
    // because yl[0] is 0.
    omega = sp.y0[l];
    for (int j = 1; j <= l; ++j) {
      const double yj = sp.y0[j];
      for (int i = 0; i < n; ++i) {
        u[0][i] -= yj * u[j][i];
        // Must precede the update of r[0]: for j = 1 this line reads r[0][i], and it needs the
        // value from before the polynomial step.
        c[i] += yj * r[j - 1][i];
        r[0][i] -= yj * r[j][i];
      }
    }
    // Gives the norm of the new r[0] from the small matrix alone, which still describes the
    // residuals before the update, so no further long dot product is needed.
    const double rnrm = std::sqrt(sp.form(sp.y0, sp.y0));

    // Reliable update: the recursive residual is replaced by the true one, and the solution
    // gathered into xp, when the residual has dropped far enough below its recent peaks.
    mxnrmx = std::max(mxnrmx, rnrm);
    mxnrmr = std::max(mxnrmr, rnrm);
    // With rnrm0 = 1 and a peak of 5, a residual of 0.005 moves the solution into xp. With a peak
    // of 50, a residual of 0.2 only replaces r[0], being below 0.5 but not below 0.01. rnrm0 never
    // changes, so after a reset the peak must rise above it again before the next update.
    const bool update_solution = rnrm < delta * rnrm0 && rnrm0 < mxnrmx;
    const bool replace_residual = (rnrm < delta * mxnrmr && rnrm0 < mxnrmr) || update_solution;
    if (replace_residual) {
      a_minv(A, P, pc, c, scratch, tmp, n);
      add_vectors_omp(r[0], bp, tmp, 1.0, -1.0, n);
      mxnrmr = rnrm;
      if (update_solution) {
        apply_preconditioner(P, c, scratch, n, pc);
        // Adds the correction to xp, then restarts c at 0 and makes the true residual the new bp.
        // All three belong together; otherwise the next replacement would compute its residual
        // from a mismatched pair.
        axpy_omp(scratch, 1.0, xp, n);
        std::fill(c.begin(), c.begin() + n, 0.0);
        bp = r[0];
        mxnrmx = rnrm;
      }
    }
    st.e = rnrm / rhs_norm;
    st.history[m - 1] = st.e;
    if (st.e < s.tol) {
      st.converged = true;
      return finish();
    }
  }
  return finish();
}

}  // namespace

void initialize_bicgstabl(bicgstabl_obj& self, std::string_view solver, double tol, int max_iter,
                          std::string_view preconditioner) {
  std::string digits(trim(solver));
  remove_character(digits, "BICGSTAB(");
  remove_character(digits, ")");
  // atoi gives 0 when no digits are left, and the solver needs a degree of at least 1 for its
  // array sizes.
  self.degree = std::atoi(digits.c_str());
  self.verbose = 1;
  self.max_iter = max_iter;
  self.tol = tol;
  const preconditioner_kind pc = preconditioner_kind_of(preconditioner);
  if (pc != preconditioner_kind::unknown && pc != preconditioner_kind::milu) {
    self.preconditioner = std::string(trim(preconditioner));
    self.preconditioned = pc == preconditioner_kind::none ? 0 : 1;
  }
}

iterative_outcome solve_soe(const bicgstabl_obj& self, const matrix_crs_obj& A, std::span<const double> rhs, int n,
                            int step, int increment, int iteration, std::span<double> c) {
  const std::string where = "step: " + integer4_to_string(step) + ", inc: " + integer4_to_string(increment) +
                            ", iter: " + integer4_to_string(iteration);
  run_state st;
  st.history.assign(static_cast<std::size_t>(std::max(self.max_iter, 0)), 0.0);
  matrix_crs_obj P;
  preconditioner_kind pc = preconditioner_kind::diagonal;  // M^-1 = I when none is built
  if (self.preconditioned == 1) {
    if (self.verbose != 0) solver_screen_header("BiCGSTAB(l) (right Precon.): " + where);
    pc = preconditioner_kind_of(self.preconditioner);
    const auto t0 = std::chrono::steady_clock::now();
    construct_preconditioner(A, P, pc);
    const double built = seconds_since(t0);
    if (self.verbose != 0) {
      solver_screen(" -> Polynomial degree: " + integer4_to_string(self.degree));
      solver_screen(" -> Preconditioner: " + self.preconditioner);
      solver_screen("    building preconditioner took " + real8_to_string(built) + " seconds");
      solver_screen(" -> Check: norm(r)/norm(rhs) < tolerance");
    }
  } else {
    // A diagonal matrix of ones stands for the identity, so the iteration runs through the same
    // code with and without a preconditioner.
    P.n = n;
    P.is_diagonal = 1;
    P.a.assign(static_cast<std::size_t>(n), 1.0);
    if (self.verbose != 0) {
      solver_screen_header("BiCGSTAB(l): " + where);
      solver_screen(" -> Polynomial degree: " + integer4_to_string(self.degree));
      solver_screen(" -> Preconditioner: none");
      solver_screen(" -> Check: norm(r)/norm(rhs) < tolerance");
    }
  }
  auto started = std::chrono::steady_clock::now();
  const bool report = bicgstabl_solver(self, A, rhs, P, pc, n, c, st, started);
  destruct_matrix_crs_obj(P);
  // An empty breakdown text means a zero right-hand side or an initial guess that was good enough,
  // and counts as converged. No residual history is written on this path.
  if (!report) return {st.breakdown.empty(), st.performed, st.e, st.breakdown};
  if (!st.converged) st.performed = self.max_iter;
  for (int i = 0; i < n; ++i)
    if (std::isnan(c[i])) {
      solver_screen("-> BiCGStab(l) solver got nan in x");
      solver_screen(" -> BiCGStab(l) solver got nan in x in step no. " + integer4_to_string(step) +
                    ", increment no. " + integer4_to_string(increment) + ", iteration no. " +
                    integer4_to_string(iteration) + ". Total BiCGStab(l)-iterations performed: " +
                    integer4_to_string(st.performed) + ". The " + "final error was: " + real8_to_string(st.e));
      // One NaN discards the whole vector and returns a failure, even if the residual check had
      // passed.
      std::fill(c.begin(), c.begin() + n, 0.0);
      return {false, st.performed, st.e, "nan in x"};
    }
  if (self.verbose != 0) {
    solver_screen(" -> BiCGSTAB(l) algorithm took " + real8_to_string(seconds_since(started)) + " seconds");
    solver_screen(" -> BiCGSTAB(l)-iterations required: " + integer4_to_string(st.performed));
    solver_screen(" -> BiCGSTAB(l)-error: " + real8_to_string(st.e));
    solver_screen(st.converged ? " -> BiCGSTAB(l) algorithm converged"
                               : " -> BiCGSTAB(l) did not converge");
  }
  write_residual_history(step, increment, iteration, st.history, st.performed);
  return {st.converged, st.performed, st.e, {}};
}

}  // namespace radide
