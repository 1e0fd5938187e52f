#include "analysis/analysis_driver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "contacts/contact_convergence.h"
#include "contacts/contact_driver.h"
#include "contacts/contact_holds.h"
#include "contacts/contact_surfaces.h"
#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/constraint_completion.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/extra_nodes_27.h"
#include "database/material.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "elements/element_master.h"
#include "elements/assembly.h"
#include "fem/extra_nodes.h"
#include "analysis/explicit_stability.h"
#include "analysis/limit_load.h"
#include "analysis/line_search.h"
#include "database/distributed_load_kinds.h"
#include "load/load_assembly.h"
#include "fem/non_local.h"
#include "fem/time_increment.h"
#include "initial/initial_state.h"
#include "load/load_checks.h"
#include "materials/material_checks.h"
#include "materials/start_state.h"
#include "output/output_handler.h"
#include "output/restart.h"
#include "report/report.h"
#include "report/stop_signals.h"
#include "run_report/run_report.h"
#include "soe/convergence.h"
#include "soe/soe.h"
#include "analysis/submodel_analysis.h"
#include "solver/pardiso.h"
#include "solver/solver_library.h"
#include "tools/fformat.h"
#include "analysis/memory_estimate.h"
#include "report/cutback_cause.h"
#include "report/out_of_memory.h"
#include "analysis/step_commands.h"
#include "tools/strings.h"
#include "tools/timer.h"
#include "database/user_libraries.h"
#include "workload/workload.h"

namespace radide {

namespace {

std::string leading_blanks_removed(const std::string& w) { return w.substr(std::min(w.find_first_not_of(' '), w.size())); }

// Position of a termination strain component in the point strain vectors (system Voigt order
// 11, 22, 33, 12, 13, 23); -1 for another code.
int termination_position(std::string_view component) {
  std::string code(component);
  if (!code.empty() && (code[0] == 'E' || code[0] == 'e')) code.erase(0, 1);
  static constexpr std::string_view codes[] = {"11", "22", "33", "12", "13", "23"};
  for (int k = 0; k < 6; ++k)
    if (code == codes[k]) return k;
  return -1;
}

void evaluate_amplitudes(const step_ty& step, int istep, int inc, double t, double dt) {
  for (amplitude_ty& a : amplitudes) {
    if (a.user != 0) {
      double values[3];
      user_::amplitude_get_user_value_at_time(values, step.time, a.nproperties, a.properties);
      a.value = values[0];
      a.rate = values[1];
      a.rate2 = values[2];
      continue;
    }
    a.amplitude_get_value_at_time(istep + 1, inc, t, dt, convergence.terminate);
  }
}

// The amplitudes and loads of an increment ending at step time t. Central differences take an
// explicit increment's accelerations at its start: its loads are those of its start time t - dt,
// while the amplitudes keep their values at t for the prescribed values its update writes. A step
// with an instance integrated implicitly (`mixed`) keeps the loads of t, which its implicit block
// iterates on.
void evaluate_increment_loads(step_ty& step, int istep, int inc, bool mixed) {
  const double t = step.time.t, dt = step.time.dt;
  evaluate_amplitudes(step, istep, inc, t, dt);
  if (step.calculation.is_explicit == 0 || mixed) {
    evaluate_step_loads(step);
    return;
  }
  const std::vector<amplitude_ty> at_end = amplitudes;
  step.time.t = std::max(t - dt, 0.0);
  evaluate_amplitudes(step, istep, inc, step.time.t, dt);
  evaluate_step_loads(step);
  step.time.t = t;
  amplitudes = at_end;
}

// One solve of the start state of a dynamic step, with the step's boundary conditions and the
// full mass (elements, mass points, linear constraints), into `target`: M x = f (the first
// preliminary pass, without loads) or M a0 = f_ext - f (the initial-acceleration pass, with the
// loads at step time 0).
void solve_start_state(analysis& run, int istep, std::vector<double>& target, bool with_loads) {
  const assembly_context ctx = run.assembly(istep);
  step_ty& step = ctx.step;
  soe_ty& s = run.system;
  int status = 0;
  s.initialize("iteration");
  assemble_elements(ctx, 0, 0, status);
  if (with_loads) {
    if (!step.dloads.empty()) assemble_distributed_loads(ctx);
    if (!step.cloads.empty()) assemble_concentrated_loads(ctx);
    assemble_prescribed_pressure_faces(ctx);
  }
  s.rhs.resize(s.f_int.size());
  for (std::size_t i = 0; i < s.f_int.size(); ++i) s.rhs[i] = s.f_int[i] + s.f_dyn[i] + s.f_ext[i];
  s.impose_boundary_conditions();
  s.soe_impose_equations(istep);
  s.soe_impose_mass_points(istep);
  solve_system(run, istep, 0, 0);
  // No smaller increment repeats these solves: a correction that missed its tolerance stops.
  if (!solver_failure().empty())
    report_error(solver_failure() + " It was the solve of the start state of the dynamic step " +
                 std::string(trim_right(step.name)) + ".");
  target = s.c;
  std::fill(s.du.begin(), s.du.end(), 0.0);
}

// The loads and boundary conditions of step time 0 of a dynamic step, for the solves of its
// start state.
void start_dynamic_step_at_time_zero(analysis& run, int istep) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  soe_ty& s = run.system;
  step.time.t = 0.0;
  step.time.dt = step.time.dt_prev;
  s.initialize("step", std::string(trim_right(step.solver.name)));
  evaluate_amplitudes(step, istep, 0, step.time.t, step.time.dt);
  evaluate_step_loads(step);
  timer_start_recorder(timer.boundary_condition_init);
  s.initialize_boundary_conditions(istep);
  timer_end_recorder(timer.boundary_condition_init);
}

// After the initial-acceleration pass: the start state's forces are those the first increment's
// HHT term weighs, as are the loads it balances; the velocities are those of step time 0.
void accept_dynamic_start_state(analysis& run) {
  soe_ty& s = run.system;
  s.a = s.a0;
  for (element_base_ty& el : run.elements.no) el.f_static_conv = el.f_static;
  for (auto* x : {&s.v_lag, &s.v0_lag}) std::fill(x->begin(), x->end(), 0.0);
  s.f_ext0 = s.f_ext;
}

// The two preliminary solves of a dynamic step with initial conditions: the first starts the
// step at rest (v0 = 0), the second solves M a0 = f_ext - f for the initial accelerations under
// the loads at step time 0, so that the step starts in equilibrium.
void preliminary_dynamic_solves(analysis& run, int istep) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  soe_ty& s = run.system;
  for (auto* x : {&s.f_int, &s.f_dyn, &s.du, &s.v, &s.a, &s.rhs, &s.lhs}) std::fill(x->begin(), x->end(), 0.0);
  step.calculation.initial_pass = 0;
  start_dynamic_step_at_time_zero(run, istep);
  solve_start_state(run, istep, s.v0, false);
  step.calculation.dynamic_initial = 0;
  s.initialize("step", std::string(trim_right(step.solver.name)));
  step.calculation.initial_pass = 1;
  solve_start_state(run, istep, s.a0, true);
  step.calculation.initial_pass = 0;
  s.v = s.v0;
  accept_dynamic_start_state(run);
}

// A dynamic step after an explicit one keeps the velocities of the explicit step's end time but
// not its accelerations: those balance the loads of the explicit step's end with the lumped mass,
// while the first increment's Newmark update integrates from accelerations of the new step's
// loads and its own mass. A load that ends with the explicit step would otherwise act on through
// half of the first increment (a body pushed and then let go flew 3 % too far). The accelerations
// come from the initial-acceleration pass, M a0 = f_ext - f under the loads at step time 0.
void dynamic_accelerations_after_explicit_step(analysis& run, int istep) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  soe_ty& s = run.system;
  for (auto* x : {&s.f_int, &s.f_dyn, &s.du, &s.rhs, &s.lhs}) std::fill(x->begin(), x->end(), 0.0);
  s.v = s.v0;
  s.a = s.a0;
  start_dynamic_step_at_time_zero(run, istep);
  step.calculation.initial_pass = 1;
  solve_start_state(run, istep, s.a0, true);
  step.calculation.initial_pass = 0;
  accept_dynamic_start_state(run);
}

// The first increment of an explicit step comes from its time line: above the critical
// increment (known once the elements have been assembled) it is shortened to it, step time
// included. Later increments follow the critical increment of the assembly before. The first
// time in a step the time line asks for more (its first increment or its dt_min), a warning
// names the critical increment. True when shortened.
bool limit_explicit_increment(step_ty& step, int inc, bool& warned) {
  time_ty& time = step.time;
  const double critical = time.dt_crit * time.crit_factor;
  if (time.dt_crit >= initial_dt_crit || !(critical > 0.0)) return false;
  const double asked = std::max(time.dt, time.dt_min);
  if (!warned && asked > critical) {
    warned = true;
    report_warning("The time line of the explicit step " + std::string(trim_right(step.name)) + " asks for the time increment " +
                   real8_to_string(asked) + ", above the critical time increment " + real8_to_string(critical) +
                   " of the step: its increments are kept at or below the critical one.");
  }
  if (inc != 1 || !(time.dt > critical)) return false;
  time.t += critical - time.dt;
  time.dt = critical;
  time.dt_prev = critical;  // as for every first increment: the increment in use
  return true;
}

// Share of the gravity load that the initial state of a geostatic step leaves out of balance,
// beyond which the step warns: initial stresses that balance the weight leave only the
// discretisation error, far below it.
constexpr double geostatic_imbalance_limit = 0.05;

// The out-of-balance force of the first iteration of a geostatic step (the residual before any
// correction) over the gravity load, both measured at the free displacement equations; 0 without
// a gravity load there.
double geostatic_imbalance(const model_database& model, const soe_ty& s, std::span<const double> residual0) {
  std::vector<char> prescribed(s.f_body.size(), 0);
  for (const int g : s.prescribed_dofs)
    if (static_cast<std::size_t>(g) < prescribed.size()) prescribed[static_cast<std::size_t>(g)] = 1;
  double out = 0.0, weight = 0.0;
  const degrees_of_freedom& d = model.dof;
  for (const std::vector<int>* list : {&d.u1, &d.u2, &d.u3})
    for (const int g : *list) {
      const auto i = static_cast<std::size_t>(g);
      if (i >= prescribed.size() || i >= residual0.size() || prescribed[i] != 0) continue;
      out += residual0[i] * residual0[i];
      weight += s.f_body[i] * s.f_body[i];
    }
  return weight > 0.0 ? std::sqrt(out / weight) : 0.0;
}

