// Preparation of increments and steps: the prediction of the solution increment from earlier
// increments, the implicit and explicit blocks of mixed time integration, and the nodal dynamic
// forces taken over from restart data.
#include <algorithm>
#include <string>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/model_database.h"
#include "math/eigen.h"
#include "report/report.h"
#include "soe/soe.h"
#include "tools/strings.h"

namespace radide {

// Saves du in du0 before anything changes it, then splits by kind of step: dynamic steps keep du
// as the prediction, explicit ones only set the accelerations, and the rest build a new increment
// in p. Only that last group reads the extrapolation option.
void soe_ty::soe_extrapolate_solution(int istep, int inc, int cutback) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const calculation_ty& k = step.calculation;
  const double dt = step.time.dt;
  const std::size_t n = du.size();
  du0 = du;

  if (k.is_dynamic != 0) {
    if (k.initial_pass != 0 || k.dynamic_initial != 0) {
      for (std::size_t i = 0; i < n; ++i) u[i] = u0[i] + du0[i];
      std::fill(v.begin(), v.end(), 0.0);
      if (k.initial_pass != 0) std::fill(a.begin(), a.end(), 0.0);
      return;
    }
    const std::string& integrator = step.dynamic.time_integrator;
    if (integrator == "BWE") {
      for (std::size_t i = 0; i < n; ++i) {
        u[i] = u0[i] + du[i];
        v[i] = du[i] / dt;
        a[i] = (v[i] - v0[i]) / dt;
      }
    } else if (integrator == "HHT") {
      const double beta = step.dynamic.beta, gamma = step.dynamic.gamma;
      for (std::size_t i = 0; i < n; ++i) {
        u[i] = u0[i] + du[i];
        // Newmark's displacement formula solved for the acceleration, as in
        // soe_update_current_state, so prediction and update agree. The velocity below needs this
        // new value. With beta = 0.25, gamma = 0.5, dt = 0.1, v0 = 1, a0 = 0 and du = 0.2, a is 40
        // and v is 3.
        a[i] = ((du[i] - dt * v0[i]) / (dt * dt) - (0.5 - beta) * a0[i]) / beta;
        v[i] = v0[i] + dt * ((1.0 - gamma) * a0[i] + gamma * a[i]);
      }
    }
    return;
  }
  if (k.is_explicit != 0) {
    // In mixed integration only the explicit block carries a0 forward; the implicit block stays at
    // zero until soe_start_implicit_block writes its rates. u, v and du are not touched.
    std::fill(a.begin(), a.end(), 0.0);
    if (explicit_first > 0) {
      for (int i = explicit_first - 1; i <= explicit_last - 1; ++i) a[static_cast<std::size_t>(i)] = a0[static_cast<std::size_t>(i)];
    } else {
      a = a0;
    }
    return;
  }

  // Zero is the prediction after a cutback and for the option NONE, whose empty branch keeps it
  // from reaching the error below.
  std::vector<double> p(n, 0.0);
  if (cutback == 0) {
    const std::string_view option = trim_right(step.extrapolation);
    const double ratio = dt / step.time.dt_prev;
    const auto linear = [&](std::size_t i) { return du0[i] * ratio; };
    if (option == "NONE") {
    } else if (option == "CONSTANT") {
      p = du0;
    } else if (option == "LINEAR" || ((option == "QUADRATIC" || option == "COUPLED") && inc <= 2) ||
               (option == "COUPLED" && mdb.dof.pw.empty())) {
      // Also the fallback of QUADRATIC and COUPLED up to increment 2, when u000 does not yet hold
      // a state of this step, and of COUPLED when the pw list is empty.
      for (std::size_t i = 0; i < n; ++i) p[i] = linear(i);
    } else if (option == "QUADRATIC") {
      // Times count from the state in u000: with h2 = 1, h1 = 2 and dt = 2 the states sit at 0, 1
      // and 3 and the prediction is taken at 5. Subtracting u0 turns the total into an increment.
      const double h2 = step.time.dt_prev2, h1 = step.time.dt_prev;
      const vec3 x{0.0, h2, h2 + h1};
#pragma omp parallel for schedule(static)
      for (std::size_t i = 0; i < n; ++i)
        p[i] = quadratic_extrapolation_1d(x, vec3{u000[i], u00[i], u0[i]}, h2 + h1 + dt) - u0[i];
    } else if (option == "COUPLED") {
      std::vector<char> pressure(n, 0);
      for (const int g : mdb.dof.pw) pressure[static_cast<std::size_t>(g)] = 1;
      for (const int g : mdb.dof.pa) pressure[static_cast<std::size_t>(g)] = 1;
      for (std::size_t i = 0; i < n; ++i) p[i] = pressure[i] != 0 ? v[i] * dt : linear(i);
    } else {
      report_error("soe%extrapolate_solution, unknown option for -extrapolation-");
    }
  }
  du = std::move(p);
  if (k.is_transient != 0) {
    for (std::size_t i = 0; i < n; ++i) {
      u[i] = u0[i] + du[i];
      v[i] = du[i] / dt;
    }
    std::fill(a.begin(), a.end(), 0.0);
    return;
  }
  // Static, strength-reduction and geostatic steps: the total solution follows the predicted
  // increment, so that the first iteration sees u = u0 + du as every update leaves it.
  for (std::size_t i = 0; i < n; ++i) u[i] = u0[i] + du[i];
  std::fill(v.begin(), v.end(), 0.0);
  std::fill(a.begin(), a.end(), 0.0);
}

