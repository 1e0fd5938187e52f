#include "elements/assembly.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "database/element_records.h"
#include "report/cutback_cause.h"
#include "database/initial_state.h"
#include "database/material.h"
#include "database/model_database.h"
#include "elements/element_master.h"
#include "initial/initial_state.h"
#include "math/sparse_symmetry.h"
#include "fem/gather_scatter.h"
#include "fem/integration_rules.h"
#include "fem/kernel_common.h"
#include "fem/non_local.h"
#include "fem/sparsity_pattern.h"
#include "soe/soe.h"
#include "solver/solver_library.h"
#include "tools/timer.h"
#include "database/user_libraries.h"

namespace radide {

namespace {

const material_ty& material_of(const model_database& model, const element_base_ty& el) {
  static const material_ty none{};
  if (el.material < 0 || el.material >= static_cast<int>(model.materials.size())) return none;
  return model.materials[static_cast<std::size_t>(el.material)];
}

// Body force of every element for the current step: the vector sum of every body force whose
// element set holds the element, each its current value (amplitude included) times its direction.
// An element under one body force gets that force's value and direction as given; under several,
// the length of the sum and the unit vector along it.
struct element_body_forces {
  std::vector<std::array<double, 3>> vector;  // sum of value times direction
  std::vector<int> count;                      // body forces acting on the element
  std::vector<int> last;                       // index of the last of them, -1 none
};

element_body_forces collect_body_forces(const model_database& model, const step_ty& step, int n_el) {
  element_body_forces b;
  if (step.body_forces.empty()) return b;
  b.vector.assign(static_cast<std::size_t>(n_el), {0.0, 0.0, 0.0});
  b.count.assign(static_cast<std::size_t>(n_el), 0);
  b.last.assign(static_cast<std::size_t>(n_el), -1);
  std::vector<char> seen(static_cast<std::size_t>(n_el));
  for (std::size_t k = 0; k < step.body_forces.size(); ++k) {
    const body_force_ty& bf = step.body_forces[k];
    if (bf.set < 0 || bf.set >= static_cast<int>(model.elsets.size())) continue;
    std::fill(seen.begin(), seen.end(), 0);
    for (const int e : model.elsets[static_cast<std::size_t>(bf.set)].members) {
      if (e < 0 || e >= n_el || seen[static_cast<std::size_t>(e)]) continue;
      const auto i = static_cast<std::size_t>(e);
      seen[i] = 1;  // an element listed twice in a set counts once
      for (std::size_t c = 0; c < 3; ++c) b.vector[i][c] += bf.current * bf.direction[c];
      ++b.count[i];
      b.last[i] = static_cast<int>(k);
    }
  }
  return b;
}

// Sets the element's body-force magnitude and direction from the collected forces of element e.
void put_body_force(const step_ty& step, const element_body_forces& bf, int e, element_base_ty& el) {
  el.bf_magnitude = 0.0;
  if (bf.vector.empty()) return;
  const auto i = static_cast<std::size_t>(e);
  const std::size_t n = std::min<std::size_t>(el.bf_direction.size(), 3);
  if (bf.count[i] == 1) {
    const body_force_ty& one = step.body_forces[static_cast<std::size_t>(bf.last[i])];
    el.bf_magnitude = one.current;
    for (std::size_t c = 0; c < n; ++c) el.bf_direction[c] = one.direction[c];
    return;
  }
  if (bf.count[i] == 0) return;
  // The length over the element's own dimensions (a 2D element ignores the third component).
  const std::array<double, 3>& v = bf.vector[i];
  double length = 0.0;
  for (std::size_t c = 0; c < n; ++c) length += v[c] * v[c];
  length = std::sqrt(length);
  el.bf_magnitude = length;
  for (std::size_t c = 0; c < n; ++c) el.bf_direction[c] = length > 0.0 ? v[c] / length : 0.0;
}

// The global state an element is evaluated at: the system's own vectors, or a trial state of
// the line search.
global_state system_state(const soe_ty& s) { return {s.u, s.du, s.v, s.a}; }

// Work arrays, solution slices, body force and coordinates of element e before its evaluation.
void prepare_element(const assembly_context& ctx, element_base_ty& el, int e, const element_body_forces& bf,
                     const global_state& x) {
  element_base_construct_contribution(el);
  const soe_ty& s = ctx.system;
  const std::vector<int>& map = el.dof_map;
  const std::size_t n = map.size();
  if (el.c.size() != n) el.c.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (map[k] < 0) {  // a dof without an equation (a mid-side pressure) stays at zero
      if (k < el.u.size()) el.u[k] = el.du[k] = el.v[k] = el.a[k] = 0.0;
      el.c[k] = 0.0;
      continue;
    }
    const auto g = static_cast<std::size_t>(map[k]);
    if (k < el.u.size()) {
      el.u[k] = x.u[g];
      el.du[k] = x.du[g];
      el.v[k] = x.v[g];
      el.a[k] = x.a[g];
    }
    el.c[k] = s.c[g];
  }
  put_body_force(ctx.step, bf, e, el);
  gather_coordinates(e, el.coords);
}

// Whether the evaluated element's matrix is symmetric up to round-off.
bool element_matrix_symmetric(const element_base_ty& el) {
  const std::size_t n = el.dof_map.size();
  return el.lhs.size() >= n * n && dense_symmetric(el.lhs.data(), n);
}

// Adds element e into lhs, f_int, f_dyn, f_body and f_bc with atomic additions at the positions
// computed with the pattern; `prescribed` flags the prescribed equations (prescribed_mask).
void scatter_element_atomic(soe_ty& s, const element_base_ty& el, int e, std::span<const char> prescribed) {
  const std::vector<int>& map = el.dof_map;
  const std::size_t n = map.size();
  const int* pos = s.element_positions.data() + s.element_offsets[static_cast<std::size_t>(e)];
  double* lhs = s.lhs.data();
  for (std::size_t k = 0; k < n; ++k) {
    const double* krow = el.lhs.data() + k * n;
    const int* prow = pos + k * n;
    for (std::size_t j = 0; j < n; ++j) {
      const int p = prow[j];
      if (p < 0) continue;
#pragma omp atomic
      lhs[p] += krow[j];
    }
    if (map[k] < 0) continue;
    const auto r = static_cast<std::size_t>(map[k]);
#pragma omp atomic
    s.f_int[r] += el.f_int[k];
#pragma omp atomic
    s.f_dyn[r] += el.f_dyn[k];
#pragma omp atomic
    s.f_body[r] += el.f_body[k];
  }
  // Prescribed values lifted into f_bc: every prescribed equation of the element subtracts its
  // column times the correction there (nothing to do where that correction is zero).
  for (std::size_t q = 0; q < n; ++q) {
    const int g = map[q];
    if (g < 0 || prescribed[static_cast<std::size_t>(g)] == 0) continue;
    const double cg = s.c[static_cast<std::size_t>(g)];
    if (cg == 0.0) continue;
    const std::size_t m = static_cast<std::size_t>(std::find(map.begin(), map.end(), g) - map.begin());
    for (std::size_t i = 0; i < n; ++i) {
      if (map[i] < 0) continue;
      const double v = el.lhs[i * n + m] * cg;
#pragma omp atomic
      s.f_bc[static_cast<std::size_t>(map[i])] -= v;
    }
  }
}

void lower_critical_time(const element_base_ty& el, step_ty& step) {
  if (el.calculation.is_explicit != 0 && el.dt_crit > 1e-12)
    step.time.dt_crit_elements = std::min(step.time.dt_crit_elements, el.dt_crit);
  if (el.calculation.is_explicit != 0 && el.dt_crit < step.time.dt_crit && el.dt_crit > 1e-12) {
    step.time.dt_crit = el.dt_crit;
    step.time.crit_element = el.label;
  }
}

// Initial state of every element at the start of the analysis, and the re-reading of initial
// stresses or state variables that a step asks for.
void initial_state_passes(const assembly_context& ctx, int inc, int iter) {
  const step_ty& step = ctx.step;
  const int n_el = static_cast<int>(ctx.elements.no.size());
  if (ctx.istep < 1 && inc < 2 && iter == 0) {
    for (int e = 0; e < n_el; ++e) {
      element_base_ty& el = ctx.elements.no[static_cast<std::size_t>(e)];
      element_base_construct_contribution(el);
      gather_coordinates(e, el.coords);
      ini_state_element(el, element_type_of(el.itype), e, 1, 1, 1);
      element_base_destruct_contribution(el);
    }
    const auto& conditions = ctx.initial.state_variables;
    for (std::size_t c = 0; c < conditions.size(); ++c)
      if (conditions[c].defined != 0 && conditions[c].kind == "FLUCTUATION")
        for (std::size_t k = 0; k < conditions[c].sets.size(); ++k)
          auto_correlation(static_cast<int>(k), static_cast<int>(c));
  }
  if (step.read_state != 0 || step.read_stress != 0) {
    const int every = std::max(step.read_state_frequency, 1);
    if (inc < 2 || inc % every == 0) {
      // The user routines of the initial state are loaded afresh, once per increment, so that
      // they may read files that changed since the last time.
      if (iter == 0) {
        user_::user_destruct_libraries(user_::user);
        user_::user_initialize_libraries(user_::user);
      }
      for (int e = 0; e < n_el; ++e) {
        element_base_ty& el = ctx.elements.no[static_cast<std::size_t>(e)];
        element_base_construct_contribution(el);
        gather_coordinates(e, el.coords);
        ini_state_element(el, element_type_of(el.itype), e, 0, step.read_stress, step.read_state);
        element_base_destruct_contribution(el);
      }
    }
  }
}

}  // namespace

