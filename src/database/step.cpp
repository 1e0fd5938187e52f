/*
 * Fills a step while its deck lines are read and answers later questions about it. Reading runs in
 * a fixed order: step_start_reading sets the defaults, the lines change them, step_set_procedure
 * adds what the analysis kind implies, and step_end_reading turns the solver word into a family.
 * The effective_* functions return copies with defaults filled in, so the controls as read stay
 * unchanged. The *_due functions hold no state and decide from the increment number or the times
 * they are given.
 */
#include "database/step.h"

#include <algorithm>
#include <cmath>

#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Criteria used when *CONTROLS did not modify a field.
struct field_defaults {
  double crit_inc, crit_energy, crit_flux, negl_inc, negl_energy, relaxation;
};

// The values are positional in the order of field_defaults, crit_inc first; control_field_ty
// starts with crit_energy, so rows cannot be copied between the two.
constexpr field_defaults defaults_u{0.01, 0.01, 0.01, 1e-6, 1e-5, 2.0};
constexpr field_defaults defaults_pw{0.05, 0.05, 0.05, 0.001, 0.001, 2.0};
constexpr field_defaults defaults_pa{0.05, 0.05, 0.05, 0.001, 0.001, 2.0};
constexpr field_defaults defaults_w{0.01, 0.01, 0.01, 1e-5, 1e-5, 2.0};

const field_defaults& defaults_of(control_field_kind kind) {
  switch (kind) {
    case control_field_kind::pw: return defaults_pw;
    case control_field_kind::pa: return defaults_pa;
    case control_field_kind::w: return defaults_w;
    case control_field_kind::u: break;
  }
  return defaults_u;
}

}  // namespace

control_field_ty effective_field_control(const control_field_ty& c, control_field_kind kind) {
  const field_defaults& d = defaults_of(kind);
  control_field_ty r = c;
  if (!c.modified) {
    r.crit_inc = d.crit_inc;
    r.crit_energy = d.crit_energy;
    r.crit_flux = d.crit_flux;
    r.negl_inc = d.negl_inc;
    r.negl_energy = d.negl_energy;
    r.relaxation = d.relaxation;
  } else if (c.relaxation < 1e-12) {
    r.relaxation = d.relaxation;  // five values given: the relaxation keeps its default
  }
  return r;
}

control_global_ty effective_global_control(const control_global_ty& c) {
  control_global_ty r = c;
  if (!c.modified) {
    r.crit_flux = 0.005;
    r.crit_energy = 0.005;
    r.negl_inc = 0.01;
  }
  return r;
}

void line_search_ty::line_search_reset() {
  // Save eta before it is overwritten, or the reported previous factor would be 1 after every
  // reset.
  eta_prev = eta;
  eta = 1.0;
}

void solver_ty::solver_initialize() {
  // Only name, kind and family are reset; the iterative and external settings, mpi, processes and
  // threads keep their contents.
  name = "NONE";
  kind = "NONE";
  family = solver_family::none;
}

void solver_ty::solver_default() {
  name = "PARDISO";
  kind = "DIRECT";
}

solver_family solver_family_of(std::string_view word) {
  struct solver_word_row {
    std::string_view word;
    solver_family family;
  };
  static constexpr solver_word_row words[] = {
      {"PARDISO", solver_family::pardiso},        {"DIAGONAL", solver_family::diagonal},
      {"SIMPLE", solver_family::simple},          {"BICGSTAB", solver_family::bicgstab},
      {"BICGSTAB-ADV", solver_family::bicgstab},  {"BICGSTAB(2)", solver_family::bicgstab_l},
      {"BICGSTAB(3)", solver_family::bicgstab_l}, {"BICGSTAB(4)", solver_family::bicgstab_l},
      {"BICGSTAB(5)", solver_family::bicgstab_l}, {"BICGSTAB(6)", solver_family::bicgstab_l},
      {"BICGSTAB(7)", solver_family::bicgstab_l}, {"BICGSTAB(8)", solver_family::bicgstab_l},
      {"EXTERNAL", solver_family::external},      {"ILUPACK", solver_family::ilupack},
      {"LIS", solver_family::lis},                {"MUMPS", solver_family::mumps},
  };
  word = trim(word);
  // The whole word must match, case included: "BICGSTAB(9)" or "pardiso" yields none, which makes
  // step_end_reading stop the run.
  for (const solver_word_row& r : words)
    if (r.word == word) return r.family;
  return solver_family::none;
}

bool command_due(int frequency, std::span<const double> times, int increment, double total_time, double dt) {
  // A frequency of 1 or more makes the listed times irrelevant. With frequency 5 the increments 5
  // and 10 are due, and so is 0, since 0 % 5 is 0.
  if (frequency >= 1) return increment % frequency == 0;
  for (double b : times)
    if (b > total_time - dt && b < total_time) return true;
  return false;
}

bool submodel_due(const submodel_ty& s, int increment, double total_time, double dt) {
  return command_due(s.frequency, s.times, increment, total_time, dt);
}

bool non_local_due(const non_local_ty& n, int increment, double total_time, double dt) {
  // Unlike command_due, increment 0 is excluded, because a smoothing follows a completed
  // increment.
  if (n.frequency >= 1) return increment >= 1 && increment % n.frequency == 0;
  // Increment ends are sums of increments: a listed time within rounding of an end belongs to
  // the increment that ends there, not to the next one.
  const double tol = 1e-9 * std::max(1.0, std::abs(total_time));
  // Both bounds move up by tol, so neighbouring windows still adjoin. With dt 0.1 and a summed end
  // of 0.30000000000000004, b = 0.3 is due here; the next window opens just above 0.3 + 1e-9 and
  // does not take it again.
  for (double b : n.times)
    if (b > total_time - dt + tol && b <= total_time + tol) return true;
  return false;
}

