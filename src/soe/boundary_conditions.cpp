// Dirichlet boundary conditions of the system of equations: the prescribed and free equations
// of a step, the prescribed values at the current time, and their imposition on the matrix.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/model_database.h"
#include "soe/soe.h"
#include "report/report.h"
#include "tools/array_tools.h"
#include "tools/strings.h"
#include "database/user_libraries.h"

namespace radide {

namespace {

[[noreturn]] void stop_missing_diagonal() {
  report_error("ERROR in impose_boundary_conditions_on_csr_matrix: could not find index");
}

std::string set_name_of(int set) {
  return set >= 0 && set < static_cast<int>(mdb.nsets.size()) ? mdb.nsets[static_cast<std::size_t>(set)].name
                                                               : std::string("?");
}

// A rigid body of the step whose body node set is empty while its reference node belongs to no
// element: nothing gives the reference node (nor the body's rotation) a stiffness or a mass.
void check_empty_rigid_bodies(const step_ty& step) {
  for (const equation_ty& eq : step.equations) {
    if (trim_right(eq.kind) != "RIGIDBODY-TRANSLATION" || eq.sets.size() < 2) continue;
    const int reference = eq.sets[0], body = eq.sets[1];
    if (reference < 0 || body < 0 || reference >= static_cast<int>(mdb.nsets.size()) ||
        body >= static_cast<int>(mdb.nsets.size()))
      continue;
    const std::vector<int>& ref = mdb.nsets[static_cast<std::size_t>(reference)].members;
    if (ref.empty() || !mdb.nsets[static_cast<std::size_t>(body)].members.empty()) continue;
    const node_ty& node = mdb.nodes[static_cast<std::size_t>(ref.front())];
    if (!node.elements.empty()) continue;
    report_error("The *RIGID BODY of step " + std::string(trim_right(step.name)) + " on the node set " +
                 set_name_of(body) + " has no body nodes, and its reference node " + std::to_string(node.label) +
                 " (node set " + set_name_of(reference) +
                 ") belongs to no element: nothing carries the reference node, which has neither a stiffness nor "
                 "a mass. Give the body node set its nodes.");
  }
}

// Equations (ascending) of the nodes that no element uses (a rigid body's reference node off the
// mesh, the ghost rotation nodes) which no constraint, connector or mass point of the step names:
// nothing in the step moves them, and they are held where they are. A concentrated load on one
// of them would act on nothing and stops the run.
std::vector<int> idle_equations(const step_ty& step, int ndof) {
  std::vector<char> used(static_cast<std::size_t>(std::max(ndof, 0)), 0);
  const auto mark = [&](const std::vector<equation_base_ty>& terms) {
    for (const equation_base_ty& t : terms)
      for (const int g : t.dofs)
        if (g >= 0 && g < ndof) used[static_cast<std::size_t>(g)] = 1;
  };
  for (const equation_ty& eq : step.equations) mark(eq.terms);
  for (const connector_element_ty& ce : step.connectors) mark(ce.terms);
  for (const mass_point_ty& mp : step.mass_points) {
    if (mp.set < 0 || mp.set >= static_cast<int>(mdb.nsets.size())) continue;
    for (const int n : mdb.nsets[static_cast<std::size_t>(mp.set)].members) {
      const int g = node_get_global_dof(mdb.nodes[static_cast<std::size_t>(n)], "U" + std::to_string(mp.component));
      if (g >= 0 && g < ndof) used[static_cast<std::size_t>(g)] = 1;
    }
  }
  std::vector<int> idle;
  for (const node_ty& node : mdb.nodes) {
    if (!node.elements.empty()) continue;
    for (std::size_t k = 0; k < node.dof_names.size(); ++k) {
      const int g = node.first_dof + static_cast<int>(k);
      if (g >= 0 && g < ndof && used[static_cast<std::size_t>(g)] == 0) idle.push_back(g);
    }
  }
  std::sort(idle.begin(), idle.end());
  for (const concentrated_load_ty& cl : step.cloads) {
    if (cl.set < 0 || cl.set >= static_cast<int>(mdb.nsets.size())) continue;
    for (const int n : mdb.nsets[static_cast<std::size_t>(cl.set)].members) {
      const node_ty& node = mdb.nodes[static_cast<std::size_t>(n)];
      const int g = node_get_global_dof(node, "U" + std::to_string(cl.component));
      if (g >= 0 && std::binary_search(idle.begin(), idle.end(), g))
        report_error("The concentrated load (*CLOAD) on the node set " + set_name_of(cl.set) + " in step " +
                     std::string(trim_right(step.name)) + " acts on node " + std::to_string(node.label) +
                     ", which belongs to no element and which no *RIGID BODY, *EQUATION, *CONNECTOR ELEMENT or "
                     "*MASS POINT of the step names: nothing carries the load.");
    }
  }
  return idle;
}

}  // namespace

void soe_ty::initialize_boundary_conditions(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  check_empty_rigid_bodies(step);
  idle_dofs = idle_equations(step, ndof);
  free_dofs.clear();
  std::vector<int> collected(idle_dofs);
  collected.reserve(static_cast<std::size_t>(std::max(ndof / 20, 500)));
  for (const boundary_conditions_ty& bc : step.bcs) {
    const int nsets = std::min<int>(bc.n_sets, static_cast<int>(bc.sets.size()));
    for (int k = 0; k < nsets; ++k) {
      const bc_sets_ty& entry = bc.sets[static_cast<std::size_t>(k)];
      if (entry.set < 0 || entry.set >= static_cast<int>(mdb.nsets.size())) continue;
      for (const int node : mdb.nsets[static_cast<std::size_t>(entry.set)].members) {
        const int g = node_get_global_dof(mdb.nodes[static_cast<std::size_t>(node)], entry.dof);
        if (g >= 0) collected.push_back(g);
      }
    }
  }
  prescribed_dofs = sort_unique_ascending(collected);
  nfree = ndof - static_cast<int>(prescribed_dofs.size());
  free_dofs.reserve(static_cast<std::size_t>(std::max(nfree, 0)));
  std::size_t p = 0;
  for (int i = 0; i < ndof; ++i) {
    while (p < prescribed_dofs.size() && prescribed_dofs[p] < i) ++p;
    if (p < prescribed_dofs.size() && prescribed_dofs[p] == i) continue;
    free_dofs.push_back(i);
  }
}

namespace {

// Pore-water contact pressure at the node at position `node`: from the first surface that holds
// the node, has its contact nodes and a pore-water phase; 0 when no surface supplies one.
double pore_water_contact_pressure(int node) {
  for (const surface_obj& surf : contact.surfaces) {
    const auto it = std::find(surf.node_labels.begin(), surf.node_labels.end(), node);
    if (it == surf.node_labels.end() || surf.nodes.empty() || surf.has_water_dofs == 0) continue;
    const auto k = static_cast<std::size_t>(it - surf.node_labels.begin());
    if (k >= surf.nodes.size() || surf.nodes[k].stress_water.empty())
      report_error("Pore water contact pressure of surface " + std::string(trim_right(surf.name)) +
                   " does not exit. Check apply_boundary_conditions");
    return surf.nodes[k].stress_water.front();
  }
  return 0.0;
}

// The user boundary-condition routine: the degree of freedom (three characters and a NUL), the
// node's label, the step number, the step time, the node's coordinates (three, zero beyond the
// model's dimension) and the current displacement, velocity and acceleration of the degree of
// freedom, which it returns in place.
using user_boundary_conditions_fn = void (*)(const char* dof, const int* node, const int* kstep, const double* time,
                                             const double* coords, double* values);

}  // namespace

// Values of a *UBOUNDARY block from the user routine, for every member node that has the
// degree of freedom (the others are skipped without a warning).
void soe_ty::apply_user_boundary_conditions(const boundary_conditions_ty& bc, int istep, double time) {
  const auto fn = reinterpret_cast<user_boundary_conditions_fn>(
      user_::user.slots[static_cast<std::size_t>(user_::slot_boundary_conditions)].routine);
  if (fn == nullptr)
    report_error("A *UBOUNDARY block needs the user routine user_boundary_conditions, which is not loaded.");
  const int nsets = std::min<int>(bc.n_sets, static_cast<int>(bc.sets.size()));
  const int kstep = istep + 1;
  for (int k = 0; k < nsets; ++k) {
    const bc_sets_ty& entry = bc.sets[static_cast<std::size_t>(k)];
    if (entry.set < 0 || entry.set >= static_cast<int>(mdb.nsets.size())) continue;
    char dof[4] = {' ', ' ', ' ', '\0'};
    for (std::size_t c = 0; c < 3 && c < entry.dof.size(); ++c) dof[c] = entry.dof[c];
    for (const int node : mdb.nsets[static_cast<std::size_t>(entry.set)].members) {
      const node_ty& nd = mdb.nodes[static_cast<std::size_t>(node)];
      const int g = node_get_global_dof(nd, entry.dof);
      if (g < 0) continue;
      const auto i = static_cast<std::size_t>(g);
      double xyz[3] = {0.0, 0.0, 0.0};
      for (std::size_t c = 0; c < 3 && c < nd.coords.size(); ++c) xyz[c] = nd.coords[c];
      double values[3] = {u[i], v[i], a[i]};
      const int label = nd.label;
      const double t = time;
      fn(dof, &label, &kstep, &t, xyz, values);
      u[i] = values[0];
      du[i] = u[i] - u0[i];
      v[i] = values[1];
      a[i] = values[2];
    }
  }
}

void soe_ty::apply_boundary_conditions(int istep, double dt, double time) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  // The sets and dofs of the entries whose nodes lacked the dof in this call: each named once.
  std::vector<std::pair<int, std::string>> warned;
  for (const int g : idle_dofs) {  // held at rest where they are (a *BOUNDARY below may move them)
    const auto i = static_cast<std::size_t>(g);
    u[i] = u0[i];
    du[i] = 0.0;
    v[i] = 0.0;
    a[i] = 0.0;
  }
  for (const boundary_conditions_ty& bc : step.bcs) {
    const int nsets = std::min<int>(bc.n_sets, static_cast<int>(bc.sets.size()));
    if (bc.user != 0) {
      apply_user_boundary_conditions(bc, istep, time);
      continue;
    }
    const amplitude_value f = amplitude_factor(bc.amplitude, step.time.t, step.time.t_end);
    // In a transient (quasi-static) step the rate of a prescribed value is its change over the
    // increment, as for the free dofs: the mass balances then see exactly the prescribed change,
    // whether it comes at once, on a ramp or past the kink of a table. The amplitude's own rates
    // serve dynamic steps.
    const bool increment_rates = step.calculation.is_transient != 0 && step.calculation.is_dynamic == 0 && dt > 0.0;
    const auto rate_of_increment = [&](std::size_t i) {
      if (!increment_rates) return;
      v[i] = du[i] / dt;
      a[i] = 0.0;
    };
    for (int k = 0; k < nsets; ++k) {
      const bc_sets_ty& entry = bc.sets[static_cast<std::size_t>(k)];
      if (entry.set < 0 || entry.set >= static_cast<int>(mdb.nsets.size())) continue;
      const set_ty& nset = mdb.nsets[static_cast<std::size_t>(entry.set)];
      if (bc.kind == bc_contact_pressure && mdb.n_contact_pairs < 1)
        report_error(" A contact pressure boundary condition for set " + std::string(trim_right(nset.name)) +
                     " was specified but no contact pair exists in the model. Either add a contact pair with " +
                     " elements having a water displacement DOF or delete this boundary condition");
      const double x = entry.value;
      for (const int node : nset.members) {
        const node_ty& nd = mdb.nodes[static_cast<std::size_t>(node)];
        const int g = node_get_global_dof(nd, entry.dof);
        if (g < 0) {
          std::pair<int, std::string> key(entry.set, std::string(trim_right(entry.dof)));
          if (std::find(warned.begin(), warned.end(), key) == warned.end()) {
            warned.push_back(std::move(key));
            report_warning("The degree of freedom " + std::string(trim_right(entry.dof)) + " applied" +
                           " as a boundary condition for set " + std::string(trim_right(nset.name)) + " does not exist" +
                           " and is ignored. Note that in case of elements with water displacement hydrostatic "
                           "pore fluid" +
                           " boundary conditions are valid but this message is returned anyhow.");
          }
          continue;
        }
        const auto i = static_cast<std::size_t>(g);
        switch (bc.kind) {
          case bc_value:
            u[i] = f.value * x;
            du[i] = u[i] - u0[i];
            v[i] = x * f.rate;
            a[i] = x * f.rate2;
            rate_of_increment(i);
            break;
          case bc_velocity:
            v[i] = f.value * x;
            a[i] = x * f.rate;
            u[i] = u0[i] + 0.5 * dt * (v0[i] + v[i]);
            du[i] = u[i] - u0[i];
            break;
          case bc_acceleration:
            a[i] = f.value * x;
            v[i] = v0[i] + 0.5 * dt * (a[i] + a0[i]);
            u[i] = u0[i] + 0.5 * dt * (v[i] + v0[i]);
            du[i] = u[i] - u0[i];
            break;
          case bc_hydrostatic: {
            if (mdb.ndim != 2 && mdb.ndim != 3) break;
            // Depth below the reference level, whatever the level (0 included).
            const double y = nd.coords[static_cast<std::size_t>(mdb.ndim - 1)];
            const double d = entry.value_ref - y;
            u[i] = x * d * f.value;
            du[i] = u[i] - u0[i];
            v[i] = x * d * f.rate;
            a[i] = d * x * f.rate2;
            rate_of_increment(i);
            break;
          }
          case bc_contact_pressure: {
            const double pressure = pore_water_contact_pressure(node);
            u[i] = pressure;
            du[i] = pressure - u0[i];
            v[i] = 0.0;
            a[i] = 0.0;
            rate_of_increment(i);
            break;
          }
          case bc_increment:
            du[i] = f.value * x;
            u[i] = du[i] + u0[i];
            v[i] = x * f.rate;
            a[i] = x * f.rate2;
            rate_of_increment(i);
            break;
          default:
            break;
        }
      }
    }
  }
  (void)time;
}

