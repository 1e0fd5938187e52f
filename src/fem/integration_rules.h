// Integration rules of every element shape, with their fixed point order.
//
// The point order of a rule is part of the interface: integration-point state, extrapolation
// to nodes, history output and restart files index points by their position in it.
// Weights sum to 2 (lines), 4 (rectangles), 8 (hexahedra) and 1 (triangles, tetrahedra): the
// factors 1/2 and 1/6 of triangles and tetrahedra sit in the Jacobian determinant instead.
#pragma once
#include <span>

#include "fem/kernel_common.h"

namespace radide::fem {

// One rule as constant data: point p has the natural coordinates xi[p*dim .. p*dim+dim-1]
// (dim = shape_dim(shape)) and the weight weights[p].
struct quadrature_rule {
  element_shape shape;
  int ngp;
  int dim;
  std::span<const double> xi;
  std::span<const double> weights;
};

// The rule of `ngp` points of a shape. Offered counts: lines 1, 2, 3, 5, 6, 7, 9; rectangles
// 1, 4, 9, 16; triangles 1, 3, 6, 7, 13; tetrahedra 1, 4, 5; hexahedra 1, 8, 14, 15, 27.
// Another count stops the run.
const quadrature_rule& integration_rule(element_shape shape, int ngp);
// Whether the shape offers a rule of `ngp` points.
bool has_integration_rule(element_shape shape, int ngp);

// Natural coordinates (gp_xi[p*ndim + j]) and weights of the rule. Only the shape's own rows
// j < shape_dim are written, except for triangles, whose whole gp_xi is cleared first.
// ndim >= shape_dim(shape); gp_xi holds ndim*ngp and gp_weights ngp entries.
void gaussian_interpolation(std::span<double> gp_xi, std::span<double> gp_weights, int ndim, int ngp,
                            element_shape shape);

// Global positions of the rule's points: gp_pos[p*ndim + i] = sum_k N_k(xi_p) coords[k*ndim + i].
void integration_point_position(std::span<double> gp_pos, std::span<const double> coords, int nnodes,
                                int ngp, int ndim, element_shape shape);

}  // namespace radide::fem