bool execute_command_due(const execute_command_ty& e, int increment, double t, double t_end) {
  if (e.frequency >= 1) return increment % e.frequency == 0;
  return std::abs(t_end - t) <= 1e-9;
}

void step_ty::append_boundary_condition() { bcs.emplace_back(); }

// Only the members listed here are reset. The load and boundary-condition lists, output requests,
// calculation flags and criteria values stay as they were passed in.
void step_start_reading(step_ty& s) {
  s.has_dloads = 0;
  s.has_cloads = 0;
  s.nlgeom = 0;
  s.no_cutback = 0;
  s.has_mass_points = 0;
  s.has_penalty_factors = 0;
  s.has_connectors = 0;
  s.has_applied_reactions = 0;
  s.has_saved_reactions = 0;
  s.has_dynamic_forces = 0;
  s.write_restart = 0;
  s.pfem_write = 0;
  s.read_state = 0;
  s.read_stress = 0;
  s.extrapolation = "LINEAR";
  s.max_increments = default_max_increments;
  s.read_state_frequency = default_read_state_frequency;
  s.controls.iterations.max_iter = default_max_iter;
  s.controls.iterations.min_iter = default_min_iter;
  s.controls.u.modified = 0;
  s.controls.pw.modified = 0;
  s.controls.pa.modified = 0;
  s.controls.w.modified = 0;
  s.controls.global.modified = 0;
  s.line_search.active = 0;
  s.submodel.active = 0;
  s.execute_commands.clear();
  // A start far above real increments lets the first critical increment found replace it in a
  // running minimum.
  s.time.dt_crit = initial_dt_crit;
  s.time.dt_crit_elements = initial_dt_crit;
  s.solver.solver_initialize();
}

void step_end_reading(step_ty& s) {
  // The default must come before the lookup: "NONE" is not in the solver table and would stop the
  // run.
  if (s.solver.name == "NONE") s.solver.solver_default();
  s.solver.family = solver_family_of(s.solver.name);
  if (s.solver.family == solver_family::none)
    report_error("The linear solver " + s.solver.name + " of step " + s.name + " is not known.");
}

// Sets one kind flag and clears none, so a second call with another procedure would leave the step
// with two kinds.
void step_set_procedure(step_ty& s, step_procedure p) {
  calculation_ty& c = s.calculation;
  switch (p) {
    case step_procedure::static_: c.is_static = 1; break;
    case step_procedure::transient: c.is_transient = 1; break;
    case step_procedure::dynamic: c.is_dynamic = 1; break;
    case step_procedure::reduction: c.is_reduction = 1; break;
    case step_procedure::geostatic:
      c.is_geostatic = 1;
      // The first increment is as long as the step, so a single increment covers it.
      time_set_increments(s.time, 1.0, 1.0, 1.0, 1.0);
      break;
    case step_procedure::explicit_dynamic:
      c.is_explicit = 1;
      // Only the word is set; step_end_reading sees a name other than NONE, keeps it and derives
      // the family from it.
      s.solver.name = "DIAGONAL";
      s.controls.iterations.max_iter = 0;  // one iteration per increment
      // The count is only raised: INC=500 becomes 1000000 while 2000000 stays. An INC= read after
      // this call would undo that.
      if (s.max_increments < default_max_increments) s.max_increments = default_max_increments;
      s.time.crit_factor = 1.0;
      s.dynamic.mass_scaling = 1.0;
      break;
  }
}

void time_set_increments(time_ty& t, double dt0, double t_end, double dt_min, double dt_max) {
  // dt0 goes into dt_prev, not dt; the current time t and increment dt are not touched here.
  t.dt_prev = dt0;
  t.t_end = t_end;
  t.dt_min = dt_min;
  t.dt_max = dt_max;
}

void step_set_reduction(step_ty& s, double fos0, double dfos) {
  // max_increments must be final and nonzero here. With 50 increments, fos0 1.0 and dfos 0.1, dt
  // is 0.02 and the stored fos 0.9, which the first increment raises to 1.0.
  const double dt = 1.0 / s.max_increments;
  time_set_increments(s.time, dt, 1.0, dt, dt);
  s.reduction.fos = fos0 - dfos;
  s.reduction.dfos = dfos;
}

bool analysis_dynamic_set_hht(analysis_dynamic& d, std::span<const double> values) {
  switch (values.size()) {
    case 0:
      // These are the one-value formulas at alpha -0.05: beta is 1.05^2 / 4 = 0.275625 and gamma
      // 0.5 + 0.05 = 0.55.
      d.alpha = -0.05;
      d.beta = 0.275625;
      d.gamma = 0.55;
      break;
    case 1:
      d.alpha = values[0];
      d.beta = (1.0 - d.alpha) * (1.0 - d.alpha) * 0.25;
      d.gamma = 0.5 - d.alpha;
      break;
    case 3:
      d.alpha = values[0];
      d.beta = values[1];
      d.gamma = values[2];
      break;
    default:
      // Returning before time_integrator is set leaves d entirely unchanged for a count of 2 or
      // more than 3.
      return false;
  }
  d.time_integrator = "HHT";
  return true;
}

void analysis_dynamic_set_bwe(analysis_dynamic& d) {
  d.time_integrator = "BWE";
  d.alpha = 0.0;
  d.beta = 1.0;
  d.gamma = 1.0;
}

bool calculation_has_kind(const calculation_ty& c) {
  // The two flags for the preliminary solves, dynamic_initial and initial_pass, do not count as a
  // kind.
  return c.is_static || c.is_dynamic || c.is_explicit || c.is_geostatic || c.is_reduction || c.is_transient;
}

}  // namespace radide