void soe_ty::impose_boundary_conditions() {
  if (storage == "full") {
    impose_boundary_conditions_on_full_matrix();
  } else if (storage == "crs") {
    impose_boundary_conditions_on_crs_matrix();
  } else if (storage == "coo") {
    impose_boundary_conditions_on_coo_matrix();
  }
}

void soe_ty::impose_boundary_conditions_on_crs_matrix() {
  rhs_red.resize(rhs.size());
  for (std::size_t i = 0; i < rhs.size(); ++i) rhs_red[i] = rhs[i] + f_bc[i];
  for (const int r : prescribed_dofs) {
    const std::int64_t p = crs_position(r, r);
    if (p < 0) stop_missing_diagonal();
    lhs[static_cast<std::size_t>(p)] = 1.0;
    rhs_red[static_cast<std::size_t>(r)] = 0.0;
  }
}

void soe_ty::impose_boundary_conditions_on_coo_matrix() {
  rhs_red.resize(rhs.size());
  for (std::size_t i = 0; i < rhs.size(); ++i) rhs_red[i] = rhs[i] + f_bc[i];
  for (const int r : prescribed_dofs) {
    const int row = r + 1;
    const auto first = std::find(ia.begin(), ia.end(), row);
    std::int64_t found = -1;
    for (auto it = first; it != ia.end() && *it == row; ++it) {
      const auto p = it - ia.begin();
      if (ja[static_cast<std::size_t>(p)] == row) {
        found = p;
        break;
      }
    }
    if (found < 0) stop_missing_diagonal();
    lhs[static_cast<std::size_t>(found)] = 1.0;
    rhs_red[static_cast<std::size_t>(r)] = 0.0;
  }
}

