// The model of the keyword MATSUOKA-NAKAI-2: linear isotropic elasticity with a perfectly plastic
// Matsuoka-Nakai cone (cohesion by a shift of the stress origin), associated flow or a
// Drucker-Prager potential of a chosen dilatancy. Each strain increment is split into equal
// sub-increments (one per 1e-6 of strain norm, at most 2000): elastic predictor, a first-order
// correction, a closest-point projection (at most 20 iterations) that falls back to a bounded
// cutting-plane iteration, and a return to the apex for tensile mean stresses. The tangent is
// the mean algorithmic tangent of the sub-increments.
//
// Properties: E, nu, tan(phi), cohesion, flow-rule switch (1 Drucker-Prager potential, else
// associated), dilatancy as a fraction of phi. State variables 1-10: void ratio, phi, cohesion,
// p, q, Lode angle (degree), plastic flag, plastic volumetric and deviatoric strain measures,
// factor of safety. A NaN stress or tangent, or a cutting-plane iteration that reaches its bound,
// writes the material error file and requests a cutback.
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {

// The state variables a call writes from the material and the stress, for the start state: phi,
// cohesion, p, q and Lode angle of the stress (2 to 6) and the factor of safety 1 (10), as a call
// outside a strength-reduction step writes them.
void matsuoka_nakai_start_state(std::span<double> statev, std::span<const double> props, double p_min,
                                const voigt6& stress, int ncomp);

// Returns false (cutback request) when the integration fails. p_min is the material's minimum
// mean pressure (tension positive).
bool matsuoka_nakai(int elem, int kstep, int kinc, int point, int ncomp, std::span<double> statev,
                    std::span<const double> props, double p_min, const voigt6& dstrain, voigt6& stress,
                    mat66& tangent, const double* fos);

}  // namespace radide
