// Geometry of one element face (edge in two dimensions) at points in the face's natural
// coordinates: unit normals, unit tangents, the derivative of the normal by the face nodes'
// coordinates, and the face area (edge length per unit thickness).
//
// A face is interpolated with the shape functions of its own shape: hexahedral faces as
// rectangles (4, 8 or 9 nodes), tetrahedral faces as triangles (3 or 6 nodes), edges of
// rectangles and triangles as lines (2 or 3 nodes, the mid-side node at xi = 0).
// face_coords[k*ndim + i] is coordinate i of face node k in the extraction order of
// fem/faces.h; xi_face[ip*ndim_face + a] the natural coordinates of point ip.
// With that order and a positive element Jacobian the normals point into the element.
//
// A face is described by a face_kind: the element's shape and interpolation (the face takes the
// shape of its own), the element's dimension ndim, the face's ndim_face, the number of points
// npoints and the number of face nodes nnodes_face.
//
// Result layouts (row-major over the index order given):
//   normal[ip*ndim + i]
//   tangent[(ip*ndim + i)*(ndim - 1) + a]            a-th unit tangent (one in 2D, two in 3D)
//   dnormal[((ip*nnodes_face + k)*ndim + i)*ndim + j]  d normal_i / d coordinate j of node k
#pragma once
#include <span>

#include "fem/kernel_common.h"

namespace radide::fem {

// One face of an element and the number of points it is evaluated at.
struct face_kind {
  element_shape shape = element_shape::hexahedral;
  element_interpolation interpolation = element_interpolation::linear;
  int ndim = 0;
  int ndim_face = 0;
  int npoints = 0;
  int nnodes_face = 0;
};

// Unit normals: faces -(t1 x t2)/|t1 x t2|, edges e3 x t/|t| (to the left of the edge). Stops
// on a face of zero size and on an edge normal whose length is not 1 within 1e-6.
void get_normal_vector_of_face(const face_kind& face, std::span<const double> face_coords,
                               std::span<const double> xi_face, std::span<double> normal);

// Unit tangents: faces t1/|t1| and t2/|t2| (the normalised covariant base vectors, not made
// perpendicular); edges t/|t| from the first to the second node.
void get_tangential_vector_of_face(const face_kind& face, std::span<const double> face_coords,
                                   std::span<const double> xi_face, std::span<double> tangent);

// Derivative of the unit normal of get_normal_vector_of_face by every face-node coordinate.
// Faces of the interpolation "quadratic" are not covered and stop the run.
void get_derivation_of_normal_vector_of_face(const face_kind& face, std::span<const double> face_coords,
                                             std::span<const double> xi_face, std::span<double> dnormal);

// Area of face iface (edge length in 2D) of an element with node coordinates
// element_coords[k*ndim + i], integrated with the face's own rule (hexahedral faces 4 or 9
// points, tetrahedral faces 1 or 3, edges 2 or 3).
double calc_face_area(element_shape shape, element_interpolation interpolation, int iface, int ndim,
                      std::span<const double> element_coords);

// Euclidean distance of two points of n coordinates; 0 for n < 1.
double distance_point_to_point(std::span<const double> point_a, std::span<const double> point_b, int n);

}  // namespace radide::fem
