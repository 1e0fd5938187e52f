// The kinematics of one integration point of an element evaluation, read from the point data of
// the element's shape tables: the strain chain of the displacement field (strain_at).
#pragma once
#include "fem/bmatrix.h"
#include "fem/point_data.h"

namespace radide {

struct element_call;
struct element_type_ty;
struct umat_io;

// The strain chain of the displacement field at `point` of the element of `call`
// (fem::strain_increment): the nodes d are those of the displacement interpolation (the solid's
// of a multi-field element); the material call io has its stress rotated and its deformation
// gradient updated under finite deformation. Returns fem::strain_ok or fem::strain_cutback (the
// caller returns at once and requests a cutback).
[[nodiscard]] int strain_at(const element_call& call, const fem::element_point& point,
                            const fem::nodal_displacements& d, umat_io& io, fem::point_strain& out);

// strain_at on the element's own nodes and displacements (single-field elements).
[[nodiscard]] int strain_at(const element_call& call, const fem::element_point& point, umat_io& io,
                            fem::point_strain& out);

// Volume factor of `point` on the element's reference configuration (its dvol without finite
// deformation): the volume in which the point's mass is fixed.
double reference_volume_at(const element_call& call, const fem::element_point& point);
// The same on the reference coordinates `coords` of the point's nodes (a bubble node included).
double reference_volume_at(const element_call& call, const fem::element_point& point, std::span<const double> coords);

// Points of the rule that integrates the mass and the body forces of an element of `type`: the
// type's own rule where it integrates the products N_a N_b of the consistent mass, otherwise the
// rule of its shape that does (2 x 2 for the 4-node, 3 x 3 for the 8-node quadrilateral, 2 x 2 x 2
// for the 8-node, 3 x 3 x 3 for the 20- and 27-node hexahedron, 3 and 6 points for the linear and
// quadratic triangle, 4 and 14 for the linear and quadratic tetrahedron). A coarser rule may
// integrate its type's stiffness, but its mass matrix has the rank of its point count (a body that
// nothing else holds then has motions without inertia) and, the 15-point rule of the 27-node
// hexahedron, it does not even share a body force rightly.
int mass_rule_points(const element_type_ty& type);

// Volume ratio J = V / V0 of a total volumetric strain: 1 + the strain, or under finite
// deformation, whose strain increments sum to the logarithmic strain, its exponential.
double volume_ratio(double volumetric, bool finite);

// Porosity after a volume change from J_old to J_new of a point whose grains keep their volume:
// (1 - n) J is constant.
double porosity_after(double n_old, double j_old, double j_new);

// Global derivatives and volume factor of the interpolation of `field` (pressure, pore-water
// displacement) at `geometry`, the same point of the displacement interpolation whose nodes d
// carry the configuration (fem::field_derivatives). Returns fem::strain_ok or
// fem::strain_cutback.
[[nodiscard]] int derivatives_at(const element_call& call, const fem::element_point& field,
                                 const fem::element_point& geometry, const fem::nodal_displacements& d,
                                 fem::point_derivatives& out);

}  // namespace radide
