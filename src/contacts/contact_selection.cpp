#include "contacts/contact_selection.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_convergence.h"
#include "contacts/contact_ghost_nodes.h"
#include "contacts/contact_holds.h"
#include "contacts/contact_interface_law.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/model_database.h"
#include "database/step.h"
#include "elements/coupled_frame.h"
#include "elements/point_state.h"
#include "materials/material_master.h"
#include "report/report.h"
#include "soe/soe.h"
#include "tools/strings.h"
#include "database/user_libraries.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr double max_penalty = 1e12;

bool has_dof(const element_type_ty& type, dof_kind d) {
  return std::find(type.dofs.begin(), type.dofs.end(), d) != type.dofs.end();
}

const element_type_ty& type_of_element(const contact_context& ctx, int e) {
  return element_type_of(ctx.elements.no[at(e)].itype);
}

// Number of corner nodes that carry the pressure of an element of type `type` whose pressure is
// interpolated from its corners alone (the "U<n>P<m>" types with m < n); 0 for the others.
int pressure_corners(const element_type_ty& type) {
  const std::string& name = type.name;
  if (name.empty() || name[0] != 'U') return 0;
  std::size_t i = 1;
  int n = 0, m = 0;
  for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) != 0; ++i) n = 10 * n + (name[i] - '0');
  if (i == name.size() || name[i] != 'P') return 0;
  while (i < name.size() && name[i] == 'P') ++i;
  for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) != 0; ++i) m = 10 * m + (name[i] - '0');
  return m > 0 && m < n && n == type.nnodes ? m : 0;
}

// Pore-water pressure of the pressure field of element `e` at its node of mesh position `node`:
// the node's own pressure, or, on a node whose pressure the element ties to its corners (a
// mid-side node of a Taylor-Hood element), the mean of those corners, which is what the element
// interpolates there in every iteration (the node's own entry follows only once it converges).
double element_node_pore_pressure(const contact_context& ctx, int e, int node) {
  const element_base_ty& el = ctx.elements.no[at(e)];
  const int np = pressure_corners(type_of_element(ctx, e));
  const auto own = [&](int position) {
    const int g = node_get_global_dof(ctx.model.nodes[at(position)], "PW");
    return g >= 0 && at(g) < ctx.system.u.size() ? ctx.system.u[at(g)] : 0.0;
  };
  const auto it = std::find(el.nodes.begin(), el.nodes.end(), node);
  const int local = static_cast<int>(it - el.nodes.begin());
  if (np == 0 || it == el.nodes.end() || local < np) return own(node);
  const int nnodes = static_cast<int>(el.nodes.size());
  // The masters of a tied node may be tied themselves (the face centres of 27-node hexahedra).
  const auto tied = [&](const auto& self, int position) -> double {
    const int* masters = tied_pressure_masters(nnodes, np, position - np);
    if (masters == nullptr) return own(el.nodes[at(position)]);
    double sum = 0.0;
    int count = 0;
    for (int j = 0; j < 8 && masters[j] > 0; ++j, ++count)
      sum += masters[j] - 1 < np ? own(el.nodes[at(masters[j] - 1)]) : self(self, masters[j] - 1);
    return count > 0 ? sum / count : 0.0;
  };
  return tied(tied, local);
}

// Total pore-water pressure at contact node `k` of surface `s`, read in element `e` (which holds
// it); a ghost node (REFINE) takes it interpolated from the real nodes of its face.
double node_pore_pressure(const contact_context& ctx, int s, int k, int e) {
  const surface_obj& surf = ctx.records.surfaces[at(s)];
  const contact_node_obj& node = surf.nodes[at(k)];
  if (node.ghost != 0) {
    double pw = 0.0;
    get_disp_ghost_node(ctx, node.ghost_element, k, s, {}, {}, &pw);
    return pw;
  }
  return element_node_pore_pressure(ctx, e, surf.node_labels[at(k)]);
}

