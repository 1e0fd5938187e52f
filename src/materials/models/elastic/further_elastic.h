// Elastic models besides linear elasticity, in the system Voigt order (11, 22, 33, 12, 13, 23;
// 2D the first four), stress tension-positive, strains with engineering shears.
//
// BAROTROPIC_ELASTICITY: hypo-elasticity E = E0 ((1 + e)/e) (p/p_ref)^n from the incoming mean
//   stress and the void ratio at the end of the increment; properties E0, nu, n, p_ref (used only
//   when > 1, else 1); state variables void ratio, f_p, f_e. A non-finite f_p or f_e <= 1e-12
//   stops the run.
// NEO_HOOKE: compressible neo-Hookean hyperelasticity, the Cauchy stress and its tangent from the
//   deformation gradient; properties C10, D1 (shear modulus 2 C10, bulk modulus 2/D1).
// UNSATURATED_ELASTICITY: linear elasticity plus a suction-dependent volumetric stiffness
//   f_s = (s/s_ref)^m on I (x) I; properties E0, nu, m, s_ref (used only when > 1, else 1);
//   state variable f_s; returns d stress / d suction.
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {

void barotropic_elasticity(int ncomp, std::span<const double> props, const voigt6& dstrain, std::span<double> statev,
                           voigt6& stress, mat66& tangent);

// The state variables a call derives from the stress and the void ratio (state variable 1), for
// the start state: f_p and f_e (2, 3). An undefined or non-positive factor leaves them.
void barotropic_start_state(std::span<const double> props, std::span<double> statev, const voigt6& stress);

void neo_hooke(std::span<const double> props, voigt6& stress, mat66& tangent, int ncomp, const mat33& F);

void unsaturated_elasticity(int ncomp, std::span<const double> props, const voigt6& dstrain, double suction,
                            std::span<double> statev, voigt6& stress, mat66& tangent, voigt6& dstress_ds);

}  // namespace radide
