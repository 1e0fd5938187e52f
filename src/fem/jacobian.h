// Jacobian of the isoparametric map, global shape-function derivatives and volume factors.
//
// Layouts as in fem/kernel_common.h: coords[k*ndim + i], dn_dxi[k*ndim + j] (natural
// derivatives, rows beyond the shape's dimension unused), dndx[k*ndim + i]. The Jacobian is
// jac[i][j] = dx_i/dxi_j in the top-left ndim x ndim block of a mat33 (lines: column 0 only,
// the tangent dx/dxi).
//
// The scaled determinant det_jac is det(jac) for rectangles and hexahedra, det(jac)/2 for
// triangles, det(jac)/6 for tetrahedra and |dx/dxi| for lines, so that weight * det_jac is the
// area, volume or length share of an integration point for every rule.
#pragma once
#include <span>

#include "fem/kernel_common.h"
#include "fem/stress_state.h"
#include "math/tensor_types.h"

namespace radide::fem {

// Jacobian, scaled determinant and inverse of the unscaled Jacobian at a point with natural
// derivatives dn_dxi. Lines: inv_jac column 0 is 2 t / L^2 with t the chord from node 1 to
// node 2 and L its length. Entries outside the ndim x ndim block are zero. The determinant
// is not checked here (see strain_increment).
void element_jacobian(mat33& jac, double& det_jac, mat33& inv_jac, std::span<const double> coords, int nnodes,
                      int ndim, std::span<const double> dn_dxi, element_shape shape);

// The element a point belongs to: its shape, stress state (dimension, axisymmetry) and the node
// count of the interpolation whose derivatives are wanted.
struct element_frame {
  element_shape shape = element_shape::rectangular;
  stress_state state;
  int nnodes = 0;
};

// Global derivatives dndx and volume factor dvol = weight * det_jac (times 2 pi r for
// axisymmetric states, r = coords_ip[0]) at the natural point xi, on the configuration
// `coords`. Returns det_jac so that callers can reject inverted or degenerate elements.
double deformation_matrix(const element_frame& e, std::span<const double> xi, double weight,
                          std::span<const double> coords, std::span<const double> coords_ip, std::span<double> dndx,
                          double& dvol);

// The same from natural derivatives the caller already has (for instance those of a
// shape_function_table of a continuum element, whose rows equal ndim), at a point of radius
// `radius` (read by axisymmetric states only).
double global_derivatives(const element_frame& e, std::span<const double> dn_dxi, double weight,
                          std::span<const double> coords, double radius, std::span<double> dndx, double& dvol);

// Derivative of det_jac with respect to every nodal coordinate: ddet_dx[k*ndim + i] =
// d det_jac / d coords[k*ndim + i] (lines: dn_dxi_k * t_i / |t|, t = dx/dxi).
void element_jacobian_derivative(std::span<double> ddet_dx, std::span<const double> coords, int nnodes, int ndim,
                                 std::span<const double> dn_dxi, element_shape shape);

}  // namespace radide::fem
