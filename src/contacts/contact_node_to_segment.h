// Node-to-segment and node-to-node (element-mortar) contact: every contact node of a surface pair
// is a slave point that is projected onto the faces of the other surface, evaluates the contact
// law there and, integrated over its own face, pushes its element away from the other surface.
// With direct integration the first surface of the pair is the slave side: the master nodes take
// the reactions of its points; integrated at the nodes, each slave node's force goes to the
// master nodes under its share of the slave face (node to segment) or to its closest master node
// (node to node).
//
// Conventions as in contact_laws.h and contact_gather_scatter.h: local vectors hold the normal
// component first, tangents are row-major ndim x ndim; face coordinates hold ndim entries per
// face node (coords[k*ndim + i]); element vectors are node by node, element matrices row-major
// ndof x ndof. Surfaces, pairings, elements, contact nodes and positions are 0-based; steps and
// increments count from 1, iterations from 0. The contact force f = sigma_n n + sigma_t t
// (n the master face's normal at the master point reversed, pointing into the slave body, t the
// master face's tangents) goes to the external forces; the
// matrices hold K = -df/du of the slave element's own dofs (lhs) and of the dofs of each slave
// node's closest node on the other surface (lhs_opposite, node-diagonal blocks only). Direct
// integration instead couples each slave point x_s = sum N_k x_k with all its face nodes and with
// the nodes of the master face at its master point (contact element couplings).
#pragma once
#include <array>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contacts/contact_faces.h"
#include "database/contact_records.h"

namespace radide {

struct contact_context;

struct contact_element_base_ty;
struct contact_coupling;
struct surface_pairing_obj;
struct surface_obj;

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
  std::span<const double> normal;       // ndim: the contact's normal (nts_kinematics::normal)
  std::span<const double> master_normal;
  std::span<const double> master_tangents;  // 2 rows of ndim: t1 (and t2 in 3D)
  std::span<const double> stress;           // ndim, local
  std::span<const double> tangent;          // ndim x ndim, local
  std::span<const double> face_coords;      // ndim per slave face node
  // The consistent tangent: the master point's element, face and coordinates; with couplings
  // given, the stiffness goes there (global equations) instead of to lhs and lhs_opposite.
  int master_element = -1;
  int master_face = 0;
  std::span<const double> master_xi;        // ndim - 1
  std::vector<contact_coupling>* couplings = nullptr;
  // With the couplings: the point's force, negated and spread as M_j over the master face nodes
  // (row the equation, value the force), and the negated tangent rows of those nodes go to the
  // couplings, so the master surface takes exactly the force the slave face gets.
  std::vector<contact_coupling>* master_forces = nullptr;
  // With the master forces: when given and not empty, the slave face nodes' forces and tangent
  // rows go to the master nodes by these shares (slave_face_reaction_shares) in place of M_j at
  // the master point.
  const std::vector<contact_coupling>* reaction_shares = nullptr;
  // WATER with reaction shares (on the pore-water displacements): the skeleton's shares, entry by
  // entry the same; the water's overclosure then measures the master's water by the shares,
  // sum_k N_k sum_j W_kj (W - U)_j, in place of its value at the master point.
  const std::vector<contact_coupling>* skeleton_shares = nullptr;
  // WATER: the skeletons overlap, so the water's overclosure (measured beyond theirs) falls as
  // theirs grows, and the displacements of both faces enter the water forces with the opposite
  // sign of their water displacements.
  bool skeleton_overlap = false;
  // With weighted nodal gaps (nts_gap_smoothing): the change of the point's normal gap per
  // displacement (column the equation, value the coefficient; row unused), in place of the
  // point's own N_k n_s (slave face nodes) and M_j n_m (master face nodes).
  const std::vector<contact_coupling>* normal_gap_columns = nullptr;
};