// Whether the start state carries the loads of step time 0: a model that starts from initial
// stresses, or whose first step is geostatic, holds them in its initial state (geostatic stresses
// in equilibrium with the weight); any other model has solved no load yet, and a load applied at
// once (INSTANT) first acts in the first increment.
bool start_state_carries_loads(const assembly_context& ctx) {
  // A state read from an earlier run carries the loads it ended with.
  const bool read_here = restart.restart_step > 0 && ctx.istep == restart.restart_step;
  return ctx.step.calculation.is_geostatic != 0 || ctx.initial.stress.defined != 0 || read_here;
}

// The residual of the start state of the first step: that of the first iteration of its first
// increment (the initial stresses at a zero displacement increment, the loads of the increment's
// end), with the loads the start state carries in place of the increment's: those of step time 0
// (start_state_carries_loads), or none. Every load enters the residual linearly with its current
// value: the distributed loads without a matrix and the concentrated loads are assembled once more
// with the values (start) - k (increment end), k = 1 + alpha in a dynamic step, whose residual
// weighs the new loads so; the body forces, assembled inside the elements, scale by the ratio of
// their values when they share it, and are gathered from the elements once more at their start
// values when each has its own time function.
std::vector<double> start_state_residual(const assembly_context& ctx, int istep, int inc) {
  step_ty& step = ctx.step;
  soe_ty& s = ctx.system;
  std::vector<double> r = s.rhs;
  if (step.dloads.empty() && step.cloads.empty() && step.body_forces.empty()) return r;

  // The values at step time 0; amplitudes, time and values are put back as they were.
  auto values = [](const auto& loads) {
    std::vector<double> v;
    for (const auto& l : loads) v.push_back(l.current);
    return v;
  };
  auto put = [](auto& loads, const std::vector<double>& v) {
    for (std::size_t k = 0; k < loads.size(); ++k) loads[k].current = v[k];
  };
  const std::vector<double> d1 = values(step.dloads), c1 = values(step.cloads), b1 = values(step.body_forces);
  const std::vector<double> m1 = values(step.mass_points), p1 = values(step.penalty_factors);
  const std::vector<amplitude_ty> kept = amplitudes;
  const double t = step.time.t;
  step.time.t = 0.0;
  evaluate_amplitudes(step, istep, inc, 0.0, step.time.dt);
  evaluate_step_loads(step);
  std::vector<double> d0 = values(step.dloads), c0 = values(step.cloads), b0 = values(step.body_forces);
  amplitudes = kept;
  step.time.t = t;
  put(step.mass_points, m1);
  put(step.penalty_factors, p1);
  if (!start_state_carries_loads(ctx))
    for (std::vector<double>* v : {&d0, &c0, &b0}) std::fill(v->begin(), v->end(), 0.0);

  // Body forces: one ratio of the start values to the current ones when every body force shares
  // it (all of them zero at the start: ratio 0), else the elements' body forces at the start
  // values.
  bool shared = true;
  double ratio = 0.0;
  bool ratio_set = false;
  for (std::size_t k = 0; k < b1.size(); ++k) {
    if (b1[k] == 0.0) {
      shared = shared && b0[k] == 0.0;
      continue;
    }
    const double own = b0[k] / b1[k];
    if (ratio_set && own != ratio) shared = false;
    ratio = own;
    ratio_set = true;
  }
  if (!ratio_set) ratio = 1.0;
  // A dynamic step weighs the elements' forces by 1 + alpha and their converged forces of the
  // start by -alpha; without its initial passes the elements hold no converged forces yet, so
  // the first increment's element forces are the start state's times 1 + alpha.
  bool weighted = step.calculation.is_dynamic != 0;
  for (const element_base_ty& el : ctx.elements.no)
    if (weighted && std::any_of(el.f_static_conv.begin(), el.f_static_conv.end(), [](double f) { return f != 0.0; }))
      weighted = false;
  if (weighted && 1.0 + step.dynamic.alpha != 0.0)
    for (std::size_t i = 0; i < r.size() && i < s.f_int.size(); ++i)
      r[i] += (1.0 / (1.0 + step.dynamic.alpha) - 1.0) * s.f_int[i];
  if (!shared) {
    std::vector<double> f_int(s.rhs.size(), 0.0), f_dyn(s.rhs.size(), 0.0), f_body(s.rhs.size(), 0.0);
    put(step.body_forces, b0);
    gather_internal_forces(ctx, inc, 0, {s.u, s.du, s.v, s.a}, {f_int, f_dyn, f_body});
    put(step.body_forces, b1);
    for (std::size_t i = 0; i < r.size() && i < s.f_body.size(); ++i) r[i] += f_body[i] - s.f_body[i];
  } else if (ratio != 1.0) {
    for (std::size_t i = 0; i < r.size() && i < s.f_body.size(); ++i) r[i] += (ratio - 1.0) * s.f_body[i];
  }

  const double weight = step.calculation.is_dynamic != 0 ? 1.0 + step.dynamic.alpha : 1.0;
  std::vector<distributed_load_ty> all_dloads = step.dloads;
  step.dloads.clear();
  for (std::size_t k = 0; k < all_dloads.size(); ++k) {
    if (dload_row(all_dloads[k].kind).matrix) continue;
    step.dloads.push_back(all_dloads[k]);
    step.dloads.back().current = d0[k] - weight * d1[k];
  }
  for (std::size_t k = 0; k < step.cloads.size(); ++k) step.cloads[k].current = c0[k] - weight * c1[k];
  std::vector<double> f_ext(s.f_ext.size(), 0.0);
  std::swap(f_ext, s.f_ext);
  if (!step.dloads.empty()) assemble_distributed_loads(ctx);
  if (!step.cloads.empty()) assemble_concentrated_loads(ctx);
  for (std::size_t i = 0; i < r.size() && i < s.f_ext.size(); ++i) r[i] += s.f_ext[i];
  std::swap(f_ext, s.f_ext);
  step.dloads = std::move(all_dloads);
  put(step.dloads, d1);
  put(step.cloads, c1);
  put(step.body_forces, b1);
  return r;
}

void warn_geostatic_imbalance(const step_ty& step, double ratio) {
  if (!(ratio > geostatic_imbalance_limit)) return;
  report_warning("The out-of-balance force at the start of the geostatic step " + std::string(trim_right(step.name)) + " is " +
                 leading_blanks_removed(std::string(trim_right(ff::G(ratio, 12, 3)))) + " times the gravity load: the initial stresses do not balance the weight - "
                 "check units and K0.");
}

// Increments that passed on a negligible correction while out of balance beyond the force
// tolerance: their count and largest residual go to the log and message files at the step end.
void report_negligible_acceptances(const step_ty& step, const convergence_ty& cv) {
  if (cv.negligible_accepted == 0) return;
  const std::string text =
      "Step " + std::string(trim_right(step.name)) + ": " + std::to_string(cv.negligible_accepted) +
      (cv.negligible_accepted == 1 ? " increment was" : " increments were") +
      " accepted on the negligible increment/correction criterion with a residual above the force tolerance; "
      "the largest residual was " +
      leading_blanks_removed(std::string(trim_right(ff::G(cv.negligible_residual_max, 12, 3)))) +
      " of the force norm.";
  for (std::FILE* u : {report.log_unit, report.msg_unit}) {
    if (u == nullptr) continue;
    std::fputs(" \n", u);
    print_message(u, text);
    std::fflush(u);
  }
}

// The step's loads at its current time into the external forces: distributed, concentrated and
// nodal dynamic forces, each marking the residual as loaded.
void assemble_step_loads(const assembly_context& ctx) {
  const step_ty& step = ctx.step;
  soe_ty& s = ctx.system;
  if (!step.dloads.empty()) {
    s.external_forces_added = 1;
    assemble_distributed_loads(ctx);
  }
  if (!step.cloads.empty()) {
    s.external_forces_added = 1;
    assemble_concentrated_loads(ctx);
  }
  if (!step.dynamic_forces.empty()) {
    s.external_forces_added = 1;
    s.nodal_dynamic_force(ctx.istep);
  }
  if (assemble_prescribed_pressure_faces(ctx)) s.external_forces_added = 1;
}

// The end of an explicit step brings its state to the full time level of its end time, from which
// every following step starts (an explicit one, one of another kind, or a restart): central
// differences evaluate each increment at its start, so the elements' converged state trails the
// final displacements by one increment and the velocities belong to the middle of the last
// increment. The elements are evaluated once more at the final displacements and accepted there;
// the accelerations of that state follow from the lumped system under the loads of the end time,
// and the velocities of the end time are v = v(middle of the last increment) + dt / 2 a. The
// degrees of freedom of an implicitly integrated instance are at their end time already: their
// elements are evaluated at their accepted state and their values are kept. The contact is
// evaluated there as well and its state (pressures, stick points, slip) accepted with it, so that
// the following step starts from the contact of the end time.
// The elements of an explicit increment stand where the last update left them, with the
// prescribed values that update wrote: those of the increment's start, so that a prescribed jump
// reaches the elements as the increment it is. Only the rows of an implicit block take the
// prescribed values of the new time, for their iterations.
void apply_implicit_block_conditions(soe_ty& s, int istep, double dt, double time) {
  if (s.explicit_first <= 0) return;  // wholly explicit
  const auto first = static_cast<std::ptrdiff_t>(s.explicit_first - 1);
  const auto end = static_cast<std::ptrdiff_t>(s.explicit_last);
  const auto rows = [&](const std::vector<double>& x) { return std::vector<double>(x.begin() + first, x.begin() + end); };
  const std::vector<double> u = rows(s.u), du = rows(s.du), v = rows(s.v), a = rows(s.a);
  s.apply_boundary_conditions(istep, dt, time);
  std::copy(u.begin(), u.end(), s.u.begin() + first);
  std::copy(du.begin(), du.end(), s.du.begin() + first);
  std::copy(v.begin(), v.end(), s.v.begin() + first);
  std::copy(a.begin(), a.end(), s.a.begin() + first);
}

