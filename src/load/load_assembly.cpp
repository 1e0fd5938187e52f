#include "load/load_assembly.h"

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

void assemble_distributed_loads(const assembly_context& ctx) {
  const step_ty& step = ctx.step;
  soe_ty& s = ctx.system;
  std::vector<double> solution, vector, matrix;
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
      if (how.matrix) {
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
