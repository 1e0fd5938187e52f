// The model of the keyword MOHR-COULOMB: linear isotropic elasticity with a perfectly plastic
// Mohr-Coulomb surface, smoothed near the corners of the deviatoric section (a Lode-angle band
// beyond the transition angle) and at the apex (a hyperbolic term), and a non-associated
// potential of the same shape with the dilatancy angle. Properties: E, nu, cohesion, friction
// angle (radian), dilatancy angle (radian), transition Lode angle (degree). Controls TOL_YIELD and
// RETURN_MAPPING. State variables 1-6: void ratio, cohesion, friction angle, dilatancy angle (the
// values used, after strength reduction), plastic flag, factor of safety. In a strength-reduction
// step (fos given) the strength is reduced by the factor of safety.
#pragma once
#include <array>
#include <span>

#include "math/tensor_types.h"

namespace radide {

struct mechanical_ty;

// Returns false (cutback request, error file written) when the integration fails.
// The state variables a call writes from the material alone, for the start state: cohesion,
// friction and dilatancy angle (2 to 4) as a call outside a strength-reduction step uses them.
void mohr_coulomb_start_state(const mechanical_ty& mech, std::span<double> statev);

bool mohr_coulomb(int elem, int kstep, int kinc, int point, int ncomp, std::span<double> statev,
                  const mechanical_ty& mech, const voigt6& dstrain, voigt6& stress, mat66& tangent,
                  const double* fos, bool share_tangent = false);

// Yield function value for given treated parameters (tests and benchmarks).
struct mohr_coulomb_constants {
  std::array<double, 7> t{};  // Lode-angle constants of the transition band
  double sin_phi = 0.0, cos_phi = 0.0, c = 0.0, a2_sin2_phi = 0.0;
};
std::array<double, 7> theta_constants(double theta_t);
double mohr_coulomb_yield(const voigt6& s, const mohr_coulomb_constants& k);
// Hessian of the yield function (sa = sin phi, a2s2 = a^2 sin^2 phi) or of the potential (sin psi,
// a^2 sin^2 psi) with the Lode-angle constants t: in closed form, as the model uses it, and by
// differentiating the gradient with dual numbers.
mat66 mohr_coulomb_hessian(const voigt6& s, const std::array<double, 7>& t, double sa, double a2s2);
mat66 mohr_coulomb_hessian_by_dual_numbers(const voigt6& s, const std::array<double, 7>& t, double sa, double a2s2);

}  // namespace radide
