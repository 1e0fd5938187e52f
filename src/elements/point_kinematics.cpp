#include "elements/point_kinematics.h"

#include <cmath>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/step.h"
#include "elements/element_call.h"
#include "materials/material_master.h"

namespace radide {

namespace {

fem::strain_context context_of(const element_call& call) {
  return {call.type, call.step.nlgeom, call.el.label, call.step.time.dt};
}

}  // namespace

int strain_at(const element_call& call, const fem::element_point& point, const fem::nodal_displacements& d, umat_io& io,
              fem::point_strain& out) {
  const std::span<double> stress(io.stress.data(), static_cast<std::size_t>(call.type.ntens));
  return fem::strain_increment(context_of(call), point, d, stress, io.defgrad, out);
}

int strain_at(const element_call& call, const fem::element_point& point, umat_io& io, fem::point_strain& out) {
  fem::strain_context ctx = context_of(call);
  ctx.balance_on_end = true;
  const std::span<double> stress(io.stress.data(), static_cast<std::size_t>(call.type.ntens));
  return fem::strain_increment(ctx, point, {call.el.coords, call.el.u, call.el.du}, stress, io.defgrad, out);
}

double reference_volume_at(const element_call& call, const fem::element_point& point) {
  return fem::reference_volume(context_of(call), point, call.el.coords);
}

double reference_volume_at(const element_call& call, const fem::element_point& point, std::span<const double> coords) {
  return fem::reference_volume(context_of(call), point, coords);
}

int mass_rule_points(const element_type_ty& type) {
  if (!type.reduced) return type.ngp;
  if (type.shape == element_shape::rectangular) return type.nnodes <= 4 ? 4 : 9;
  if (type.shape == element_shape::hexahedral) return type.nnodes <= 8 ? 8 : 27;
  return type.ngp;
}

double volume_ratio(double volumetric, bool finite) { return finite ? std::exp(volumetric) : 1.0 + volumetric; }

double porosity_after(double n_old, double j_old, double j_new) { return 1.0 - (1.0 - n_old) * j_old / j_new; }

int derivatives_at(const element_call& call, const fem::element_point& field, const fem::element_point& geometry,
                   const fem::nodal_displacements& d, fem::point_derivatives& out) {
  return fem::field_derivatives(context_of(call), field, geometry, d, out);
}

}  // namespace radide
