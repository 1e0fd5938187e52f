// Element-mortar contact of one surface pair: the update of every contact node (projection,
// range test, contact law and, with direct integration, the integration over its slave face),
// the element pass that integrates or scatters, and the finite-difference contact tangent.
#include "contacts/contact_node_to_segment.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_convergence.h"
#include "contacts/contact_holds.h"
#include "contacts/contact_faces.h"
#include "contacts/contact_gather_scatter.h"
#include "contacts/contact_nodes.h"
#include "contacts/contact_segments.h"
#include "contacts/contact_selection.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/step.h"
#include "report/report.h"
#include "soe/soe.h"
#include "tools/timer.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr double far_away = 1.0e12;

std::string node_label(const contact_context& ctx, int position) {
  return std::to_string(ctx.model.nodes[at(position)].label);
}

bool has_fluid_phase(const contact_context& ctx, int surface_a, int surface_b) {
  return !ctx.records.fluid_interactions.empty() &&
         (ctx.records.surfaces[at(surface_a)].has_water_dofs != 0 || ctx.records.surfaces[at(surface_b)].has_water_dofs != 0);
}

double norm(const double* v, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}

// Contact node i of the pair (those of surface A first) as (surface, position).
struct pair_node {
  int surface = 0;
  int other = 0;
  int position = 0;
};

pair_node node_of_pair(const contact_context& ctx, int i, int surface_a, int surface_b) {
  const int m_a = static_cast<int>(ctx.records.surfaces[at(surface_a)].node_labels.size());
  if (i < m_a) return {surface_a, surface_b, i};
  return {surface_b, surface_a, i - m_a};
}

// Contact element record k of the pair (elements of A first).
struct pair_element {
  int element = 0;
  int own = 0;
  int other = 0;
  int on_b = 0;
  int position = 0;
};

pair_element element_of_pair(const contact_context& ctx, int k, int surface_a, int surface_b) {
  const surface_obj& A = ctx.records.surfaces[at(surface_a)];
  const int n_a = static_cast<int>(A.face_elements.size());
  if (k < n_a) return {A.face_elements[at(k)], surface_a, surface_b, 0, k};
  return {ctx.records.surfaces[at(surface_b)].face_elements[at(k - n_a)], surface_b, surface_a, 1, k - n_a};
}

// Mesh positions of the nodes of the face that holds the master point of a projection.
std::vector<int> face_nodes(const contact_context& ctx, const nts_kinematics& kin) {
  std::vector<int> nodes;
  if (kin.master_element < 0) return nodes;
  const element_base_ty& el = ctx.elements.no[at(kin.master_element)];
  const int per_node = element_type_of(el.itype).ndof_node;
  for (int first : get_index_face_node(ctx, kin.master_face, kin.master_element))
    nodes.push_back(el.nodes[at(first / per_node)]);
  return nodes;
}

// The contact node of surface S at the node of label `label`; nullptr when S does not hold it.
const contact_node_obj* surface_node(const surface_obj& S, int label) {
  const int entry = contact_node_of_position(S, label);
  return entry < 0 ? nullptr : &S.nodes[at(entry)];
}

// Finite-difference step of the contact tangent: the square root of the machine precision times
// the size of the coordinates it perturbs, which balances the truncation error of a quotient
// against the rounding of positions and gaps measured from the origin. The perturbed evaluations
// keep the contact laws' branches of the plain one, so that a point at zero gap or at the
// friction limit is differentiated on one side of its kink whatever the step.
double perturbation_step(const contact_context& ctx, const surface_obj& A, const surface_obj& B) {
  double scale = 1.0;
  for (const surface_obj* S : {&A, &B})
    for (const int n : S->node_labels)
      if (n >= 0)  // ghost nodes (-1) lie between the face nodes
        for (const double x : ctx.model.nodes[at(n)].coords) scale = std::max(scale, std::abs(x));
  return std::sqrt(std::numeric_limits<double>::epsilon()) * scale;
}

// The finite-difference couplings of round `round` of the element's nodes of surface S (the
// first surface, whose forces the nodes of the other surface take as reactions): the negated
// change of each node's force in the perturbed pass (rhs_perturbed) against the plain one (rhs),
// per unit step of component c of the perturbed node's face partner `round`, couples the node's
// rows with that partner, and negated again, in their shares, the rows of the master nodes that
// take the node's force (its closest node when `shares` has none for it). The perturbed node is
// each node itself, or with only >= 0 the node at that element-vector position alone.
void couple_with_face_partners(const contact_context& ctx, int element_index, const surface_obj& S, std::size_t round,
                               int c, double step, contact_element_base_ty& r,
                               std::span<const contact_coupling> shares, int only) {
  const element_base_ty& el = ctx.elements.no[at(element_index)];
  if (el.calculation.is_explicit != 0) return;
  const auto partner_dof = [&](const contact_node_obj& cn) {
    if (cn.ghost != 0 || round >= cn.face_partners.size()) return -1;
    return node_get_global_dof(ctx.model.nodes[at(cn.face_partners[round])], "U1");
  };
  int only_column = -1;
  if (only >= 0) {
    for (std::size_t n = 0; n < el.nodes.size(); ++n) {
      const contact_node_obj* node = surface_node(S, el.nodes[n]);
      if (node != nullptr &&
          get_index_node_in_elem(ctx, static_cast<int>(n), element_index, contact_phase::solid).first == only)
        only_column = partner_dof(*node);
    }
    if (only_column < 0) return;
  }
  for (std::size_t n = 0; n < el.nodes.size(); ++n) {
    const contact_node_obj* node = surface_node(S, el.nodes[n]);
    if (node == nullptr) continue;
    const contact_node_obj& cn = *node;
    if (cn.ghost != 0) continue;
    const int gc = only >= 0 ? only_column : partner_dof(cn);
    if (gc < 0) continue;
    const int closest = ctx.model.label_map.find(cn.connected_node);
    const int gm = closest < 0 ? -1 : node_get_global_dof(ctx.model.nodes[at(closest)], "U1");
    const int gs = node_get_global_dof(ctx.model.nodes[at(el.nodes[n])], "U1");
    const int Z = get_index_node_in_elem(ctx, static_cast<int>(n), element_index, contact_phase::solid).first;
    const bool shared = std::any_of(shares.begin(), shares.end(), [&](const contact_coupling& s) { return s.row == gs; });
    for (int a = 0; a < ctx.model.ndim; ++a) {
      const double k = -(r.rhs_perturbed[at(Z + a)] - r.rhs[at(Z + a)]) / step;
      if (k == 0.0) continue;
      r.couplings.push_back({el.dof_map[at(Z + a)], gc + c - 1, k});
      if (!shared && gm >= 0) r.couplings.push_back({gm + a, gc + c - 1, -k});
      for (const contact_coupling& s : shares)
        if (s.row == gs) r.couplings.push_back({s.col + a, gc + c - 1, -s.value * k});
    }
  }
}

// Whether the element's contact face integrates its nodal stresses interpolated over the face
// (the 8-node faces of 20-node hexahedra): the force at each node then depends on the stresses of
// all of them.
bool interpolated_face(const contact_context& ctx, int element_index) {
  return ctx.model.ndim == 3 && element_type_of(ctx.elements.no[at(element_index)].itype).nnodes == 20;
}