// Weighted nodal gaps of node-to-segment contact on linear slave faces. Each slave point
// penalised against the master faces on its own over-constrains the slave faces where the master
// nodes do not match theirs: a linear slave face holds two points (four on a quadrilateral) but
// moves with its nodes, so over a kink of the faceted master surface some points are pressed in
// and their neighbours lifted, and the pressures scatter about the true ones without converging.
// Each slave node k instead takes the weighted gap
//   g_k = gn_k + int N_k (g - sum_l N_l gn_l) dA / int N_k dA
// over its faces, gn_l the face nodes' own gaps (each node projected onto the master surface):
// the node's own gap plus the weighted mean of what the master surface's kinks inside its faces
// add to the gap interpolated between the face nodes (integrated by a composite rule fine enough
// for those kinks). It presses with p_k from g_k: a slave point carries the interpolated pressure
// sum_k N_k p_k of its face nodes. Its normal gap is sum_k N_k g_k over the closed nodes
// (g_k <= c, the clearance) plus c times the others' share (a penalty law then gives exactly that
// pressure), and the least of the face nodes' gaps while none is closed: it passes into the closed
// form without a jump when the first node closes (the contact law takes the change of the gap
// since the last increment, and an interpolated open gap that fell to the closed one at once
// would press the face by the penalty times the other nodes' gaps). One condition per slave node, which
// the slave faces can meet. A gap that is linear over each slave face is kept as it is, whatever
// the angle between the faces: a face that turns from the master surface (a block on its corner,
// a sphere's faces away from its pole) has the gaps of its own nodes, not their mean over the
// face, which would lift the lower node by a third of the face's rise. Faces that need none of
// this keep their points' own gaps: faces whose nodes lie on master nodes as meshed and faces
// that lie flat on a flat master surface as meshed.
struct nts_gap_smoothing {
  // Per slave node (by its first equation): int N_k dA, int N_k g dA and the change of the latter
  // (column the equation, value the coefficient; row unused).
  struct node_sum {
    double area = 0.0, gap = 0.0;
    std::vector<contact_coupling> columns;
  };
  std::unordered_map<int, node_sum> nodes;
  // The first equations of each slave face's nodes, by the face's element and face number (an
  // element at a corner of the surface holds two faces or more).
  std::map<std::pair<int, int>, std::vector<int>> faces;
  double clearance = 0.0;
};

// The weighted gaps of the slave faces of `slave_surface` against `master_surface` (only the
// faces that take them are listed in `faces`); points of the slave faces that lie beyond the
// master faces, or farther from them than `checkdist` times their face's size, do not count.
void nts_survey_weighted_gaps(const contact_context& ctx, int slave_surface, int master_surface, double checkdist,
                              double clearance, nts_gap_smoothing& out);

// A slave point's normal gap from the weighted gaps (see nts_gap_smoothing), the change of that
// gap, and the weighted gap of its nearest face node. False when its face was not surveyed or a
// face node has no weight.
struct nts_point_gap {
  double gap = 0.0;
  double node_gap = 0.0;
  std::vector<contact_coupling> columns;
};
bool nts_weighted_gap_at(const contact_context& ctx, const nts_gap_smoothing& s, int element, int face,
                         std::span<const double> xi, nts_point_gap& out);

// Adds the point's share of its slave face (weight times |dx/dxi|, times 2 pi r when the element
// is axisymmetric) to the slave element's rhs, lhs (N dA Q D Q^T, Q = [n, t], n the contact's
// normal) and lhs_opposite (N dA (D11 n (x) n_m - D22 t (x) t + D21 t (x) n_m - D12 n (x) t)); with p.couplings, and
// the master face known, the two blocks go there instead, spread as N_i N_k over the slave face
// nodes and N_i M_j over the master face nodes. A WATER request on an element without pore-water
// displacements is integrated on the solid dofs.
void nts_integrate2d(const contact_context& ctx, const nts_point& p, std::span<double> rhs, std::span<double> lhs,
                     std::span<double> lhs_opposite);
// The same on the triangular and rectangular faces of 3D elements: weight times |a1 x a2| (halved
// on triangles), Q = [n, t1, t2] without the tangential cross terms D23 and D32, opposite
// N dA (D11 n (x) n_m - D22 t1 (x) t1 - D33 t2 (x) t2) with the normal-tangential terms as in 2D.
void nts_integrate3d(const contact_context& ctx, const nts_point& p, std::span<double> rhs, std::span<double> lhs,
                     std::span<double> lhs_opposite);

// The master's pore-water displacement relative to its skeleton as slave point p sees it through
// the water's reaction shares, sum_k N_k sum_j W_kj (W - U)_j (p.reaction_shares on the water's
// equations, p.skeleton_shares the same entries on the skeleton's). False when p has none.
bool nts_shared_master_water(const contact_context& ctx, const nts_point& p, std::span<double> relative);

// Whether the results of the slave nodes of a node-to-segment pairing are projected from the
// stresses at its points (stress_output): slave faces that are all quadratic, integrated on the
// faces (without PERTURBATION), whose points stand at the faces' Gauss points and not at the
// nodes. In 2D each node shows the mean over its stretch (project_segment_stresses), in 3D the
// projection onto the faces' shape functions (project_face_stresses).
bool nts_projected_output(const contact_context& ctx, const surface_pairing_obj& pair, const surface_obj& slave);

