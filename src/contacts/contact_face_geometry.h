// Current geometry of contact faces: the coordinates, displacements and displacement increments
// of the nodes of the face of a surface element that holds a given node, and the position, its
// derivatives and (line faces) its curvature at points of that face. Everything is evaluated in
// the configuration of the current iteration: reference coordinates plus the total solution
// the system's u of the phase's displacement dofs (U1.. for SOLID, W1.. for WATER).
//
// Conventions: surfaces, elements and contact nodes are 0-based positions; face numbers count
// from 1; element-local nodes and positions within a face are 0-based (-1 none); `node` is a
// mesh-node position (-1 for a ghost contact node, which has none). Face arrays hold node k's
// values at [k * ndim + i]; derivative tables hold dN_k/dxi_j at [k * dim + j] (dim = 1 for line
// faces, 2 for faces of 3D elements); tangent tables hold d x_i / dxi_j at [j * ndim + i].
#pragma once
#include <span>
#include <vector>

#include "contacts/contact_faces.h"

namespace radide {

struct contact_context;

// Which displacement arrays a gathering fills besides the coordinates.
enum contact_gather_flags : unsigned { gather_coords = 0u, gather_disp = 1u, gather_inc = 2u };

// The nodes of one contact face.
struct contact_face_data {
  int face = 0;             // face number within the element
  int nnodes = 0;           // face nodes held in the arrays
  int nnodes_ghost = 0;     // nodes of the face together with its ghost nodes
  int node_position = -1;   // position of `node` within the face
  int point_position = -1;  // position of `point` within the face
  std::vector<double> coords;    // current coordinates
  std::vector<double> disp;      // total displacement (gather_disp)
  std::vector<double> disp_inc;  // displacement increment of the increment (gather_inc)
};

// Face of a tetrahedron or hexahedron `element` of surface `surface`: when the element has
// several faces on the surface, the first that holds `node` (a ghost contact node takes the
// element's first face). nnodes follows the element's interpolation; nnodes_ghost is 3/6
// (tetrahedra) or 4/9 (hexahedra). `point` is an element-local node or nodal integration point
// located in the face. An element that is not on the surface, a face number 0 and WATER on an
// element without water-displacement dofs stop the run.
void get_coords_face(const contact_context& ctx, contact_face_data& f, int point, int contact_node, int surface,
                     int elem, int node, contact_phase phase, unsigned what = gather_coords);

// Line face of a triangle or rectangle `element`: the face holding `node` (the first such, or
// `preferred_face` (0 for none) when it is among them). Once the surface holds ghost nodes a
// linear face carries 3 columns (the third zero) and nnodes_ghost is 3 (linear) or 5 (quadratic).
// `point` must lie on the face (or on the preferred face); otherwise, and for the cases of
// get_coords_face, the run stops.
void get_coords_beam(const contact_context& ctx, contact_face_data& f, int point, int surface, int elem, int node,
                     int preferred_face, contact_phase phase, unsigned what = gather_coords);

// Position, derivatives and curvature on a face.
struct contact_face_kinematics {
  contact_face_data face;
  std::vector<double> node_xi;  // local coordinates of the face nodes (3D faces: 2 per node)
  std::vector<double> dn_dxi;   // at the point
  std::vector<double> ddn_dxidxi;  // line faces: second derivatives at the point
  double tangent[6] = {};          // d x / d xi (line face: ndim values; 3D face: 2 x 3)
  double second[3] = {};           // line faces: d2 x / d xi2
  double xi[2] = {};               // local coordinates of the point
  double x[3] = {};                // current position of the point
};

// Tangents (2 x ndim) of the face of a 3D element at (xi, eta). An element other than a
// tetrahedron or hexahedron stops the run.
void get_updated_dx_dxi_3d(const contact_context& ctx, std::span<double> tangents, int point, int contact_node,
                           int surface, int elem, int node, std::span<const double> xi, contact_phase phase);
// Tangent (ndim) of the line face of a 2D element at xi; `point` must lie on the face.
void get_updated_dx_dxi(const contact_context& ctx, std::span<double> tangent, int point, int preferred_face,
                        int surface, int elem, int node, double xi, contact_phase phase);

// Face of a 3D element at face point `point`: the face data with displacements and increments,
// and, with `local`, the local node coordinates, the point's local coordinates, the derivatives
// and the tangents there (without it dn_dxi is zero and the tangents are not computed).
void get_element_variables_3d(const contact_context& ctx, contact_face_kinematics& k, int point, int surface, int elem,
                              int contact_node, int node, contact_phase phase, bool local = true);
// The same at the face node holding mesh node `node`, with the position of that node.
void get_second_element_variables_3d(const contact_context& ctx, contact_face_kinematics& k, int node, int surface,
                                     int contact_node, int elem, contact_phase phase);

// Line face of a 2D element at face point `point`: derivatives, tangent and second derivative of
// the position there, with the face data. A linear face interpolates between its end nodes.
void get_element_variables(const contact_context& ctx, contact_face_kinematics& k, int point, int surface, int elem,
                           int node, int preferred_face, contact_phase phase);
// The same at the face node holding mesh node `node`, with its local coordinate and position.
void get_second_element_variables(const contact_context& ctx, contact_face_kinematics& k, int node, int surface,
                                  int preferred_face, int elem, contact_phase phase);

}  // namespace radide
