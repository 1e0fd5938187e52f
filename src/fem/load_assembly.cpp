#include "fem/load_assembly.h"

#include <string>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/model_database.h"
#include "report/report.h"
#include "soe/soe.h"

namespace radide {

void evaluate_step_loads(int istep, int /*inc*/, double t, double /*dt*/) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (!step.dloads.empty()) stop_not_yet_available("Distributed loads (*DLOAD, *DSLOAD)");
  for (concentrated_load_ty& cl : step.cloads) {
    if (cl.user != 0) stop_not_yet_available("User loads");
    cl.current = cl.magnitude * amplitude_factor(cl.amplitude, t, step.time.t_end).value;
  }
  for (body_force_ty& bf : step.body_forces) {
    if (bf.user != 0) stop_not_yet_available("User loads");
    bf.current = bf.magnitude * amplitude_factor(bf.amplitude, t, step.time.t_end).value;
  }
}

void assemble_distributed_loads(int istep) {
  if (!cdb.steps[static_cast<std::size_t>(istep)].dloads.empty())
    stop_not_yet_available("Distributed loads (*DLOAD, *DSLOAD)");
}

void assemble_concentrated_loads(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  for (const concentrated_load_ty& cl : step.cloads) {
    if (cl.set < 0 || cl.set >= static_cast<int>(mdb.nsets.size())) continue;
    const std::string dof = "U" + std::to_string(cl.component);
    for (const int node : mdb.nsets[static_cast<std::size_t>(cl.set)].members) {
      const node_ty& nd = mdb.nodes[static_cast<std::size_t>(node)];
      const int g = node_get_global_dof(nd, dof);
      if (g < 0)
        report_error("The concentrated load on node set " + cl.name + " acts in direction " +
                     std::to_string(cl.component) + ", but node " + std::to_string(nd.label) +
                     " has no degree of freedom " + dof + ".");
      soe.f_ext[static_cast<std::size_t>(g)] += cl.current;
    }
  }
}

}  // namespace radide
