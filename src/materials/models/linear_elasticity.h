// Isotropic linear elasticity in Voigt form (11, 22, 33, 12, 13, 23; 2D: 11, 22, 33, 12), stress
// tension-positive, strain with engineering shears. Both entries compute the same response:
// tangent D = lambda on the normal block plus 2G on its diagonal and G on the shear diagonal, and
// stress += D dstrain over the ncomp components. No state variables, no error flag.
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {

// The model of the keyword LINEAR_ELASTICITY: props[0] = Young's modulus E, props[1] = Poisson's
// ratio nu (nprops is not read). The tangent is zeroed first, all 6 x 6 entries.
void linear_elasticity(int nprops, std::span<const double> props, voigt6& stress, mat66& tangent,
                       const voigt6& dstrain, int ncomp);

// The phantom elastic part a material adds on top of its model, with E and nu of its
// phantom-elasticity record; `stress` is the point's phantom stress history, advanced in place.
void phantom_linear_elasticity(double E, double nu, voigt6& stress, mat66& tangent, const voigt6& dstrain,
                               int ncomp);

}  // namespace radide
