// Contact law of one projected node-to-segment slave point and the node's current contact state.
#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_convergence.h"
#include "contacts/contact_faces.h"
#include "contacts/contact_holds.h"
#include "contacts/contact_node_to_segment.h"
#include "contacts/contact_selection.h"
#include "database/contact_records.h"
#include "database/model_database.h"
#include "tools/timer.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

double dot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

double* contact_point_stress(std::vector<double>& records, int element) {
  for (std::size_t r = 0; r + contact_point_record <= records.size(); r += contact_point_record)
    if (records[r] == static_cast<double>(element)) return &records[r + 1];
  records.resize(records.size() + contact_point_record, 0.0);
  records[records.size() - contact_point_record] = static_cast<double>(element);
  return &records[records.size() - contact_point_record + 1];
}

const double* contact_point_stress(const std::vector<double>& records, int element) {
  for (std::size_t r = 0; r + contact_point_record <= records.size(); r += contact_point_record)
    if (records[r] == static_cast<double>(element)) return &records[r + 1];
  return nullptr;
}

void nts_update_stress(const contact_context& ctx, const nts_stress_args& a, const nts_kinematics& k,
                       std::span<double> stress) {
  const int ndim = ctx.model.ndim;
  const int nt = ndim - 1;
  contact_node_obj& node = ctx.records.surfaces[at(a.slave_surface)].nodes[at(a.slave_contact_node)];
  const bool water = a.phase == contact_phase::water;

  // Integrated at the nodes in 3D, a node's stress is spread over every slave face around it,
  // whose tangents differ (the triangles around a node): its tangential components are measured
  // in the one frame of its contact normal, which the faces turn into their own (and which stays
  // the same whichever master face the node's partner is found on).
  const bool node_frame = ndim == 3 && ctx.records.pairings[at(a.pairing)].nodal_integration != 0;
  std::array<double, 6> frame{};
  if (node_frame) normal_frame(std::span<const double>(k.normal.data(), 3), frame);
  const double* tangents = node_frame ? frame.data() : k.master_tangents.data();

  std::array<double, 3> du{}, g{}, dg{};
  for (int i = 0; i < ndim; ++i) du[at(i)] = k.master_dinc[at(i)] - k.slave_dinc[at(i)];
  for (int j = 0; j < nt; ++j) {
    const double* t = &tangents[at(j * ndim)];
    g[at(j + 1)] = dot(t, k.gap.data(), ndim);
    dg[at(j + 1)] = water ? 0.0 : dot(t, du.data(), ndim);
  }

  // Normal gap; its increment is measured without the ADJUST offset.
  const double* normal = water && a.skeleton_normal != nullptr ? a.skeleton_normal : k.normal.data();
  // The water's gap: the skeletons' gap (the water's faces are the skeletons') opened by the
  // water that has left the slave face relative to its skeleton and closed by the water that has
  // left the master face (the phase's displacements are the water's relative to the skeleton).
  double passed = 0.0;
  if (water)
    for (int i = 0; i < ndim; ++i) passed += normal[i] * (k.slave_disp[at(i)] - k.master_disp[at(i)]);
  const double gn =
      !water && a.normal_gap != nullptr ? *a.normal_gap : dot(normal, k.gap.data(), ndim) + passed;
  dg[0] = gn - (node.gap_conv.empty() ? 0.0 : node.gap_conv[0]);
  node.work.assign(k.gap.begin(), k.gap.begin() + ndim);
  g[0] = gn;
  if (!node.adjustment.empty()) {
    if (a.kstep == 1 && a.kinc == 1 && a.iteration == 0 && gn < 0.0)
      std::copy_n(k.gap.begin(), ndim, node.adjustment.begin());
    g[0] = 0.0;
    for (int i = 0; i < ndim; ++i) g[0] += (k.gap[at(i)] - node.adjustment[at(i)]) * normal[i];
    g[0] += passed;
  }
  // The water's overclosure is measured against the skeleton's: where the skeletons overlap by
  // the solid penalty's penetration, the pore water of both sides moves with them, and only
  // water pressed into (or drawn from) the contact beyond that is a change of the water between
  // them. Against the absolute water overlap the water stress would follow the solid pressure
  // times the ratio of the penalties, not the pore pressure, and the contact would create or
  // swallow water.
  if (water && a.skeleton_gap != nullptr) g[0] -= std::min(*a.skeleton_gap, 0.0);
  else if (water && !node.gap.empty()) g[0] -= std::min(node.gap[0], 0.0);

  const std::vector<double>& stress_start = water ? node.stress_water_conv : node.stress_conv;
  thread_local std::vector<double> state;
  state = water ? node.statev_water_conv : node.statev_conv;
  std::fill(stress.begin(), stress.end(), 0.0);
  std::copy_n(stress_start.begin(), std::min<std::size_t>(stress_start.size(), at(ndim)), stress.begin());
  // A point of a slave face carries its own friction on: the node's other points see other
  // pressures and slips, and a start from their mean would let a sticking point take over the
  // shear of its neighbour (a block held still on a deforming base would creep back increment by
  // increment). Its shear is kept in global directions, measured along this point's tangents.
  const double* own =
      a.own_history && !water ? contact_point_stress(node.point_stress_conv, a.slave_element) : nullptr;
  if (own != nullptr) {
    stress[0] = own[0];
    for (int j = 0; j < nt; ++j) stress[at(j + 1)] = dot(&tangents[at(j * ndim)], own + 1, ndim);
  } else if (a.mean_frame && ndim == 3 && !water) {
    // The converged shear, held in the frame of the contact normal, along this point's tangents.
    double frame[6];
    normal_frame(std::span<const double>(k.normal.data(), 3), frame);
    double shear[3] = {};
    for (int i = 0; i < 3; ++i) shear[i] = stress[1] * frame[i] + stress[2] * frame[3 + i];
    for (int j = 0; j < nt; ++j) stress[at(j + 1)] = dot(&k.master_tangents[at(j * ndim)], shear, ndim);
  }
  std::array<double, 3> start{};
  std::copy_n(stress.begin(), ndim, start.begin());
  std::array<double, 9> K{};

  contact_point_args p;
  p.slave_side = a.slave_side;
  p.kstep = a.kstep;
  p.kinc = a.kinc;
  p.iteration = a.iteration;
  p.pairing = a.pairing;
  p.slave_node = a.slave_contact_node;
  p.master_node = a.closest_master_index;
  p.ndim = ndim;
  p.slave_surface = a.slave_surface;
  p.master_surface = a.master_surface;
  p.slave_element = a.slave_element;
  p.master_element = a.master_element;
  p.phase = a.phase;
  p.normal = std::span<const double>(k.normal.data(), at(ndim));
  p.tangents = std::span<const double>(tangents, at(nt * ndim));
  p.gap = std::span<const double>(g.data(), at(ndim));
  p.dgap = std::span<const double>(dg.data(), at(ndim));
  p.coords = node.coords;
  p.slave_disp = std::span<const double>(k.slave_disp.data(), at(ndim));
  p.master_disp = std::span<const double>(k.master_disp.data(), at(ndim));
  if (own != nullptr) p.converged_pressure = own;
  // Integrated at its own point, whose tangent couples both faces, a slipping point's shear
  // follows its pressure: after a large move the pressures swing far from their converged values,
  // and a friction force held at the old limit drags the faces apart. So does a node paired with
  // a node (its analytic tangent couples it with its partner).
  const surface_pairing_obj& pairing = ctx.records.pairings[at(a.pairing)];
  const bool node_to_node = pairing.discretisation == contact_discretisation_kind::ntn;
  p.shear_follows_pressure = own != nullptr || (node_to_node && pairing.perturbation == 0 && !water);
  // The perturbed evaluations of the finite-difference tangent stay on the branches of the plain
  // one: a point at zero gap keeps closed and a sticking point sticks, whatever the step.
  contact_law_branches& branches = water ? node.branches_water : node.branches;
  if (a.direction == 0) branches = {};
  p.branches = &branches;
  p.keep_branches = a.direction > 0 ? 1 : 0;
  int status = -1;
  contact_model_obj model;
  timer_start_recorder(ctx.timers.contact_stress_update);
  contact_selection(ctx, p, status, state, stress.first(at(ndim)), std::span<double>(K.data(), at(ndim * ndim)), model);
  timer_end_recorder(ctx.timers.contact_stress_update);
  // Changes of a face point's state within the increment; one that keeps changing is held open.
  contact_point_flips flips;
  if (a.own_history && !water) {
    flips = follow_point_flips(node, a.slave_element, a.iteration, a.direction == 0, status, stress[0],
                               branches.adhesion);
    if (flips.held_open) {
      status = 0;
      state = node.statev_conv;
    }
  }
  // A perturbed pass at a point that the previous iteration held within reach at zero pressure
  // and that has now come down onto the other surface: its shear is that of the unperturbed
  // normal gap. The point has just touched, its slip since the start of the increment is noise,
  // and the pressure's coupling along it sends the correction astray.
  const bool first_closing = own != nullptr ? own[0] <= 0.0 : stress_start.empty() || stress_start[0] <= 0.0;
  if (a.direction > 0 && !water && status == 1 && first_closing && contact_point_was_held(node) &&
      !node.gap.empty() && g[0] != node.gap[0]) {
    const double shift = g[0] - node.gap[0];
    std::array<double, 3> g0 = g, dg0 = dg, shear{};
    g0[0] -= shift;
    dg0[0] -= shift;
    std::copy_n(start.begin(), ndim, shear.begin());
    thread_local std::vector<double> shear_state;
    shear_state = node.statev_conv;
    std::array<double, 9> K0{};
    int shear_status = -1;
    contact_model_obj shear_model;
    p.gap = std::span<const double>(g0.data(), at(ndim));
    p.dgap = std::span<const double>(dg0.data(), at(ndim));
    contact_selection(ctx, p, shear_status, shear_state, std::span<double>(shear.data(), at(ndim)),
                      std::span<double>(K0.data(), at(ndim * ndim)), shear_model);
    if (shear_status == 1) std::copy_n(shear.begin() + 1, nt, stress.begin() + 1);
  }
  if (status == 0) {
    std::fill(stress.begin(), stress.end(), 0.0);
    K.fill(0.0);
  }
  // A point that opens again keeps its closed stiffness, at zero pressure, for one solve.
  if (flips.keeps_stiffness && model.penalty > 0.0) K[0] = model.penalty;
  if (a.direction > 0) return;

  // Plain pass: the node's current fields (the converged ones change only when an increment is
  // saved).
  if (!water) {
    node.gap.resize(std::max(node.gap.size(), at(ndim)));
    std::copy_n(g.begin(), ndim, node.gap.begin());
    node.status = status;
    node.stress.assign(stress.begin(), stress.begin() + ndim);
    node.tangent.assign(K.begin(), K.begin() + ndim * ndim);
    node.statev = state;
    // The contact's directions, along which the law measured the node's components: its normal,
    // then the tangents (the master face's, or the frame about the normal).
    // Node to node acts along the slave face's own normal: its normal row stays zero, and each
    // face applies the pressure along its own normal.
    node.contact_frame.assign(at(ndim * ndim), 0.0);
    if (!node_to_node) std::copy_n(k.normal.begin(), ndim, node.contact_frame.begin());
    std::copy_n(tangents, nt * ndim, node.contact_frame.begin() + ndim);
    node.shear_stress.assign(at(ndim), 0.0);
    for (int j = 0; j < nt; ++j)
      for (int i = 0; i < ndim; ++i) node.shear_stress[at(i)] += stress[at(j + 1)] * tangents[at(j * ndim + i)];
    if (a.own_history) {
      double* point = contact_point_stress(node.point_stress, a.slave_element);
      point[0] = stress[0];
      std::copy_n(node.shear_stress.begin(), ndim, point + 1);
    }
    std::vector<double>& h = node.penalties;
    if (!h.empty()) {
      if (a.iteration == 0) {
        for (std::size_t i = h.size() >= 2 ? h.size() - 2 : 0; i > 0; --i) h[i] = h[i - 1];
        h[0] = model.penalty;
      }
      h.back() = model.penalty;
    }
  } else {
    node.stress_water.assign(at(ndim), 0.0);
    node.stress_water[0] = stress[0];
    node.tangent_water.assign(K.begin(), K.begin() + ndim * ndim);
    node.statev_water = state;
  }
}

}  // namespace radide