// A closed point whose pore pressure exceeds its pressure: no shear, but the law's shear
// stiffness, which holds a body resting on the contact sideways before its pressure builds up.
// The pore pressure is the one the law took: of the node's own element when it has a pressure
// field (its corners' mean at a mid-side node of corner-only pressure), else of its closest node
// on the other surface in an element of that node's that has one.
bool shear_held(const contact_context& ctx, const contact_node_obj& cn, int element_index, int position) {
  const int nd = ctx.model.ndim;
  if (cn.status != 1 || cn.stress.size() < at(nd) || cn.tangent.size() < at(nd * nd)) return false;
  for (int a = 1; a < nd; ++a)
    if (cn.stress[at(a)] != 0.0 || !(cn.tangent[at(a * nd + a)] > 0.0)) return false;
  const auto has_pressure = [&ctx](int e) {
    const std::vector<dof_kind>& dofs = element_type_of(ctx.elements.no[at(e)].itype).dofs;
    return std::find(dofs.begin(), dofs.end(), dof_kind::pw) != dofs.end();
  };
  double pore_pressure = 0.0;
  if (has_pressure(element_index)) {
    pore_pressure = contact_node_pore_pressure(ctx, element_index, position);
  } else if (const int closest = ctx.model.label_map.find(cn.connected_node); closest >= 0) {
    for (const int e : ctx.model.nodes[at(closest)].elements)
      if (has_pressure(e)) {
        pore_pressure = contact_node_pore_pressure(ctx, e, closest);
        break;
      }
  }
  return cn.stress[0] < pore_pressure;
}

// The stiffness of the element's nodes of surface S held within reach at zero pressure: their
// columns of the element's normal contact stiffness `normal_lhs` gathered from the nodes' tangents
// (each node's tangent enters the columns of its own displacements, on faces that interpolate the
// nodal stresses in the rows of every node of the face), added to `held`; and of the nodes held
// sideways without shear (shear_held), their columns of the shear stiffness, `lhs` less
// `normal_lhs`. A difference quotient sees neither, as the stresses of such points stay zero
// under the perturbation.
void add_held_rows(const contact_context& ctx, int element_index, const surface_obj& S, std::size_t ndof,
                   std::span<const double> normal_lhs, std::span<const double> lhs, std::vector<double>& held) {
  const element_base_ty& el = ctx.elements.no[at(element_index)];
  for (std::size_t n = 0; n < el.nodes.size(); ++n) {
    const contact_node_obj* node = surface_node(S, el.nodes[n]);
    if (node == nullptr) continue;
    const contact_node_obj& cn = *node;
    if (cn.ghost != 0) continue;
    const bool normal = contact_point_held(ctx.records, cn);
    const bool shear = !normal && shear_held(ctx, cn, element_index, el.nodes[n]);
    if (!normal && !shear) continue;
    const int Z = get_index_node_in_elem(ctx, static_cast<int>(n), element_index, contact_phase::solid).first;
    for (std::size_t row = 0; row < ndof; ++row)
      for (int a = 0; a < ctx.model.ndim; ++a) {
        const std::size_t q = row * ndof + at(Z + a);
        held[q] += normal ? normal_lhs[q] : lhs[q] - normal_lhs[q];
      }
  }
}

// Whether equation g is prescribed: the system drops its couplings, so no step need find them.
bool held_in_place(const contact_context& ctx, int g) {
  return std::binary_search(ctx.system.prescribed_dofs.begin(), ctx.system.prescribed_dofs.end(), g);
}

// The change of the element's face forces as its own face nodes move under stresses held at
// their values, added to `lhs` (negated, per unit displacement): the turn and stretch of the face
// that carries the nodal stresses. The perturbed passes of the node updates move every node at
// once or the other surface alone, so the face integral never sees it; on a face that turns as
// the body under it deforms, Newton converges linearly without it.
void add_face_geometry_rows(const contact_context& ctx, int surface_a, int surface_b, int on_b, int position,
                            int element_index, const surface_obj& S, double step, std::span<double> lhs) {
  const element_base_ty& el = ctx.elements.no[at(element_index)];
  if (el.calculation.is_explicit != 0) return;
  const int ndim = ctx.model.ndim;
  const std::size_t ndof = el.dof_map.size();
  const std::array<double, 3> zero{};
  const std::span<const double> none(zero.data(), at(ndim));
  thread_local std::vector<double> plain, moved, scratch;
  thread_local std::vector<int> indices;
  const auto forces = [&](std::vector<double>& F) {
    F.assign(ndof, 0.0);
    scratch.assign(ndof * ndof, 0.0);
    indices.clear();
    contact_gather_contribution(ctx, surface_a, surface_b, on_b, position, element_index, none, 0, 0, "SOLID", indices,
                                F, scratch);
  };
  forces(plain);
  for (std::size_t n = 0; n < el.nodes.size(); ++n) {
    const contact_node_obj* node = surface_node(S, el.nodes[n]);
    if (node == nullptr || node->ghost != 0) continue;
    const int g = node_get_global_dof(ctx.model.nodes[at(el.nodes[n])], "U1");
    if (g < 0) continue;
    const int Z = get_index_node_in_elem(ctx, static_cast<int>(n), element_index, contact_phase::solid).first;
    for (int c = 0; c < ndim; ++c) {
      // Put back exactly: adding and removing the step would round the displacement.
      const double saved = ctx.system.u[at(g + c)];
      ctx.system.u[at(g + c)] += step;
      forces(moved);
      ctx.system.u[at(g + c)] = saved;
      for (std::size_t row = 0; row < ndof; ++row) lhs[row * ndof + at(Z + c)] -= (moved[row] - plain[row]) / step;
    }
  }
}

// The change of the reactions as the shares by which the master nodes take the slave face's
// nodal forces F follow the slave face over the master surface: each equation that moves a share
// (the slave face's nodes and the master nodes that take them) is stepped, the shares are found
// anew, and F times their change couples the taking master node with that equation. A node's
// force that slides along the master face moves from one master node to the next; without this,
// Newton converges linearly wherever the contact carries shear.
void add_share_couplings(const contact_context& ctx, int element_index, const surface_obj& A,
                         const reaction_share_state* state, double step, std::span<const double> F,
                         std::span<const contact_coupling> shares,
                         std::vector<contact_coupling>& couplings) {
  const element_base_ty& el = ctx.elements.no[at(element_index)];
  if (el.calculation.is_explicit != 0 || shares.empty()) return;
  const int ndim = ctx.model.ndim;
  // The element-vector rows of each slave node's force, by its first equation.
  std::vector<std::pair<int, int>> rows_of;
  std::vector<int> moved;
  for (std::size_t n = 0; n < el.nodes.size(); ++n) {
    const contact_node_obj* node = surface_node(A, el.nodes[n]);
    if (node == nullptr || node->ghost != 0) continue;
    const int g = node_get_global_dof(ctx.model.nodes[at(el.nodes[n])], "U1");
    if (g < 0) continue;
    rows_of.emplace_back(g, get_index_node_in_elem(ctx, static_cast<int>(n), element_index,
                                                   contact_phase::solid).first);
    moved.push_back(g);
  }
  for (const contact_coupling& s : shares)
    if (std::find(moved.begin(), moved.end(), s.col) == moved.end()) moved.push_back(s.col);
  const auto share_of = [](std::span<const contact_coupling> list, int row, int col) {
    for (const contact_coupling& s : list)
      if (s.row == row && s.col == col) return s.value;
    return 0.0;
  };
  if (std::all_of(rows_of.begin(), rows_of.end(), [&](const std::pair<int, int>& n) {
        return std::all_of(F.begin() + n.second, F.begin() + n.second + ndim, [](double v) { return v == 0.0; });
      }))
    return;
  std::vector<int> equations;
  for (const int g : moved)
    for (int c = 0; c < ndim; ++c)
      if (!held_in_place(ctx, g + c)) equations.push_back(g + c);
  const std::vector<std::vector<contact_coupling>> shifted =
      slave_face_stepped_reaction_shares(ctx, state, equations, step);
  for (std::size_t e = 0; e < equations.size(); ++e) {
    const int q = equations[e];
    const std::vector<contact_coupling>& stepped = shifted[e];
    if (stepped.empty()) continue;
    const auto couple = [&](int row, int col, double w) {
      const double dw = (share_of(stepped, row, col) - w) / step;
      if (dw == 0.0) return;
      for (const auto& [gs, Z] : rows_of)
        if (gs == row)
          for (int a = 0; a < ndim; ++a)
            if (F[at(Z + a)] != 0.0) couplings.push_back({col + a, q, F[at(Z + a)] * dw});
    };
    for (const contact_coupling& s : shares) couple(s.row, s.col, s.value);
    for (const contact_coupling& s : stepped)
      if (share_of(shares, s.row, s.col) == 0.0 && s.value != 0.0) couple(s.row, s.col, 0.0);
  }
}

}  // namespace