void soe_ty::impose_boundary_conditions_on_full_matrix() {
  rhs_red = rhs;
  lhs_red = lhs;
  std::vector<double>().swap(lhs);
}

void soe_ty::impose_boundary_conditions_on_element(std::span<const int> dofs, std::span<const double> k,
                                                   std::span<const char> prescribed) {
  const std::size_t n = dofs.size();
  // Every prescribed equation of the element, in element order (repeats included), lifts its
  // column at the first place it occurs.
  for (std::size_t q = 0; q < n; ++q) {
    const int g = dofs[q];
    if (g < 0) continue;  // a dof without an equation
    if (prescribed.empty() ? !std::binary_search(prescribed_dofs.begin(), prescribed_dofs.end(), g)
                           : prescribed[static_cast<std::size_t>(g)] == 0)
      continue;
    const std::size_t m = static_cast<std::size_t>(std::find(dofs.begin(), dofs.end(), g) - dofs.begin());
    const double cg = c[static_cast<std::size_t>(g)];
    for (std::size_t i = 0; i < n; ++i)
      if (dofs[i] >= 0) f_bc[static_cast<std::size_t>(dofs[i])] -= k[i * n + m] * cg;
  }
}

std::vector<char> soe_ty::prescribed_mask() const {
  std::vector<char> mask(static_cast<std::size_t>(std::max(ndof, 0)), 0);
  for (const int g : prescribed_dofs)
    if (g >= 0 && g < ndof) mask[static_cast<std::size_t>(g)] = 1;
  return mask;
}

void soe_ty::add_rhs_bc() {
  for (std::size_t i = 0; i < prescribed_dofs.size(); ++i)
    rhs[static_cast<std::size_t>(prescribed_dofs[i])] += rhs_bc[i];
  std::vector<double>().swap(rhs_bc);
}

}  // namespace radide
