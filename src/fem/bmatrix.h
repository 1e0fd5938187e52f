// Strain-displacement matrix and the strain increment of an integration point, with the
// deformation gradient and, under finite deformation, the objective stress rotation.
//
// Bvoigt is row-major: Bvoigt[r*ndof + c], ntens rows (4 in 2D, 6 in 3D) and ndof = ndim*nnodes
// columns, column k*ndim + i for displacement component i of node k. Rows follow the Voigt
// order 11, 22, 33, 12, 13, 23 (2D: 11, 22, 33, 12) and give engineering shear strains, so
// Bvoigt * du is a strain vector in the convention of the material models. In 2D row 2 is
// the hoop strain N_k / r of axisymmetric element types and zero otherwise.
#pragma once
#include <span>

#include "database/element_library.h"
#include "fem/kernel_common.h"
#include "fem/point_data.h"
#include "fem/stress_state.h"
#include "math/tensor_types.h"

namespace radide::fem {

// Fills Bvoigt (state.voigt_size() rows, ndim*nnodes columns) from the global derivatives
// dndx[k*ndim + i]. `ie` is the element label for messages; shape_values and radius are read only
// for axisymmetric states (the hoop row). Stops on a radius below 1e-12 and on a NaN entry.
void b_to_voigt(stress_state state, int nnodes, int ie, std::span<const double> dndx,
                std::span<const double> shape_values, double radius, std::span<double> Bvoigt);

// Status of strain_increment and field_derivatives.
inline constexpr int strain_ok = 0;
inline constexpr int strain_cutback = 1;  // the element inverted during the increment (finite
                                          // deformation): halve the time increment

// What the strain chain of a point reads besides the point and the nodes: the element type
// (shape, axisymmetry, ntens), the finite-deformation flag, the element label for messages and
// the time increment.
struct strain_context {
  const element_type_ty& type;
  int nlgeom = 0;
  int ie = 0;
  double dtime = 0.0;
};

// Reference coordinates, total and incremental displacements of the nodes of the displacement
// interpolation, [k*ndim + i].
struct nodal_displacements {
  std::span<const double> coords;
  std::span<const double> u;
  std::span<const double> du;
};

// Results of the strain chain at a point: volume factor, global derivatives (nnodes x ndim), B
// (ntens x ndim*nnodes) and the strain increment (first ntens entries).
// volume_change is the volume change of the increment per volume dvol of the point: the trace of
// dstrain without finite deformation, (V_end - V_start) / V_end = 1 - 1 / det(I + grad du) under
// it, the gradient on the start configuration (zero for a rigid motion, exact for any homogeneous
// deformation), so that volume_change dvol is the point's change of volume. When volume_row is
// given (ndim*nnodes entries) it receives the derivative of volume_change dvol by the nodal
// displacement increments, over dvol: B^T m, under finite deformation that of the configuration
// at the end of the increment.
struct point_strain {
  double dvol = 0.0;
  std::span<double> dndx;
  std::span<double> B;
  voigt6 dstrain{};
  double volume_change = 0.0;
  std::span<double> volume_row{};
};

// Global derivatives (nnodes x ndim of the interpolation of `field`) and volume factor at a
// point: `field` and `geometry` are the same point of one rule, `geometry` of the displacement
// interpolation whose nodes d carry the configuration (the field's nodes come first among them).
// The derivatives are taken on the reference configuration or, when nlgeom is set, on the
// configuration at the end of the increment, coords + u, where the displacement field's stress
// is balanced. A non-positive Jacobian determinant stops naming the element, or under finite
// deformation of a displaced configuration returns strain_cutback.
struct point_derivatives {
  double dvol = 0.0;
  std::span<double> dndx;
};
[[nodiscard]] int field_derivatives(const strain_context& ctx, const element_point& field,
                                    const element_point& geometry, const nodal_displacements& d,
                                    point_derivatives& out);

// The displacement field's strain chain at a point whose shape values and natural derivatives
// are given (fem/point_data.h), on the point's nodes d (u the total and du the incremental nodal
// displacements):
//  - small deformation: derivatives and dvol on the reference configuration, B,
//    dstrain = B du, defo_grad = I + grad u (overwritten); stress untouched;
//  - finite deformation (nlgeom): derivatives, dvol and B on the configuration at the end of
//    the increment, where the stress is balanced (B^T sigma dV the internal force of the current
//    configuration); dstrain = B(x_mid) du, the symmetric part of the displacement increment's
//    gradient on the mid-increment configuration (zero for a rigid rotation); defo_grad updated
//    multiplicatively (I + grad du) defo_grad from the converged value given on entry, and
//    stress rotated by the Hughes-Winget rotation of the mid-increment spin.
// Axisymmetric types carry the hoop stretch in defo_grad(3,3): current radius over reference
// radius (1 + u_r / R without finite deformation, multiplied by r_end / r_start per increment
// under it).
// The point's position gives the radius of axisymmetric types. An inverted or degenerate element
// stops naming the element; under finite deformation an element that inverts during the
// increment returns strain_cutback instead (the outputs are then incomplete and the caller
// returns at once, as for a material's cutback request).
[[nodiscard]] int strain_increment(const strain_context& ctx, const element_point& point, const nodal_displacements& d,
                                   std::span<double> stress, mat33& defo_grad, point_strain& out);

// Relative volume change det(A) - 1 of an increment du of a field whose global derivatives on the
// configuration at the start of the increment are dndx0 (nnodes x ndim, shape values at the
// point): A = I + grad du, with A33 = 1 + u_r / r0 in axisymmetry (r0 the start radius of the
// point), 1 in plane strain. When row is given (ndim*nnodes) it receives the derivative by du,
// det(A) A^-T grad N: the divergence row of the end configuration times det(A).
double increment_volume_change(std::span<const double> dndx0, std::span<const double> shape_values,
                               std::span<const double> du, int ndim, bool axisymmetric, double r0,
                               std::span<double> row);

// The volume change of an increment du of a field whose global derivatives on the configuration
// at the end of the increment are dndx1 (nnodes x ndim, shape values at the point): A = I - grad du,
// with A33 = 1 - u_r / r1 in axisymmetry (r1 the end radius of the point), is the inverse of the
// increment's deformation gradient, det(A) = V_start / V_end.
//  - per end volume: returns (V_end - V_start) / V_end = 1 - det(A), and when row is given
//    (ndim*nnodes) its derivative by du with the configuration held (a field whose derivatives
//    are taken on the configuration of another one): det(A) A^-T grad N;
//  - per start volume: returns V_end / V_start - 1 = 1 / det(A) - 1 and its derivative by du with
//    the configuration moving with the field: 1 / det(A) times the divergence row of the end
//    configuration.
double volume_change_per_end(std::span<const double> dndx1, std::span<const double> shape_values,
                             std::span<const double> du, int ndim, bool axisymmetric, double r1,
                             std::span<double> row);
double volume_change_per_start(std::span<const double> dndx1, std::span<const double> shape_values,
                               std::span<const double> du, int ndim, bool axisymmetric, double r1,
                               std::span<double> row);

// Volume factor of the point on the reference configuration `coords` (weight times the Jacobian
// determinant, times 2 pi r for axisymmetric types): the dvol of strain_increment without nlgeom,
// the volume a fixed mass of the point is measured in under finite deformation.
double reference_volume(const strain_context& ctx, const element_point& point, std::span<const double> coords);

}  // namespace radide::fem