void contact_nts_node_update(const contact_context& ctx, int kstep, int kinc, int iteration, int surface_a,
                             int surface_b, int pairing, int inode, int direction, int pass,
                             std::vector<contact_element_base_ty>& records, const nts_gap_smoothing* smoothing) {
  const int ndim = ctx.model.ndim;
  const surface_pairing_obj& pair = ctx.records.pairings[at(pairing)];
  const int nphase = has_fluid_phase(ctx, surface_a, surface_b) ? 2 : 1;
  const bool direct = pair.nodal_integration == 0;

  // The skeletons' normal gap and closure of each slave element's point, against which the
  // water of the same point is measured.
  thread_local std::vector<double> skeleton_gap, skeleton_normal;
  thread_local std::vector<char> skeleton_closed, skeleton_known;
  for (int ph = 0; ph < nphase; ++ph) {
    const contact_phase phase = ph == 0 ? contact_phase::solid : contact_phase::water;
    std::array<double, 3> stress{};
    contact_pairing_data d;
    get_contact_pairing_data(ctx, d, inode, surface_a, surface_b, pairing, phase);
    const surface_obj& slave_surf = ctx.records.surfaces[at(d.slave_surface)];
    contact_node_obj& node = ctx.records.surfaces[at(d.slave_surface)].nodes[at(d.node)];
    const int slave_node = slave_surf.node_labels[at(d.node)];
    const int master_node = ctx.records.surfaces[at(d.master_surface)].node_labels[at(d.connected)];
    if (d.slave_elements.empty())
      report_error("No element of contact surface " + slave_surf.name + " holds contact node " +
                   std::to_string(d.slave_label) + ".");
    int n_cand = static_cast<int>(d.slave_elements.size());
    int n_face = static_cast<int>(d.master_faces.size());
    if (!direct) {
      n_cand = 1;
      n_face = 1;
    } else if (n_cand > 1 && n_face > 1) {
      n_face = 1;
    }
    // A slave node between two slave faces has an integration point in each: its record (the
    // node's output and the shear the next increment starts from) is the mean of the points that
    // found a partner, not the last one evaluated.
    const bool mean_of_points = direct && direction == 0 && phase == contact_phase::solid;
    if (phase == contact_phase::solid) {
      skeleton_gap.assign(at(n_cand), 0.0);
      skeleton_normal.assign(at(3 * n_cand), 0.0);
      skeleton_closed.assign(at(n_cand), 0);
      skeleton_known.assign(at(n_cand), 0);
    }
    const bool per_point = direct && direction == 0 && phase == contact_phase::water &&
                           skeleton_known.size() == at(n_cand);
    std::array<double, 3> sum_stress{}, sum_shear{}, sum_gap{}, sum_normal{};
    int points = 0;
    // The water's record likewise: the mean water stress of the node's points.
    double sum_water = 0.0;
    int water_points = 0;
    int k = 0;
    for (int i = 0; i < n_cand; ++i) {
      const int slave_element = d.slave_elements[at(i)];
      for (int j = 0; j < n_face; ++j) {
        nts_projection_args a;
        a.slave_element = slave_element;
        a.master_element = d.master_element;
        a.slave_face = at(j) < d.slave_faces.size() ? d.slave_faces[at(j)] : 0;
        if (n_face > 1 && at(n_face) == d.master_elements.size())
          d.master_element = a.master_element = d.master_elements[at(j)];
        a.closest_master_index = d.connected;
        a.master_surface = d.master_surface;
        a.master_node_position = d.master_local;
        a.slave_node_position = d.slave_local;
        a.master_node = master_node;
        a.slave_surface = d.slave_surface;
        a.slave_contact_node = d.node;
        a.slave_node = slave_node;
        a.pairing = pairing;
        a.master_faces = d.master_faces;
        a.slave_elements = d.slave_elements;
        a.phase = phase;
        if (direct && d.side >= 1 && d.side <= 2) {
          const surface_obj& S = ctx.records.surfaces[at(d.slave_surface)];
          const int entry = first_face_entry(S, slave_element);
          if (entry < 0)
            report_error("Element " + std::to_string(ctx.elements.no[at(slave_element)].label) +
                         " of contact node " + std::to_string(d.slave_label) + " is not an element of surface " +
                         S.name + ".");
          k = entry;
          if (d.side == 2) k += static_cast<int>(ctx.records.surfaces[at(d.master_surface)].face_elements.size());
        }
        stress.fill(0.0);
        nts_kinematics kin;
        kin.gap.fill(far_away);
        if (ndim == 2) {
          nts_projection_2d(ctx, a, kin);
        } else if (ndim == 3) {
#pragma omp critical(nts_projection_3d)
          nts_projection_3d(ctx, a, kin);
        }
        // The projection's walk and facing test carry over to the later candidates.
        d.master_element = a.master_element;
        d.master_local = a.master_node_position;
        if (node.ghost == 0) d.slave_local = a.slave_node_position;

        const int opt = d.interaction;
        const double checkdist = at(opt) < ctx.records.options.size() ? ctx.records.options[at(opt)].checkdist : 3.0;
        const bool out = norm(kin.gap.data(), ndim) > checkdist * node.length || node.not_opposed == 1 ||
                         node.too_far == 1;
        // The point's gap from the weighted nodal gaps.
        nts_point_gap weighted;
        const bool smoothed = smoothing != nullptr && !out && phase == contact_phase::solid && d.side != 2 &&
                              nts_weighted_gap_at(ctx, *smoothing, slave_element, kin.slave_face,
                                                  std::span<const double>(kin.slave_xi.data(), at(ndim - 1)), weighted);
        if (out) {
          if (pass == 0 && j == 0) {
            if (phase == contact_phase::solid) {
              node.projection_failed = 1;
              node.gap.resize(std::max(node.gap.size(), at(ndim)));
              std::copy_n(kin.gap.begin(), ndim, node.gap.begin());
              std::fill(node.xi.begin(), node.xi.end(), 0.0);
              std::fill(node.stress.begin(), node.stress.end(), 0.0);
              // Its shear vector with it: it is what the node's output shows, and a node that
              // has left the other surface carries no friction.
              std::fill(node.shear_stress.begin(), node.shear_stress.end(), 0.0);
              std::fill(node.tangent.begin(), node.tangent.end(), 0.0);
              node.face_partners.clear();
              if (mean_of_points)
                std::fill_n(contact_point_stress(node.point_stress, slave_element), contact_point_record - 1, 0.0);
            } else {
              // The converged water stress is left to the saving of the increment.
              std::fill(node.stress_water.begin(), node.stress_water.end(), 0.0);
              std::fill(node.tangent_water.begin(), node.tangent_water.end(), 0.0);
            }
          }
        } else {
          nts_stress_args s;
          s.slave_side = d.side;
          s.kstep = kstep;
          s.kinc = kinc;
          s.iteration = iteration;
          s.pairing = pairing;
          s.slave_contact_node = d.node;
          s.slave_surface = d.slave_surface;
          s.slave_element = slave_element;
          s.closest_master_index = d.connected;
          s.master_surface = d.master_surface;
          s.master_element = a.master_element;
          s.phase = phase;
          s.direction = direction;
          s.mean_frame = mean_of_points && ndim == 3;
          s.own_history = mean_of_points;
          if (per_point && skeleton_known[at(i)] != 0) {
            s.skeleton_gap = &skeleton_gap[at(i)];
            s.skeleton_normal = &skeleton_normal[at(3 * i)];
          }
          if (smoothed) s.normal_gap = &weighted.gap;
          // On a slave face whose nodes do not match the master's, the water that has left the
          // master face is measured by the same shares by which the master nodes take the
          // water's force (see contact_discretisation_ebm): every master node under the slave
          // face passes its water, and what one face gives the other takes.
          if (phase == contact_phase::water && direct && d.side == 1 && at(k) < records.size()) {
            nts_point w;
            w.slave_surface = d.slave_surface;
            w.slave_element = slave_element;
            w.ndim = ndim;
            w.phase = "WATER";
            w.slave_xi = std::span<const double>(kin.slave_xi.data(), at(ndim - 1));
            w.reaction_shares = &records[at(k)].water_reaction_shares;
            w.skeleton_shares = &records[at(k)].reaction_shares;
            std::array<double, 3> relative{};
            if (nts_shared_master_water(ctx, w, std::span<double>(relative.data(), at(ndim))))
              std::copy_n(relative.begin(), ndim, kin.master_disp.begin());
          }
          nts_update_stress(ctx, s, kin, std::span<double>(stress.data(), at(ndim)));
          if (mean_of_points && !node.gap.empty()) {
            skeleton_gap[at(i)] = node.gap[0];
            std::copy_n(kin.normal.begin(), ndim, skeleton_normal.begin() + 3 * i);
            skeleton_closed[at(i)] = node.status == 1 ? 1 : 0;
            skeleton_known[at(i)] = 1;
          }
          if (pass == 0 && phase == contact_phase::solid && pair.perturbation != 0)
            node.face_partners = face_nodes(ctx, kin);
          if (per_point && !node.stress_water.empty()) {
            sum_water += node.stress_water[0];
            ++water_points;
          }
          if (mean_of_points) {
            // With weighted nodal gaps, the node's own pressure: its point's pressure scaled from
            // the point's gap to the node's (exact for a linear penalty), so that the nodal
            // pressures integrate over the slave faces to the force they transmit. Its friction
            // by the same factor: the point's shear is carried at the node in the ratio to the
            // pressure that the point mobilises (mu p at every node of a slide).
            if (smoothed && !node.stress.empty()) {
              const double c = smoothing->clearance;
              const double scale =
                  weighted.gap < c && weighted.node_gap < c ? (c - weighted.node_gap) / (c - weighted.gap) : 0.0;
              for (double& v : node.stress) v *= scale;
              for (double& v : node.shear_stress) v *= scale;
            }
            for (int c = 0; c < ndim; ++c) {
              sum_stress[at(c)] += node.stress[at(c)];
              sum_shear[at(c)] += node.shear_stress[at(c)];
              sum_gap[at(c)] += node.gap[at(c)];
              sum_normal[at(c)] += kin.normal[at(c)];
            }
            ++points;
          }
          // A closed point at zero gap carries no pressure yet, but its stiffness is what holds
          // a body that rests on the other surface in the first solve of an increment; so does
          // the stiffness that a point which has just opened keeps for one solve.
          const bool carries = std::abs(stress[0]) > 1e-14 || node.status == 1 ||
                               (!node.tangent.empty() && node.tangent[0] > 0.0);
          // The second surface's points are not integrated: its nodes take the reactions of the
          // first surface's points, and their own pressures would load it a second time (on
          // faces whose nodes do not match, with a force of its own).
          const bool slave_side = d.side != 2;
          if (direct && pass == 0 && carries && slave_side) {
            // The water between the faces carries only a pressure.
            const bool water = phase == contact_phase::water;
            std::array<double, 9> water_tangent{};
            if (water) {
              std::fill(stress.begin() + 1, stress.end(), 0.0);
              if (!node.tangent_water.empty()) water_tangent[0] = node.tangent_water[0];
            }
            nts_point p;
            p.slave_surface = d.slave_surface;
            p.slave_element = slave_element;
            p.ndim = ndim;
            p.local_index = kin.slave_local_index;
            p.node_count = kin.slave_node_count;
            p.phase = water ? "WATER" : "SOLID";
            p.skeleton_overlap =
                water && (per_point && skeleton_known[at(i)] != 0
                              ? skeleton_closed[at(i)] != 0 || skeleton_gap[at(i)] < 0.0
                              : node.status == 1 || (!node.gap.empty() && node.gap[0] < 0.0));
            p.slave_xi = std::span<const double>(kin.slave_xi.data(), at(ndim - 1));
            p.normal = std::span<const double>(kin.normal.data(), at(ndim));
            p.master_normal = std::span<const double>(kin.master_normal.data(), at(ndim));
            p.master_tangents = std::span<const double>(kin.master_tangents.data(), at(2 * ndim));
            p.stress = std::span<const double>(stress.data(), at(ndim));
            p.tangent = water ? std::span<const double>(water_tangent.data(), at(ndim * ndim))
                              : std::span<const double>(node.tangent);
            p.face_coords = kin.slave_face_coords;
            p.master_element = kin.master_element;
            p.master_face = kin.master_face;
            p.master_xi = std::span<const double>(kin.master_xi.data(), at(ndim - 1));
            contact_element_base_ty& r = records[at(k)];
            p.couplings = &r.couplings;
            p.master_forces = &r.master_forces;
            p.reaction_shares = water ? &r.water_reaction_shares : &r.reaction_shares;
            if (water) p.skeleton_shares = &r.reaction_shares;
            if (smoothed && !water) p.normal_gap_columns = &weighted.columns;
#pragma omp critical(nts_integrate)
            {
              if (ndim == 2) nts_integrate2d(ctx, p, r.rhs, r.lhs, r.lhs_perturbed);
              else nts_integrate3d(ctx, p, r.rhs, r.lhs, r.lhs_perturbed);
            }
          }
        }
        if (direction != 0) {
          std::vector<double>& rows = phase == contact_phase::solid ? node.perturbed : node.perturbed_water;
          rows.resize(std::max(rows.size(), at(ndim * ndim)));
          for (int c = 0; c < ndim; ++c) rows[at((direction - 1) * ndim + c)] = out ? 0.0 : stress[at(c)];
          // The perturbed stress acts along the perturbed contact directions (a step of a master
          // face node turns the master normal that the pressure follows); the gather turns the
          // rows with the plain pass's frame, so they are given in it.
          if (!out && node.contact_frame.size() == at(ndim * ndim) && pair.discretisation != contact_discretisation_kind::ntn) {
            std::array<double, 6> frame{};
            const bool node_frame = ndim == 3 && pair.nodal_integration != 0;
            if (node_frame) normal_frame(std::span<const double>(kin.normal.data(), 3), frame);
            const double* tangents = node_frame ? frame.data() : kin.master_tangents.data();
            std::array<double, 3> force{};
            for (int i = 0; i < ndim; ++i) {
              force[at(i)] = stress[0] * kin.normal[at(i)];
              for (int j = 0; j + 1 < ndim; ++j) force[at(i)] += stress[at(j + 1)] * tangents[j * ndim + i];
            }
            for (int c = 0; c < ndim; ++c) {
              double along = 0.0;
              for (int i = 0; i < ndim; ++i) along += force[at(i)] * node.contact_frame[at(c * ndim + i)];
              rows[at((direction - 1) * ndim + c)] = along;
            }
          }
        }
        // The slave point stands for its share of the slave face: once one master face candidate
        // has taken it, a further candidate would count that share again (a node at the end of
        // the slave surface whose closest master node joins two faces would press twice).
        if (direct && !out) break;
      }
    }
    if (water_points > 0) node.stress_water[0] = sum_water / water_points;
    if (points > 0) {
      for (int c = 0; c < ndim; ++c) {
        node.stress[at(c)] = sum_stress[at(c)] / points;
        node.shear_stress[at(c)] = sum_shear[at(c)] / points;
        node.gap[at(c)] = sum_gap[at(c)] / points;
      }
      // In 3D the points' master faces need not share their tangents (the triangles around a
      // node): the mean shear goes into the frame of the mean contact normal, in which the next
      // update of every point starts.
      const double length = std::sqrt(sum_normal[0] * sum_normal[0] + sum_normal[1] * sum_normal[1] +
                                      sum_normal[2] * sum_normal[2]);
      if (ndim == 3 && length > 0.0) {
        for (double& c : sum_normal) c /= length;
        double frame[6];
        normal_frame(sum_normal, frame);
        for (int j = 0; j < 2; ++j) {
          double along = 0.0;
          for (int c = 0; c < 3; ++c) along += node.shear_stress[at(c)] * frame[3 * j + c];
          node.stress[at(j + 1)] = along;
        }
      }
    }
  }
}

