// From nodal contact values to the global system: the gather of a contact element's nodal
// contact stresses and tangents, their integration over the element's contact face (line faces,
// 3D faces, 8-node faces clipped into linear sub-faces), the face contributions of contact
// segments, and the scatter of element contributions into the compressed-row system.
//
// Conventions: element vectors are ordered node by node, element matrices are row-major
// ndof x ndof, positions 0-based. `indices` holds, per face node in face-node order (the order
// of the contact face rows, contact_faces.h), the element-vector position of the node's first
// dof of the phase. node_stress holds at indices[k] .. indices[k]+ndim-1 the NEGATED local
// contact stress of face node k (normal first), node_tangent the node's contact tangent block at
// those rows and columns. Face integrals write only the dofs of the face nodes of face_rhs and
// face_lhs; callers pass them zeroed. The phase is "SOLID" or "WATER" (face traction tables).
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "database/element_library.h"
#include "load/load_library.h"

namespace radide {

struct contact_context;

struct contact_coupling;

// The element data a face integral needs.
struct contact_face_element {
  const element_type_ty* type = nullptr;  // element type (face-load rules)
  element_shape shape{};
  element_interpolation interpolation{};
  int iface = 0;          // face number, from 1
  int ndof_el = 0;
  std::string_view phase;                // "SOLID" or "WATER"
  std::span<const int> indices;          // one entry per face node
  std::span<const double> coords;        // element node coordinates, ndim per node
};

// Line faces (2D, plane or axisymmetric): the face load of node k is the integral of
// N_k (sigma_n n + sigma_t t) with node k's own stresses. An axisymmetric model (its first
// element's type) integrates with 2 pi r. The stiffness takes the normal diagonal entry of each
// node's tangent times n (x) n, and unless mode == 1 the tangential one times t (x) t; a negative
// radius writes a note and integrates with its absolute value.
void get_none_constant_pressure_2d(const contact_context& ctx, const contact_face_element& f,
                                   std::span<const double> node_stress, std::span<double> face_rhs);
void get_integrated_lhs_2d(const contact_context& ctx, const contact_face_element& f,
                           std::span<const double> node_tangent, std::span<double> face_lhs, int mode);

// 3D faces of hexahedra (4 and 9 nodes) and tetrahedra (3 and 6 nodes): point i of the face
// rule carries the values of face node i. Stiffness: G(q,q) n(x)n, unless mode == 1 also
// G(q,q+1) n(x)t1 + G(q,q+2) n(x)t2 + G(q+1,q+1) t1(x)t1 + G(q+2,q+2) t2(x)t2.
void get_none_constant_pressure_3d(const contact_face_element& f, std::span<const double> node_stress,
                                   std::span<double> face_rhs);
void get_integrated_lhs_3d(const contact_face_element& f, std::span<const double> node_tangent,
                           std::span<double> face_lhs, int mode);

// 8-node faces of 20-node hexahedra, as the contact gather integrates them: the nodal values are
// interpolated over the face with its own shape functions and integrated with the 3x3 rule, so
// that face node k receives the integral of N_k (sigma_n n + sigma_1 t1 + sigma_2 t2) with
// sigma = sum_l N_l sigma_l. A node's share of a serendipity face, the integral of N_k alone, is
// negative at the corners: a node's own stress over its share cannot carry a uniform pressure,
// while the interpolated one gives the face's consistent nodal forces. The stiffness couples the
// face nodes: block (k, l) is the integral of N_k N_l times node l's block of the plain form,
// written straight into face_lhs (element dofs through f.indices).
void get_interpolated_pressure_3d(const contact_face_element& f, std::span<const double> node_stress,
                                  std::span<double> face_rhs);
void get_interpolated_lhs_3d(const contact_face_element& f, std::span<const double> node_tangent,
                             std::span<double> face_lhs, int mode);

// 8-node faces of 20-node hexahedra, clipped into four corner triangles (corner node and its two
// mid-side nodes) and the central quadrilateral of the mid-side nodes. Values, area measure and
// weights come from the 3x3 rule of the whole face: points 1-4 on the corner triangles, points
// 5-8 on the quadrilateral at its 2x2 points, and the centre point at the quadrilateral's centre
// with the mean of the mid-side nodes' values. Each point value goes to its sub-face's nodes by
// the sub-face's linear shape functions, with the sub-face's normal and the whole face's signed
// unit tangents. The stiffness uses the normal entry only.
void get_none_constant_pressure_3d_tri_quad_clipping(const contact_face_element& f,
                                                     std::span<const double> node_stress,
                                                     std::span<double> face_rhs);
void get_integrated_lhs_3d_tri_quad_clipping(const contact_face_element& f, std::span<const double> node_tangent,
                                             std::span<double> face_lhs);

// The same faces on two other subdivisions, each sub-face integrated on its own geometry: six
// triangles (one point each, carrying the values of face node s of sub-face s), or four
// quadrilaterals around the face centre (2x2 points, carrying the values of the sub-face node
// nearest to the point). The centre is the ghost contact node of surface `surface` standing for
// face `f.iface` of element `ielem`; its shares are spread over the mid-side nodes, and a
// missing ghost node stops the run.
void get_none_constant_pressure_3d_tri_clipping(const contact_face_element& f, std::span<const double> node_stress,
                                                std::span<double> face_rhs);
void get_none_constant_pressure_3d_quad_clipping(const contact_context& ctx, const contact_face_element& f,
                                                 int surface, int ielem, std::span<const double> node_stress,
                                                 std::span<double> face_rhs);
void get_integrated_lhs_3d_quad_clipping(const contact_context& ctx, const contact_face_element& f, int surface,
                                         int ielem, std::span<const double> node_tangent, std::span<double> face_lhs);

// Gathers the nodal contact values of contact element `ielem` (position `position` in the
// element list of its surface: the master surface when on_master, else the slave surface),
// integrates them over its contact face and adds the results to rhs (ndof) and lhs (ndof x
// ndof). phase: the nodal fields to gather ("SOLID" or "WATER"); an element whose first node
// has water-displacement dofs integrates water values at those dofs with the coordinates moved
// by the water displacements (plus coord_perturbation while pass <= ndim), otherwise at the
// solid dofs. mode: 0 the normal pass, 1..ndim a perturbation pass (its perturbed stresses;
// stiffness only for mode 0 and 1). The element-vector position of every matched contact node
// is appended to gathered. A master node whose closest slave node opened in the last test
// contributes nothing; a closest node that is not on the slave surface stops. With only >= 0 a
// perturbation pass takes the perturbed stresses of the node at element-vector position `only`
// alone, the other nodes their plain ones: on faces whose nodal stresses are interpolated the
// force at one node depends on every node's stress, and the change of one node's stress then
// shows in the forces of all of them.
void contact_gather_contribution(const contact_context& ctx, int isurf_slave, int isurf_master, int on_master,
                                 int position, int ielem, std::span<const double> coord_perturbation, int mode,
                                 int pass,
                                 std::string_view phase, std::vector<int>& gathered, std::span<double> rhs,
                                 std::span<double> lhs, int only = -1);

// Adds one contact element's contribution to the context's system: F to the external forces,
// K1 to the element's own block (implicit elements only), and per element node on own_surface
// its diagonal block of
// K2 at the rows of the node and the columns of its closest node on other_surface (free dofs
// only). A coupling the pattern lacks sets the records' missing_entry and is dropped. Any storage
// but "crs" stops the run. Additions are atomic: threads may scatter different elements at once.
void contact_scatter_contribution(const contact_context& ctx, int element_index, int own_surface, int other_surface,
                                  std::span<const double> F, std::span<const double> K1, std::span<const double> K2);

// Adds the forces (row the equation, value the force; col unused) to the system's external
// forces. Atomic, as contact_scatter_contribution.
void contact_scatter_forces(const contact_context& ctx, std::span<const contact_coupling> forces);

// The reaction of one slave contact element's contribution on the master side: per element
// node on own_surface (solid dofs only), the node's force F, negated, goes to the master nodes
// with their shares (row the node's first equation, col the master node's, value the share; see
// slave_face_reaction_shares), or to its closest node on the other surface when it has none, with
// the negated rows of K1 (over the element's dofs) and of the node's diagonal block of K2 (over
// the closest node's dofs) in the same shares. The master surface then takes exactly the force the
// slave surface gets. Free dofs only for the tangent; atomic, as contact_scatter_contribution.
void contact_scatter_reaction(const contact_context& ctx, int element_index, int own_surface, std::span<const double> F,
                              std::span<const double> K1, std::span<const double> K2,
                              std::span<const contact_coupling> shares = {});

// Adds contact tangent entries between global equations to the system (implicit analyses, "crs"
// storage): an entry at a prescribed equation is left out, one the pattern lacks sets
// the records' missing_entry and is dropped. Atomic, as contact_scatter_contribution.
void contact_scatter_couplings(const contact_context& ctx, std::span<const contact_coupling> couplings);

// A contact segment's face vector and face stiffness of face iface of element ielem (quadratic
// line faces) placed at the face nodes' dofs and scattered, with the negated stiffness as the
// coupling to the other surface. A linear face stops the run.
void build_element_contributions_from_face_and_scatter(const contact_context& ctx, int ielem, int own_surface,
                                                       int other_surface, int iface,
                                                       const face_node_vectors& face_vector,
                                                       const face_node_blocks& face_stiffness);

}  // namespace radide
