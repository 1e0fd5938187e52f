/*
 * Allocates, clears and releases the arrays of the global system and carries its solution through
 * the iterations of an increment. A step begins with initialize("step"), which settles the storage
 * and drops or keeps the sparsity pattern. Each iteration then clears the force vectors and lhs,
 * sums the assembled forces into rhs and turns the solver's correction c into new u, du, v and a.
 * Once an increment has converged, soe_save_converged_state shifts the state into the copies from
 * which the next update starts.
 */
#include "soe/soe.h"

#include <algorithm>
#include <cstdio>

#include "database/calculation_database.h"
#include "database/step.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

soe_ty soe;

namespace {

// Creates a vector of ndof zeros, or clears the one that exists.
void create_or_clear(std::vector<double>& x, int ndof) {
  // An existing vector keeps its length whatever ndof says, so the arrays must be released before
  // the number of equations changes.
  if (x.empty()) {
    x.assign(static_cast<std::size_t>(std::max(ndof, 0)), 0.0);
  } else {
    std::fill(x.begin(), x.end(), 0.0);
  }
}

template <class T, class A>
void release(std::vector<T, A>& x) {
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<T, A>().swap(x);
}

}  // namespace

void construct_soe(soe_ty& s, std::string_view name) {
  const int n = s.ndof;
  if (name == "all") {
    for (auto* x : {&s.rhs, &s.rhs_old, &s.f_bc, &s.f_int, &s.f_dyn, &s.f_dyn0, &s.f_body, &s.u, &s.u0,
                    &s.u00, &s.u000, &s.du, &s.du0, &s.c, &s.v, &s.v0, &s.a, &s.a0, &s.f_ext, &s.f_ext0,
                    &s.v_lag, &s.v0_lag})
      create_or_clear(*x, n);
    s.storage = "all";
  } else if (name == "c") {
    create_or_clear(s.c, n);
  } else if (name == "f_bc") {
    create_or_clear(s.f_bc, n);
  } else if (name == "f_ext") {
    create_or_clear(s.f_ext, n);
  } else if (name == "f_ext0") {
    create_or_clear(s.f_ext0, n);
  } else {
    std::printf(" soe%%construct: case not found\n");
    std::fflush(stdout);
  }
}

void destruct_soe(soe_ty& s, std::string_view name) {
  if (name == "all") {
    for (auto* x : {&s.lhs, &s.rhs, &s.rhs_old, &s.u, &s.du, &s.c, &s.f_int, &s.f_dyn, &s.f_dyn0, &s.f_body,
                    &s.f_ext, &s.f_ext0, &s.f_bc, &s.v, &s.a, &s.u0, &s.u00, &s.u000, &s.du0, &s.v0, &s.a0,
                    &s.v_lag, &s.v0_lag, &s.lhs_red, &s.rhs_red, &s.rhs_bc})
      release(*x);
    for (auto* x : {&s.ia, &s.ja, &s.iacoo, &s.prescribed_dofs, &s.free_dofs}) release(*x);
    release(s.element_positions);
    release(s.element_offsets);
    std::string().swap(s.storage);
    return;
  }
  struct named {
    std::string_view name;
    std::vector<double> soe_ty::*member;
  };
  static constexpr named arrays[] = {
      {"lhs", &soe_ty::lhs},         {"rhs", &soe_ty::rhs},         {"u", &soe_ty::u},
      {"u0", &soe_ty::u0},           {"u00", &soe_ty::u00},         {"u000", &soe_ty::u000},
      {"du", &soe_ty::du},           {"du0", &soe_ty::du0},         {"c", &soe_ty::c},
      {"v", &soe_ty::v},             {"v0", &soe_ty::v0},           {"a", &soe_ty::a},
      {"a0", &soe_ty::a0},           {"lhs_red", &soe_ty::lhs_red}, {"rhs_red", &soe_ty::rhs_red},
      {"rhs_bc", &soe_ty::rhs_bc},   {"f_int", &soe_ty::f_int},     {"f_dyn", &soe_ty::f_dyn},
      {"f_dyn0", &soe_ty::f_dyn0},   {"f_body", &soe_ty::f_body},   {"f_ext", &soe_ty::f_ext},
      {"f_ext0", &soe_ty::f_ext0},   {"f_bc", &soe_ty::f_bc}};
  for (const auto& a : arrays)
    if (a.name == name) release(s.*(a.member));
}

