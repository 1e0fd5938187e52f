// The models of the keywords DRUCKER-PRAGER (selector 0), LADE-DUNCAN (1) and MATSUOKA-NAKAI
// (2; any other selector too): elastic-perfectly plastic cones through the compression meridian
// of the Mohr-Coulomb surface of the same friction angle and cohesion,
//   f = M p - k + X sqrt(J2) cos(omega),  omega = (2 - n) pi/6 - acos(beta sin 3 theta)/3,
// a circle for Drucker-Prager and the smooth Lade-Duncan and Matsuoka-Nakai sections otherwise;
// the potential has the same form with the dilatancy angle. Properties: E, nu, cohesion,
// friction angle and dilatancy angle (radian). Integration, controls, state variables and
// failure handling are those of MOHR-COULOMB (cone_plasticity.h).
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {

struct mechanical_ty;

// Shape values (X, beta, n) of a section for selector `sel`, sine s and slope M.
struct cone_shape {
  double X = 1.0, beta = 0.0, n = 1.0;
};
cone_shape general_plasticity_shape(int sel, double s, double M);

// f for slope M, cohesion term k and shape.
double general_plasticity_yield(const voigt6& stress, double M, double k, const cone_shape& shape);

// Returns false (cutback request, error file written) when the integration fails.
// The state variables a call writes from the material alone, for the start state: cohesion,
// friction and dilatancy angle (2 to 4) as a call outside a strength-reduction step uses them.
void general_plasticity_start_state(const mechanical_ty& mech, std::span<double> statev);

bool general_plasticity(int elem, int kstep, int kinc, int point, int ncomp, std::span<double> statev,
                        const mechanical_ty& mech, const voigt6& dstrain, voigt6& stress, mat66& tangent, int sel,
                        const double* fos, bool share_tangent = false);

}  // namespace radide