void finish_explicit_step(analysis& run, int istep, int inc) {
  const assembly_context ctx = run.assembly(istep);
  soe_ty& s = run.system;
  const std::size_t n = s.u.size();
  int first = 0, last = static_cast<int>(n) - 1;
  if (s.explicit_first > 0) {
    first = s.explicit_first - 1;
    last = s.explicit_last - 1;
    for (int i = s.implicit_first - 1; i <= s.implicit_last - 1; ++i) s.du[static_cast<std::size_t>(i)] = 0.0;
  }
  s.initialize("iteration");
  int status = 0;
  assemble_elements(ctx, inc, 0, status);
  if (run.model.n_contact_pairs > 0) {
    int contact_state = -1, contact_iteration = 0;
    contact_step(run.contacts(istep), 0, istep, inc + 1, contact_state, -1, contact_iteration);
    s.external_forces_added = 1;
  }
  evaluate_step_loads(ctx.step);  // those of the end time (the increments took their start's)
  assemble_step_loads(ctx);
  s.soe_calculate_residual(istep);
  s.impose_boundary_conditions();
  s.soe_impose_equations(istep);
  s.soe_impose_mass_points(istep);
  s.soe_impose_connector_element(istep);
  solve_system(run, istep, inc, 0);
  const std::vector<char> prescribed = s.prescribed_mask();
  s.v0_lag.resize(n, 0.0);
  for (int i = first; i <= last; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (prescribed[k] == 0) {
      s.a[k] = s.c[k];
      s.v[k] = s.v0[k] + s.v0_lag[k] * s.a[k];
    } else {
      s.a[k] = s.a0[k];
      s.v[k] = s.v0[k];
    }
  }
  // The end state holds the step's ties and rigid bodies as every increment does: the nodal
  // accelerations and velocities are projected onto the constrained motion.
  s.soe_project_explicit_constraints(istep, true);
  for (int i = first; i <= last; ++i) {
    const auto k = static_cast<std::size_t>(i);
    s.a0[k] = s.a[k];
    s.v0[k] = s.v[k];
  }
  std::fill(s.v0_lag.begin(), s.v0_lag.end(), 0.0);
  s.v_lag = s.v0_lag;
  std::fill(s.du.begin(), s.du.end(), 0.0);
  element_safe_converged_state(run.elements, run.threads());
  if (run.model.n_contact_pairs > 0) save_contact_contribution(run.contacts(istep), s.u0);
}

// The results of increment 0, the initial state, written once per run in the first increment of
// the first step: at its first residual (before its first solve), so that a run stopped in that
// increment (an error, a signal, its cut-back limit) leaves them. The converged copies of the
// solution and of the point records hold the initial state until the first increment is saved;
// the results show the reactions of the start state (run.start_residual, when taken) and the
// state variables the models derive from it.
void write_start_state(analysis& run, int istep) {
  if (run.initial_results_written) return;
  run.initial_results_written = true;
  soe_ty& s = run.system;
  timer_start_recorder(timer.output_writing);
  const replaced_state_variables replaced =
      derive_start_state(run.elements, run.model, run.calculation.initial_state.state_variables);
  if (run.start_residual.size() == s.rhs.size()) std::swap(run.start_residual, s.rhs);
  run.output_handler.write_results(istep, 0, run.threads());
  if (run.start_residual.size() == s.rhs.size()) std::swap(run.start_residual, s.rhs);
  run.start_residual = {};
  restore_start_state(run.elements, replaced);
  timer_end_recorder(timer.output_writing);
}

// The saved end state of step restart_step, read at the start of the following step (0-based
// index restart_step), and its results written as increment 0 of that step.
void read_restart_state(analysis& run, int istep) {
  if (trim(run.settings.old_job).empty())
    report_error(std::string(restart.pfem_read != 0 ? "*PFEMREAD" : "*RESTARTREAD") + ", STEP=" +
                 integer4_to_string(restart.restart_step) +
                 " continues an earlier job, but the command line names none: add oldjob=<earlier job>.");
  timer_start_recorder(timer.restart_reading);
  restart.read_results(restart.restart_step,
                       restart_reading_directory(run.settings.old_job, restart.restart_submodel != 0),
                       restart.restart_submodel != 0, convergence.converged_constraint_force);
  if (run.model.n_contact_pairs > 0) continue_contact_from_restart(run.contacts(istep), run.system.u0);
  timer_end_recorder(timer.restart_reading);
  // The exchange files of a particle-method program hold no right-hand side: the results of the
  // state read wait for its residual, at the first iteration of the step (write_read_state).
  if (restart.pfem_read != 0) {
    run.read_state_results_pending = true;
    return;
  }
  // The results of the restart state show its reactions: the right-hand side saved with it.
  soe_ty& s = run.system;
  if (s.rhs_old.size() == s.rhs.size()) std::swap(s.rhs, s.rhs_old);
  run.output_handler.write_results(istep, 0, run.threads());
  if (s.rhs_old.size() == s.rhs.size()) std::swap(s.rhs, s.rhs_old);
}

// The results of a state read from particle-method exchange files, as increment 0 of the step
// that continues it: its reactions are those of the residual of the state read (the residual of
// the first iteration with the loads of step time 0), taken before the first iteration writes
// the prescribed values.
void write_read_state(analysis& run, const assembly_context& ctx, int istep, int inc) {
  run.read_state_results_pending = false;
  soe_ty& s = run.system;
  std::vector<double> residual = start_state_residual(ctx, istep, inc);
  timer_start_recorder(timer.output_writing);
  if (residual.size() == s.rhs.size()) std::swap(residual, s.rhs);
  run.output_handler.write_results(istep, 0, run.threads());
  if (residual.size() == s.rhs.size()) std::swap(residual, s.rhs);
  timer_end_recorder(timer.output_writing);
}

}  // namespace

analysis::analysis(const settings_obj& command_line)
    : settings(command_line), model(mdb), calculation(cdb), elements(element), system(soe), acceptance(convergence),
      evaluate(&element_master) {}

int analysis::threads() const { return std::max(settings.ncpus, 1); }

assembly_context analysis::assembly(int istep) const {
  step_ty& step = calculation.steps[static_cast<std::size_t>(istep)];
  return assembly_context{model, calculation.initial_state, step, istep, elements, system, threads(), evaluate};
}

contact_context analysis::contacts(int istep) const {
  static const step_ty no_step{};
  const bool stepped = istep >= 0 && static_cast<std::size_t>(istep) < calculation.steps.size();
  const step_ty& step = stepped ? calculation.steps[static_cast<std::size_t>(istep)] : no_step;
  return contact_context{model,       calculation, step,   elements, system,       lib,      user_::user,
                         convergence, timer,       report, contact,  contact_work, threads()};
}

namespace {

// Stops at the first element of a *USER ELEMENT type: such a type declares nodes, dofs and
// properties, but the program has no routine that computes it (no element routine, no
// integration rule of its own).
void check_user_element_types(const element_ty& elements) {
  const int n_lib = static_cast<int>(lib.element_types.size());
  for (const element_base_ty& el : elements.no) {
    if (el.itype < n_lib) continue;
    const element_type_ty& type = element_type_of(el.itype);
    if (type.routine != element_routine::user && type.ngp >= 1) continue;
    const std::string name(trim_right(type.name));
    report_error("Element " + std::to_string(el.label) + " is of the user element type " + name +
                 " (*USER ELEMENT, TYPE=" + name + "), which this program cannot compute: it has no routine for "
                 "user elements, so a *USER ELEMENT type has neither an element routine nor an integration rule. "
                 "Use an element type of the library (see the manual on elements); for a bar or spring between two "
                 "nodes use *CONNECTOR ELEMENT.");
  }
}

}  // namespace

void check_available_features(const analysis& run) {
  const std::vector<step_ty>& steps = run.calculation.steps;
  check_user_element_types(run.elements);
  if (run.model.n_contact_pairs > 0) contact_check_services(run.contacts(0));
  for (const step_ty& step : steps) {
    const std::string name(trim_right(step.name));
    check_step_loads(step);
    if (step.termination.active != 0 && termination_position(step.termination.component) < 0)
      report_error("The termination request of step " + name + " names the strain component " +
                   step.termination.component + "; E11, E22, E33, E12, E13 or E23 is expected.");
  }
  check_initial_conditions();
  if (restart.restart_step > 0 && restart.restart_step >= static_cast<int>(steps.size()))
    report_error("*RESTARTREAD names step " + std::to_string(restart.restart_step) + ", but the deck has only " +
                 std::to_string(steps.size()) + " steps: no step is left to run.");
}

namespace {

// The field of every equation, from the model's equation lists by kind (equations of no node,
// such as those of constraints, count as other); rebuilt when the number of equations changes.
std::span<const std::uint8_t> row_fields(analysis& run, int ndof) {
  std::vector<std::uint8_t>& fields = run.row_fields;
  if (fields.size() == static_cast<std::size_t>(ndof)) return fields;
  fields.assign(static_cast<std::size_t>(std::max(ndof, 0)), field_other);
  const degrees_of_freedom& d = run.model.dof;
  const auto mark = [&fields](const std::vector<int>& equations, equation_field field) {
    for (const int eq : equations)
      if (eq >= 0 && static_cast<std::size_t>(eq) < fields.size()) fields[static_cast<std::size_t>(eq)] = field;
  };
  for (const std::vector<int>* u : {&d.u1, &d.u2, &d.u3}) mark(*u, field_displacement);
  mark(d.pw, field_water_pressure);
  mark(d.pa, field_air_pressure);
  for (const std::vector<int>* w : {&d.w1, &d.w2, &d.w3}) mark(*w, field_water_displacement);
  return fields;
}

// The assembled system as the linear solvers read it.
linear_system_ref system_ref(analysis& run) {
  soe_ty& s = run.system;
  linear_system_ref sys;
  sys.row_fields = row_fields(run, s.ndof);
  sys.du = s.du;
  sys.f_int = s.f_int;
  sys.f_ext = s.f_ext;
  sys.negligible = {convergence.dof_u.tol_negl_increment, convergence.dof_pw.tol_negl_increment,
                    convergence.dof_pa.tol_negl_increment, convergence.dof_w.tol_negl_increment, 0.0};
  sys.ndof = s.ndof;
  sys.nnz = s.nnz;
  sys.lhs = s.lhs;
  sys.ia = s.ia;
  sys.ja = s.ja;
  sys.iacoo = s.iacoo;
  sys.rhs_red = s.rhs_red;
  sys.c = &s.c;
  sys.rhs_bc = &s.rhs_bc;
  sys.implicit_first = s.implicit_first;
  sys.implicit_last = s.implicit_last;
  sys.explicit_first = s.explicit_first;
  sys.explicit_last = s.explicit_last;
  sys.symmetric = s.lhs_symmetric && run.model.n_contact_pairs <= 0;  // contact stiffness: not known
  sys.penalty_positions = s.penalty_positions;
  sys.penalty_values = s.penalty_values;
  sys.penalty_factors = s.penalty_factors;
  sys.penalty_source = s.penalty_source;
  return sys;
}

}  // namespace