void soe_ty::initialize(std::string_view mode, std::string_view solver_word) {
  if (mode == "iteration") {
    for (auto* x : {&rhs, &f_int, &f_dyn, &f_body, &f_bc, &f_ext, &f_dashpot}) std::fill(x->begin(), x->end(), 0.0);
    std::fill(lhs.begin(), lhs.end(), 0.0);
    return;
  }
  if (mode != "step")
    report_error("Subroutine \"soe%initialize:iteration\" got wrong input mode = " + std::string(mode));
  const std::string_view w = trim_right(solver_word);
  if (w == "LAPACK") {
    storage = "full";
  } else if (solver_family_of(w) != solver_family::none) {  // the words of the solver table
    // A rebuilt pattern may differ in size, so index arrays, scatter positions and values go
    // together. Otherwise the pattern stays and only the values are cleared.
    if (rebuild_pattern != 0) {
      release(lhs);
      release(ia);
      release(ja);
      release(iacoo);
      release(element_positions);
      release(element_offsets);
      storage = "sparse";
    } else {
      std::fill(lhs.begin(), lhs.end(), 0.0);
      storage = "crs";
    }
  } else {
    report_error("Subroutine \"soe%initialize:step\" got wrong solver name = " + std::string(solver_word));
  }
  // Reset once per step, since the iteration mode returned above: external forces flagged in one
  // iteration stay flagged for the following ones.
  external_forces_added = 0;
}

void soe_ty::soe_calculate_residual(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const calculation_ty& k = step.calculation;
  const double alpha = step.dynamic.alpha;
  rhs.resize(f_int.size());
  const std::size_t n = f_int.size();
  if (external_forces_added != 0) {
    if (k.is_dynamic != 0) {
      // The external forces are weighted between both ends of the increment: with alpha = -0.1,
      // f_ext = 10 and f_ext0 = 8 they enter as 0.9 * 10 + 0.1 * 8 = 9.8. alpha = 0 gives f_ext
      // alone.
      for (std::size_t i = 0; i < n; ++i)
        rhs[i] = f_dyn[i] + f_int[i] + (1.0 + alpha) * f_ext[i] - alpha * f_ext0[i];
    } else if (k.is_explicit != 0) {
      for (std::size_t i = 0; i < n; ++i) rhs[i] = f_int[i] + f_ext[i] + f_dyn[i];
    } else {
      for (std::size_t i = 0; i < n; ++i) rhs[i] = f_int[i] + f_ext[i];
    }
  } else if (k.is_dynamic != 0 || k.is_explicit != 0) {
    for (std::size_t i = 0; i < n; ++i) rhs[i] = f_int[i] + f_dyn[i];
  } else {
    rhs = f_int;
  }
}