// The stresses of the slave faces' points projected onto the nodes of `surface` (3D): the
// forces the points left in stress_output (each point's stresses times N_k dA at face node k)
// become the nodal values x of M x = b, M = int N_i N_k dA over the faces. Integrated with the
// faces' shape functions the nodal values give the force the points transmitted, a uniform
// stress gives every node that stress, and a peak may over- and undershoot a little beside it.
void project_face_stresses(const contact_context& ctx, int surface);

// The shares of the master surface's nodes in the nodal forces of the slave face at position
// `slave_position` of surface `slave_surface` (integrated at the nodes): W = D^-1 C with
// D = int N_i N_k dA the slave face's own matrix and C = int N_i M_j dA, M_j the shape functions
// of the master face at the closest point of the master surface to each point of the slave face.
// Each entry is (first equation of slave face node i, first equation of master node j, W_ij);
// the shares of a slave node sum to one, and are the identity on faces whose nodes match. Empty
// when the faces are not known. With `state`, what the evaluation found is kept there.
struct reaction_share_state;
std::vector<contact_coupling> slave_face_reaction_shares(const contact_context& ctx, int slave_surface,
                                                         int slave_position, int master_surface,
                                                         std::shared_ptr<const reaction_share_state>* state = nullptr);

// The same shares with the displacement of each equation of `equations` in turn moved by `step`
// (one list per equation; the displacements themselves are left as they are), from the state of
// an evaluation at the present displacements (empty lists without one). Only the points of the
// slave face whose closest point the step moves are projected anew, onto the master face that
// held them unless they leave it, so the lists are those a full evaluation at the moved
// displacement gives but where a point lies on the edge between two master faces.
std::vector<std::vector<contact_coupling>> slave_face_stepped_reaction_shares(const contact_context& ctx,
                                                                              const reaction_share_state* state,
                                                                              std::span<const int> equations,
                                                                              double step);

// What a projection delivers about one slave point and its master point.
struct nts_kinematics {
  std::array<double, 3> gap{};            // slave point minus master point
  std::array<double, 3> slave_normal{};   // the slave face's own normal (facing test, face frame)
  std::array<double, 3> master_normal{};
  // The contact's normal: the master normal reversed, pointing into the slave body. The normal
  // gap is measured and the normal stress acts along it.
  std::array<double, 3> normal{};
  std::array<double, 6> master_tangents{};  // rows t1 (, t2) of ndim entries each
  std::array<double, 6> slave_tangents{};
  std::array<double, 2> slave_xi{};
  std::array<double, 2> master_xi{};
  std::array<double, 3> slave_disp{}, master_disp{};  // total displacements of the phase
  std::array<double, 3> slave_dinc{}, master_dinc{};  // their increments in this increment
  std::vector<double> slave_face_coords;  // ndim per slave face node
  int slave_local_index = 0;              // 0-based position of the slave node in its face
  int slave_node_count = 0;
  int slave_face = 0;                     // face number of the slave face within its element
  int moved = 0;                          // 2D: walked to the neighbour; 3D: clamped
  int master_element = -1;                // element and face number of the master point's face
  int master_face = 0;
};

// One slave point and its candidate master element for a projection. Elements and nodes are
// positions (the elements' no, the model's nodes); node positions within elements are 0-based.
struct nts_projection_args {
  int master_element = 0;        // in/out: replaced by the neighbour the projection walks to
  int slave_element = 0;
  int closest_master_index = 0;  // contact node of the closest master node in the master surface
  int master_surface = 0;
  int master_node_position = 0;  // in/out: of the closest master node in master_element
  int slave_node_position = 0;   // out: of the slave node in slave_element (-1 when absent)
  int master_node = 0;           // closest master node
  int slave_surface = 0;
  int slave_contact_node = 0;
  int slave_node = 0;
  int pairing = 0;
  int slave_face = 0;                // 2D: the slave face, 0 for the first face of the element
  std::span<const int> master_faces; // 2D: faces of master_element holding the master node
  std::span<const int> slave_elements;  // elements of the slave surface holding the slave node
  contact_phase phase = contact_phase::solid;
};