void solve_system(analysis& run, int istep, int inc, int iter) {
  const step_ty& step = run.calculation.steps[static_cast<std::size_t>(istep)];
  const linear_system_ref sys = system_ref(run);
  timer_start_recorder(timer.linear_solver);
  set_allocation_subject("the linear solver's work arrays and factors");
  solver_solve(step.solver, istep + 1, inc, iter, sys);
  set_allocation_subject("the records of the analysis steps");
  timer_end_recorder(timer.linear_solver);
  // The storage of the run is known once the first solve has sized the solver's factors. The
  // table is written after the first solve and again whenever a later factorisation (a step's
  // unsymmetric LU after the Cholesky of a geostatic step, a grown pattern) needs more than a
  // tenth more, so that the last table covers the run.
  if (report.log_unit != nullptr) {
    const std::int64_t solver_bytes = direct_solver_storage_bytes();
    std::int64_t& reported = run.reported_solver_bytes;
    if (reported < 0 || solver_bytes > reported + reported / 10) {
      reported = solver_bytes;
      estimate_memory_requirements_run(run.memory, report.log_unit, solver_bytes, contact);
    }
  }
}

void test_termination(const analysis& run, int istep) {
  const step_ty& step = run.calculation.steps[static_cast<std::size_t>(istep)];
  const termination_ty& t = step.termination;
  if (t.active == 0 || t.elset < 0 || t.elset >= static_cast<int>(run.model.elsets.size())) return;
  const int k = termination_position(t.component);
  if (k < 0) return;
  for (const int e : run.model.elsets[static_cast<std::size_t>(t.elset)].members) {
    for (const integration_point_obj& ip : run.elements.no[static_cast<std::size_t>(e)].ip) {
      if (k >= static_cast<int>(ip.strain.size()))
        report_error("The termination request of step " + std::string(trim_right(step.name)) + " names the strain component " +
                     t.component + ", which the elements of set " + t.elset_name + " do not have.");
      if (ip.strain[static_cast<std::size_t>(k)] >= t.limit) {
        convergence.terminate = 1;
        return;
      }
    }
  }
}

