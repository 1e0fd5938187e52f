#include "load/load_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "database/amplitude.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/step.h"
#include "elements/assembly.h"
#include "fem/gather_scatter.h"
#include "load/distributed_load.h"
#include "load/load_time.h"
#include "math/sparse_symmetry.h"
#include "report/report.h"
#include "soe/soe.h"

namespace radide {

void evaluate_step_loads(step_ty& step) { get_load_at_time(step); }

namespace {

bool compliant_kind(dload_kind k) {
  return k == dload_kind::compliant || k == dload_kind::compliant_surface || k == dload_kind::compliant_converged ||
         k == dload_kind::compliant_converged_surface;
}

// The critical increment of an explicit step with dashpots (coefficient c at a dof of lumped mass
// m): central differences with the velocity of the middle of the increment before in the dashpot
// force are stable for dt <= 2 / (sqrt(w^2 + b^2) + b), b = c / (2 m), w the highest frequency of
// the elements (2 / their critical increment). The increment falls with w, so the elements'
// highest frequency bounds every node's. The elements' own critical increment is lowered to it.
void lower_critical_time_by_dashpots(const assembly_context& ctx, const std::vector<double>& dashpot,
                                     const std::vector<int>& element_of) {
  step_ty& step = ctx.step;
  soe_ty& s = ctx.system;
  if (!(step.time.dt_crit_elements < initial_dt_crit) || s.storage != "crs") return;
  const double w = 2.0 / step.time.dt_crit_elements;
  for (std::size_t g = 0; g < dashpot.size(); ++g) {
    if (!(dashpot[g] > 0.0) ||
        std::binary_search(s.prescribed_dofs.begin(), s.prescribed_dofs.end(), static_cast<int>(g)))
      continue;
    const std::int64_t p = s.crs_position(static_cast<int>(g), static_cast<int>(g));
    const double m = p >= 0 ? s.lhs[static_cast<std::size_t>(p)] : 0.0;
    if (!(m > 0.0)) continue;
    const double b = dashpot[g] / (2.0 * m);
    const double dt = 2.0 / (std::sqrt(w * w + b * b) + b);
    if (dt < step.time.dt_crit) {
      step.time.dt_crit = dt;
      step.time.crit_element = element_of[g];
    }
  }
}

}  // namespace

void assemble_distributed_loads(const assembly_context& ctx) {
  const step_ty& step = ctx.step;
  soe_ty& s = ctx.system;
  std::vector<double> solution, vector, matrix;
  // The dashpots of an explicit step at each equation, and the label of an element they load.
  const bool explicit_step = step.calculation.is_explicit != 0;
  std::vector<double> dashpot;
  std::vector<int> element_of;
  for (const distributed_load_ty& d : step.dloads) {
    const int n = distributed_load_face_count(d);
    // The solution-dependent faces read the element's values of one global vector; those with a
    // matrix give the derivative of their force, which goes into the system matrix.
    const dload_kind_row& how = dload_row(d.kind);
    const std::vector<double>* global = nullptr;
    switch (how.solution) {
      case dload_solution::total: global = &s.u; break;
      case dload_solution::converged_total: global = &s.u0; break;
      case dload_solution::velocities: global = &s.v; break;
      case dload_solution::converged_velocities: global = &s.v0; break;
      case dload_solution::zeros: break;
    }
    // A vector not set up yet (no converged increment, no velocities) reads as zeros.
    if (global && global->size() != s.u.size()) global = nullptr;
    for (int k = 0; k < n; ++k) {
      const load_face face = distributed_load_face(d, k);
      const element_base_ty& el = ctx.elements.no[static_cast<std::size_t>(face.element)];
      const std::size_t ndof = el.dof_map.size();
      solution.assign(ndof, 0.0);
      vector.assign(ndof, 0.0);
      if (global) gather_local_from_global(face.element, *global, solution);
      if (explicit_step && compliant_kind(d.kind)) {
        matrix.assign(ndof * ndof, 0.0);
        get_distributed_load(d, ctx.istep, face, solution, vector, matrix);
        dashpot.resize(s.f_ext.size(), 0.0);
        element_of.resize(s.f_ext.size(), 0);
        s.f_dashpot.resize(s.f_ext.size(), 0.0);
        for (std::size_t i = 0; i < ndof; ++i) {
          const auto g = static_cast<std::size_t>(el.dof_map[i]);
          dashpot[g] += matrix[i * ndof + i];
          element_of[g] = el.label;
          // The dashpots' own force (the matrix is its derivative by the velocity), apart from the
          // incoming wave: the energy balance of the step counts it as absorbed, not supplied.
          for (std::size_t j = 0; j < ndof; ++j) s.f_dashpot[g] -= matrix[i * ndof + j] * solution[j];
        }
      } else if (how.matrix) {
        matrix.assign(ndof * ndof, 0.0);
        get_distributed_load(d, ctx.istep, face, solution, vector, matrix);
        scatter_external_load_lhs(face.element, matrix);
        s.lhs_symmetric = s.lhs_symmetric && dense_symmetric(matrix.data(), ndof);
      } else {
        get_distributed_load(d, ctx.istep, face, solution, vector, {});
      }
      for (std::size_t i = 0; i < ndof; ++i) s.f_ext[static_cast<std::size_t>(el.dof_map[i])] += vector[i];
    }
  }
  if (!dashpot.empty()) lower_critical_time_by_dashpots(ctx, dashpot, element_of);
}

void assemble_concentrated_loads(const assembly_context& ctx) {
  const model_database& model = ctx.model;
  for (const concentrated_load_ty& cl : ctx.step.cloads) {
    if (cl.set < 0 || cl.set >= static_cast<int>(model.nsets.size())) continue;
    const std::string dof = "U" + std::to_string(cl.component);
    for (const int node : model.nsets[static_cast<std::size_t>(cl.set)].members) {
      const node_ty& nd = model.nodes[static_cast<std::size_t>(node)];
      const int g = node_get_global_dof(nd, dof);
      if (g < 0)
        report_error("The concentrated load on node set " + cl.name + " acts in direction " +
                     std::to_string(cl.component) + ", but node " + std::to_string(nd.label) +
                     " has no degree of freedom " + dof + ".");
      ctx.system.f_ext[static_cast<std::size_t>(g)] += cl.current;
    }
  }
}

}  // namespace radide
