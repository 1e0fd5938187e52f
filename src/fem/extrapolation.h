// Extrapolation of one scalar quantity from the integration points of an element to its
// nodes, for output and contact.
//
// The integration points of the element's rule are taken as the nodes of an auxiliary element
// of the same shape; each real node gets "stretched" coordinates (its position in the natural
// coordinates of that auxiliary element) at which the auxiliary shape functions weigh the point
// values. Quadratic hexahedra extrapolate their 8 corners; edge, face and centre nodes take means
// of corner values; the reduced 27-node hexahedron extrapolates the 8 corner points of its
// 15-point rule the same way, quadratic triangles with 6 or 7 points the first three points of
// their rule.
// Constant fields and fields linear in the natural coordinates are reproduced exactly (a
// one-point rule gives every node its single value).
#pragma once
#include <array>
#include <span>

#include "fem/kernel_common.h"

namespace radide::fem {

// Values at the nodes (node order of the shape functions) from the values at the ngp points
// (point order of the integration rules). Every entry of node_values is written: the entries
// beyond the nodes the element kind fills are 0. Offered: lines with 1 to 3 points; rectangles
// linear 1, 4, quadratic 4, 9; triangles linear 1, 3, quadratic 3, 6, 7; tetrahedra linear 1, 4,
// quadratic 4; hexahedra linear 1, 8, quadratic 8, 27, bi-quadratic 8, 15, 27. Any other
// combination stops the run.
void extrapolate_gauss_to_node_scalar(element_shape shape, element_interpolation interpolation, int ngp,
                                      std::span<const double> point_values, std::span<double> node_values);

// Stretched coordinates marking, for each listed integration point j, the corner node nearest
// to it: xi[j*dim + c], dim = 2 for lines, rectangles and triangles (lines carry a second
// coordinate 0), 3 for tetrahedra and hexahedra.
struct extrapolation_points {
  int npoints = 0;
  int dim = 0;
  std::array<double, 24> xi{};
};
extrapolation_points gaussian_extrapolation(element_shape shape, element_interpolation interpolation, int ngp);

}  // namespace radide::fem
