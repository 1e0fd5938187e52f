// The integration-point side of the displacement-based element formulations: the material call
// of one point started from its converged record, the current record written from the call, and
// the stress change of the increment.
#pragma once
#include <span>

#include "materials/material_master.h"
#include "math/tensor_types.h"

namespace radide {

struct element_call;
struct integration_point_obj;
struct material_ty;
struct step_ty;

// Where a material call is made: the element's label, the point (counted from 1), the step with
// its number and increment, the number of stress components and the element's node coordinates.
struct point_site {
  int label = 0;
  int point = 0;
  const step_ty& step;
  int kstep = 0;
  int kinc = 0;
  int ntens = 0;
  std::span<const double> coords;
};

// The material call at a point: the converged stress, strain, deformation gradient, the phantom
// and viscous stress histories (when the material has them) and the state variables (copied
// into `statev`, the rest zero), with the material's blocks, the step's time and the site's
// node coordinates. The caller adds the strain increment and the optional arguments.
umat_io converged_point_io(const integration_point_obj& conv, const material_ty& mat, const point_site& at,
                           std::span<double> statev);

// The same for point p (0-based) of the element of a call record, on the element's nodes.
umat_io converged_point_io(const element_call& c, int p, std::span<double> statev);

// Writes stress, strain, the phantom and viscous stresses (when the material has them), the
// deformation gradient and the state variables of a finished call into the current record.
void store_point_state(integration_point_obj& cur, const umat_io& io, const material_ty& mat, int ntens);

// stress minus the converged stress of the point (first ntens components).
voigt6 stress_change(std::span<const double> stress, const integration_point_obj& conv, int ntens);

// Secant shear and bulk moduli of a finished call over its increment (stress change against the
// strain increment io.dstrain), for the wave speed of explicit steps.
struct secant_moduli {
  double shear = 0.0;
  double bulk = 0.0;
};
secant_moduli point_secant_moduli(const material_ty& mat, const umat_io& io, const integration_point_obj& conv,
                                  int ntens);

// Whether any entry is NaN.
bool any_nan(std::span<const double> x);

}  // namespace radide