element_routine_fn assembly_context::routine() const { return evaluate != nullptr ? evaluate : &element_master; }

void ini_state_element(element_base_ty& el, const element_type_ty& type, int e, int void_ratio, int stress,
                       int state_variables) {
  // Position of every point from the gathered node coordinates, then the initial-state routines
  // point by point (point 0 first).
  const int ndim = type.ndim;
  double positions[3 * fem::max_points];
  fem::integration_point_position(std::span<double>(positions, static_cast<std::size_t>(ndim * type.ngp)), el.coords,
                                  type.nnodes, type.ngp, ndim, type.shape);
  for (int p = 0; p < type.ngp; ++p) {
    const std::span<const double> x(positions + p * ndim, static_cast<std::size_t>(ndim));
    if (void_ratio != 0) get_initial_void_ratio(e, p, ndim, x);
    if (stress != 0) get_initial_stress(e, p, ndim, ndim - 1, x);
    if (state_variables != 0) get_initial_state_variables(e, p, ndim, x);
  }
}

void assemble_elements(const assembly_context& ctx, int inc, int iter, int& status) {
  const step_ty& step = ctx.step;
  const int ncpus = ctx.threads;
  soe_ty& s = ctx.system;
  status = 0;
  if (inc <= 1 && iter == 0) {
    std::vector<element_base_ty>& elements = ctx.elements.no;
    const int n_el = static_cast<int>(elements.size());
    const calculation_ty flags = step.calculation;
    // Mixed time integration: in an explicit step the elements of the first instance marked by
    // *TIMEINTEGRATION in it or an earlier step are integrated implicitly (dynamic, not
    // explicit). Further marked instances are not considered; the system's implicit block covers
    // only the first.
    std::vector<char> implicit(static_cast<std::size_t>(n_el), 0);
    if (step.calculation.is_explicit != 0 && step.implicit_instance >= 0 &&
        step.implicit_instance < static_cast<int>(ctx.model.instances.size())) {
      const instance_ty& marked = ctx.model.instances[static_cast<std::size_t>(step.implicit_instance)];
      for (const part_ty& part : ctx.model.parts)
        if (part.name == marked.part) {
          for (const int label : part.element_labels) {
            const int e = ctx.elements.label_map.find(label);
            if (e >= 0 && e < n_el) implicit[static_cast<std::size_t>(e)] = 1;
          }
          break;
        }
    }
    const auto set_flags = [&](std::size_t e) {
      calculation_ty& c = elements[e].calculation;
      c = flags;
      if (implicit[e] != 0) {
        c.is_dynamic = 1;
        c.is_explicit = 0;
      }
    };
    if (ncpus == 1) {
      for (std::size_t e = 0; e < elements.size(); ++e) set_flags(e);
    } else {
#pragma omp parallel for schedule(static) num_threads(std::max(ncpus, 1))
      for (int e = 0; e < n_el; ++e) set_flags(static_cast<std::size_t>(e));
    }
  }
  if (s.rebuild_pattern != 0) {
    if (s.storage == "full") {
      assemble_elements_full(ctx, inc, iter, status);
      return;
    }
    if (s.storage != "sparse") return;
    timer_start_recorder(timer.initial_assembly);
    build_sparsity_pattern(ctx.istep, inc, iter, ncpus);
    s.rebuild_pattern = 0;
    solver_pattern_built(step.solver, ncpus, s.ndof, s.nnz, s.ia, s.ja);
    timer_end_recorder(timer.initial_assembly);
  }
  assemble_elements_crs(ctx, inc, iter, status);
}