// Projects the slave point onto the master line faces by a Gauss-Newton iteration on the master
// coordinate from the closest master node (|f| <= 1e-11, f = (x_s - x_m).t), walking once to the
// neighbouring master element across that node; the slave point is the slave node (nodal
// integration) or the slave face's integration point of the node's local index. Writes the slave
// node's normal, projection coordinate, length and Jacobian and its range flags: projection
// failed (clamped at the far end or the surface's end, or 201 updates; SOLID only), normals not
// opposed (cosine > -0.1), too far (failed and more than 0.2 length from the closest master node).
void nts_projection_2d(const contact_context& ctx, nts_projection_args& a, nts_kinematics& k);
// The same on the faces of hexahedra and tetrahedra, from the master face's integration point of
// the closest master node, with one metric term per coordinate (61 updates at most), walks to
// neighbours across edges, clamps that freeze a coordinate, and a facing limit of cosine 0.85.
// "NTN" pairings keep the start point.
void nts_projection_3d(const contact_context& ctx, nts_projection_args& a, nts_kinematics& k);

// The point of a face closest to x (ndim coordinates): Newton updates of the face's local
// coordinates xi, from their value on entry, towards the foot of the perpendicular from x, at
// most 61 and until the residuals (x - y).t_a fall below 1e-11. The face: nnodes nodes of the
// given shape at coords (ndim per node). With hold_on_face every update is held on the face
// (coordinates clamped into [-1, 1], or onto the triangle) and `held` tells whether the last one
// was; without it the coordinates go where the foot lies. Returns the distance from x.
double closest_point_on_face(const contact_context& ctx, std::span<const double> coords, int nnodes,
                             element_shape shape, const double* x, std::array<double, 2>& xi, bool hold_on_face,
                             bool& held);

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
  // The node's stress is the mean of its points (3D): its shear components refer to the frame of
  // the slave normal (normal_frame), not to the tangents of one point's master face.
  bool mean_frame = false;
  // A point of a slave face integrated directly: it starts from its own converged stress (the
  // node's record of the point on slave_element) and stores its result there.
  bool own_history = false;
  // WATER: the skeletons' normal gap at the same point (a node between two slave faces has a
  // point in each, whose gaps differ); without it the node's.
  const double* skeleton_gap = nullptr;
  // With it the skeletons' normal there (ndim), along which the water's gap is measured too: the
  // two gaps then differ by the water's move relative to the skeletons, and the slip they share
  // does not enter through the slightly different normals of the two phases' faces.
  const double* skeleton_normal = nullptr;
  // The point's normal gap in place of the one measured at it (weighted nodal gaps).
  const double* normal_gap = nullptr;
};

// Local gap [g_N, t1.g (, t2.g)] and increment of one projected slave point (ADJUST subtracts the
// overclosure recorded in the first iteration of the analysis), the contact law from the
// converged stress and state, and, in the plain pass, the node's current stress, tangent,
// status, state, local gap, shear traction and penalty history (the WATER phase stores the normal
// stress and no tangential increment). stress receives the law's stress (zero when open).
void nts_update_stress(const contact_context& ctx, const nts_stress_args& a, const nts_kinematics& k,
                       std::span<double> stress);

// The stress record (normal stress, shear in global directions) of a node's point on the slave
// face of `element` in `records` (contact_node_obj::point_stress or point_stress_conv); the first
// form adds a zero record when there is none, the second returns nullptr.
double* contact_point_stress(std::vector<double>& records, int element);
const double* contact_point_stress(const std::vector<double>& records, int element);

// Brings combined contact node `inode` of the pair (surface_a's nodes first) up to date for each
// phase: candidates from the pairing data, projection, range test (|gap| beyond CHECKDIST times the
// face length, normals not opposed, too far), contact law, and with direct integration the
// integration into `records`. direction and pass: 0 the plain pass, else the perturbed component
// (1..ndim) and the pass (1..2 ndim), which store only the node's perturbed stresses.
void contact_nts_node_update(const contact_context& ctx, int kstep, int kinc, int iteration, int surface_a,
                             int surface_b, int pairing, int inode, int direction, int pass,
                             std::vector<contact_element_base_ty>& records,
                             const nts_gap_smoothing* smoothing = nullptr);

// The contact contribution of one node-to-segment or node-to-node surface pair of `pairing` in
// one Newton iteration, added to the system: closest-node refresh, node updates, integration
// (directly at the slave faces' points, or by the contact gather from the nodal values for NTN, PERTURBATION
// and water phases) and scatter; with PERTURBATION the tangent is the finite difference of the
// gathered forces over 2 ndim further passes, with u and du restored exactly. The contact element
// records of the pair live in surface_a.elements (those of surface_a's elements first).
void contact_discretisation_ebm(const contact_context& ctx, int kstep, int kinc, int iteration, int surface_a,
                                int surface_b, int pairing);

}  // namespace radide