// Properties from the user's contact-properties library.
void user_properties(const contact_context& ctx, const contact_point_args& a, const interaction_obj& in,
                     std::span<double> props) {
  const auto fn = reinterpret_cast<user_contact_properties_fn>(
      ctx.user_libraries.slots[at(user_::slot_contact_properties)].routine);
  if (fn == nullptr)
    report_error("The interaction " + in.name +
                 " uses user defined contact properties, but the library user_contact_properties.so is not loaded.");
  std::array<char, 257> name{};
  std::copy_n(in.friction_model.begin(), std::min<std::size_t>(in.friction_model.size(), 256), name.begin());
  const bool first = a.slave_side == 1;
  const int nprops = static_cast<int>(props.size());
  const surface_obj& master = ctx.records.surfaces[at(a.master_surface)];
  double sd[3] = {}, md[3] = {};
  for (int i = 0; i < a.ndim && at(i) < a.slave_disp.size(); ++i) sd[i] = a.slave_disp[at(i)];
  for (int i = 0; i < a.ndim && at(i) < a.master_disp.size(); ++i) md[i] = a.master_disp[at(i)];
  const int node = a.slave_node;
  fn(&a.kstep, &node, &first, &nprops, name.data(), &ctx.step.time, a.coords.data(),
     master.nodes[at(a.master_node)].coords.data(), sd, md, props.data(), name.size());
  for (double p : props)
    if (std::isnan(p)) report_error("The user defined contact properties of interaction" + in.name + " are NAN.");
}

}  // namespace

double contact_node_pore_pressure(const contact_context& ctx, int element_index, int node) {
  if (!has_dof(type_of_element(ctx, element_index), dof_kind::pw)) return 0.0;
  return element_node_pore_pressure(ctx, element_index, node);
}

double contact_point_pore_pressure(const contact_context& ctx, const contact_point_args& a) {
  if (has_dof(type_of_element(ctx, a.slave_element), dof_kind::pw))
    return node_pore_pressure(ctx, a.slave_surface, a.slave_node, a.slave_element);
  if (has_dof(type_of_element(ctx, a.master_element), dof_kind::pw))
    return node_pore_pressure(ctx, a.master_surface, a.master_node, a.master_element);
  return 0.0;
}

void get_material_stiffness(const contact_context& ctx, int e, int kstep, std::span<const double> coords, double& K,
                            double& G, int& explicit_hca) {
  K = 0.0;
  G = 0.0;
  explicit_hca = 0;
  const element_base_ty& el = ctx.elements.no[at(e)];
  const element_type_ty& type = element_type_of(el.itype);
  const material_ty& mat = ctx.model.materials[at(el.material)];
  const step_ty& step = ctx.calculation.steps[at(kstep - 1)];
  const int n = type.ntens;
  thread_local std::vector<double> statev;  // keeps its capacity between calls
  statev.assign(at(std::max(mat.mechanical.nstatev, 0)), 0.0);
  const int npt = static_cast<int>(el.ip_conv.size());
  for (int p = 0; p < npt; ++p) {
    const point_site site{
        .label = el.label, .point = p + 1, .step = step, .kstep = kstep, .kinc = 1, .ntens = n, .coords = coords};
    umat_io io = converged_point_io(el.ip_conv[at(p)], mat, site, statev);
    io.strain = voigt6{};
    io.dstrain = voigt6{};
    io.defgrad = mat33{};
    material_master(io);  // a cutback request is of no concern to a stiffness measure
    K += io.tangent[0][0] + io.tangent[1][1] + io.tangent[2][2];
    for (int i = 3; i < n; ++i)
      for (int j = 3; j < n; ++j) G += io.tangent[at(i)][at(j)];
  }
  if (npt > 0) {
    K /= npt;
    if (n > 3) G = G / npt / (n - 3);
  }
  if (mat.mechanical.traits.explicit_high_cycle) {
    const auto& steps = mat.mechanical.hca_explicit_steps;
    if (std::find(steps.begin(), steps.end(), step.name) != steps.end()) explicit_hca = 1;
  }
}