void scatter_element_to_crs(const assembly_context& ctx, int e, std::span<const char> prescribed) {
  soe_ty& s = ctx.system;
  const element_base_ty& el = ctx.elements.no[static_cast<std::size_t>(e)];
  const std::vector<int>& map = el.dof_map;
  const std::size_t n = map.size();
  const int* pos = s.element_positions.data() + s.element_offsets[static_cast<std::size_t>(e)];
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t j = 0; j < n; ++j) {
      const int p = pos[k * n + j];
      if (p >= 0) s.lhs[static_cast<std::size_t>(p)] += el.lhs[k * n + j];
    }
    if (map[k] < 0) continue;
    const auto r = static_cast<std::size_t>(map[k]);
    s.f_int[r] += el.f_int[k];
    s.f_dyn[r] += el.f_dyn[k];
    s.f_body[r] += el.f_body[k];
  }
  s.impose_boundary_conditions_on_element(map, el.lhs, prescribed);
}

void assemble_elements_crs(const assembly_context& ctx, int inc, int iter, int& status) {
  status = 0;
  step_ty& step = ctx.step;
  const int ncpus = ctx.threads;
  const int istep = ctx.istep;
  soe_ty& s = ctx.system;
  std::vector<element_base_ty>& elements = ctx.elements.no;
  initial_state_passes(ctx, inc, iter);

  const int n_el = static_cast<int>(elements.size());
  const element_body_forces bf = collect_body_forces(ctx.model, step, n_el);
  const global_state x = system_state(s);
  const element_routine_fn evaluate = ctx.routine();
  // The system matrix is symmetric by construction when every element's matrix is: the elastic
  // and associated-plastic solids; coupled forms with unsymmetric terms are not.
  bool symmetric = true;
  const std::vector<char> prescribed = s.prescribed_mask();
  // Prepares and evaluates element e; its status (0, or 1 when a material asked for a cutback).
  const auto evaluate_element = [&](element_base_ty& el, int e) {
    prepare_element(ctx, el, e, bf, x);
    int st = 0;
    evaluate(el, element_type_of(el.itype), step, material_of(ctx.model, el), {e, istep + 1, inc, iter}, st);
    if (st != 0)
      note_cutback_cause("Element " + std::to_string(el.label) +
                         " asked for a smaller increment (its deformation cannot be evaluated: an inverted or "
                         "degenerate element, or a strain its material cannot take).");
    return st;
  };

  if (ncpus == 1) {
    for (int e = 0; e < n_el; ++e) {
      element_base_ty& el = elements[static_cast<std::size_t>(e)];
      const int st = evaluate_element(el, e);
      if (st != 0) {
        element_base_destruct_contribution(el);
        status = st;
        return;
      }
      symmetric = symmetric && element_matrix_symmetric(el);
      scatter_element_to_crs(ctx, e, prescribed);
      element_base_destruct_contribution(el);
      lower_critical_time(el, step);
    }
    s.lhs_symmetric = symmetric;
    return;
  }

  int shared_status = 0;
#pragma omp parallel num_threads(std::max(ncpus, 1)) reduction(&& : symmetric)
  {
    // Dynamic chunks: the cost of an element varies by orders of magnitude (plastic points
    // sub-increment their strain, elastic ones do not), and plastic zones are contiguous in the
    // element numbering, so equal static shares leave most threads waiting for one.
#pragma omp for schedule(dynamic, 8)
    for (int e = 0; e < n_el; ++e) {
      element_base_ty& el = elements[static_cast<std::size_t>(e)];
      const int st = evaluate_element(el, e);
      if (st != 0) {
        int current;
#pragma omp atomic read
        current = shared_status;
        if (current == 0) {
#pragma omp critical
          shared_status = st;
        }
      }
      symmetric = symmetric && element_matrix_symmetric(el);
      scatter_element_atomic(s, el, e, prescribed);
      if (el.calculation.is_explicit != 0) {
#pragma omp critical
        lower_critical_time(el, step);
      }
      element_base_destruct_contribution(el);
    }
  }
  s.lhs_symmetric = symmetric;
  status = shared_status;
}

