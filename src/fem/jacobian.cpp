/*
 * Maps derivatives from natural to global coordinates and computes the size of the element share
 * that belongs to an integration point. deformation_matrix evaluates natural derivatives and
 * passes them to global_derivatives, which calls element_jacobian, forms the volume factor and
 * multiplies by the inverse. element_jacobian_derivative calls element_jacobian too and
 * differentiates its determinant by the nodal coordinates. Lines take a separate branch throughout
 * because their Jacobian is a single tangent column with no ordinary inverse. Results go to the
 * caller's arrays, and no state is kept between calls.
 */
#include "fem/jacobian.h"

#include <cmath>
#include <numbers>

#include "fem/kernel_stop.h"
#include "fem/shape_functions.h"
#include "math/determinants_inverse.h"

namespace radide::fem {

namespace {

// Factor of the determinant that makes weight * det_jac the measure of a point.
constexpr double simplex_factor(element_shape shape) {
  // Triangle and tetrahedron weights sum to 1 while their natural domains measure 1/2 and 1/6, so
  // the difference is made up here.
  return shape == element_shape::triangular ? 0.5 : (shape == element_shape::tetrahedral ? 1.0 / 6.0 : 1.0);
}

// jac(i, j) = sum_k dn_dxi(k, j) coords(k, i) for NDIM dimensions.
template <int NDIM>
void jacobian_sums(mat33& jac, const double* coords, int nnodes, const double* dn_dxi) {
  for (int i = 0; i < NDIM; ++i)
    for (int j = 0; j < NDIM; ++j) {
      double s = 0.0;
      for (int k = 0; k < nnodes; ++k) s += dn_dxi[k * NDIM + j] * coords[k * NDIM + i];
      jac[i][j] = s;
    }
}

// dndx(k, i) = sum_j dn_dxi(k, j) inv_jac(j, i) for NDIM dimensions.
template <int NDIM>
void global_from_natural(double* dndx, const double* dn_dxi, const mat33& inv_jac, int nnodes) {
  for (int k = 0; k < nnodes; ++k)
    for (int i = 0; i < NDIM; ++i) {
      double s = 0.0;
      for (int j = 0; j < NDIM; ++j) s += dn_dxi[k * NDIM + j] * inv_jac[j][i];
      dndx[k * NDIM + i] = s;
    }
}

}  // namespace

// Clears all outputs first, so entries outside the ndim x ndim block are zero whichever branch
// runs. The determinant is returned with its sign; callers decide what to do with a value that is
// zero or negative.
void element_jacobian(mat33& jac, double& det_jac, mat33& inv_jac, std::span<const double> coords, int nnodes,
                      int ndim, std::span<const double> dn_dxi, element_shape shape) {
  jac = {};
  inv_jac = {};
  det_jac = 0.0;
  if (shape == element_shape::beam) {
    for (int i = 0; i < ndim; ++i) {
      double s = 0.0;
      // A line has one natural derivative per node, stored in the first slot of a block of ndim
      // entries, hence the index k * ndim.
      for (int k = 0; k < nnodes; ++k) s += dn_dxi[k * ndim] * coords[k * ndim + i];
      jac[i][0] = s;
    }
    // The length of the tangent stands in for a determinant. It cannot be negative, so a reversed
    // line does not show up by sign.
    det_jac = std::hypot(jac[0][0], ndim > 1 ? jac[1][0] : 0.0, ndim > 2 ? jac[2][0] : 0.0);
    double t[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < ndim; ++i) t[i] = coords[ndim + i] - coords[i];
    const double length = std::hypot(t[0], t[1], t[2]);
    // Maps the natural length 2 onto the chord between the first two nodes. With a chord of length
    // 4 along x this gives 2 * 1 / 4 = 0.5, so natural derivatives of -0.5 and 0.5 become -0.25
    // and 0.25, that is -1/L and 1/L.
    for (int i = 0; i < ndim; ++i) inv_jac[i][0] = 2.0 * (t[i] / length) / length;
    return;
  }
  if (ndim == 3) jacobian_sums<3>(jac, coords.data(), nnodes, dn_dxi.data());
  else if (ndim == 2) jacobian_sums<2>(jac, coords.data(), nnodes, dn_dxi.data());
  else if (ndim == 1) jacobian_sums<1>(jac, coords.data(), nnodes, dn_dxi.data());
  if (ndim == 2) {
    // The 2x2 helpers take a mat22, so the block is copied out and its inverse copied back into
    // the top-left corner of inv_jac.
    const mat22 j2{{{jac[0][0], jac[0][1]}, {jac[1][0], jac[1][1]}}};
    det_jac = det2x2_r8(j2);
    const mat22 i2 = matinv2x2_r8(j2);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) inv_jac[i][j] = i2[i][j];
  } else if (ndim == 3) {
    det_jac = det3x3_r8(jac);
    inv_jac = matinv3x3_r8(jac);
  }
  // Only the determinant is scaled; inv_jac remains the inverse of the true map, which the chain
  // rule needs. A right triangle with legs 2 and 3 along the axes has determinant 6 and det_jac 3,
  // its area.
  det_jac *= simplex_factor(shape);
}