bool nts_projected_output(const contact_context& ctx, const surface_pairing_obj& pair, const surface_obj& slave) {
  return pair.discretisation == contact_discretisation_kind::nts && pair.perturbation == 0 &&
         !slave.face_elements.empty() && std::all_of(slave.face_elements.begin(), slave.face_elements.end(), [&](int e) {
           return element_type_of(ctx.elements.no[at(e)].itype).interpolation != element_interpolation::linear;
         });
}

void contact_discretisation_ebm(const contact_context& ctx, int kstep, int kinc, int iteration, int surface_a,
                                int surface_b, int pairing) {
  const int ndim = ctx.model.ndim;
  surface_pairing_obj& pair = ctx.records.pairings[at(pairing)];
  surface_obj& A = ctx.records.surfaces[at(surface_a)];
  const surface_obj& B = ctx.records.surfaces[at(surface_b)];
  const int pert = pair.perturbation;

  // PERTURBATION: a warning once per step; ghost nodes (centres of 8-node faces) are refused for
  // every pairing that asks for it.
  if (pert != 0) {
    if (ctx.records.warned_perturbation == 0) {
      ctx.records.warned_perturbation = 1;
      report_warning("A numerical differentiation scheme (perturbation) is used to evaluate the contact stiffness. "
                     "Note that this is only recommended for shear dominated problems.");
    }
    for (const contact_node_obj& n : A.nodes)
      if (n.ghost != 0)
        report_error("A numerical differentiation scheme (perturbation) should not be used for quadratically "
                     "interpolated 3D elements (serendipity elements).");
  } else {
    ctx.records.warned_perturbation = 1;
  }

  const int nphase = has_fluid_phase(ctx, surface_a, surface_b) ? 2 : 1;
  pair.nodal_integration = pert != 0 || pair.discretisation == contact_discretisation_kind::ntn ? 1 : 0;
  if (pair.nodal_integration == 1 && pair.refine != 0)
    report_error("Using the option REFINE for the *CONTACTPAIRING statement is only available for element mortar "
                 "with direct integration. Analysis is terminated");

  const int m = static_cast<int>(A.node_labels.size() + B.node_labels.size());
  timer_start_recorder(ctx.timers.ebm_connectivity);
  contact_index_surface(A);
  contact_index_surface(ctx.records.surfaces[at(surface_b)]);
  contact_search_scope search_scope;
  for (int i = 0; i < m; ++i)
    for (int ph = 0; ph < nphase; ++ph)
      calculate_contact_connectivity(ctx, i, surface_a, surface_b, pairing,
                                     ph == 0 ? contact_phase::solid : contact_phase::water, iteration);
  timer_end_recorder(ctx.timers.ebm_connectivity);

  // Contact element records: created at the first call for the pair, zeroed at later ones.
  timer_start_recorder(ctx.timers.ebm_initialization);
  const int nrec = static_cast<int>(A.face_elements.size() + B.face_elements.size());
  std::vector<contact_element_base_ty>& records = A.elements;
  const bool create = records.size() != at(nrec) || nrec == 0;
  if (create) records.assign(at(nrec), {});
#pragma omp parallel for schedule(static)
  for (int k = 0; k < nrec; ++k) {
    contact_element_base_ty& r = records[at(k)];
    const int e = element_of_pair(ctx, k, surface_a, surface_b).element;
    const int ndof = element_type_of(ctx.elements.no[at(e)].itype).ndof;
    r.rhs_perturbed.assign(at(ndof), 0.0);
    r.rhs.assign(at(ndof), 0.0);
    r.lhs.assign(at(ndof * ndof), 0.0);
    r.lhs_perturbed.assign(at(ndof * ndof), 0.0);
    r.couplings.clear();
    r.master_forces.clear();
    r.reaction_shares.clear();
    r.water_reaction_shares.clear();
  }
  // Node to segment integrated on linear slave faces: the slave points' normal gaps are the
  // interpolated weighted gaps of the slave nodes (nts_gap_smoothing), surveyed before the update,
  // and the master nodes take the slave face nodes' forces by their shares, as on quadratic faces:
  // the same integrals of N_k M_j over the slave faces as the weighted gaps. The shares hold also
  // on faces that keep their points' own gaps (flat on a flat master surface): a master node
  // inside a slave face takes the integral of its shape function over the face, where the face's
  // two points alone (one on the axis weighing nothing when axisymmetric) miss its kink and
  // leave a uniform pressure out of balance, by a per cent in the plane and more at the axis.
  const bool weighted_gaps =
      pair.nodal_integration == 0 && pair.discretisation == contact_discretisation_kind::nts && nphase == 1 &&
      pair.adjust == 0 && !A.face_elements.empty() &&
      std::all_of(A.face_elements.begin(), A.face_elements.end(), [&](int e) {
        return element_type_of(ctx.elements.no[at(e)].itype).interpolation == element_interpolation::linear;
      });
  // Direct integration on quadratic slave faces: each slave face's points lie at its own nodes,
  // so a master node inside the face that no point falls near would take no force through the
  // master point's shape functions, and one near a point most of it. The master nodes take the
  // slave face nodes' forces by their shares of the face instead; faces that match keep the
  // shape functions at the master point, which are then the same.
  nts_gap_smoothing smoothing;
  // What each slave face's shares were found from, for their change in the tangent.
  std::vector<std::shared_ptr<const reaction_share_state>> direct_share_states;
  if (weighted_gaps) {
    const int opt = contact_interaction_index(ctx.records, pair.interaction);
    const bool given = opt >= 0 && at(opt) < ctx.records.options.size();
    nts_survey_weighted_gaps(ctx, surface_a, surface_b, given ? ctx.records.options[at(opt)].checkdist : 3.0,
                             given ? ctx.records.options[at(opt)].clearance : 0.0, smoothing);
  }
  if (pair.nodal_integration == 0 && pair.discretisation != contact_discretisation_kind::ntn) {
    const int n_a = std::min(static_cast<int>(A.face_elements.size()), nrec);
    direct_share_states.assign(at(n_a), nullptr);
    // The water between the faces passes from the slave faces to the master nodes by the same
    // shares: at the master point of each slave point alone, a master node inside a coarser
    // slave face would take a water force of its own, and the water's flux through the master
    // face would not be the one the slave face gives. The water's shares join the nodes' first
    // pore-water displacements.
    std::unordered_map<int, int> water_of;
    if (nphase == 2)
      for (const surface_obj* S : {static_cast<const surface_obj*>(&A), &B})
        for (const int n : S->node_labels) {
          if (n < 0) continue;
          const node_ty& node = ctx.model.nodes[at(n)];
          const int u = node_get_global_dof(node, "U1"), w = node_get_global_dof(node, "W1");
          if (u >= 0 && w >= 0) water_of.emplace(u, w);
        }
#pragma omp parallel for schedule(dynamic)
    for (int k = 0; k < n_a; ++k) {
      const int e = A.face_elements[at(k)];
      const element_type_ty& type = element_type_of(ctx.elements.no[at(e)].itype);
      if (type.interpolation == element_interpolation::linear && !weighted_gaps) continue;
      std::shared_ptr<const reaction_share_state> state;
      std::vector<contact_coupling> shares = slave_face_reaction_shares(ctx, surface_a, k, surface_b, &state);
      constexpr double matched = 1e-6;
      const bool identity = std::all_of(shares.begin(), shares.end(),
                                        [](const contact_coupling& c) { return std::abs(c.value - 1.0) < matched; });
      if (identity) continue;
      contact_element_base_ty& r = records[at(k)];
      // Entry by entry those of the skeleton, or none.
      for (const contact_coupling& c : shares) {
        const auto row = water_of.find(c.row), col = water_of.find(c.col);
        if (row == water_of.end() || col == water_of.end()) {
          r.water_reaction_shares.clear();
          break;
        }
        r.water_reaction_shares.push_back({row->second, col->second, c.value});
      }
      r.reaction_shares = std::move(shares);
      direct_share_states[at(k)] = std::move(state);
    }
  }
  timer_end_recorder(ctx.timers.ebm_initialization);

  // Node to segment on quadratic slave faces: the points stand at the faces' Gauss points, the
  // nodes' own stresses are the mean of their points and do not integrate to the force. The
  // results show the points' stresses projected onto the slave nodes; the nodes' own stresses
  // stay the start state.
  const bool projected = nts_projected_output(ctx, pair, A);
  if (projected)
    for (contact_node_obj& n : A.nodes)
      if (n.ghost == 0) n.stress_output.assign(at(ndim + 1), 0.0);

  timer_start_recorder(ctx.timers.contact_node_update);
  for (int i = 0; i < m; ++i) contact_nts_node_update(ctx, kstep, kinc, iteration, surface_a, surface_b, pairing, i, 0,
                                                      0, records, weighted_gaps ? &smoothing : nullptr);
  timer_end_recorder(ctx.timers.contact_node_update);
  if (projected) {
    if (ndim == 2) project_segment_stresses(ctx, surface_a);
    else project_face_stresses(ctx, surface_a);
  }

  int status = 0, contact_iteration = 0;
  report_contact_iter(ctx, iteration, kinc, status, contact_iteration, surface_b, pairing, 0, pair.initialised);

  // Integrated at the points, the master nodes take the slave face's forces by shares that follow
  // the face over the master surface: their change enters the tangent as with the
  // finite-difference tangent below, once the contact state of the iteration holds (while points
  // still change, the solve moves slave points far along the master surface).
  if (contact_iteration == 0 && !direct_share_states.empty()) {
    const double share_step = perturbation_step(ctx, A, B);
    const int n_a = static_cast<int>(direct_share_states.size());
#pragma omp parallel for schedule(dynamic)
    for (int k = 0; k < n_a; ++k) {
      if (direct_share_states[at(k)] == nullptr) continue;
      // Quadratic faces keep the tangent of their fixed shares: with pore water their stick and
      // slip then settle (their shares' change made points cycle between the two).
      if (element_type_of(ctx.elements.no[at(A.face_elements[at(k)])].itype).interpolation !=
          element_interpolation::linear)
        continue;
      contact_element_base_ty& r = records[at(k)];
      if (r.water_reaction_shares.empty() == false) continue;
      add_share_couplings(ctx, A.face_elements[at(k)], A, direct_share_states[at(k)].get(), share_step, r.rhs,
                          r.reaction_shares, r.couplings);
    }
  }

  const bool water_gather = pair.has_water_dofs != 0 && !ctx.records.fluid_interactions.empty();
  // Integrated at the nodes, the slave surface's nodal forces act on the master surface as their
  // reactions, so that action and reaction balance: the master nodes' own stresses over their own
  // faces would load the master body with a force of its own (a master node at the edge of the
  // slave body takes a full share where the slave corner takes half). With a pore-water phase
  // each side keeps its own values.
  const bool reaction = pair.nodal_integration != 0 && !water_gather;
  // Node to segment: a slave node's force stands for its share of the slave face, and the master
  // nodes under that share take it, each in the part its shape function has there (at its closest
  // node alone, a master node under two slave nodes would take both forces and the master face
  // would be loaded unevenly, where the slave faces see a uniform pressure). Node to node keeps
  // the closest node, its contact point.
  std::vector<std::vector<contact_coupling>> shares(at(nrec));
  // What the shares' evaluation found, from which the finite-difference tangent finds their change.
  std::vector<std::shared_ptr<const reaction_share_state>> share_states(at(nrec));
  if (reaction && pair.discretisation != contact_discretisation_kind::ntn) {
    const int n_a = static_cast<int>(A.face_elements.size());
#pragma omp parallel for schedule(dynamic)
    for (int k = 0; k < n_a; ++k)
      shares[at(k)] = slave_face_reaction_shares(ctx, surface_a, k, surface_b,
                                                 pert != 0 ? &share_states[at(k)] : nullptr);
  }
  const auto scatter = [&](const pair_element& pe, int k, std::span<const double> F, std::span<const double> K1,
                           std::span<const double> K2) {
    if (reaction && pe.on_b != 0) return;
    contact_scatter_contribution(ctx, pe.element, pe.own, pe.other, F, K1, K2);
    if (reaction) contact_scatter_reaction(ctx, pe.element, pe.own, F, K1, K2, shares[at(k)]);
  };
  const std::array<double, 3> zero{};
  // Finite-difference tangent: the stiffness of each record's held points.
  std::vector<std::vector<double>> held(pert != 0 ? at(nrec) : 0);
  std::vector<double> normal_rhs, normal_lhs;
  std::vector<int> normal_indices;
  timer_start_recorder(ctx.timers.ebm_integration);
  for (int k = 0; k < nrec; ++k) {
    const pair_element pe = element_of_pair(ctx, k, surface_a, surface_b);
    contact_element_base_ty& r = records[at(k)];
    if (pair.nodal_integration == 0) {
      timer_start_recorder(ctx.timers.contact_scattering);
      contact_scatter_contribution(ctx, pe.element, pe.own, pe.other, r.rhs, r.lhs, r.lhs_perturbed);
      contact_scatter_couplings(ctx, r.couplings);
      contact_scatter_forces(ctx, r.master_forces);
      timer_end_recorder(ctx.timers.contact_scattering);
      continue;
    }
    const std::size_t ndof = r.rhs.size();
    std::vector<double> e_rhs(ndof, 0.0), e_lhs(ndof * ndof, 0.0);
    std::vector<int> indices;
    std::fill(r.rhs.begin(), r.rhs.end(), 0.0);
    contact_gather_contribution(ctx, surface_a, surface_b, pe.on_b, pe.position, pe.element,
                                std::span<const double>(zero.data(), at(ndim)), 0, 0, "SOLID", indices, e_rhs, e_lhs);
    if (pert != 0) {
      held[at(k)].assign(ndof * ndof, 0.0);
      // Their normal stiffness only (mode 1): the difference quotients see the shear of a held
      // point, which sticks.
      normal_rhs.assign(ndof, 0.0), normal_lhs.assign(ndof * ndof, 0.0), normal_indices.clear();
      contact_gather_contribution(ctx, surface_a, surface_b, pe.on_b, pe.position, pe.element,
                                  std::span<const double>(zero.data(), at(ndim)), 1, 0, "SOLID", normal_indices,
                                  normal_rhs, normal_lhs);
      add_held_rows(ctx, pe.element, ctx.records.surfaces[at(pe.own)], ndof, normal_lhs, e_lhs, held[at(k)]);
    }
    if (water_gather) {
      indices.clear();
      contact_gather_contribution(ctx, surface_a, surface_b, pe.on_b, pe.position, pe.element,
                                  std::span<const double>(zero.data(), at(ndim)), 0, 0, "WATER", indices, e_rhs,
                                  e_lhs);
    }
    if (pert == 0) {
      // Each node's contact stiffness, negated, couples it with its closest node on the other
      // surface, in both phases: without that coupling the tangent of a pore-water contact sees
      // only one side of the gap, and Newton swings about the solution and may stop short of it.
      std::vector<double> opposite(ndof * ndof, 0.0);
      for (std::size_t q = 0; q < opposite.size(); ++q) opposite[q] = -e_lhs[q];
      timer_start_recorder(ctx.timers.contact_scattering);
      scatter(pe, k, e_rhs, e_lhs, opposite);
      timer_end_recorder(ctx.timers.contact_scattering);
    } else {
      r.rhs = e_rhs;
    }
  }
  timer_end_recorder(ctx.timers.ebm_integration);
  if (pert == 0) return;

  // Finite-difference tangent: pass p perturbs component c of every contact node (p <= ndim) or
  // of the nodes on the other surface its force depends on (p > ndim). The entries of u and du
  // are saved and put back exactly: adding and removing the step would round them.
  //
  // When the first surface's forces act on the second as reactions at the closest nodes, a
  // node's force depends on every node of the other surface's face under its point, and so does
  // the reaction: the passes above ndim then perturb, in round j, node j of that face of every
  // node of the first surface, and couple the node and its closest node with it. Otherwise each
  // side keeps its own values and the passes perturb the closest node on the other surface.
  std::size_t rounds = 1;
  if (reaction) {
    rounds = 0;
    for (const contact_node_obj& n : A.nodes) rounds = std::max(rounds, n.face_partners.size());
  }
  const int m_a = static_cast<int>(A.node_labels.size());
  const double step = perturbation_step(ctx, A, B);
  const auto perturbed_dof = [&](int i, int p, std::size_t round) {
    const pair_node pn = node_of_pair(ctx, i, surface_a, surface_b);
    const surface_obj& S = ctx.records.surfaces[at(pn.surface)];
    const surface_obj& O = ctx.records.surfaces[at(pn.other)];
    const contact_node_obj* perturbed = &S.nodes[at(pn.position)];
    if (p > ndim && reaction) {
      const std::vector<int>& partners = perturbed->face_partners;
      return round < partners.size() ? node_get_global_dof(ctx.model.nodes[at(partners[round])], "U1") : -1;
    }
    if (p > ndim) {
      const int closest = ctx.model.label_map.find(perturbed->connected_node);
      const int entry = closest < 0 ? -1 : contact_node_of_position(O, closest);
      if (entry < 0)
        report_error("The closest node " + std::to_string(perturbed->connected_node) + " of contact node " +
                     node_label(ctx, S.node_labels[at(pn.position)]) + " of surface " + S.name +
                     " is not a node of the surface " + O.name + ".");
      perturbed = &O.nodes[at(entry)];
    }
    // A ghost node has no dofs of its own to perturb.
    return perturbed->ghost != 0 ? -1 : perturbed->first_dof;
  };
  for (int p = 1; p <= 2 * ndim; ++p) {
    const int c = p <= ndim ? p : p - ndim;
    std::array<double, 3> h{};
    h[at(c - 1)] = step;
    const std::span<const double> hv(h.data(), at(ndim));
    const bool partners = p > ndim && reaction;
    for (std::size_t round = 0; round < (partners ? rounds : 1); ++round) {
      for (int i = 0; i < (partners ? m_a : m); ++i) {
        const int g0 = perturbed_dof(i, p, round);
        if (partners && g0 < 0) continue;
        const int nd = g0 < 0 ? 0 : ndim;
        std::array<double, 3> u_saved{}, du_saved{};
        for (int d = 0; d < nd; ++d) {
          u_saved[at(d)] = ctx.system.u[at(g0 + d)];
          du_saved[at(d)] = ctx.system.du[at(g0 + d)];
          ctx.system.u[at(g0 + d)] += h[at(d)];
          ctx.system.du[at(g0 + d)] += h[at(d)];
        }
        contact_nts_node_update(ctx, kstep, kinc, iteration, surface_a, surface_b, pairing, i, c, p, records);
        for (int d = 0; d < nd; ++d) {
          ctx.system.u[at(g0 + d)] = u_saved[at(d)];
          ctx.system.du[at(g0 + d)] = du_saved[at(d)];
        }
      }
      for (int k = 0; k < nrec; ++k) {
        const pair_element pe = element_of_pair(ctx, k, surface_a, surface_b);
        if (partners && pe.on_b != 0) continue;
        contact_element_base_ty& r = records[at(k)];
        const int ndof = static_cast<int>(r.rhs.size());
        std::vector<double> scratch(at(ndof * ndof), 0.0);
        std::vector<int> indices;
        if (p == 1) {
          std::fill(r.lhs.begin(), r.lhs.end(), 0.0);
          std::fill(r.lhs_perturbed.begin(), r.lhs_perturbed.end(), 0.0);
        }
        const auto perturbed_forces = [&](std::string_view phase, int only) {
          std::fill(r.rhs_perturbed.begin(), r.rhs_perturbed.end(), 0.0);
          indices.clear();
          contact_gather_contribution(ctx, surface_a, surface_b, pe.on_b, pe.position, pe.element, hv, c, p, phase,
                                      indices, r.rhs_perturbed, scratch, only);
        };
        // Where the face interpolates the nodal stresses, each node's perturbed stress is taken
        // alone, and the changes of the forces of every node of the face make its column: a
        // perturbation of all nodes at once would sum them into the diagonal blocks (with the
        // negative corner weights of 8-node faces, a stiffness of the wrong sign).
        const bool coupled = interpolated_face(ctx, pe.element);
        std::vector<int> perturbed_nodes;
        const auto nodes_of = [&](std::string_view phase) {
          perturbed_nodes.assign(1, -1);
          if (!coupled) return;
          perturbed_forces(phase, -1);
          perturbed_nodes = indices;
        };
        if (partners) {
          nodes_of("SOLID");
          for (const int only : perturbed_nodes) {
            perturbed_forces("SOLID", only);
            couple_with_face_partners(ctx, pe.element, A, round, c, step, r, shares[at(k)], only);
          }
          continue;
        }
        std::vector<double>& M = p <= ndim ? r.lhs : r.lhs_perturbed;
        const auto difference = [&](std::string_view phase) {
          nodes_of(phase);
          for (const int only : perturbed_nodes) {
            perturbed_forces(phase, only);
            for (int q : indices)
              for (int row = q; row < q + ndim; ++row)
                M[at(row * ndof + (only < 0 ? q : only) + c - 1)] -=
                    (r.rhs_perturbed[at(row)] - r.rhs[at(row)]) / step;
          }
        };
        difference("SOLID");
        if (water_gather) difference("WATER");
      }
    }
  }
  // A node's stress depends on the nodes around it on its own surface too: its normal and the
  // frame of its shear are those of its face. The passes above step each node alone, so each
  // node of the first surface is stepped once more and the nodes that share a face with it are
  // updated: the change of their forces couples their rows (and, as reactions, those of the
  // nodes that take them) with the stepped node.
  {
    const int n_a = static_cast<int>(A.face_elements.size());
    std::vector<std::vector<int>> faces_of(at(m_a));
    for (int k = 0; k < n_a && k < nrec; ++k)
      for (const int label : ctx.elements.no[at(element_of_pair(ctx, k, surface_a, surface_b).element)].nodes) {
        const int entry = contact_node_of_position(A, label);
        if (entry >= 0) faces_of[at(entry)].push_back(k);
      }
    std::vector<int> around;
    std::vector<double> moved_rhs, scratch;
    std::vector<int> indices;
    const std::array<double, 3> none{};
    for (int j = 0; j < m_a; ++j) {
      const contact_node_obj& stepped = A.nodes[at(j)];
      if (stepped.ghost != 0 || A.node_labels[at(j)] < 0) continue;
      const int g = node_get_global_dof(ctx.model.nodes[at(A.node_labels[at(j)])], "U1");
      if (g < 0) continue;
      around.clear();
      for (const int k : faces_of[at(j)])
        for (const int label : ctx.elements.no[at(element_of_pair(ctx, k, surface_a, surface_b).element)].nodes) {
          const int i = contact_node_of_position(A, label);
          if (i < 0) continue;
          if (i != j && A.nodes[at(i)].ghost == 0 && std::find(around.begin(), around.end(), i) == around.end())
            around.push_back(i);
        }
      for (int c = 1; c <= ndim && !around.empty(); ++c) {
        if (held_in_place(ctx, g + c - 1)) continue;
        const double u_saved = ctx.system.u[at(g + c - 1)], du_saved = ctx.system.du[at(g + c - 1)];
        ctx.system.u[at(g + c - 1)] += step;
        ctx.system.du[at(g + c - 1)] += step;
        for (const int i : around)
          contact_nts_node_update(ctx, kstep, kinc, iteration, surface_a, surface_b, pairing, i, c, c, records);
        ctx.system.u[at(g + c - 1)] = u_saved;
        ctx.system.du[at(g + c - 1)] = du_saved;
        for (const int i : around)
          for (const int k : faces_of[at(i)]) {
            const pair_element pe = element_of_pair(ctx, k, surface_a, surface_b);
            const element_base_ty& el = ctx.elements.no[at(pe.element)];
            if (el.calculation.is_explicit != 0) continue;
            contact_element_base_ty& r = records[at(k)];
            const int ndof = static_cast<int>(r.rhs.size());
            int n_i = -1;
            for (std::size_t n = 0; n < el.nodes.size(); ++n)
              if (el.nodes[n] == A.node_labels[at(i)]) n_i = static_cast<int>(n);
            if (n_i < 0) continue;
            const int only = get_index_node_in_elem(ctx, n_i, pe.element, contact_phase::solid).first;
            moved_rhs.assign(at(ndof), 0.0);
            scratch.assign(at(ndof * ndof), 0.0);
            indices.clear();
            contact_gather_contribution(ctx, surface_a, surface_b, pe.on_b, pe.position, pe.element,
                                        std::span<const double>(none.data(), at(ndim)), c, c, "SOLID", indices,
                                        moved_rhs, scratch, only);
            for (std::size_t n = 0; n < el.nodes.size(); ++n) {
              const contact_node_obj* node = surface_node(A, el.nodes[n]);
              if (node == nullptr || node->ghost != 0) continue;
              const int Z = get_index_node_in_elem(ctx, static_cast<int>(n), pe.element, contact_phase::solid).first;
              if (std::find(indices.begin(), indices.end(), Z) == indices.end()) continue;
              const int gs = node_get_global_dof(ctx.model.nodes[at(el.nodes[n])], "U1");
              const int closest = ctx.model.label_map.find(node->connected_node);
              const int gm = closest < 0 ? -1 : node_get_global_dof(ctx.model.nodes[at(closest)], "U1");
              const std::vector<contact_coupling>& taken = shares[at(k)];
              const bool shared =
                  std::any_of(taken.begin(), taken.end(), [&](const contact_coupling& e) { return e.row == gs; });
              for (int a = 0; a < ndim; ++a) {
                const double kv = -(moved_rhs[at(Z + a)] - r.rhs[at(Z + a)]) / step;
                if (kv == 0.0) continue;
                r.couplings.push_back({el.dof_map[at(Z + a)], g + c - 1, kv});
                if (!reaction) continue;
                if (!shared && gm >= 0) r.couplings.push_back({gm + a, g + c - 1, -kv});
                for (const contact_coupling& e : taken)
                  if (e.row == gs) r.couplings.push_back({e.col + a, g + c - 1, -e.value * kv});
              }
            }
          }
      }
    }
  }

  // The shares' change is the linearisation of shape functions that are linear only between
  // master nodes: while points still open, close or change between sticking and slipping, the
  // solve moves slave points far along the master surface, and extrapolated shares send their
  // forces to master nodes they do not reach (a slide taken back by a cell swings and stops on a
  // singular matrix). It enters once the contact state of the iteration holds.
  const bool settled = contact_iteration == 0;
  if (reaction && settled) {
    const int n_a = std::min(static_cast<int>(A.face_elements.size()), nrec);
#pragma omp parallel for schedule(dynamic)
    for (int k = 0; k < n_a; ++k) {
      const pair_element pe = element_of_pair(ctx, k, surface_a, surface_b);
      contact_element_base_ty& r = records[at(k)];
      add_share_couplings(ctx, pe.element, A, share_states[at(k)].get(), step, r.rhs, shares[at(k)], r.couplings);
    }
  }
  for (int k = 0; k < nrec; ++k) {
    const pair_element pe = element_of_pair(ctx, k, surface_a, surface_b);
    contact_element_base_ty& r = records[at(k)];
    // The held points keep the law's stiffness, coupled with their closest nodes as the analytic
    // tangent couples them.
    for (std::size_t q = 0; q < held[at(k)].size(); ++q) {
      r.lhs[q] += held[at(k)][q];
      r.lhs_perturbed[q] -= held[at(k)][q];
    }
    if (!(reaction && pe.on_b != 0))
      add_face_geometry_rows(ctx, surface_a, surface_b, pe.on_b, pe.position, pe.element,
                             ctx.records.surfaces[at(pe.own)], step, r.lhs);
    timer_start_recorder(ctx.timers.contact_scattering);
    scatter(pe, k, r.rhs, r.lhs, r.lhs_perturbed);
    contact_scatter_couplings(ctx, r.couplings);
    timer_end_recorder(ctx.timers.contact_scattering);
  }
}

}  // namespace radide
