/*
 * Drives contact between surfaces: sets up the pairings, evaluates them in each equilibrium
 * iteration and stores their state once an increment has converged. Setup resets the convergence
 * records and prepares the contact nodes. After that contact_step calls add_contact, which runs
 * the chosen discretisation for every surface pair and then asks report_contact_iter whether the
 * pairing needs another iteration. The discretisations are reached through the function pointers
 * in ctx.work.contact_services, so these must be set before the first evaluation. Working values
 * live in the contact nodes and are copied to their _conv counterparts by
 * save_contact_contribution, which later iterations use as their reference.
 */
#include "contacts/contact_driver.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_convergence.h"
#include "contacts/contact_ghost_nodes.h"
#include "contacts/contact_holds.h"
#include "contacts/contact_node_to_segment.h"
#include "contacts/contact_nodes.h"
#include "contacts/contact_segment_mortar.h"
#include "contacts/contact_surfaces.h"
#include "contacts/contact_water_seal.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/extrapolation.h"
#include "report/report.h"
#include "tools/timer.h"

namespace radide {

namespace {

// A negative position would wrap to a huge index, so callers test for a missing surface, ghost
// node or interaction (-1) before they convert.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Segment-to-segment contact integrates its segments over line faces with a middle node: a
// surface of linear faces, or a surface of a 3D model (its faces are areas), stops the run
// before the step.
void require_quadratic_faces(const contact_context& ctx, int s) {
  // Both checks rely on report_error ending the run. The dimension is tested first, so a 3D
  // surface gets the message about the model and not the one about its faces.
  const surface_obj& surf = ctx.records.surfaces[at(s)];
  if (ctx.model.ndim != 2)
    report_error("Segment-to-segment contact (SEGMENTMORTAR) is built for 2D models only: surface " + surf.name +
                 " lies in a 3D model. Use node-to-segment contact (NTS) or node-to-node contact (NTN).");
  for (const int e : surf.face_elements)
    if (element_type_of(ctx.elements.no[at(e)].itype).interpolation == element_interpolation::linear)
      report_error("Segment-to-segment contact (SEGMENTMORTAR) needs quadratic faces (elements with mid-side "
                   "nodes): surface " + surf.name + " has linear faces. Use node-to-segment contact (NTS) or "
                   "quadratic elements.");
}

// The discretisations count steps from 1.
void element_mortar(const contact_context& ctx, int istep, int inc, int iter, int slave, int master, int pairing) {
  contact_discretisation_ebm(ctx, istep + 1, inc, iter, slave, master, pairing);
}

// Node labels of a surface's contact nodes and of its faces' corner nodes.
void surface_labels(const contact_context& ctx, const surface_obj& surf, std::vector<int>& nodes,
                    std::vector<int>& corners) {
  nodes.resize(surf.nodes.size());
  for (std::size_t k = 0; k < surf.nodes.size(); ++k) nodes[k] = contact_node_label(surf, static_cast<int>(k));
  // A missing corner node (negative position) becomes label 0 instead of being dropped, so the
  // list stays parallel to surf.corner_nodes.
  corners.resize(surf.corner_nodes.size());
  for (std::size_t k = 0; k < surf.corner_nodes.size(); ++k)
    corners[k] = surf.corner_nodes[k] < 0 ? 0 : ctx.model.nodes[at(surf.corner_nodes[k])].label;
}

// The four label lists are rebuilt on every call in buffers shared through ctx.work, which saves
// allocations. They hold the labels of the latest surface pair only, so two pairs cannot be
// evaluated at the same time through this function.
void segment_mortar(const contact_context& ctx, int istep, int inc, int iter, int slave, int master, int pairing,
                    int& contact_iteration) {
  contact_work_obj& w = ctx.work;
  surface_labels(ctx, ctx.records.surfaces[at(slave)], w.slave_nodes, w.slave_corners);
  surface_labels(ctx, ctx.records.surfaces[at(master)], w.master_nodes, w.master_corners);
  contact_discretisation_sbm(ctx, istep + 1, inc, iter, w.slave_nodes, w.master_nodes, w.slave_corners,
                             w.master_corners, slave, master, pairing, contact_iteration);
}

// The attribute holds only because report_error does not return; callers go on to use the pointer
// they have just tested without a further branch.
[[noreturn]] void stop_missing(const char* what) {
  report_error(std::string(what) + " is not yet available in this version of radide.");
}

// Void ratio of the soil next to the node, taken in step 1 only when the deck gives no initial
// contact state.
bool refresh_void_ratio(const contact_context& ctx, int istep) {
  // istep counts from 0, so step 1 of the messages is istep 0 here.
  return istep == 0 && ctx.calculation.initial_state.contact_state.defined == 0;
}

// Soil stress (and, when due, void ratio) next to every contact node of a soil-interface pair,
// from the converged integration points of the elements at the node. The stress goes to state
// variables 2 .. 1 + nstress, the void ratio to the interaction's void-ratio position.
void refresh_soil_state(const contact_context& ctx, int slave, int master, int void_index, int istep) {
  // Four stress components in 2D and six in 3D; sum has room for the larger case. Only statev_conv
  // is written, so the refreshed values act as the converged state from which the contact law
  // starts.
  const int nstress = ctx.model.ndim == 2 ? 4 : 6;
  const bool with_void = refresh_void_ratio(ctx, istep) && void_index >= 0;
  surface_obj& sl = ctx.records.surfaces[at(slave)];
  std::array<double, 6> sum{};
  std::vector<double> point_values, node_values;
  std::vector<std::vector<double>> stress_node(static_cast<std::size_t>(nstress));
  // Guards every index used below. In 2D the stresses occupy indices 1 to 4, so at least 5 entries
  // are needed; with void_index 6 the vector must hold at least 7. A void_index of -1 leaves the
  // stress limit in force. Nodes with shorter vectors are passed over.
  auto statev_ok = [&](const contact_node_obj& n) {
    return static_cast<int>(n.statev_conv.size()) > std::max(nstress, void_index);
  };

  for (std::size_t l = 0; l < sl.nodes.size(); ++l) {
    contact_node_obj& cn = sl.nodes[l];
    if (!statev_ok(cn)) continue;
    if (cn.ghost != 0) {
      // Mean of the real slave nodes of the ghost's element, already refreshed in this pass.
      sum.fill(0.0);
      double e_sum = 0.0;
      int count = 0;
      for (std::size_t j = 0; j < sl.nodes.size(); ++j) {
        const contact_node_obj& other = sl.nodes[j];
        // Despite its name, node_labels holds positions in ctx.model.nodes, negative for ghost
        // nodes. The labels shown to the user come from contact_node_label.
        if (other.ghost != 0 || !statev_ok(other) || j >= sl.node_labels.size() || sl.node_labels[j] < 0) continue;
        const std::vector<int>& els = ctx.model.nodes[at(sl.node_labels[j])].elements;
        // A real node counts as a neighbour when the element that carries the ghost is listed
        // among the elements at that node.
        if (std::find(els.begin(), els.end(), cn.ghost_element) == els.end()) continue;
        for (int c = 0; c < nstress; ++c) sum[at(c)] += other.statev_conv[at(1 + c)];
        if (with_void) e_sum += other.statev_conv[at(void_index)];
        ++count;
      }
      if (count == 0) continue;  // no neighbour: the ghost keeps its state
      // Plain mean without weights: neighbours with stresses of -10 and -20 give the ghost -15,
      // wherever it lies between them.
      for (int c = 0; c < nstress; ++c) cn.statev_conv[at(1 + c)] = sum[at(c)] / count;
      if (with_void) cn.statev_conv[at(void_index)] = e_sum / count;
      continue;
    }
    if (l >= sl.node_labels.size() || sl.node_labels[l] < 0) continue;
    const int node = sl.node_labels[l];
    const std::vector<int>& els = ctx.model.nodes[at(node)].elements;
    if (els.empty()) continue;
    sum.fill(0.0);
    double e_sum = 0.0;
    for (const int e : els) {
      const element_base_ty& el = ctx.elements.no[at(e)];
      if (el.itype < 0 || at(el.itype) >= ctx.library.element_types.size()) continue;
      const element_type_ty& type = ctx.library.element_types[at(el.itype)];
      const std::size_t ngp = el.ip_conv.size();
      // Elements at one node can differ in type, so both buffers are sized again for each of them.
      node_values.assign(el.nodes.size(), 0.0);
      point_values.resize(ngp);
      // The extrapolation returns one value per element node in the order of el.nodes, so the
      // node's local position is needed to pick its own value.
      const auto local = std::find(el.nodes.begin(), el.nodes.end(), node);
      if (local == el.nodes.end()) continue;
      const std::size_t k = static_cast<std::size_t>(local - el.nodes.begin());
      for (int c = 0; c < nstress; ++c) {
        // A stress component the integration point does not carry enters as zero, which keeps the
        // loop valid for elements that store fewer components than the contact law expects.
        for (std::size_t g = 0; g < ngp; ++g)
          point_values[g] = at(c) < el.ip_conv[g].stress.size() ? el.ip_conv[g].stress[at(c)] : 0.0;
        fem::extrapolate_gauss_to_node_scalar(type.shape, type.interpolation, static_cast<int>(ngp), point_values,
                                         node_values);
        sum[at(c)] += node_values[k];
      }
      // The stress loop has finished with the buffers by now, so they are reused for the void
      // ratio. It is extrapolated in any case but stored only when with_void is set.
      for (std::size_t g = 0; g < ngp; ++g) point_values[g] = el.ip_conv[g].void_ratio;
      fem::extrapolate_gauss_to_node_scalar(type.shape, type.interpolation, static_cast<int>(ngp), point_values, node_values);
      e_sum += node_values[k];
    }
    const double n = static_cast<double>(els.size());
    for (int c = 0; c < nstress; ++c) cn.statev_conv[at(1 + c)] = sum[at(c)] / n;
    if (with_void) cn.statev_conv[at(void_index)] = e_sum / n;
  }

  // Master nodes take the state of their closest slave node; one whose closest node is not on
  // the slave surface keeps its state.
  surface_obj& ms = ctx.records.surfaces[at(master)];
  // Has to follow the slave loop, because it copies the values just refreshed there. Averaging is
  // not repeated for the master side.
  for (contact_node_obj& cn : ms.nodes) {
    if (!statev_ok(cn)) continue;
    for (std::size_t j = 0; j < sl.nodes.size(); ++j) {
      // connected_node is a node label, so it is compared with contact_node_label and not with the
      // positions in node_labels. The first slave node that matches supplies the state and ends
      // the search.
      if (contact_node_label(sl, static_cast<int>(j)) != cn.connected_node || !statev_ok(sl.nodes[j])) continue;
      const contact_node_obj& src = sl.nodes[j];
      for (int c = 0; c < nstress; ++c) cn.statev_conv[at(1 + c)] = src.statev_conv[at(1 + c)];
      if (with_void) cn.statev_conv[at(void_index)] = src.statev_conv[at(void_index)];
      break;
    }
  }
}

void missing_entry_warning(int pairing, int istep) {
  report_warning("For contact pair " + std::to_string(pairing + 1) + " in step" + std::to_string(istep + 1) +
                 " an entry to the global stiffness matrix was not allocated. Worse convergence is expected." +
                 " Consider using the nlgeom statement in the step definition or split the step in several steps" +
                 " with less increments in order to evaluate sparsity of the stiffness matrix more often.");
}

}  // namespace

// The entries are matched by position, segment-to-segment first. add_contact and
// contact_check_services see the discretisations only through this pair of pointers.
contact_discretisations program_contact_services() { return {segment_mortar, element_mortar}; }

// A master that only reaches further than its slave has more nodes in all, but not where the
// contact acts: only the nodes inside the box both surfaces span count.
bool slave_coarser_where_they_meet(const contact_context& ctx, const surface_obj& slave, const surface_obj& master) {
  using box = std::array<std::array<double, 2>, 3>;
  // Starts from an inverted box, so the first real node sets both limits of each axis. A surface
  // without real nodes keeps the inverted box and later counts zero nodes.
  const auto extent = [&ctx](const surface_obj& surface) {
    box b;
    for (auto& axis : b) axis = {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    for (const int n : surface.node_labels) {
      if (n < 0) continue;  // a ghost node
      const std::array<double, 3>& x = ctx.model.nodes[at(n)].coords;
      for (std::size_t i = 0; i < 3; ++i) b[i] = {std::min(b[i][0], x[i]), std::max(b[i][1], x[i])};
    }
    return b;
  };
  const box bs = extent(slave);
  const box bm = extent(master);
  box meet;
  double size = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    // The overlap of both extents along one axis. Where they do not overlap, for instance a slave
    // at y = 1 above a master at y = 0, the overlap would be the empty range 1 to 0. The full span
    // 0 to 1 is taken instead, so a gap between the bodies does not exclude their nodes.
    const std::array<double, 2> both = {std::max(bs[i][0], bm[i][0]), std::min(bs[i][1], bm[i][1])};
    meet[i] = both[0] <= both[1] ? both : std::array<double, 2>{std::min(bs[i][0], bm[i][0]), std::max(bs[i][1], bm[i][1])};
    size = std::max(size, std::max(bs[i][1], bm[i][1]) - std::min(bs[i][0], bm[i][0]));
  }
  // Relative to the largest joint extent, so it follows the length unit of the model: 1e-5 for
  // surfaces spanning 10. Without it, nodes of a flat surface could drop out through rounding,
  // since the box has no thickness there.
  const double tolerance = 1e-6 * size;
  const auto inside = [&](const surface_obj& surface) {
    int count = 0;
    for (const int n : surface.node_labels) {
      if (n < 0) continue;
      const std::array<double, 3>& x = ctx.model.nodes[at(n)].coords;
      bool in = true;
      // For a slave from x = 0 to 2 on a master from x = 0 to 10, only master nodes up to x = 2
      // are counted, so the long master is not called finer merely for its length.
      for (std::size_t i = 0; i < 3 && in; ++i) in = x[i] >= meet[i][0] - tolerance && x[i] <= meet[i][1] + tolerance;
      if (in) ++count;
    }
    return count;
  };
  // Strictly fewer: equal counts give no warning.
  return inside(slave) < inside(master);
}

// Finds a discretisation without its service ahead of the evaluation. Pairings of kind none pass
// here and are stopped by add_contact when it reaches them.
void contact_check_services(const contact_context& ctx) {
  const contact_discretisations& sv = ctx.work.contact_services;
  for (const surface_pairing_obj& p : ctx.records.pairings) {
    const bool segments = p.discretisation == contact_discretisation_kind::sts;
    if (segments && sv.segment_mortar == nullptr) stop_missing("Segment-to-segment contact (STS)");
    if (!segments && p.discretisation != contact_discretisation_kind::none && sv.element_mortar == nullptr)
      stop_missing("Node-to-segment and node-to-node contact");
  }
}

// One pairing that is not initialised is enough to ask for setup, and initialize_contact_pair then
// goes through all pairings again. The flag is set at the end of a pairing's first evaluation in
// add_contact, not by the setup itself, except for deleted pairings.
bool contact_setup_due(const contact_context& ctx) {
  if (ctx.model.n_contact_pairs <= 0) return false;
  for (const surface_pairing_obj& p : ctx.records.pairings)
    if (p.initialised == 0) return true;
  return false;
}

namespace {

// A pair of surfaces whose bodies both hold pore water passes it across the contact only with
// water displacements (W1, ...) on both sides, a *FLUID INTERACTION for its interaction and
// node-to-segment or node-to-node contact; otherwise the contact is impermeable (the faces with
// water displacements are sealed, seal_contact_surface) and each body drains on its own. Warns
// once per run of such a pair, naming the reason.
void warn_dry_contact(const contact_context& ctx, const surface_pairing_obj& pairing, int slave, int master) {
  std::string reasons;
  const auto add = [&](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
  const surface_obj& S = ctx.records.surfaces[at(slave)];
  const surface_obj& M = ctx.records.surfaces[at(master)];
  // W1 marks elements with water displacements and PW those with a pore pressure. If either side
  // has neither, one body holds no pore water and there is nothing to warn about.
  const bool water_s = contact_surface_has_dof(ctx, slave, "W1"), water_m = contact_surface_has_dof(ctx, master, "W1");
  if (!(water_s || contact_surface_has_dof(ctx, slave, "PW")) || !(water_m || contact_surface_has_dof(ctx, master, "PW")))
    return;
  for (const surface_obj* X : {&S, &M})
    if (X == &S ? !water_s : !water_m)
      add("the elements of surface " + X->name +
          " carry a pore pressure PW but no water displacements (a u-p type)");
  // Looked at only when both sides have water displacements, since a fluid interaction could not
  // help otherwise. Fluid interactions share the index of the mechanical interaction, so an index
  // beyond their list means none was given.
  if (water_s && water_m) {
    const int ii = contact_interaction_index(ctx.records, pairing.interaction);
    if (ii < 0 || at(ii) >= ctx.records.fluid_interactions.size())
      add("no *FLUID INTERACTION is given for interaction " + pairing.interaction);
  }
  if (pairing.discretisation == contact_discretisation_kind::sts)
    add("segment-to-segment contact (SEGMENTMORTAR) carries the skeletons only");
  if (reasons.empty()) return;
  // The record of warned pairs is kept with the contact records, so a repeated setup stays silent.
  // The key is ordered: the same two surfaces with slave and master exchanged count as another
  // pair.
  const std::pair<std::string, std::string> key{S.name, M.name};
  std::vector<std::pair<std::string, std::string>>& warned = ctx.records.warned_dry_contacts;
  if (std::find(warned.begin(), warned.end(), key) != warned.end()) return;
  warned.push_back(key);
  report_warning("The contact pair " + S.name + " on " + M.name + " (interaction " + pairing.interaction +
                 ") joins two bodies with pore water, but no water crosses it: " + reasons +
                 ". The contact is impermeable and each body drains on its own. Water crosses a contact between "
                 "elements with water displacements (u-p-U or u-U types) with a *FLUID INTERACTION and "
                 "node-to-segment or node-to-node contact; bodies that should drain as one may instead share "
                 "their nodes.");
}

}  // namespace

// Must run before the first add_contact, which indexes the convergence records by pairing.
void initialize_contact_pair(const contact_context& ctx) {
  construct_connected_surface_nodes(ctx);
  // Throws away the tracked penetrations, change counts and mean Jacobians of an earlier setup;
  // the first evaluation accumulates the Jacobians anew.
  ctx.work.contact_convergence.pair.assign(ctx.records.pairings.size(), contact_convergence_base_obj{});
  // The first pairing alone decides whether general contact is generated.
  if (!ctx.records.pairings.empty() && ctx.records.pairings.front().general != 0) generate_general_contact(ctx);
  const bool fluid = !ctx.records.fluid_interactions.empty();
  for (std::size_t ip = 0; ip < ctx.records.pairings.size(); ++ip) {
    const int p = static_cast<int>(ip);
    ctx.records.pairings[ip].has_water_dofs = 0;
    if (contact_pairing_deleted(p)) {
      // add_contact skips deleted pairings and so would not set their flag; left at 0, it would
      // make contact_setup_due ask for setup again and again.
      ctx.records.pairings[ip].initialised = 1;
      continue;
    }
    ctx.work.contact_convergence.pair[ip].mean_jacobian = 0.0;
    // Merging may add surface pairs to the pairing while its pairs are set up.
    for (std::size_t k = 0; k + 1 < ctx.records.pairings[ip].surface_names.size(); k += 2) {
      // Copies, not references: pairs added to surface_names during the setup may reallocate the
      // vector, and the names are still needed for the warning at the end of the loop.
      const std::string slave_name = ctx.records.pairings[ip].surface_names[k];
      const std::string master_name = ctx.records.pairings[ip].surface_names[k + 1];
      const int s = contact_surface_index(slave_name);
      const int m = contact_surface_index(master_name);
      if (s < 0 || m < 0) continue;
      if (ctx.records.pairings[ip].discretisation == contact_discretisation_kind::sts) {
        require_quadratic_faces(ctx, s);
        require_quadratic_faces(ctx, m);
      }
      for (const int x : {s, m}) {
        surface_obj& surf = ctx.records.surfaces[at(x)];
        surf.has_water_dofs = 0;
        // The first node stands for the whole surface when water displacements are looked for. The
        // flags are cleared beforehand, so a surface that starts with a ghost node counts as one
        // without water.
        if (surf.node_labels.empty() || surf.node_labels.front() < 0) continue;
        if (fluid && node_get_global_dof(ctx.model.nodes[at(surf.node_labels.front())], "W1") >= 0) {
          surf.has_water_dofs = 1;
          ctx.records.pairings[ip].has_water_dofs = 1;
        }
      }
      warn_dry_contact(ctx, ctx.records.pairings[ip], s, m);
      check_overlapping_nodes(ctx, p, s, m);
      initialize_contact_nodes(ctx, p, s, m, ctx.threads);
      if (slave_coarser_where_they_meet(ctx, ctx.records.surfaces[at(s)], ctx.records.surfaces[at(m)]))
        report_warning("The slave surface " + slave_name + " has less nodes than its paired master surface " +
                       master_name + ". Consider to change the order of the surfaces in the input file.");
    }
  }
}

// Evaluates every pairing that is not deleted, in order, and returns the strongest demand in
// contact_iteration. The convergence test comes after all surface pairs of the pairing, because it
// counts changes over the pairing as a whole.
void add_contact(const contact_context& ctx, int iteration, int istep, int increment, int& contact_status,
                 int& contact_iteration) {
  contact_iteration = 0;
  const step_ty& step = ctx.step;
  int demanded = 0;
  for (std::size_t ip = 0; ip < ctx.records.pairings.size(); ++ip) {
    const int p = static_cast<int>(ip);
    if (contact_pairing_deleted(ctx.records, p)) continue;
    surface_pairing_obj& pairing = ctx.records.pairings[ip];
    const int ii = contact_interaction_index(ctx.records, pairing.interaction);
    // Declared outside the loop because the test below takes m. With report flag 1 it covers all
    // surface pairs of the pairing, and m does not restrict it.
    int s = -1, m = -1;
    for (std::size_t k = 0; k + 1 < pairing.surface_names.size(); k += 2) {
      s = contact_surface_index(ctx.records, pairing.surface_names[k]);
      m = contact_surface_index(ctx.records, pairing.surface_names[k + 1]);
      if (s < 0 || m < 0) continue;
      if (ii >= 0) {
        const interaction_obj& inter = ctx.records.interactions[at(ii)];
        // Later steps refresh the soil state only in iteration 0, the first step in every
        // iteration. A pairing in its first evaluation is left out unless it was restored from a
        // restart.
        if (inter.law != nullptr && inter.law->soil_interface && (iteration == 0 || istep == 0) &&
            (pairing.initialised != 0 || pairing.restored != 0))
          refresh_soil_state(ctx, s, m, inter.void_ratio_index, istep);
      }
      const double clearance = ii >= 0 && at(ii) < ctx.records.options.size() ? ctx.records.options[at(ii)].clearance : 0.0;
      update_pair_holds(ctx.records, s, m, iteration, clearance,
                        pairing.discretisation != contact_discretisation_kind::sts);
      timer_start_recorder(ctx.timers.contact_discretisation);
      int pair_iteration = 0;
      switch (pairing.discretisation) {
        case contact_discretisation_kind::sts:
          if (ctx.work.contact_services.segment_mortar == nullptr) stop_missing("Segment-to-segment contact (STS)");
          ctx.work.contact_services.segment_mortar(ctx, istep, increment, iteration, s, m, p, pair_iteration);
          break;
        case contact_discretisation_kind::nts:
        case contact_discretisation_kind::ntn:
          if (ctx.work.contact_services.element_mortar == nullptr) stop_missing("Node-to-segment and node-to-node contact");
          ctx.work.contact_services.element_mortar(ctx, istep, increment, iteration, s, m, p);
          break;
        case contact_discretisation_kind::none:
          report_error("Contact discretisation of contact pair " + std::to_string(p + 1) + " does not exist.");
      }
      // Sealing follows the discretisation of the same pair and applies to both surfaces, also
      // when only one of them has water displacements to seal.
      if (!contact_passes_water(ctx, pairing, s, m))
        for (const int x : {s, m}) seal_contact_surface(ctx, x);
      timer_end_recorder(ctx.timers.contact_discretisation);
    }
    // Explicit steps do not iterate for equilibrium, so they run no test and their demand stays 0.
    if (step.calculation.is_explicit == 0) {
      int pairing_iteration = 0;
      // initialised is still 0 in the first evaluation, which makes the test accumulate the mean
      // Jacobian. Setting the flag earlier would leave that mean at zero, and with it the
      // tolerated penetration of augmented-Lagrange points.
      report_contact_iter(ctx, iteration, increment, contact_status, pairing_iteration, m, p, 1, pairing.initialised);
      // Every pairing's demand counts, not only the last pairing's.
      demanded = std::max(demanded, pairing_iteration);
    }
    if (ctx.records.missing_entry != 0) {
      // A slave point met master faces the pattern does not couple (the bodies slid on past the
      // nodes searched when it was built): the pattern follows, unless it was renewed for them.
      if (ctx.records.pattern_current != 0 || step.calculation.is_explicit != 0) missing_entry_warning(p, istep);
      else ctx.records.renew_pattern = 1;
      // Cleared per pairing, so that a missing entry is not also attributed to the pairings that
      // follow.
      ctx.records.missing_entry = 0;
    }
    pairing.initialised = 1;
  }
  contact_iteration = demanded;
}

// Turns the demand into a status: -1 when no contact iteration has been needed, 0 when an earlier
// demand has ended, and a positive count while demands go on. Starting from previous_status 0, a
// first demand gives 2 and the next one 3, if the caller hands the status back; an evaluation
// without demand then returns it to 0. The test may also set -1 for settled contact, which is
// kept.
void contact_step(const contact_context& ctx, int iteration, int istep, int increment, int& contact_status,
                  int previous_status, int& contact_iteration) {
  if (previous_status == 0) contact_status = -1;
  timer_start_recorder(ctx.timers.contact_assembling);
  add_contact(ctx, iteration, istep, increment, contact_status, contact_iteration);
  if (contact_iteration == 0) {
    if (contact_status != -1) contact_status = 0;
  } else if (contact_status == -1) {
    contact_status = 2;
  } else if (contact_status > 0) {
    ++contact_status;
  }
  timer_end_recorder(ctx.timers.contact_assembling);
}

namespace {

// Calls visit(pairing, slave surface, master surface) for every surface pair of the pairings not
// merged into another.
template <class Visit>
void for_each_surface_pair(const contact_context& ctx, Visit visit) {
  // names refers directly to the pairing's list, so visit must not add or remove surface names.
  for (std::size_t ip = 0; ip < ctx.records.pairings.size(); ++ip) {
    if (contact_pairing_deleted(static_cast<int>(ip))) continue;
    const std::vector<std::string>& names = ctx.records.pairings[ip].surface_names;
    for (std::size_t k = 0; k + 1 < names.size(); k += 2) {
      const int s = contact_surface_index(names[k]);
      const int m = contact_surface_index(names[k + 1]);
      if (s < 0 || m < 0) continue;
      visit(static_cast<int>(ip), s, m);
    }
  }
}

// The converged displacement of contact node i of surface x: u0 at its dofs, interpolated for a
// ghost node.
void store_converged_displacement(const contact_context& ctx, contact_node_obj& cn, int i, int x,
                                  std::span<const double> u0) {
  const int ndim = ctx.model.ndim;
  // The size is secured first because the ghost branch writes through a span of ndim values. An
  // existing longer vector is not cut.
  if (cn.disp_conv.size() < at(ndim)) cn.disp_conv.resize(at(ndim), 0.0);
  if (cn.ghost != 0) {
    get_disp_ghost_node(ctx, cn.ghost_element, i, x, std::span<double>(cn.disp_conv.data(), at(ndim)));
  } else if (cn.first_dof >= 0) {
    // The displacement dofs of a node are taken as consecutive from first_dof. A component beyond
    // the end of u0 keeps its former value, as does a node without dofs.
    for (int d = 0; d < ndim; ++d)
      if (at(cn.first_dof + d) < u0.size()) cn.disp_conv[at(d)] = u0[at(cn.first_dof + d)];
  }
}

}  // namespace

// Rebuilds only the converged displacements from u0. The restored flag lets add_contact refresh
// the soil state in the first evaluation although the pairing is not yet marked as initialised.
void continue_contact_from_restart(const contact_context& ctx, std::span<const double> u0) {
  for_each_surface_pair(ctx, [&](int ip, int s, int m) {
    surface_pairing_obj& pairing = ctx.records.pairings[at(ip)];
    pairing.restored = 1;
    for (const int x : {s, m}) {
      surface_obj& surf = ctx.records.surfaces[at(x)];
      for (std::size_t i = 0; i < surf.nodes.size(); ++i)
        store_converged_displacement(ctx, surf.nodes[i], static_cast<int>(i), x, u0);
    }
  });
}

// Meant for a converged increment only: it overwrites the state that iteration 0 of the next test
// compares with. A surface that belongs to several pairs is copied more than once with the same
// result, since the working values are not changed.
void save_contact_contribution(const contact_context& ctx, std::span<const double> u0) {
  const bool fluid = !ctx.records.fluid_interactions.empty();
  for_each_surface_pair(ctx, [&](int, int s, int m) {
    // Water on one side is enough to store the water state of both surfaces.
    const bool water = fluid && (ctx.records.surfaces[at(s)].has_water_dofs != 0 || ctx.records.surfaces[at(m)].has_water_dofs != 0);
    for (const int x : {s, m}) {
      surface_obj& surf = ctx.records.surfaces[at(x)];
      surf.point_shear_conv = surf.point_shear;
      // Only the converged copy is sorted; point_shear keeps the order in which it was filled.
      std::sort(surf.point_shear_conv.begin(), surf.point_shear_conv.end());
      const int n = static_cast<int>(surf.nodes.size());
#pragma omp parallel for schedule(static)
      for (int i = 0; i < n; ++i) {
        // Each thread writes to its own node only, which is what allows the parallel loop.
        // Anything added here, including the displacement lookup for ghost nodes, must not write
        // to data shared between nodes.
        contact_node_obj& cn = surf.nodes[at(i)];
        cn.stress_conv = cn.stress;
        cn.shear_stress_conv = cn.shear_stress;
        cn.stress_output_conv = cn.stress_output;
        cn.point_stress_conv = cn.point_stress;
        cn.status_conv = cn.status;
        cn.statev_conv = cn.statev;
        cn.gap_conv = cn.gap;
        store_converged_displacement(ctx, cn, i, x, u0);
        if (water) {
          cn.stress_water_conv = cn.stress_water;
          cn.statev_water_conv = cn.statev_water;
        }
      }
    }
  });
}

}  // namespace radide