// Returns det_jac without the weight, so its sign can be tested independently of rules that have
// negative weights; dvol carries the weight and the stress state's volume factor.
double global_derivatives(const element_frame& e, std::span<const double> dn_dxi, double weight,
                          std::span<const double> coords, double radius, std::span<double> dndx, double& dvol) {
  const int nnodes = e.nnodes, ndim = e.state.ndim();
  mat33 jac, inv_jac;
  double det_jac;
  element_jacobian(jac, det_jac, inv_jac, coords, nnodes, ndim, dn_dxi, e.shape);
  dvol = e.state.volume(weight * det_jac, radius);
  if (e.shape == element_shape::beam) {
    // The scalar dN/dxi is spread along the chord direction held in column 0 of inv_jac, so a line
    // has no derivative across its chord.
    for (int k = 0; k < nnodes; ++k)
      for (int i = 0; i < ndim; ++i) dndx[k * ndim + i] = dn_dxi[k * ndim] * inv_jac[i][0];
  } else if (ndim == 3) {
    global_from_natural<3>(dndx.data(), dn_dxi.data(), inv_jac, nnodes);
  } else {
    global_from_natural<2>(dndx.data(), dn_dxi.data(), inv_jac, nnodes);
  }
  return det_jac;
}

double deformation_matrix(const element_frame& e, std::span<const double> xi, double weight,
                          std::span<const double> coords, std::span<const double> coords_ip, std::span<double> dndx,
                          double& dvol) {
  const int nnodes = e.nnodes, ndim = e.state.ndim();
  double dn_dxi[3 * max_nodes];
  // Checked before the derivatives are written, because dn_dxi is a fixed array for max_nodes
  // nodes.
  if (nnodes > max_nodes) kernel_stop({"deformation_matrix got more than 27 nodes"});
  shape_function_derivative(std::span<double>(dn_dxi, ndim * nnodes), xi, ndim, nnodes, e.shape);
  // The radius comes from coords_ip, not from coords, so the caller chooses the configuration it
  // is measured on.
  return global_derivatives(e, std::span<const double>(dn_dxi, ndim * nnodes), weight, coords,
                            e.state.radius(coords_ip), dndx, dvol);
}

void element_jacobian_derivative(std::span<double> ddet_dx, std::span<const double> coords, int nnodes, int ndim,
                                 std::span<const double> dn_dxi, element_shape shape) {
  // Cleared up front so that the early return for other dimensions leaves zeros instead of old
  // values.
  for (int i = 0; i < ndim * nnodes; ++i) ddet_dx[i] = 0.0;
  mat33 jac, inv_jac;
  double det_jac;
  element_jacobian(jac, det_jac, inv_jac, coords, nnodes, ndim, dn_dxi, shape);
  if (shape == element_shape::beam) {
    const double length = std::hypot(jac[0][0], ndim > 1 ? jac[1][0] : 0.0, ndim > 2 ? jac[2][0] : 0.0);
    // Derivative of |t| for t = dx/dxi. A two-node line of length 4 along x has t = 2 and dN/dxi =
    // -0.5 and 0.5, giving -0.5 and 0.5, as expected for det_jac = L / 2.
    for (int k = 0; k < nnodes; ++k)
      for (int i = 0; i < ndim; ++i) ddet_dx[k * ndim + i] = dn_dxi[k * ndim] * jac[i][0] / length;
    return;
  }
  // Cofactors C[i][j] = d det(jac) / d jac[i][j].
  mat33 c{};
  if (ndim == 2) {
    // The cofactors are written out with their signs included. Using them instead of det * inverse
    // avoids a division, so the derivative is also defined where the determinant is zero.
    c[0][0] = jac[1][1], c[0][1] = -jac[1][0];
    c[1][0] = -jac[0][1], c[1][1] = jac[0][0];
  } else if (ndim == 3) {
    c[0][0] = jac[1][1] * jac[2][2] - jac[1][2] * jac[2][1];
    c[0][1] = jac[1][2] * jac[2][0] - jac[1][0] * jac[2][2];
    c[0][2] = jac[1][0] * jac[2][1] - jac[1][1] * jac[2][0];
    c[1][0] = jac[0][2] * jac[2][1] - jac[0][1] * jac[2][2];
    c[1][1] = jac[0][0] * jac[2][2] - jac[0][2] * jac[2][0];
    c[1][2] = jac[0][1] * jac[2][0] - jac[0][0] * jac[2][1];
    c[2][0] = jac[0][1] * jac[1][2] - jac[0][2] * jac[1][1];
    c[2][1] = jac[0][2] * jac[1][0] - jac[0][0] * jac[1][2];
    c[2][2] = jac[0][0] * jac[1][1] - jac[0][1] * jac[1][0];
  } else {
    return;
  }
  const double f = simplex_factor(shape);
  for (int k = 0; k < nnodes; ++k)
    for (int i = 0; i < ndim; ++i) {
      double s = 0.0;
      // Coordinate i of node k enters only row i of the Jacobian, through dn_dxi(k, j), so one row
      // of cofactors is enough. For jac = diag(2, 3) in a triangle, a node with natural
      // derivatives (1, 0) gets 0.5 * 3 * 1 = 1.5 in direction 0.
      for (int j = 0; j < ndim; ++j) s += c[i][j] * dn_dxi[k * ndim + j];
      ddet_dx[k * ndim + i] = f * s;
    }
}

}  // namespace radide::fem