void contact_selection(const contact_context& ctx, const contact_point_args& a, int& status,
                       std::span<double> state, std::span<double> stress, std::span<double> tangent,
                       contact_model_obj& model) {
  model = contact_model_obj{};
  model.shear_follows_pressure = a.shear_follows_pressure ? 1 : 0;
  model.branches = a.branches;
  model.keep_branches = a.keep_branches;
  model.secant_slip = ctx.step.secant_slip_tangent;
  surface_obj& slave_surf = ctx.records.surfaces[at(a.slave_surface)];
  surface_obj& master_surf = ctx.records.surfaces[at(a.master_surface)];
  contact_node_obj& slave = slave_surf.nodes[at(a.slave_node)];
  contact_node_obj& master = master_surf.nodes[at(a.master_node)];
  const bool solid = a.phase == contact_phase::solid;

  const int idx = slave.interaction_index;
  if (idx < 0 || at(idx) >= ctx.records.interactions.size()) report_error("The interaction " + slave.interaction + " of a contact node has not been defined.");
  interaction_obj& in = ctx.records.interactions[at(idx)];
  const std::string& name = in.name;

  // Friction properties (at most the 37 of the high-cycle interface law).
  std::array<double, 64> prop_store{};
  std::span<double> props;
  bool first_omitted = false;
  if (solid) {
    model.normal_law = contact_normal_law_kind_of(in);
    if (in.friction == 0) {
      if (in.user != 0)
        report_error("The interaction " + name + " uses user defined contact properties. This, " +
                     "however, is only permitted for frictional contact models using the *FRICTION statement.");
    } else {
      model.frictional = 1;
      model.friction_law = contact_law_kind_of(in);
      model.soil_model = in.soil_model;
      model.soil_material = in.soil_material;
      const int nprops = in.law != nullptr ? in.law->nprops : 0;
      props = std::span<double>(prop_store.data(), at(std::min(nprops, 64)));
      if (in.user != 0) {
        user_properties(ctx, a, in, props);
        if (in.props.empty()) in.props.assign(props.begin(), props.end());
        if (ctx.records.warned_user_properties == 0 && omp_get_thread_num() == 0) {
          ctx.records.warned_user_properties = 1;
          report_warning("User defined contact properties are defined for interaction " + name + "." +
                         " Note that the input coordinates of this subroutine refer to the reference state.");
        }
      } else if (in.props.size() == props.size()) {
        std::copy(in.props.begin(), in.props.end(), props.begin());
      } else if (model.friction_law == contact_law_kind::mc && in.props.size() + 1 == props.size()) {
        std::copy(in.props.begin(), in.props.end(), props.begin() + 1);
        first_omitted = true;
      } else {
        report_error("The number of properties for the friction model of contact interaction " + name +
                     " is not correct");
      }
    }
    model.no_separation = in.no_separation == 1 ? 1 : 0;
  } else {
    const interaction_obj* fluid =
        at(idx) < ctx.records.fluid_interactions.size() ? &ctx.records.fluid_interactions[at(idx)] : nullptr;
    if (fluid != nullptr) {
      model.normal_law = contact_normal_law_kind_of(*fluid);
      if (fluid->user != 0)
        report_error("User defined fluid interaction defined for interaction " + name + " is not yet available");
      model.no_separation = fluid->no_separation == 1 ? 1 : 0;
    }
  }
  // The first solve of an increment keeps the contact set of the converged state: a prediction
  // that lifts a resting body off would otherwise leave it without contact stiffness. Only a
  // point that carried pressure counts as closed: a point held within reach at zero pressure
  // (closed status, no force) would otherwise be pulled back by the penalty times its gap, a
  // tension that drags a lifted body's support after it.
  // A point of a slave face goes by its own converged pressure: its node's state is the mean of
  // the node's points, and an open point beside a pressed one would be held closed in tension.
  const bool pressed = a.converged_pressure != nullptr
                           ? *a.converged_pressure > 0.0
                           : slave.status_conv == 1 && !slave.stress_conv.empty() && slave.stress_conv[0] > 0.0;
  model.closed_at_start = a.iteration == 0 && pressed ? 1 : 0;
  // Open points within reach of closing are held while the pair floats.
  const contact_reach reach = contact_hold_reach(slave_surf.holds, a.iteration, slave.length);
  model.reach_at_start = reach.reach;
  model.held_descent = reach.descent;
  model.penalty = 0.0;
  model.penetration_tolerance = in.tolerance;
  model.tangent_length = slave.length;
  model.clearance = at(idx) < ctx.records.options.size() ? ctx.records.options[at(idx)].clearance : 0.0;

  // Pore-water pressure at the point.
  double pore_pressure = contact_point_pore_pressure(ctx, a);
  const bool pressure_field =
      has_dof(type_of_element(ctx,
                              a.slave_element), dof_kind::pw) || has_dof(type_of_element(ctx, a.master_element),
                              dof_kind::pw);
  if (!pressure_field && ctx.records.surfaces[at(a.slave_surface)].has_water_dofs != 0 && !slave.stress_water.empty())
    // Bodies of water displacements without a pressure field (u-U elements) keep their pore
    // pressure at the integration points: at the contact it is the pressure that the water
    // contact passes on, as found in the node's latest evaluation.
    pore_pressure = slave.stress_water[0];

  const step_ty& step = ctx.step;
  double K_slave = 0.0, K_master = 0.0, G_slave = 0.0, G_master = 0.0;
  const bool re_evaluate = a.iteration == 0 && a.kinc % 3 == 0;
  if (slave.penalties.empty()) slave.penalties.assign(1, 0.0);
  double& stored = slave.penalties.back();
  if (solid) {
    const bool stiffness_record = std::any_of(step.penalty_factors.begin(), step.penalty_factors.end(),
                                              [](const penalty_factor_ty& p) { return p.stiffness != 0; });
    if (stiffness_record || in.penalty_given == 0) {
      if (in.nonconstant != 0 && re_evaluate) {
        int flag_s = 0, flag_m = 0;
        get_material_stiffness(ctx, a.slave_element, a.kstep, a.coords, K_slave, G_slave, flag_s);
        get_material_stiffness(ctx, a.master_element, a.kstep, a.coords, K_master, G_master, flag_m);
        const double c = std::max(std::min(K_slave, K_master) * in.stiffness_factor / 3.0, stored);
        if (flag_s != 0 || flag_m != 0) {
          model.penalty = stored;
        } else {
          // Mean of the non-zero history values and the new candidate.
          double sum = c;
          int count = 1;
          for (double h : slave.penalties) {
            if (h < 1e-12) break;
            sum += h;
            ++count;
          }
          model.penalty = sum / count;
        }
      } else {
        model.penalty = stored;
      }
    } else if (a.iteration == 0 && a.kstep == 1) {
      model.penalty = in.penalty;
      stored = model.penalty;
    } else {
      model.penalty = stored;
    }
    if (model.frictional == 1 && model.friction_law == contact_law_kind::mc) {
      if (in.nonconstant == 0 && re_evaluate) {
        int flag = 0;
        get_material_stiffness(ctx, a.slave_element, a.kstep, a.coords, K_slave, G_slave, flag);
        get_material_stiffness(ctx, a.master_element, a.kstep, a.coords, K_master, G_master, flag);
      }
      const double ft = in.tangential_factor;
      double kt = 0.0;
      if (in.tangential_factor_given != 0) kt = 2.0 * ft * std::min(G_slave, G_master) / 0.1;
      else if (first_omitted) kt = 2.0 * ft * std::min(std::abs(G_slave), std::abs(G_master)) / 0.1;
      else kt = in.props.empty() ? 0.0 : in.props[0];
      if (kt < 1e-8) kt = slave.tangential_penalty;
      props[0] = kt;
      slave.tangential_penalty = kt;
    }
  } else {
    const interaction_obj* fluid =
        at(idx) < ctx.records.fluid_interactions.size() ? &ctx.records.fluid_interactions[at(idx)] : nullptr;
    if (fluid != nullptr && fluid->penalty_given != 0) {
      model.penalty = fluid->penalty;
    } else {
      const int e = has_dof(type_of_element(ctx, a.master_element), dof_kind::w1) ? a.master_element : a.slave_element;
      const material_ty& mat = ctx.model.materials[at(ctx.elements.no[at(e)].material)];
      model.penalty = 6.0 * (mat.bulk_modulus.empty() ? 0.0 : mat.bulk_modulus[0]);
    }
  }

  // Harmonisation with the master node.
  if (!master.penalties.empty() && stored > master.penalties.back()) {
    stored = master.penalties.back();
    model.penalty = stored;
  }
  if (!props.empty() && slave.tangential_penalty > master.tangential_penalty && master.tangential_penalty > 1e-5) {
    slave.tangential_penalty = master.tangential_penalty;
    props[0] = master.tangential_penalty;
  }
  if (model.penalty > max_penalty)
    report_error("The penalty factor is larger than 1e12_rk. Stiffnes of contact node " + real8_to_string(K_slave) +
                 ". Stiffness of connected contact node " + real8_to_string(K_master));

  // Per-step overrides of this slave surface.
  for (const penalty_factor_ty& p : step.penalty_factors) {
    if (p.set != a.slave_surface) continue;
    if (p.shear != 0) {
      if (model.friction_law != contact_law_kind::mc || props.empty())
        report_error("The shear penalty factor can only be set using the Mohr-Coulomb (MC) shear model.");
      props[0] = p.current;
    } else if (p.stiffness == 0) {
      model.penalty = p.current;
    }
  }

  // Augmented-Lagrange multiplier of a tracked point.
  model.multiplier = 0.0;
  if (model.normal_law == contact_law_kind::augmented_lagrange && at(a.pairing) < ctx.work.contact_convergence.pair.size()) {
    const contact_convergence_base_obj& rec = ctx.work.contact_convergence.pair[at(a.pairing)];
    const int label = contact_node_label(slave_surf, a.slave_node);
    const auto it = std::find(rec.aug_labels.begin(), rec.aug_labels.end(), label);
    if (rec.augment != 0 && rec.not_converged != 0 && it != rec.aug_labels.end()) {
      model.multiplier = stress[0];
      const double lambda = rec.aug_values[static_cast<std::size_t>(it - rec.aug_labels.begin())];
      if (std::abs(a.gap[0] - model.clearance) > 0.25 * std::abs(lambda) &&
          model.penalty < 20.0 * slave.penalties.front()) {
        model.penalty *= 3.0;
        stored = model.penalty;
      }
    }
  }

  // The law.
  const int ndim = a.ndim;
  if (model.frictional == 0) {
    double p = 0.0;
    if (!evaluate_normal_law(p, state, tangent, status, a.gap, ndim, model)) {
      if (!solid)
        report_warning("No fluid interaction was defined for interaction " + name +
                       ". but elements with water displacement DOF are used for the contact pair which is assigned" +
                       " this interaction. Make sure to define a *FLUID INTERACTION.");
      report_error("Constitutive contact model is not available for " + name +
                   ". Submodule contact_selection, Module constitutive_contact_library.");
    }
    stress[0] = p;
    return;
  }
  const contact_law_evaluation evaluation = model.friction_law == contact_law_kind::unknown
                                                 ? contact_law_evaluation::none
                                                 : contact_law_row_of(model.friction_law).as_friction;
  if (evaluation == contact_law_evaluation::coulomb) {
    if (props.size() != 4)
      report_error("The number of properties of contact interaction " + name +
                   " is not correct. Mohr-Coulomb (MC) needs    " +
                   "props(1) = PENALTY_FACTOR_TANGENTIAL, props(2) = FRICTION_ANGLE, props(3) = DILATANCY_ANGLE," +
                   " props(4) = ADHESION");
    simple_mc_contact(stress, tangent, state, status, a.gap, ndim, props, a.dgap, model, pore_pressure);
    return;
  }
  if (evaluation == contact_law_evaluation::interface) {
    if (props.size() != 17 && props.size() != 18 && props.size() != 37)
      report_error("The number of properties of contact interaction " + name +
                   " is not correct. See manual. Submodule contact_selection.");
    const int s0 = in.void_ratio_index >= 0 ? in.void_ratio_index : 20 - 1;
    hypofric_radide(ctx, stress, tangent, state, status, a.gap, ndim, props, a.dgap,
                    ctx.elements.no[at(a.slave_element)].label, a.kstep, a.kinc,
                    contact_node_label(slave_surf, a.slave_node), model, a.normal, a.tangents,
                    pore_pressure, s0);
    return;
  }
  report_error("Constitutive contact model is not available for " + name +
               ". Submodule contact_selection, Module contact_models.");
}

}  // namespace radide
