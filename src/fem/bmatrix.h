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
#include "math/tensor_types.h"

namespace radide::fem {

// Fills Bvoigt from the global derivatives dndx[k*ndim + i]. `ie` is the element label for
// messages; shape_values and radius are read only for axisymmetric 2D elements. Stops on a
// radius below 1e-12, on an ndim other than 2 and 3 and on a NaN entry.
void b_to_voigt(std::span<double> Bvoigt, std::span<const double> dndx, int nnodes, int ndim, int ntens, int ie,
                bool axisym, std::span<const double> shape_values, double radius);

// Status of get_strain_inc and get_upd_bmatrix.
inline constexpr int strain_ok = 0;
inline constexpr int strain_cutback = 1;  // the element inverted during the increment (finite
                                          // deformation): halve the time increment

// Global derivatives dndx (nnodes x ndim) and volume factor of a point, on the reference
// configuration or, when nlgeom is set, on the configuration at the start of the increment,
// coords + u - du of the first nnodes_geo nodes (the displacement interpolation). nnodes is
// the node count of the interpolation whose derivatives are wanted (its nodes come first).
// A non-positive Jacobian determinant stops naming the element `ie`, or under finite
// deformation from a deformed start configuration returns strain_cutback.
[[nodiscard]] int get_upd_bmatrix(const element_type_ty& eltype, int nlgeom, int nnodes, int nnodes_geo, int ndim,
                                  int ie, std::span<const double> shape_values, std::span<const double> xi,
                                  double weight, std::span<const double> coords_ip, std::span<const double> u,
                                  std::span<const double> du, std::span<const double> coords, double& dvol,
                                  std::span<double> dndx);

// The displacement field's strain chain at one point:
//  - small deformation: derivatives and dvol on the reference configuration, Bvoigt,
//    dstrain = Bvoigt du, defo_grad = I + grad u (overwritten); stress untouched;
//  - finite deformation (nlgeom): derivatives, dvol and Bvoigt on the configuration at the
//    start of the increment; dstrain = B(x_mid) du, the symmetric part of the displacement
//    increment's gradient on the mid-increment configuration (zero for a rigid rotation);
//    defo_grad updated multiplicatively
//    (I + grad du) defo_grad from the converged value given on entry, and stress rotated by
//    the Hughes-Winget rotation of the mid-increment spin.
// coords_ip is the reference position of the point (its radius for axisymmetric types),
// u the total and du the incremental nodal displacements, ie the element label for messages.
// An inverted or degenerate element stops naming the element; under finite deformation an
// element that inverts during the increment returns strain_cutback instead (the outputs are
// then incomplete and the caller returns at once, as for a material's cutback request).
[[nodiscard]] int get_strain_inc(const element_type_ty& eltype, int nlgeom, int nnodes, int ntens, int ndim, int ndof,
                                 int ie, std::span<const double> shape_values, std::span<const double> xi,
                                 double weight, std::span<const double> coords_ip, std::span<const double> u,
                                 std::span<const double> du, std::span<const double> coords, std::span<double> stress,
                                 double& dvol, std::span<double> dndx, std::span<double> Bvoigt,
                                 std::span<double> dstrain, mat33& defo_grad, double dtime);

// get_strain_inc with the natural derivatives of the shape functions at the point given
// (dn_dxi[k*ndim + j], as shape_function_derivative writes them, for example from the point's
// row of a shape table) in place of its natural coordinates: the same results, without
// evaluating the derivatives again for every element.
[[nodiscard]] int get_strain_inc_tabulated(const element_type_ty& eltype, int nlgeom, int nnodes, int ntens, int ndim,
                                           int ndof, int ie, std::span<const double> shape_values,
                                           std::span<const double> dn_dxi, double weight,
                                           std::span<const double> coords_ip, std::span<const double> u,
                                           std::span<const double> du, std::span<const double> coords,
                                           std::span<double> stress, double& dvol, std::span<double> dndx,
                                           std::span<double> Bvoigt, std::span<double> dstrain, mat33& defo_grad,
                                           double dtime);

}  // namespace radide::fem
