/*
 * Turns the loads of a step into entries of the global force vector and, for some load kinds, of
 * the system matrix. The load values are evaluated first, because the concentrated loads are
 * assembled from their stored current value. Both assembly routines only add to soe.f_ext and
 * never clear it, so it has to be reset before a new assembly.
 */
#include "fem/load_assembly.h"

#include <string>
#include <vector>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/gather_scatter.h"
#include "load/distributed_load.h"
#include "load/load_time.h"
#include "math/sparse_symmetry.h"
#include "report/report.h"
#include "soe/soe.h"

namespace radide {

void evaluate_step_loads(int istep, int /*inc*/, double /*t*/, double /*dt*/) {
  get_load_at_time(cdb.steps[static_cast<std::size_t>(istep)]);
}

void assemble_distributed_loads(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  std::vector<double> solution, vector, matrix;
  for (const distributed_load_ty& d : step.dloads) {
    const int n = distributed_load_face_count(d);
    // The solution-dependent faces read the element's values of one global vector; those with a
    // matrix give the derivative of their force, which goes into the system matrix.
    const dload_assembly how = distributed_load_assembly(d.label);
    // A null pointer means that the element values stay at the zeros assigned for each face.
    const std::vector<double>* global = nullptr;
    switch (how.solution) {
      case dload_solution::total: global = &soe.u; break;
      case dload_solution::converged_total: global = &soe.u0; break;
      case dload_solution::velocities: global = &soe.v; break;
      case dload_solution::converged_velocities: global = &soe.v0; break;
      case dload_solution::zeros: break;
    }
    // A vector not set up yet (no converged increment, no velocities) reads as zeros.
    if (global && global->size() != soe.u.size()) global = nullptr;
    for (int k = 0; k < n; ++k) {
      const load_face face = distributed_load_face(d, k);
      const element_base_ty& el = element.no[static_cast<std::size_t>(face.element)];
      const std::size_t ndof = el.dof_map.size();
      // The buffers are reused from face to face, so they are resized and zeroed each time;
      // otherwise a face would inherit its predecessor's values.
      solution.assign(ndof, 0.0);
      vector.assign(ndof, 0.0);
      if (global) gather_local_from_global(face.element, *global, solution);
      if (how.matrix) {
        matrix.assign(ndof * ndof, 0.0);
        get_distributed_load(d, istep, face, solution, vector, matrix);
        scatter_external_load_lhs(face.element, matrix);
        // The flag can only go from true to false here: one unsymmetric face matrix decides it,
        // and later symmetric ones do not restore it.
        soe.lhs_symmetric = soe.lhs_symmetric && dense_symmetric(matrix.data(), ndof);
      } else {
        get_distributed_load(d, istep, face, solution, vector, {});
      }
      for (std::size_t i = 0; i < ndof; ++i) soe.f_ext[static_cast<std::size_t>(el.dof_map[i])] += vector[i];
    }
  }
}

void assemble_concentrated_loads(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  for (const concentrated_load_ty& cl : step.cloads) {
    // An entry whose set index lies outside mdb.nsets is skipped without a message.
    if (cl.set < 0 || cl.set >= static_cast<int>(mdb.nsets.size())) continue;
    // Component 2, for example, looks up the degree of freedom "U2".
    const std::string dof = "U" + std::to_string(cl.component);
    for (const int node : mdb.nsets[static_cast<std::size_t>(cl.set)].members) {
      const node_ty& nd = mdb.nodes[static_cast<std::size_t>(node)];
      const int g = node_get_global_dof(nd, dof);
      if (g < 0)
        report_error("The concentrated load on node set " + cl.name + " acts in direction " +
                     std::to_string(cl.component) + ", but node " + std::to_string(nd.label) +
                     " has no degree of freedom " + dof + ".");
      // Each node receives the full value, not a share of it: a load of 10 on a set of 4 nodes
      // adds 40 in total.
      soe.f_ext[static_cast<std::size_t>(g)] += cl.current;
    }
  }
}

}  // namespace radide
