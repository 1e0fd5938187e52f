// Node-to-segment and node-to-node (element-mortar) contact: every contact node of a surface pair
// is a slave point that is projected onto the faces of the other surface, evaluates the contact
// law there and, integrated over its own face, pushes its element away from the other surface.
// Both surfaces of a pair act as slave in turn, so each side receives its own forces.
//
// Conventions as in contact_laws.h and contact_gather_scatter.h: local vectors hold the normal
// component first, tangents are row-major ndim x ndim; face coordinates hold ndim entries per
// face node (coords[k*ndim + i]); element vectors are node by node, element matrices row-major
// ndof x ndof. Surfaces, pairings, elements, contact nodes and positions are 0-based; steps and
// increments count from 1, iterations from 0. The contact force f = sigma_n n_s + sigma_t t
// (n_s the slave face's normal, pointing into the slave body) goes to the external forces; the
// matrices hold K = -df/du of the slave element's own dofs (lhs) and of the dofs of each slave
// node's closest node on the other surface (lhs_opposite, node-diagonal blocks only).
#pragma once
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "contacts/contact_faces.h"

namespace radide {

struct contact_element_base_ty;

// One slave point for the integration: the slave point is point `local_index` (0-based) of the
// slave face's rule, its face the face of `slave_element` on `slave_surface`.
struct nts_point {
  int slave_surface = 0;
  int slave_element = 0;
  int ndim = 2;
  int local_index = 0;
  int node_count = 2;                   // line faces: nodes of the face (and points of the rule)
  std::string_view phase = "SOLID";     // "SOLID" or "WATER"
  std::span<const double> slave_xi;     // ndim - 1
  std::span<const double> slave_normal; // ndim
  std::span<const double> master_normal;
  std::span<const double> master_tangents;  // 2 rows of ndim: t1 (and t2 in 3D)
  std::span<const double> stress;           // ndim, local
  std::span<const double> tangent;          // ndim x ndim, local
  std::span<const double> face_coords;      // ndim per slave face node
};

// Adds the point's share of its slave face (weight times |dx/dxi|, times 2 pi r when the element
// is axisymmetric) to the slave element's rhs, lhs (N dA Q D Q^T, Q = [n_s, t]) and lhs_opposite
// (N dA (D11 n_s (x) n_m - D22 t (x) t)). A WATER request on an element without pore-water
// displacements is integrated on the solid dofs.
void nts_integrate2d(const nts_point& p, std::span<double> rhs, std::span<double> lhs,
                     std::span<double> lhs_opposite);
// The same on the triangular and rectangular faces of 3D elements: weight times |a1 x a2| (halved
// on triangles), Q = [n_s, t1, t2] without the tangential cross terms D23 and D32, opposite
// N dA (D11 n_s (x) n_m - D22 t1 (x) t1 - D33 t2 (x) t2).
void nts_integrate3d(const nts_point& p, std::span<double> rhs, std::span<double> lhs,
                     std::span<double> lhs_opposite);

// What a projection delivers about one slave point and its master point.
struct nts_kinematics {
  std::array<double, 3> gap{};            // slave point minus master point
  std::array<double, 3> slave_normal{};
  std::array<double, 3> master_normal{};
  std::array<double, 6> master_tangents{};  // rows t1 (, t2) of ndim entries each
  std::array<double, 6> slave_tangents{};
  std::array<double, 2> slave_xi{};
  std::array<double, 2> master_xi{};
  std::array<double, 3> slave_disp{}, master_disp{};  // total displacements of the phase
  std::array<double, 3> slave_dinc{}, master_dinc{};  // their increments in this increment
  std::vector<double> slave_face_coords;  // ndim per slave face node
  int slave_local_index = 0;              // 0-based position of the slave node in its face
  int slave_node_count = 0;
  int moved = 0;                          // 2D: walked to the neighbour; 3D: clamped
};

// One node and phase of the stress update.
struct nts_stress_args {
  int slave_side = 1;  // 1: the node lies on the pair's first surface, 2: on its second
  int kstep = 1;
  int kinc = 1;
  int iteration = 0;
  int pairing = 0;
  int slave_contact_node = 0;  // contact node within the slave surface
  int slave_surface = 0;
  int slave_element = 0;
  int closest_master_index = 0;  // contact node within the master surface
  int master_surface = 0;
  int master_element = 0;
  contact_phase phase = contact_phase::solid;
  int direction = 0;  // 0 the plain pass, 1..ndim the perturbed component
};

// Local gap [g_N, t1.g (, t2.g)] and increment of one projected slave point (ADJUST subtracts the
// overclosure recorded in the first iteration of the analysis), the contact law from the
// converged stress and state, and, in the plain pass, the node's current stress, tangent,
// status, state, local gap, shear traction and penalty history (the WATER phase stores the normal
// stress and no tangential increment). stress receives the law's stress (zero when open).
void nts_update_stress(const nts_stress_args& a, const nts_kinematics& k, std::span<double> stress);

}  // namespace radide
