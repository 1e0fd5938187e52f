/*
 * Adapts an element call to the fem kinematics routines: each wrapper packs element type, geometry
 * flag, label and time increment into one context and passes it on with the point and nodal data.
 * The strain path first writes the point's position into the material call, then lets the fem
 * routine work on that call's stress and deformation gradient. The remaining functions are pure
 * arithmetic on volume ratio and porosity, and the choice of mass rule.
 */
#include "elements/point_kinematics.h"

#include <algorithm>
#include <cmath>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/step.h"
#include "elements/element_call.h"
#include "fem/integration_rules.h"
#include "materials/material_master.h"

namespace radide {

namespace {

fem::strain_context context_of(const element_call& call) {
  return {call.type, call.step.nlgeom, call.el.label, call.step.time.dt};
}

// The point's coordinates for the material call: sum_k N_k X_k on the reference configuration,
// plus sum_k N_k u_k (the configuration the stresses belong to) under finite deformation.
void place_point(const element_call& call, const fem::element_point& point, const fem::nodal_displacements& d,
                 umat_io& io) {
  const auto dim = static_cast<std::size_t>(point.ndim);
  // With fewer displacement entries than coordinates, the position falls back to the reference
  // configuration, so d.u is not read past its end.
  const bool current = call.step.nlgeom != 0 && d.u.size() >= d.coords.size();
  // The loop below accumulates, so old values must go first; components beyond dim stay zero.
  io.position = {};
  const std::size_t nodes = std::min(point.n.size(), dim > 0 ? d.coords.size() / dim : 0);
  for (std::size_t k = 0; k < nodes; ++k)
    for (std::size_t i = 0; i < dim; ++i)
      io.position[i] += point.n[k] * (d.coords[k * dim + i] + (current ? d.u[k * dim + i] : 0.0));
}

}  // namespace

int strain_at(const element_call& call, const fem::element_point& point, const fem::nodal_displacements& d, umat_io& io,
              fem::point_strain& out) {
  // A view, not a copy: changes to the stress land directly in io, limited to the type's ntens
  // components.
  const std::span<double> stress(io.stress.data(), static_cast<std::size_t>(call.type.ntens));
  place_point(call, point, d, io);
  return fem::strain_increment(context_of(call), point, d, stress, io.defgrad, out);
}

int strain_at(const element_call& call, const fem::element_point& point, umat_io& io, fem::point_strain& out) {
  return strain_at(call, point, {call.el.coords, call.el.u, call.el.du}, io, out);
}

double reference_volume_at(const element_call& call, const fem::element_point& point) {
  return fem::reference_volume(context_of(call), point, call.el.coords);
}

double reference_volume_at(const element_call& call, const fem::element_point& point, std::span<const double> coords) {
  return fem::reference_volume(context_of(call), point, coords);
}

int mass_rule_points(const element_type_ty& type) {
  // Only ever raises the point count, and only if the shape has such a rule: a 4-point, 8-node
  // quadrilateral gets 9, while a type already at 9 keeps its own.
  const auto needs = [&](int points) {
    return type.ngp < points && fem::has_integration_rule(type.shape, points) ? points : type.ngp;
  };
  const bool quadratic = type.interpolation != element_interpolation::linear;
  switch (type.shape) {
    case element_shape::triangular: return needs(quadratic ? 6 : 3);
    case element_shape::tetrahedral: return needs(quadratic ? 14 : 4);
    case element_shape::rectangular: return needs(type.nnodes <= 4 ? 4 : 9);
    case element_shape::hexahedral: return needs(type.nnodes <= 8 ? 8 : 27);
    default: return type.ngp;
  }
}

// A strain of 0.1 gives 1.1, or about 1.105 under finite deformation; the exponential stays
// positive for any finite strain of ordinary size, the linear form only above -1.
double volume_ratio(double volumetric, bool finite) { return finite ? std::exp(volumetric) : 1.0 + volumetric; }

// With n_old = 0.4, j_old = 1 and j_new = 1.2, the solid share falls from 0.6 to 0.5, so the
// result is 0.5. j_new must not be zero.
double porosity_after(double n_old, double j_old, double j_new) { return 1.0 - (1.0 - n_old) * j_old / j_new; }

int derivatives_at(const element_call& call, const fem::element_point& field, const fem::element_point& geometry,
                   const fem::nodal_displacements& d, fem::point_derivatives& out) {
  return fem::field_derivatives(context_of(call), field, geometry, d, out);
}

}  // namespace radide