namespace {

// An explicit dynamic step advances every degree of freedom by its lumped mass; element types
// with pore pressures have none there. Stops at the start of the step, naming the first such
// type in use.
void check_explicit_element_types(const element_ty& elements, const step_ty& step) {
  std::vector<int> checked;
  for (const element_base_ty& el : elements.no) {
    if (std::find(checked.begin(), checked.end(), el.itype) != checked.end()) continue;
    checked.push_back(el.itype);
    const std::string type(trim_right(element_type_of(el.itype).name));
    if (!explicit_dynamics_possible(type))
      report_error("The elements of type " + type + " cannot be used in the explicit dynamic step " +
                   std::string(trim_right(step.name)) +
                   ": their pore pressures carry no mass, so the explicit scheme cannot advance them. "
                   "Analyse these elements in a *DYNAMIC step.");
  }
}

// Whether an element of the explicit block couples the inertia of its rows to the accelerations
// of other rows (the mixture's rows of the two-displacement elements take the water's).
bool explicit_mass_coupling(const element_ty& elements) {
  return std::ranges::any_of(elements.no, [](const element_base_ty& el) {
    return el.calculation.is_explicit != 0 && element_type_of(el.itype).routine == element_routine::uu_saturated;
  });
}

// The pore pressure of the elements with water displacements (u-p-U) follows from the water's
// mass balance, which is a rate equation: a step without time (geostatic, static, strength
// reduction) has no equation for a pressure that it does not prescribe, and its solve would find
// the pressure without stiffness and blame the soil. Stops at the start of such a step, naming
// the element type, the step and the first node with a free pore pressure, with the remedies.
void check_timeless_water_displacement_types(const analysis& run, const step_ty& step) {
  const calculation_ty& kind = step.calculation;
  const bool timeless = kind.is_dynamic == 0 && kind.is_explicit == 0 && kind.is_transient == 0 &&
                        (kind.is_geostatic != 0 || kind.is_static != 0 || kind.is_reduction != 0);
  if (!timeless) return;
  const std::vector<char> prescribed = run.system.prescribed_mask();
  for (const element_base_ty& el : run.elements.no) {
    const element_type_ty& type = element_type_of(el.itype);
    if (type.routine != element_routine::upu_saturated) continue;
    for (const int n : el.nodes) {
      const node_ty& node = run.model.nodes[static_cast<std::size_t>(n)];
      const int eq = node_get_global_dof(node, "PW");
      if (eq < 0 || (static_cast<std::size_t>(eq) < prescribed.size() && prescribed[static_cast<std::size_t>(eq)] != 0))
        continue;
      const std::string what = kind.is_geostatic != 0 ? "geostatic" : kind.is_reduction != 0 ? "strength reduction" : "static";
      report_error("The elements of type " + std::string(trim_right(type.name)) + " cannot be analysed in the " + what +
                   " step " + std::string(trim_right(step.name)) + " with a free pore pressure (node " +
                   std::to_string(node.label) +
                   ", PW): the pore pressure of elements with water displacements follows from the water's mass "
                   "balance, a rate equation, which a step without time does not have. Bring the initial stresses "
                   "into equilibrium in a short *TRANSIENT step instead, or prescribe PW at every node of these "
                   "elements in this step.");
    }
  }
}

// Central differences carry no Rayleigh damping: an explicit step ignores the *DAMPING of the
// materials of its elements. Warned once per material and run, naming *VISCOUS DAMPING, which
// explicit steps apply.
void warn_ignored_rayleigh_damping(analysis& run, const step_ty& step) {
  const std::vector<material_ty>& materials = run.model.materials;
  run.rayleigh_ignored_warned.resize(materials.size(), 0);
  for (const element_base_ty& el : run.elements.no) {
    if (el.material < 0 || static_cast<std::size_t>(el.material) >= materials.size()) continue;
    const auto m = static_cast<std::size_t>(el.material);
    if (!materials[m].mechanical.damping || run.rayleigh_ignored_warned[m] != 0) continue;
    run.rayleigh_ignored_warned[m] = 1;
    report_warning("The Rayleigh damping (*DAMPING) of material " + std::string(trim_right(materials[m].name)) +
                   " is ignored in the explicit dynamic step " + std::string(trim_right(step.name)) +
                   " and in every later explicit step: central differences carry no Rayleigh damping. Use "
                   "*VISCOUS DAMPING for damping in explicit steps.");
  }
}

// A dynamic step (implicit or explicit) moves the elements by their mass. A negative density (of
// the solid, the first phase) is never physical. A zero density leaves its elements massless:
// an implicit step takes that (a massless part carried by its stiffness, the mass on a mass
// point) as long as the model has a mass somewhere, for without one the dynamic system is the
// static one with nothing to hold a free body. An explicit step divides each node's force by its
// lumped mass, so a node that gets no mass from another element or a mass point of the step has
// no acceleration. Stops at the start of the step, naming the material (and the node); the
// pressure-only types and user elements carry no mass of their own and are passed over.
void check_density_for_mass(const model_database& model, const element_ty& elements, const step_ty& step) {
  const auto density = [&](const element_base_ty& el) {
    const material_ty& mat = model.materials[static_cast<std::size_t>(el.material)];
    return mat.density.empty() ? 0.0 : mat.density.front();
  };
  const auto carries_mass = [&](const element_base_ty& el) {
    if (el.material < 0 || el.material >= static_cast<int>(model.materials.size())) return false;
    const element_routine routine = element_type_of(el.itype).routine;
    return routine != element_routine::p && routine != element_routine::user;
  };
  const auto stop = [&](const element_base_ty& el, const std::string& why) {
    const material_ty& mat = model.materials[static_cast<std::size_t>(el.material)];
    report_error("The density " + std::string(trim(ff::G(density(el), 14, 6))) + " of material " +
                 std::string(trim_right(mat.name)) + " is out of its physical range for the dynamic step " +
                 std::string(trim_right(step.name)) + ": " + why);
  };
  // Nodes that get a mass: those of elements with a positive density and those of mass points.
  std::vector<char> has_mass(model.nodes.size(), 0);
  bool any_mass = false;
  for (const element_base_ty& el : elements.no) {
    if (!carries_mass(el)) continue;
    const double rho = density(el);
    if (rho < 0.0) stop(el, "a density must be zero or positive.");
    if (rho <= 0.0) continue;
    any_mass = true;
    for (const int n : el.nodes)
      if (n >= 0 && n < static_cast<int>(has_mass.size())) has_mass[static_cast<std::size_t>(n)] = 1;
  }
  for (const mass_point_ty& mp : step.mass_points) {
    if (mp.set < 0 || mp.set >= static_cast<int>(model.nsets.size())) continue;
    for (const int n : model.nsets[static_cast<std::size_t>(mp.set)].members)
      if (n >= 0 && n < static_cast<int>(has_mass.size())) {
        has_mass[static_cast<std::size_t>(n)] = 1;
        any_mass = true;
      }
  }
  for (const element_base_ty& el : elements.no) {
    if (!carries_mass(el) || density(el) > 0.0) continue;
    if (!any_mass) stop(el, "no element or mass point gives the model a mass, so the density must be positive.");
    if (step.calculation.is_explicit == 0) continue;
    for (const int n : el.nodes)
      if (n >= 0 && n < static_cast<int>(has_mass.size()) && has_mass[static_cast<std::size_t>(n)] == 0)
        stop(el, "node " + std::to_string(model.nodes[static_cast<std::size_t>(n)].label) +
                     " of its elements gets no mass from another element or a mass point, and the explicit scheme "
                     "divides its forces by its mass. Give the material a positive density or the node a mass "
                     "point (*MASSPOINT).");
  }
}

// One-point elements without hourglass control: their hourglass modes carry no stiffness, and
// where the boundary conditions do not hold them the system of equations is singular. One
// warning per element type and material in use. The reduced 27-node hexahedra keep three
// zero-energy modes of their 15-point rule, which no *HOURGLASS controls and which the part of a
// varying stress that the rule misses drives: one warning per type.
void warn_missing_hourglass_control(const model_database& model, const element_ty& elements) {
  std::vector<std::pair<int, int>> checked;
  std::vector<int> fifteen_point_types;
  for (const element_base_ty& el : elements.no) {
    const std::pair<int, int> key{el.itype, el.material};
    if (std::find(checked.begin(), checked.end(), key) != checked.end()) continue;
    checked.push_back(key);
    const element_type_ty& hexahedron = element_type_of(el.itype);
    if (hexahedron.shape == element_shape::hexahedral && hexahedron.ngp == 15 &&
        std::find(fifteen_point_types.begin(), fifteen_point_types.end(), el.itype) == fifteen_point_types.end()) {
      fifteen_point_types.push_back(el.itype);
      report_warning("The elements of type " + std::string(trim_right(hexahedron.name)) +
                     " are integrated at 15 points, which leave three zero-energy modes per element: in each "
                     "direction the corner nodes move one way and the mid-side nodes the other. Boundary "
                     "conditions on whole faces hold them as they hold a rigid translation; a model held at "
                     "single nodes only is singular in them. A body force or a stress that varies along the "
                     "elements (a weight, a geostatic stress) drives them: such a model settles unevenly. "
                     "The fully integrated type has none.");
    }
    if (el.material < 0 || el.material >= static_cast<int>(model.materials.size())) continue;
    const element_type_ty& type = element_type_of(el.itype);
    const material_ty& mat = model.materials[static_cast<std::size_t>(el.material)];
    if (!hourglass_control_applies(type) || mat.anti_hourglass.stiffness || mat.anti_hourglass.scaling) continue;
    report_warning("The elements of type " + std::string(trim_right(type.name)) + " with material " + std::string(trim_right(mat.name)) +
                   " have one integration point and no hourglass control: their hourglass modes carry no "
                   "stiffness, and where the boundary conditions do not hold them the system of equations is "
                   "singular. Give the material *HOURGLASS with STIFFNESS= or SCALING=.");
  }
}

// Element sets whose given initial stresses the geostatic check found tensile, as named in the
// log, for the stop of a singular matrix.
std::string tensile_initial_stress_sets;

// Before the first solve of a geostatic step under a body force: given initial stresses that are
// tensile (positive normal stresses, the program being tension-positive), where the weight makes
// a soil's stresses compressive, are most likely given with the wrong sign. One warning per set.
void check_initial_stress_sign(const model_database& model, const initial_state& state, const step_ty& step) {
  const initial_state_ty& stress = state.stress;
  if (stress.defined == 0 || step.body_forces.empty()) return;
  const std::string kind(trim_right(stress.kind));
  for (const initial_state_set_ty& set : stress.sets) {
    std::vector<double> normal;
    if (kind == "GEOSTATIC" && set.values.size() >= 4) normal = {set.values[1], set.values[3]};
    if (kind == "HOMOGENEOUS") normal = set.values;
    if (normal.empty() || !(*std::max_element(normal.begin(), normal.end()) > 0.0)) continue;
    const std::string name = set.set_index >= 0 && set.set_index < static_cast<int>(model.elsets.size())
                                 ? std::string(trim_right(model.elsets[static_cast<std::size_t>(set.set_index)].name))
                                 : set.name;
    if (tensile_initial_stress_sets.find(name) != std::string::npos) continue;
    tensile_initial_stress_sets += (tensile_initial_stress_sets.empty() ? "" : ", ") + name;
    std::string given;
    for (const double v : normal) given += (given.empty() ? "" : ", ") + real8_to_string(v);
    report_warning("The initial stresses of element set " + name + " (" + kind + ": " + given +
                   ") are tensile in the geostatic step " + std::string(trim_right(step.name)) +
                   ": stresses are tension-positive, so a soil under its own weight has negative ones. A material "
                   "whose stiffness follows its pressure has none under tension.");
  }
}

// The names of the contact surfaces that hold the mesh node at position n, comma-separated; empty
// for none.
std::string contact_surface_of(int n) {
  std::string names;
  if (n < 0) return names;
  for (const surface_obj& surface : contact.surfaces)
    if (std::find(surface.node_labels.begin(), surface.node_labels.end(), n) != surface.node_labels.end())
      names += (names.empty() ? "" : ", ") + std::string(trim_right(surface.name));
  return names;
}

// For a node without support that lies on a contact surface: the contact as the likely cause.
std::string sliding_contact_text(int n) {
  const std::string surface = contact_surface_of(n);
  if (surface.empty()) return {};
  return " (a node of contact surface " + surface +
         ": a body held only by its contact is free along it where the contact carries no force that way, as "
         "when it is frictionless, slides at its friction limit or is open)";
}

// The diagonal entry of equation i (from 0) in the system matrix.
double system_diagonal(const soe_ty& s, int i) {
  if (s.storage == "full") {
    const std::size_t k = static_cast<std::size_t>(i) * static_cast<std::size_t>(s.ndof) + static_cast<std::size_t>(i);
    return k < s.lhs.size() ? s.lhs[k] : 0.0;
  }
  if (s.ia.size() <= static_cast<std::size_t>(i) + 1) return 0.0;
  const std::int64_t p = s.crs_position(i, i);
  return p >= 0 && static_cast<std::size_t>(p) < s.lhs.size() ? s.lhs[static_cast<std::size_t>(p)] : 0.0;
}

// When the free equation i (from 0), of mesh node n, has no stiffness at all (its diagonal vanishes
// beside those of the other free equations) while elements hold the node: the names of their
// materials, comma-separated. Empty otherwise: then something else leaves the node free.
std::string stiffless_materials_at(int i, int n) {
  const soe_ty& s = soe;
  if (n < 0 || i < 0 || i >= s.ndof) return {};
  double largest = 0.0;
  for (const int k : s.free_dofs) largest = std::max(largest, std::abs(system_diagonal(s, k)));
  if (std::abs(system_diagonal(s, i)) > 1e-12 * largest) return {};
  std::string names;
  for (const element_base_ty& el : element.no) {
    if (std::find(el.nodes.begin(), el.nodes.end(), n) == el.nodes.end()) continue;
    if (el.material < 0 || el.material >= static_cast<int>(mdb.materials.size())) continue;
    const material_ty& mat = mdb.materials[static_cast<std::size_t>(el.material)];
    const std::string name = std::string(trim_right(mat.name)) + " (" + std::string(trim_right(mat.mechanical.keyword)) + ")";
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

// What follows "The system matrix is singular" in the stop for the model's equation i (from 0):
// a node held by nothing but the hourglass modes of one-point elements without hourglass
// control, a node of a model with tensile initial stresses, or a model not restrained.
std::string singular_matrix_cause_of(int i) {
  const std::string where = equation_text(i);
  const int n = node_of_equation(i);
  const bool pressure = where.ends_with(", PW");
  for (const element_base_ty& el : element.no) {
    if (!pressure || n < 0 || std::find(el.nodes.begin(), el.nodes.end(), n) == el.nodes.end()) continue;
    if (el.material < 0 || el.material >= static_cast<int>(mdb.materials.size())) continue;
    const element_type_ty& type = element_type_of(el.itype);
    const material_ty& mat = mdb.materials[static_cast<std::size_t>(el.material)];
    if (!pressure_hourglass_uncontrolled(type, mat.anti_hourglass)) continue;
    return ": " + where + " moves in a pressure hourglass mode of the elements of type " +
           std::string(trim_right(type.name)) + " with material " + std::string(trim_right(mat.name)) +
           ", whose one integration point does not see it, and no pore-pressure condition holds it. Give the "
           "material *HOURGLASS a second value for the pore pressure (SCALING=<solid>, <pressure>, e.g. "
           "SCALING=0.05, 0.1) or hold the pressure somewhere.";
  }
  for (const element_base_ty& el : element.no) {
    if (n < 0 || std::find(el.nodes.begin(), el.nodes.end(), n) == el.nodes.end()) continue;
    if (el.material < 0 || el.material >= static_cast<int>(mdb.materials.size())) continue;
    const element_type_ty& type = element_type_of(el.itype);
    const material_ty& mat = mdb.materials[static_cast<std::size_t>(el.material)];
    if (!hourglass_control_applies(type) || mat.anti_hourglass.stiffness || mat.anti_hourglass.scaling) continue;
    return ": " + where + " moves in an hourglass mode of the elements of type " + std::string(trim_right(type.name)) +
           " with material " + std::string(trim_right(mat.name)) +
           ", which have one integration point and no hourglass control. Give the material *HOURGLASS with "
           "STIFFNESS= or SCALING=.";
  }
  if (!tensile_initial_stress_sets.empty())
    return ": " + where + " has no stiffness: the initial stresses of element set " + tensile_initial_stress_sets +
           " are tensile (see the warning above); give them as negative numbers.";
  if (const std::string materials = stiffless_materials_at(i, n); !materials.empty())
    return ": " + where + " has no stiffness: the material " + materials +
           " of the elements at it has none in its present state (a cohesionless soil at zero stress, as when a "
           "model starts unstressed under its weight, is such a state), so no support can hold it. Give the "
           "model initial stresses (*INITIAL CONDITIONS, TYPE=STRESS, for example GEOSTATIC) or the soil a small "
           "cohesion.";
  return ", the model is not restrained: " + where + sliding_contact_text(n);
}

// The equation (from 0) of a singular tangent that an increment ran into, and why the increment
// was cut back for it.
std::string singular_tangent_note(int equation) {
  const int n = node_of_equation(equation);
  std::string text = "The system matrix became singular at " + equation_text(equation);
  const std::string surface = contact_surface_of(n);
  if (!surface.empty())
    return text + ", a node of contact surface " + surface +
           ": the body on that contact is most likely sliding (its friction has reached its limit, or the contact "
           "has none) or lifting off, and nothing else holds it in that direction.";
  return text + ": a mechanism formed (a body or a part of the model is free to move in that direction).";
}

// Points at the yield surface of the materials that flag them (the named state variable
// PLASTIC_POINTS of the perfectly plastic models) in the state the elements were last evaluated
// in, as "The material has reached its strength (2 of 8 integration points of material SOIL
// (MOHR-COULOMB) on their yield surface)", one count per material; empty when no point is.
std::string points_at_strength() {
  struct count {
    int material = -1, plastic = 0, points = 0;
  };
  std::vector<count> counts;
  for (const element_base_ty& el : element.no) {
    if (el.material < 0 || el.material >= static_cast<int>(mdb.materials.size())) continue;
    const mechanical_ty& mech = mdb.materials[static_cast<std::size_t>(el.material)].mechanical;
    if (mech.library_index < 0 || mech.library_index >= static_cast<int>(lib.materials.size())) continue;
    const int flag = statev_index(lib.materials[static_cast<std::size_t>(mech.library_index)], "PLASTIC_POINTS");
    if (flag < 0) continue;
    auto c = std::find_if(counts.begin(), counts.end(), [&](const count& k) { return k.material == el.material; });
    if (c == counts.end()) c = counts.insert(counts.end(), count{el.material, 0, 0});
    for (const integration_point_obj& ip : el.ip) {
      ++c->points;
      if (static_cast<std::size_t>(flag) < ip.statev.size() && ip.statev[static_cast<std::size_t>(flag)] > 0.0)
        ++c->plastic;
    }
  }
  std::string text;
  for (const count& c : counts) {
    if (c.plastic == 0) continue;
    const material_ty& mat = mdb.materials[static_cast<std::size_t>(c.material)];
    text += (text.empty() ? "" : ", ") + std::to_string(c.plastic) + " of " + std::to_string(c.points) +
            " integration points of material " + std::string(trim_right(mat.name)) + " (" +
            std::string(trim_right(mat.mechanical.keyword)) + ")";
  }
  return text.empty() ? text : "The material has reached its strength (" + text + " on their yield surface)";
}

// Some slave point of a contact pair is closed at the last evaluation.
bool any_contact_point_closed(const contact_obj& records) {
  for (const surface_obj& surface : records.surfaces)
    for (const contact_node_obj& node : surface.nodes)
      if (node.status == 1) return true;
  return false;
}

// For a contact that did not settle: the pairs whose every closed slave point slides at its
// friction limit at the last evaluation, as "every one of the 4 closed points of contact pair
// BLOCKFACE on GROUNDFACE slides at its friction limit"; empty when a pair has a point that
// sticks or none slides. The load then asks the contact for more shear than its friction holds.
std::string contact_at_friction_capacity(const contact_obj& records) {
  constexpr int slip = 2;
  std::string text;
  for (const surface_pairing_obj& pair : records.pairings)
    for (std::size_t k = 0; k + 1 < pair.surface_names.size(); k += 2) {
      const int slave = contact_surface_index(records, pair.surface_names[k]);
      if (slave < 0) continue;
      int closed = 0, sliding = 0;
      for (const contact_node_obj& node : records.surfaces[static_cast<std::size_t>(slave)].nodes) {
        if (node.status != 1) continue;
        ++closed;
        if (node.branches.shear == slip) ++sliding;
      }
      if (sliding == 0) continue;
      if (sliding < closed) return {};
      const std::string points = closed == 1 ? std::string("the one closed point")
                                             : "every one of the " + std::to_string(closed) + " closed points";
      text += (text.empty() ? "" : "; ") + points + " of contact pair " + pair.surface_names[k] + " on " +
              pair.surface_names[k + 1] + " slides at its friction limit";
    }
  return text;
}

// The same as the cause of a failed increment: "The load exceeds the friction's capacity (at the
// last iteration every one of ...)"; empty when no contact slides at its friction limit all along.
std::string friction_capacity_text(const contact_obj& records) {
  const std::string capacity = contact_at_friction_capacity(records);
  if (capacity.empty()) return capacity;
  return "The load exceeds the friction's capacity (at the last iteration " + capacity + ")";
}

}  // namespace

void run_step(analysis& run, int istep) {
  const assembly_context ctx = run.assembly(istep);
  calculation_database& calc = run.calculation;
  step_ty& step = ctx.step;
  soe_ty& s = run.system;
  convergence_ty& cv = convergence;
  const int ncpus = run.threads();
  const std::string word(trim_right(step.solver.name));
  const calculation_ty& kind = step.calculation;

  // Step start.
  report_step(report, istep, "start", &run.workload);
  run.output_handler.start_step(istep);
  if (!calculation_has_kind(kind)) {
    std::string field = step.name;
    if (field.size() < 256) field.resize(256, ' ');
    report_error("Unknown analysis type for step: " + field + "." +
                 "Supported analysis types are: \"Geostatic\", \"Static\", \"Transient\" or \"Dynamic\"");
  }
  if (kind.is_explicit != 0) check_explicit_element_types(run.elements, step);
  if (kind.is_explicit != 0) warn_ignored_rayleigh_damping(run, step);
  if (kind.is_explicit != 0 || kind.is_dynamic != 0) check_density_for_mass(run.model, run.elements, step);
  if (kind.is_geostatic != 0) check_initial_stress_sign(run.model, calc.initial_state, step);
  solver_initialize(step.solver);
  cv.set_criteria(istep);
  if (run.settings.no_msg == 0) report_convergence_criteria(report, istep);
  s.rebuild_pattern = 1;
  // A new step never starts by taking back an increment of the step before, nor ends at its
  // first increment because the step before met its termination criterion.
  cv.cutback = 0;
  cv.terminate = 0;
  // The first step after a restart continues from the saved state: its preliminary dynamic
  // solves start from it and its reset applies to it, as in the uninterrupted run.
  const bool restarts_here = restart.restart_step > 0 && istep == restart.restart_step;
  bool state_read = false;
  if (kind.dynamic_initial != 0 && kind.initial_pass != 0) {
    if (restarts_here) {
      if (contact_setup_due(run.contacts(istep))) initialize_contact_pair(run.contacts(istep));
      read_restart_state(run, istep);
      state_read = true;
    }
    preliminary_dynamic_solves(run, istep);
    s.rebuild_pattern = 1;
  }
  // The step's prescribed values at its start time.
  const auto start_boundary_conditions = [&] {
    step.time.t = 0.0;
    timer_start_recorder(timer.boundary_condition_init);
    s.initialize_boundary_conditions(istep);
    timer_end_recorder(timer.boundary_condition_init);
  };
  start_boundary_conditions();
  check_timeless_water_displacement_types(run, step);
  s.soe_warn_skipped_connectors(istep);
  s.initialize("step", word);
  s.mixed_time_integration(istep);
  s.soe_check_explicit_constraints(istep);
  if (contact_setup_due(run.contacts(istep))) initialize_contact_pair(run.contacts(istep));
  if (restarts_here && !state_read) read_restart_state(run, istep);
  if (step.reset.active != 0) reset_solution(step.reset.option, s.u, s.u0);
  // (Not with contact pairs: the start-state solve has no contact forces, which would let a body
  // resting on a contact fall; there the explicit step's end accelerations stay.)
  if (kind.is_dynamic != 0 && kind.dynamic_initial == 0 && istep > 0 && run.model.n_contact_pairs <= 0 &&
      calc.steps[static_cast<std::size_t>(istep) - 1].calculation.is_explicit != 0) {
    dynamic_accelerations_after_explicit_step(run, istep);
    s.rebuild_pattern = 1;
    start_boundary_conditions();
    s.initialize("step", word);
  }
  int inc = 0;
  note_run_position(istep + 1, inc);
  // A stop signal in the run's first increment ends the run once its start state is written.
  std::optional<stop_signal_hold> start_state_hold;
  if (istep == 0 && !run.initial_results_written) start_state_hold.emplace();
  int iter = 0;
  bool explicit_warned = false;
  bool singular_warned = false;
  bool solver_warned = false;
  int solver_cutbacks = 0;  // increments cut back for a failed linear solve, and the last cause
  std::string solver_cutback_note;
  double geostatic_ratio = 0.0;
  step.n_iterations = 0;
  converged_load_history loads;
  loads.start(step);
  loads.force_tolerance = cv.dof_u.active != 0 ? cv.dof_u.tol_force : 0.0;
  // An explicit step watches its energy balance; the contact forces of its increment are told
  // apart from the loads in f_ext.
  explicit_energy_balance energy;
  std::vector<double> f_contact;
  std::vector<char> prescribed_now;
  const auto limit_note = [&] { return loads.note(step); };
  const int limit = step.max_increments;
  bool finished = false;
  while (!finished) {
    if (step.submodel.active != 0) submodel_analysis(run, istep, inc);
    // Time increment.
    if (cv.cutback != 0) {
      step.time.t -= step.time.dt;
      calc.cut_back();
      estimate_current_dt(step.time, kind.is_explicit, limit_note);
    } else {
      if (inc >= limit)
        report_error("Step " + std::string(trim_right(step.name)) + " reached its limit of " + std::to_string(limit) +
                     " increments at step time " + real8_to_string(step.time.t) + " before the end of its time period " +
                     real8_to_string(step.time.t_end) + ". Raise INC= of the step or its time increments." +
                     (solver_cutbacks > 0 ? " " + std::to_string(solver_cutbacks) +
                                                " of its increments were cut back for the linear solver, the last "
                                                "time: " + solver_cutback_note
                                          : std::string()));
      ++inc;
      if (inc == 1) {
        step.time.dt = step.time.dt_prev;
        // An explicit step never steps past its end; the critical increment, known after the
        // first assembly, may shorten this one further.
        if (kind.is_explicit != 0) step.time.dt = std::min(step.time.dt, step.time.t_end - step.time.t);
        step.time.dt_prev = step.time.dt;
      } else {
        estimate_current_dt(step.time, kind.is_explicit);
      }
    }
    calc.begin_increment(step.time.dt);
    take_cutback_cause();  // a cause of an increment before, noted where no cutback followed
    step.time.t += step.time.dt;
    note_run_position(istep + 1, inc);
    if (kind.is_reduction != 0) step.reduction.fos += step.reduction.dfos;
    if (!step.execute_commands.empty()) execute_command(istep, inc);
    evaluate_increment_loads(step, istep, inc, s.explicit_first > 0);
    // The increment starts from a prediction of earlier increments, with the prescribed values
    // at the new time, or from a zero increment whose prescribed values are written at its first
    // iteration. An explicit step has no iterations to start: its elements take the increment of
    // the last update whatever the option says.
    const bool extrapolated =
        inc > 1 && cv.cutback == 0 && (kind.is_explicit != 0 || trim_right(step.extrapolation) != "NONE");
    if (extrapolated) {
      s.soe_extrapolate_solution(istep, inc, cv.cutback);
      s.soe_start_implicit_block(istep);
      if (kind.is_explicit != 0)
        apply_implicit_block_conditions(s, istep, step.time.dt, step.time.t);
      else
        s.apply_boundary_conditions(istep, step.time.dt, step.time.t);
    } else {
      std::fill(s.du.begin(), s.du.end(), 0.0);
      // u = u0 + du as after every update: an increment cut back starts from the converged state,
      // not from the last iterate of the attempt that failed (contact reads positions from u).
      std::copy(s.u0.begin(), s.u0.end(), s.u.begin());
      // The rates of a transient step are du / dt: a zero increment starts at rest, not with the
      // rates of the last increment (which would balance its residual at the first iteration).
      if (kind.is_transient != 0) std::fill(s.v.begin(), s.v.end(), 0.0);
      s.soe_start_implicit_block(istep);
    }
    if (calc.initial_state.pore_water_pressure.defined != 0) apply_initial_pore_water_pressure(s.u, s.du, s.u0);
    if (calc.initial_state.pore_air_pressure.defined != 0) apply_initial_pore_air_pressure(s.u, s.du, s.u0);

    std::string failure_note;  // a singular tangent or a failed linear solve this attempt ran into
    std::string failure_strength;  // what shows the singular tangent to be the model at its strength
    int contact_state = -1;
    int previous_contact_state = -1;
    int contact_iteration = 0;
    int mat_request_cutback = 0;
    // The contact may have the pattern renewed once per increment: its closest-node search moves
    // on at the increment's start (and after a cutback, which starts the increment anew).
    contact.pattern_current = 0;
    iter = 0;
    step.plastic_share_tangent = 0;
    step.secant_slip_tangent = 0;
    double first_residual = 0.0;     // of the mechanical field at the attempt's first iteration
    double last_correction = 0.0;    // its largest correction at the iteration before
    bool corrections_grew = false;   // some correction of the attempt was larger than the one before
    // The mechanical field's residual norm and largest correction two iterations back and one back.
    std::array<double, 2> residual_back{}, correction_back{};
    const int max_iter = step.controls.iterations.max_iter;
    const int min_iter = step.controls.iterations.min_iter;
    // The first increment of an explicit step with coupled inertia is solved twice (below).
    bool start_accelerations_taken = false;
    if (max_iter >= 0) {
      while (true) {
        s.initialize("iteration");
        cv.linear_solve_failure.clear();
        timer_start_recorder(timer.element_assembling);
        test_signal_at("assembly");
        assemble_elements(ctx, inc, iter, mat_request_cutback);
        timer_end_recorder(timer.element_assembling);
        if (kind.is_explicit != 0 && limit_explicit_increment(step, inc, explicit_warned)) {
          // Shortened to the critical increment: the loads of the new time, assembled anew.
          calc.cut_back();
          calc.begin_increment(step.time.dt);
          s.soe_start_implicit_block(istep);
          evaluate_increment_loads(step, istep, inc, s.explicit_first > 0);
          continue;
        }
        if (mat_request_cutback == 0) {
          if (run.model.n_contact_pairs > 0) {
            const int state_before = contact_state;
            if (kind.is_explicit != 0) f_contact = s.f_ext;
            contact_step(run.contacts(istep), iter, istep, inc, contact_state, previous_contact_state,
                         contact_iteration);
            if (kind.is_explicit != 0)
              for (std::size_t i = 0; i < f_contact.size() && i < s.f_ext.size(); ++i) f_contact[i] = s.f_ext[i] - f_contact[i];
            s.external_forces_added = 1;
            // A settling body pulled onto the contact moves by its gap in this solve at once, a
            // correction far beyond the ones before that is no sign of divergence.
            if (contact_pulls_a_body(contact)) cv.restart_divergence_watch();
            // A soil-interface band that could not follow the increment: a smaller one, its cause
            // noted by the law.
            if (run.contact_work.band_cutback != 0) {
              run.contact_work.band_cutback = 0;
              mat_request_cutback = 1;
            }
            const bool renew = contact.renew_pattern != 0 && s.storage == "crs";
            contact.renew_pattern = 0;
            if (renew) {
              // The contact couples nodes the pattern lacks: the pattern is built anew for the
              // next assembly (the solver analyses it anew). At the first iteration of an
              // increment, where the closest-node search has just moved on, the iteration is
              // assembled again on it at once, from the same state.
              s.rebuild_pattern = 1;
              s.storage = "sparse";
              contact.pattern_current = 1;
              if (iter == 0) {
                contact_state = state_before;
                contact_iteration = 0;
                continue;
              }
            }
          }
          if (mat_request_cutback == 0) {
            timer_start_recorder(timer.load_assembling);
            assemble_step_loads(ctx);
            timer_end_recorder(timer.load_assembling);
            s.soe_calculate_residual(istep);
            // The reactions of increment 0 are those of the start state, before the first iteration
            // writes the prescribed values.
            if (istep == 0 && inc == 1 && iter == 0 && !run.initial_results_written) {
              run.start_residual = start_state_residual(ctx, istep, inc);
              write_start_state(run, istep);
              start_state_hold.reset();
            }
            if (run.read_state_results_pending && iter == 0) write_read_state(run, ctx, istep, inc);
            if (iter == 0 && !extrapolated) s.apply_boundary_conditions(istep, step.time.dt, step.time.t);
            // The strains of this iteration's state against the termination criterion, before the
            // reactions, which an increment that ends the step saves.
            test_termination(run, istep);
            timer_start_recorder(timer.constraint_imposing);
            s.impose_boundary_conditions();
            s.soe_impose_equations(istep);
            s.soe_impose_mass_points(istep);
            s.soe_impose_connector_element(istep);
            s.soe_reaction_force(istep, cv.terminate != 0);
            timer_end_recorder(timer.constraint_imposing);
            timer_start_recorder(timer.solving_process);
            solve_system(run, istep, inc, iter);
            timer_end_recorder(timer.solving_process);
            if (pardiso_singular_matrix_met()) {
              // The tangent the iteration ran into is singular: no correction, a smaller increment.
              const int equation = pardiso_singular_equation();
              failure_note = equation >= 0 ? singular_tangent_note(equation)
                                            : "The system matrix became singular (a body sliding off or a mechanism "
                                              "forming).";
              // A body free to move on a contact whose every closed point slides at its friction
              // limit, or a mechanism away from a contact in a model whose points have reached
              // their yield surface, is the model at its strength.
              failure_strength = run.model.n_contact_pairs > 0 ? friction_capacity_text(contact) : std::string();
              if (equation < 0 || contact_surface_of(node_of_equation(equation)).empty()) {
                const std::string points = points_at_strength();
                if (!points.empty()) failure_strength += (failure_strength.empty() ? "" : ". ") + points;
              }
              if (!singular_warned)
                report_warning("In step " + std::string(trim_right(step.name)) + ", increment " + std::to_string(inc) +
                               ": " + failure_note + " The increment is cut back.");
              singular_warned = true;
              mat_request_cutback = 1;
            } else if (!solver_failure().empty()) {
              // A correction the linear solver did not converge to is no Newton correction: the
              // increment is cut back, with the solver named as the cause.
              cv.linear_solve_failure = solver_failure();
              failure_note = solver_failure();
              solver_cutback_note = failure_note;
              ++solver_cutbacks;
              if (!solver_warned)
                report_warning("In step " + std::string(trim_right(step.name)) + ", increment " + std::to_string(inc) +
                               ", iteration " + std::to_string(iter) + ": " + failure_note +
                               " The increment is cut back.");
              solver_warned = true;
            } else {
              // The first factorisation has shown the model restrained: a singular tangent met from
              // here on is one the solution ran into (a body sliding off, a mechanism forming).
              set_singular_matrix_stops(false);
              // The mixture's rows of the two-displacement elements take the water's accelerations,
              // which the water's own rows give independently, from the solve before: the first
              // one of a step had those of the state before it (zero at rest), which pushed the
              // grains by the water's inertia. The first increment is assembled and solved once
              // more with the water's accelerations its solve has just given, so that the step
              // starts from accelerations consistent with its loads.
              if (kind.is_explicit != 0 && inc == 1 && iter == 0 && !start_accelerations_taken &&
                  explicit_mass_coupling(run.elements)) {
                start_accelerations_taken = true;
                const std::size_t first = s.explicit_first > 0 ? static_cast<std::size_t>(s.explicit_first - 1) : 0;
                const std::size_t end = s.explicit_first > 0 ? static_cast<std::size_t>(s.explicit_last) : s.c.size();
                std::copy(s.c.begin() + static_cast<std::ptrdiff_t>(first), s.c.begin() + static_cast<std::ptrdiff_t>(end),
                          s.a.begin() + static_cast<std::ptrdiff_t>(first));
                contact_state = -1;
                contact_iteration = 0;
                continue;
              }
            }
          }
        }
        timer_start_recorder(timer.convergence_evaluation);
        if (kind.is_explicit == 0) {
          if (prescribed_now.size() != s.v.size()) prescribed_now = s.prescribed_mask();
          cv.prescribed = prescribed_now;
          cv.constraint_force = s.constraint_force;
          cv.penalty_contact = run.model.n_contact_pairs > 0;
          cv.contact_closed = cv.penalty_contact && any_contact_point_closed(contact);
          cv.extrapolated_start = extrapolated;
          cv.check(istep, iter, contact_state, mat_request_cutback, s.c, s.du, s.rhs_red, s.f_int, s.f_dyn, s.f_ext);
        } else {
          cv.check(istep, iter, contact_state, mat_request_cutback, s.c, s.du, s.rhs_red, s.f_int, s.f_dyn, {});
          cv.converged = 1;
          if (run.settings.no_msg == 0) report_explicit(report, istep, inc);
        }
        timer_end_recorder(timer.convergence_evaluation);
        // An iteration whose residual grew beyond the one the attempt started with while none of
        // its corrections grew has met points on the yield surface that swing between loading and
        // unloading (they answer the larger residual stiffly, having unloaded): for the rest of
        // the attempt the cone models weight the plastic term of their tangent by the share of
        // each point's strain that is plastic flow, and the corrections are watched for divergence
        // anew from here. Corrections that grow with the residual are a model running away from
        // a too large increment, which a smaller one serves: the attempt keeps its tangent.
        // The same swing shows as a cycle, also where the residual stays below the first one: the
        // iterations return to the residual and the correction of two iterations before without
        // getting closer (points that unload in one iteration and load again in the next).
        if (kind.is_explicit == 0) {
          const double correction = cv.dof_u.max_correction;
          const double residual = cv.dof_u.residual_norm;
          if (iter == 0) {
            first_residual = residual;
            corrections_grew = false;
          } else {
            corrections_grew = corrections_grew || correction > last_correction;
            const auto same = [](double a, double b) { return std::abs(a - b) <= 0.01 * std::abs(a); };
            const bool cycling = iter >= 3 && correction > 0.0 && same(residual, residual_back[0]) &&
                                 same(correction, correction_back[0]) && !same(residual, residual_back[1]);
            if (step.plastic_share_tangent == 0 && cv.converged == 0 &&
                ((!corrections_grew && residual > first_residual) || cycling)) {
              step.plastic_share_tangent = 1;
              cv.restart_divergence_watch();
            }
            // Slipping contact points whose slip turns back and forth make the iterations return
            // to the same residual and correction in every iteration (the two states between
            // which they turn have the same residual, so the cycle above does not show): from
            // here on they take the secant of their return along the slip.
            const bool repeating = iter >= 3 && correction > 0.0 && same(residual, residual_back[0]) &&
                                   same(residual, residual_back[1]) && same(correction, correction_back[0]) &&
                                   same(correction, correction_back[1]);
            if (step.secant_slip_tangent == 0 && cv.converged == 0 && repeating && run.model.n_contact_pairs > 0) {
              step.secant_slip_tangent = 1;
              cv.restart_divergence_watch();
            }
          }
          last_correction = correction;
          residual_back = {residual_back[1], residual};
          correction_back = {correction_back[1], correction};
          // An attempt that plainly cannot reach its force criterion in the iterations left is cut
          // back now, once the stiffer tangent, where it has just taken over, has had its
          // iterations.
          cv.check_stall(istep, iter);
          if (run.settings.no_msg == 0) report_convergence(report, istep, iter, inc, contact_iteration);
        }
        // Contact forces grow from the penetration of the first correction, so a model with contact
        // pairs is out of balance at its first iteration whatever its initial stresses.
        if (kind.is_geostatic != 0 && run.model.n_contact_pairs <= 0 && inc == 1 && iter == 0 && cv.cutback == 0 &&
            mat_request_cutback == 0)
          geostatic_ratio = geostatic_imbalance(run.model, s, cv.residual0);
        if (cv.stop_material != 0 || cv.stop_diverging != 0 || cv.stop_stalled != 0 || cv.unusable()) break;
        if (step.line_search.active != 0 && cv.converged == 0) line_search(ctx, inc, iter);
        s.soe_update_current_state(istep);
        if (kind.is_explicit != 0 && mat_request_cutback == 0) {
          if (prescribed_now.size() != s.v.size()) prescribed_now = s.prescribed_mask();
          energy.update(step, s, prescribed_now, f_contact, inc);
        }
        previous_contact_state = contact_state;
        if (contact_state == -1 && cv.converged != 0 && iter >= 1 && iter >= min_iter) break;
        ++iter;
        if (iter > max_iter) break;
      }
    }

    // End of the increment.
    step.n_iterations += iter;
    if (run.settings.no_sta == 0)
      report_increment(report, istep, inc, iter, calc.time, step.time.t, step.time.dt);
    const bool accepted = cv.converged != 0 || (step.no_cutback != 0 && iter == max_iter && !cv.unusable());
    report_progress(istep, inc, iter, step.time.t, step.time.dt, !accepted);
    if (!accepted) {
      // Why the increment failed, for the stop should it fall below its minimum: a singular
      // tangent, a linear solver that did not converge, or a contact that did not settle (not a
      // material that gave way).
      loads.failure = failure_note;
      loads.strength = failure_strength;
      if (failure_note.empty() && run.model.n_contact_pairs > 0 && cv.stop_material == 0 && !cv.unusable()) {
        const std::string contact_note = unsettled_contact_note(contact, run.contact_work.contact_convergence);
        // Points that keep changing between sticking and slipping on a contact that slides at its
        // friction limit all along: the load asks for more shear than the friction holds.
        const std::string capacity = contact_note.empty() ? std::string() : friction_capacity_text(contact);
        if (!capacity.empty()) {
          loads.failure = "The increment did not converge because its contact did not settle: " + contact_note + ".";
          loads.strength = capacity;
        } else if (!contact_note.empty()) {
          loads.failure = "The increment did not converge because its contact did not settle: " + contact_note +
                          ". The contact iteration failed, not the model's strength.";
        }
      }
    }
    if (accepted) {
      // A step without iterations has written no start state yet.
      if (istep == 0) write_start_state(run, istep);
      start_state_hold.reset();
      // From here on a singular tangent is one the solution ran into: cut back, not stop.
      set_singular_matrix_stops(false);
      loads.failure.clear();
      loads.strength.clear();
      timer_start_recorder(timer.converged_state_saving);
      s.soe_save_converged_state();
      if (kind.is_explicit == 0)
        s.soe_warn_violated_equations(istep, [&](const std::vector<double>& values) {
          return solver_factorises(step.solver, system_ref(run), values);
        });
      if (kind.is_explicit == 0 && cv.converged != 0) cv.count_negligible_acceptance();
      loads.accept(step, inc, s, run.model.dof);
      evaluate_implicit_block(ctx, inc, iter);
      element_safe_converged_state(run.elements, ncpus);
      // The smoothing of a converged increment is part of its state: its results show it and the
      // next increment starts from it.
      if (step.non_local.active != 0) non_local_smoothing(istep, inc);
      if (run.model.n_contact_pairs > 0) save_contact_contribution(run.contacts(istep), s.u0);
      timer_end_recorder(timer.converged_state_saving);
      // A termination criterion met in this converged increment ends the step in its state: the
      // step's end moves to the time reached, so that its results are written as the step's last
      // and the next step starts from it.
      if (cv.converged != 0 && cv.terminate != 0) {
        // The commands due at the step's end run now: the start of the increment, where they run
        // in a step that reaches its end time, did not know that the increment would end it.
        if (step.time.t_end - step.time.t > 1e-9 && !step.execute_commands.empty()) execute_closing_commands(istep, inc);
        step.time.t_end = step.time.t;
      }
      if (cv.converged != 0 && step.time.t_end - step.time.t <= 1e-10) finished = true;
      if (finished && kind.is_explicit != 0) finish_explicit_step(run, istep, inc);
      timer_start_recorder(timer.output_writing);
      run.output_handler.write_results(istep, inc, ncpus);
      timer_end_recorder(timer.output_writing);
    }
  }

  // End of the step.
  if (kind.is_geostatic != 0) warn_geostatic_imbalance(step, geostatic_ratio);
  if (kind.is_explicit == 0) report_negligible_acceptances(step, cv);
  if (step.write_restart != 0) {
    timer_start_recorder(timer.restart_writing);
    restart.write_results(istep + 1, calc.time, false, step.pfem_write != 0, cv.converged_constraint_force);
    timer_end_recorder(timer.restart_writing);
  }
  report_step(report, istep, "end");
  solver_terminate(step.solver);
}

void complete_model(const analysis& run) {
  const model_database& model = run.model;
  const int ncpus = run.threads();
  timer_start_recorder(timer.node_adding);
  if (model.n_converted_elements > 0) add_nodes();
  timer_end_recorder(timer.node_adding);
  // The material checks settle the phantom-viscosity switch that sizes the point states.
  check_materials(report.log_unit);
  std::vector<int> reference_sets;
  for (const step_ty& step : run.calculation.steps)
    for (const equation_ty& eq : step.equations)
      if (eq.kind == "RIGIDBODY-TRANSLATION" && !eq.sets.empty()) reference_sets.push_back(eq.sets.front());
  complete_database(ncpus, report.log_unit, reference_sets);
  if (model.n_converted_elements > 0) coords_additional_nodes();
  complete_constraints();
  {
    std::vector<int> first_dof(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) first_dof[i] = model.nodes[i].first_dof;
    element_create_local_to_global_mapping(run.elements, ncpus, first_dof);
  }
  // Without pairings the surfaces are built once here; with pairings the contact set-up does it.
  if (!contact.surfaces.empty() && model.n_contact_pairs <= 0) construct_connected_surface_nodes(run.contacts(0));
  check_available_features(run);
  warn_missing_hourglass_control(model, run.elements);
}

void construct_global_system(analysis& run) {
  user_::user_initialize_libraries(user_::user);
  run.workload.coloring = run.settings.coloring;
  run.workload.partitioning = run.settings.partitioning;
  if (report.log_unit != nullptr) estimate_memory_requirements_database(run.memory, report.log_unit, run.workload);
  run.reported_solver_bytes = -1;
  run.system = soe_ty{};
  run.system.ndof = calculate_total_number_of_dofs(run.model, run.threads());
  construct_soe(run.system, "all");
}

void build_work_split(analysis& run) { workload_build(run.workload, run.threads()); }

void run_steps(analysis& run) {
  check_available_features(run);
  // A model that is not restrained stops at its first factorisation, naming a free node.
  set_singular_matrix_stops(true);
  set_singular_matrix_cause(&singular_matrix_cause_of);
  tensile_initial_stress_sets.clear();
  set_direct_solver_threads(run.threads());
  restart_initialize_run(run.settings.output_name);
  // A restarted run skips the steps whose end state it reads.
  for (int istep = std::max(restart.restart_step, 0); istep < static_cast<int>(run.calculation.steps.size()); ++istep)
    run_step(run, istep);
}

}  // namespace radide