void soe_ty::soe_update_current_state(int istep) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const calculation_ty& k = step.calculation;
  const double dt = step.time.dt;
  const std::size_t n = c.size();
  v_lag.assign(n, 0.0);
  if (k.is_explicit != 0) {
    // Central differences: the velocities of the middle of the increment follow from those of
    // the middle of the increment before (or, at a full time level, from those of its start)
    // by the accelerations at the start of this one; the solution moves with them.
    const double half = 0.5 * dt;
    v0_lag.resize(n, 0.0);
    const auto update = [&](std::size_t i) {
      // The lag makes up the distance to the start of the increment: with dt = 0.2 a velocity at a
      // full time level (lag 0) advances by 0.1 * a, one left at mid-increment (lag 0.1) by 0.2 *
      // a.
      v[i] = v0[i] + (v0_lag[i] + half) * a[i];
      u[i] = u0[i] + dt * v[i];
      du[i] = dt * v[i];
      v_lag[i] = half;
    };
    if (explicit_first >= 1) {
      for (int i = explicit_first - 1; i <= explicit_last - 1; ++i) {
        // Here c is an acceleration, while in the implicit block below it is a correction added to
        // du.
        a[i] = c[i];
        update(static_cast<std::size_t>(i));
      }
      for (int i = implicit_first - 1; i <= implicit_last - 1; ++i) {
        du[i] += c[i];
        u[i] = du[i] + u0[i];
        v[i] = du[i] / dt;
        a[i] = (v[i] - v0[i]) / dt;
      }
    } else {
      a = c;
      v.resize(n);
      u.resize(n);
      du.resize(n);
      for (std::size_t i = 0; i < n; ++i) update(i);
    }
    rhs_old = rhs;
    apply_boundary_conditions(istep, dt, step.time.t);
    // Prescribed velocities hold at the time of the solution.
    for (const int g : prescribed_dofs) v_lag[static_cast<std::size_t>(g)] = 0.0;
    soe_project_explicit_constraints(istep);
    return;
  }

  // v_lag stays zero from above, as these velocities belong to the time of u. Clearing the rates
  // leaves them zero in a step neither transient nor dynamic.
  v.assign(n, 0.0);
  a.assign(n, 0.0);
  // The factor scales this one correction and is read before the reset: c = 0.4 with eta = 0.5
  // adds 0.2 to du.
  const double factor = step.line_search.eta;
  for (std::size_t i = 0; i < n; ++i) du[i] += factor * c[i];
  step.line_search.line_search_reset();
  u.resize(n);
  for (std::size_t i = 0; i < n; ++i) u[i] = u0[i] + du[i];
  if (k.is_transient != 0) {
    for (std::size_t i = 0; i < n; ++i) v[i] = du[i] / dt;
  } else if (k.is_dynamic != 0) {
    const double beta = step.dynamic.beta;
    const double gamma = step.dynamic.gamma;
    // Both rates are recomputed from the whole increment and the converged state, so nothing
    // accumulates over the iterations.
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = ((du[i] - dt * v0[i]) / (dt * dt) - (0.5 - beta) * a0[i]) / beta;
      v[i] = v0[i] + dt * ((1.0 - gamma) * a0[i] + gamma * a[i]);
    }
  }
  apply_boundary_conditions(istep, dt, step.time.t);
  rhs_old = rhs;
}

void soe_ty::soe_save_converged_state() {
  rhs_old = rhs;
  // Oldest first, or a state would be overwritten before it is passed on: u000, u00, u0, u = 1, 2,
  // 3, 4 become 2, 3, 4, 4.
  u000 = u00;
  u00 = u0;
  u0 = u;
  du0 = du;
  v0 = v;
  v0_lag = v_lag;
  a0 = a;
  f_ext0 = f_ext;
}

double soe_ty::velocity_at_solution_time(std::size_t i, bool converged) const {
  const std::vector<double>& x = converged ? v0 : v;
  const std::vector<double>& lag = converged ? v0_lag : v_lag;
  const std::vector<double>& rate = converged ? a0 : a;
  // A velocity of 2 with lag 0.1 and rate 5 gives 2.5. Without a lag or rate entry for i the
  // stored velocity is returned unchanged.
  return i < lag.size() && i < rate.size() ? x[i] + lag[i] * rate[i] : x[i];
}

std::int64_t soe_ty::crs_position(int row, int col) const {
  const int target = col + 1;
  // Scans the row from its start, so the cost grows with its length. Row pointers 1 and 4 give the
  // 0-based positions 0 to 2.
  for (int p = ia[static_cast<std::size_t>(row)] - 1; p < ia[static_cast<std::size_t>(row) + 1] - 1; ++p)
    if (ja[static_cast<std::size_t>(p)] == target) return p;
  return -1;
}

}  // namespace radide