// Must follow mixed_time_integration, which sets the block bounds, and soe_extrapolate_solution,
// which would clear the accelerations written here.
void soe_ty::soe_start_implicit_block(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (step.calculation.is_explicit == 0 || explicit_first <= 0) return;
  const double dt = step.time.dt;
  for (int i = implicit_first - 1; i <= implicit_last - 1; ++i) {
    const auto k = static_cast<std::size_t>(i);
    u[k] = u0[k] + du[k];
    v[k] = du[k] / dt;
    a[k] = (v[k] - v0[k]) / dt;
  }
}

void soe_ty::mixed_time_integration(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  // Zero bounds mean a wholly explicit step, so clearing them first makes the early return below a
  // valid result and removes the blocks of an earlier step.
  implicit_first = implicit_last = explicit_first = explicit_last = 0;
  if (step.calculation.is_explicit == 0 || step.implicit_instance < 0 ||
      step.implicit_instance >= static_cast<int>(mdb.instances.size()))
    return;
  const auto flagged = mdb.instances.begin() + step.implicit_instance;
  int part = -1;
  for (std::size_t p = 0; p < mdb.parts.size(); ++p)
    if (mdb.parts[p].name == flagged->part) {
      part = static_cast<int>(p);
      break;
    }
  if (part < 0 || mdb.parts[static_cast<std::size_t>(part)].node_labels.empty())
    report_error("The instance " + flagged->name + " integrated implicitly in step " + step.name +
                 " refers to a part without nodes.");
  const std::vector<int>& labels = mdb.parts[static_cast<std::size_t>(part)].node_labels;
  const auto node_of = [&](int label) -> const node_ty& {
    const int p = mdb.label_map.find(label);
    if (p < 0) report_error("Node " + std::to_string(label) + " of part " + flagged->part + " does not exist.");
    return mdb.nodes[static_cast<std::size_t>(p)];
  };
  // Only the two ends of the label list are looked up, which relies on the part's equations being
  // numbered without gaps in label order.
  const node_ty& first = node_of(labels.front());
  const node_ty& last = node_of(labels.back());
  implicit_first = first.first_dof + 1;
  // first_dof is 0-based, the bounds are 1-based and inclusive: a last node with first_dof = 9 and
  // three dofs owns equations 9 to 11, so implicit_last is 9 + 3 = 12.
  implicit_last = last.first_dof + static_cast<int>(last.dof_names.size());
  // One pair of bounds describes the explicit equations, so they must form a single range. With
  // ndof = 12 an implicit block 1 to 6 leaves 7 to 12; a block 4 to 9 would leave two pieces and
  // ends in the last branch.
  if (implicit_first == 1 && implicit_last != ndof) {
    explicit_first = implicit_last + 1;
    explicit_last = ndof;
  } else if (implicit_first != 1 && implicit_last == ndof) {
    explicit_first = 1;
    explicit_last = implicit_first - 1;
  } else if (implicit_first == 1 && implicit_last == ndof) {
    report_error("Switching time integration scheme in step: " + std::string(trim_right(step.name)) +
                 " is not possible: the instance " + flagged->name +
                 " integrated implicitly holds the whole model. The marked instance must be the first or the last "
                 "of several instances; the others are integrated explicitly. For a model integrated implicitly "
                 "throughout use a *DYNAMIC step.");
  } else {
    report_error("Switching time integration scheme is only valid for first or last instance of the model");
  }
}

// Adds to f_ext, so it belongs after initialize("iteration"), which clears that vector; a second
// call in the same iteration would count the forces twice.
void soe_ty::nodal_dynamic_force(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (step.dynamic_forces.empty()) return;
  if (f_ext.size() != static_cast<std::size_t>(ndof)) f_ext.assign(static_cast<std::size_t>(ndof), 0.0);
  if (f_dyn0.size() != static_cast<std::size_t>(ndof)) return;  // no dynamic forces were read
  const int first_set = step.dynamic_forces.front().set;
  // A first set as large as the model takes over f_dyn0 for every equation, not just the
  // displacements, and the other sets are not read.
  if (first_set >= 0 && mdb.nsets[static_cast<std::size_t>(first_set)].members.size() == static_cast<std::size_t>(mdb.n_nodes)) {
    for (std::size_t i = 0; i < f_ext.size(); ++i) f_ext[i] += f_dyn0[i];
    return;
  }
  // Values are assigned to w, not added, so a node shared by two sets counts once: a force of 5
  // stays 5, not 10.
  std::vector<double> w(static_cast<std::size_t>(ndof), 0.0);
  for (const dynamic_force_ty& d : step.dynamic_forces) {
    if (d.set < 0) continue;
    for (const int node : mdb.nsets[static_cast<std::size_t>(d.set)].members) {
      const node_ty& nd = mdb.nodes[static_cast<std::size_t>(node)];
      const int g = node_get_global_dof(nd, "U1");
      if (g < 0)
        report_error("The nodal dynamic force of step " + step.name + ": node " + std::to_string(nd.label) +
                     " has no displacement degrees of freedom.");
      // Relies on the displacement equations of a node following U1 without gaps.
      for (int j = 0; j < mdb.ndim; ++j) w[static_cast<std::size_t>(g + j)] = f_dyn0[static_cast<std::size_t>(g + j)];
    }
  }
  for (std::size_t i = 0; i < f_ext.size(); ++i) f_ext[i] += w[i];
}

}  // namespace radide
