// Face vocabulary of the contact code: which element nodes form a contact face and in which
// order, where the face nodes lie in the face's local coordinates, how many nodes and
// integration points a face has, which entries of an element vector belong to a node, which
// elements of a surface hold a node on one of their surface faces; and the unit tangents and
// normals of a face at a point.
//
// Conventions: face numbers count from 1 as in the surface records; element-local nodes,
// positions within a face and element-vector entries are 0-based, -1 meaning none. A contact
// face row lists the corner nodes first, then the mid-edge nodes, then the face centre (and, for
// the edges of 8-node rectangles, the two ghost nodes a quadratic edge carries in contact, under
// the element-local numbers 9..16). Face 1 of a tetrahedron runs 2, 1, 3 (so that its normal
// points like those of the other faces), unlike the kernel's face table.
#pragma once
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "database/element_library.h"

namespace radide {

struct contact_context;

// Local coordinates of the nodes of a face: node k in xi[k*dim .. k*dim + dim). `shape` is the
// face's shape: beam (2, 3 or 5 nodes, dim >= 1), rectangular (4, 8, 9; dim >= 2) or triangular
// (3, 6; dim >= 2). The first nnodes rows are cleared first. Another shape or node count stops.
void local_node_coords(std::span<double> xi, int nnodes, element_shape shape, int dim);

// The element-local nodes (0-based) of face `face` of an element shape, in contact face order;
// an empty span for a face number the shape does not have.
std::span<const int> contact_face_row(element_shape shape, int face);

// Position of each node of face `face` of element e (the first nn of its contact face row) among
// the contact nodes of `surface`, -1 for a node that is not one of them (and past nn).
constexpr int max_contact_face_nodes = 9;
using face_surface_nodes = std::array<int, max_contact_face_nodes>;
face_surface_nodes face_contact_nodes(const contact_context& ctx, int surface, int e, int face, int nn);

// Shape of the faces of an element shape (hexahedral: rectangular, tetrahedral: triangular,
// rectangular and triangular: beam) and the face's node and integration-point counts for an
// interpolation; false (counts unchanged) for an interpolation the shape has no faces of.
// A beam element shape stops the run.
struct face_counts {
  element_shape face_shape = element_shape::beam;
  int nnodes = 0;
  int ngp = 0;
};
bool find_nlocalnodes_ngp_of_face(element_shape shape, element_interpolation interpolation, face_counts& counts);

// First entry (0-based) in the element vector of every node of face `face` of element
// `element_index`, in contact face order; empty for a shape and interpolation without contact
// faces (beam, bi-quadratic rectangles, triangles and tetrahedra).
std::vector<int> get_index_face_node(const contact_context& ctx, int face, int element_index);

// Position (0-based) of element-local node `node` (0-based) within face `face`, -1 when the
// node is not on that face or the face number is not one of the shape. Hexahedra, rectangles
// and triangles search the whole row; tetrahedra the corners only when linear. A beam shape
// stops the run. find_igp_in_face is the same for integration points numbered like the nodes.
int find_local_node_in_face(element_shape shape, element_interpolation interpolation, int face, int node);
inline int find_igp_in_face(element_shape shape, element_interpolation interpolation, int face, int point) {
  return find_local_node_in_face(shape, interpolation, face, point);
}

// Entries [first, last] (0-based, inclusive) of the displacement dofs of one phase of
// element-local node `node` in the element vector: SOLID the first ndim entries of the node,
// WATER the ndim pore-water displacements behind the pore pressures the node carries.
struct entry_range {
  int first = -1;
  int last = -1;
};
enum class contact_phase { solid, water };
entry_range get_index_node_in_elem(const contact_context& ctx, int node, int element_index, contact_phase phase);

// Of the elements (positions) connected to node `node_label`, those that hold the node on one of
// their faces of surface `surface` (any face, when an element has several on it), in the order
// given. No element given or none kept stops the run naming the node and the surface.
std::vector<int> check_if_node_in_element_face(const contact_context& ctx, std::span<const int> elements,
                                               int node_label, int surface);

// Unit tangent at xi of a line face of n = 2 or 3 nodes, coords[k*ndim + i].
void get_tangential(std::span<double> tangent, std::span<const double> coords, int ndim, int nnodes, double xi);
// Orthonormal tangents of a face of a tetrahedral or hexahedral element at (xi, eta): the
// normal_frame of the face's normal g1 x g2 (g1, g2 its base vectors along xi and eta), so that
// every face of one plane has the same pair and t1 x t2 keeps the side of g1 x g2.
void get_tangential_3d(std::span<double> tangents, std::span<const double> coords, int nnodes,
                       std::span<const double> xi, element_shape element);
// An orthonormal pair of tangents of a unit normal n (3D) that depends on n alone, not on the
// face it comes from: frame[0..2] the global x axis made normal to n (the y axis where |n_x| >
// 0.9), frame[3..5] n cross the first.
void normal_frame(std::span<const double> n, std::span<double> frame);
// Unit normal of a face at a point. Faces of 3D elements: -(t1 x t2)/|t1 x t2|; edges of 2D
// elements: the unit tangent turned by +90 degrees (a linear edge ignores a third node). An edge
// normal whose length is not 1 within 1e-6, or not finite, stops the run.
void get_normal_vector_of_point(element_shape element, element_interpolation interpolation, int ndim, int nnodes,
                                std::span<const double> coords, std::span<const double> xi,
                                std::span<double> normal);

// Segment values of a line face to its nodes. Variants: the 2-node face with the 4th-order
// rule, and the 3-node face with the 4th, 7th and 9th-order rules; the factor is 1/g for the
// outermost abscissa g of the rule used.
enum class segment_variant { linear_quartic, quadratic_quartic, quadratic_septic, quadratic_nonic };
// The two outermost point values y1 (at -g) and y2 (at +g) extrapolated to the end nodes;
// quadratic variants also set the mid node to their mean (node_values has 2 or 3 entries).
void extrapolate_gauss_to_node_beam(segment_variant variant, double y1, double y2, std::span<double> node_values);
// Node values of a segment from its point values (at least 5, 7 or 9 of them) at the local
// coordinate xi of the face: a linear segment stores its value interpolated at xi at every
// node; a quadratic one its extrapolated end values and the interpolation at xi at the mid node.
void extrapolate_segment(std::span<double> node_values, segment_variant variant, std::span<const double> point_values,
                         double xi);

}  // namespace radide