void assemble_elements_full(const assembly_context& ctx, int inc, int iter, int& status) {
  status = 0;
  const step_ty& step = ctx.step;
  soe_ty& s = ctx.system;
  std::vector<element_base_ty>& elements = ctx.elements.no;
  const auto n = static_cast<std::size_t>(s.ndof);
  if (s.lhs.size() != n * n) s.lhs.assign(n * n, 0.0);
  s.lhs_symmetric = false;  // the dense solver does not ask
  const element_body_forces none;
  const global_state x = system_state(s);
  const element_routine_fn evaluate = ctx.routine();
  for (int e = 0; e < static_cast<int>(elements.size()); ++e) {
    element_base_ty& el = elements[static_cast<std::size_t>(e)];
    prepare_element(ctx, el, e, none, x);
    int st = 0;
    evaluate(el, element_type_of(el.itype), step, material_of(ctx.model, el), {e, ctx.istep + 1, inc, iter}, st);
    if (st != 0) {
      element_base_destruct_contribution(el);
      status = st;
      return;
    }
    scatter_element(e, {s.ndof, s.f_int, s.f_dyn, s.f_body, s.lhs});
    element_base_destruct_contribution(el);
  }
}

void evaluate_implicit_block(const assembly_context& ctx, int inc, int iter) {
  const step_ty& step = ctx.step;
  if (step.calculation.is_explicit == 0 || ctx.system.explicit_first <= 0) return;
  std::vector<element_base_ty>& elements = ctx.elements.no;
  const int n_el = static_cast<int>(elements.size());
  const element_body_forces bf = collect_body_forces(ctx.model, step, n_el);
  const global_state x = system_state(ctx.system);
  const element_routine_fn evaluate = ctx.routine();
  // A material that asks for a cutback here leaves its point as evaluated: the increment is
  // already taken, and the next one starts from that state.
#pragma omp parallel for schedule(dynamic, 8) num_threads(std::max(ctx.threads, 1))
  for (int e = 0; e < n_el; ++e) {
    element_base_ty& el = elements[static_cast<std::size_t>(e)];
    if (el.calculation.is_explicit != 0) continue;
    prepare_element(ctx, el, e, bf, x);
    int st = 0;
    evaluate(el, element_type_of(el.itype), step, material_of(ctx.model, el), {e, ctx.istep + 1, inc, iter}, st);
    element_base_destruct_contribution(el);
  }
}

int gather_internal_forces(const assembly_context& ctx, int inc, int iter, const global_state& trial,
                           const force_sums& out) {
  const std::span<double> f_int = out.f_int, f_dyn = out.f_dyn, f_body = out.f_body;
  const step_ty& step = ctx.step;
  const int istep = ctx.istep;
  std::vector<element_base_ty>& elements = ctx.elements.no;
  std::fill(f_int.begin(), f_int.end(), 0.0);
  std::fill(f_dyn.begin(), f_dyn.end(), 0.0);
  std::fill(f_body.begin(), f_body.end(), 0.0);
  const int n_el = static_cast<int>(elements.size());
  const element_body_forces bf = collect_body_forces(ctx.model, step, n_el);
  const element_routine_fn evaluate = ctx.routine();
  int status = 0;
#pragma omp parallel for schedule(static) num_threads(std::max(ctx.threads, 1))
  for (int e = 0; e < n_el; ++e) {
    element_base_ty& el = elements[static_cast<std::size_t>(e)];
    prepare_element(ctx, el, e, bf, trial);
    int st = 0;
    evaluate(el, element_type_of(el.itype), step, material_of(ctx.model, el), {e, istep + 1, inc, iter}, st);
    if (st != 0) {
#pragma omp critical(radide_gather_status)
      if (status == 0) status = st;
    }
    const std::vector<int>& map = el.dof_map;
    for (std::size_t k = 0; k < map.size(); ++k) {
      if (map[k] < 0) continue;
      const auto r = static_cast<std::size_t>(map[k]);
#pragma omp atomic
      f_int[r] += el.f_int[k];
#pragma omp atomic
      f_dyn[r] += el.f_dyn[k];
#pragma omp atomic
      f_body[r] += el.f_body[k];
    }
    element_base_destruct_contribution(el);
  }
  return status;
}

}  // namespace radide
