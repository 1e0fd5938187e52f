// Point entry of the modular SANISAND models (SANISAND-2, -F, -F-ZYL and -MSF): one
// strain increment of one integration point. Stress and strain are tension-positive Voigt
// vectors at the boundary (engineering shear strains); inside, the machinery of sanisand.h
// works compression-positive. With BULK_WATER set (after the first increment) the model
// integrates the effective stress and returns the total stress, the pore pressure in statev 25
// and Kw (1 + e)/e on the normal block of the tangent.
#pragma once
#include <span>

#include "materials/models/sanisand/sanisand.h"
#include "math/tensor_types.h"

namespace radide {
struct mechanical_ty;
}

namespace radide::sanisand {

// The state variables the first increment of the analysis derives from the start stress
// (tension-positive, effective): the back-stress ratio, the initial fabric, the memory surface,
// and the output quantities p, q, yield function and state parameter of that state.
void modular_start_state(const traits& t, int ntens, std::span<double> statev, const mechanical_ty& mech,
                         const voigt6& stress);

// Integrates the increment `dstran`; returns false when the end state is not finite (the
// caller cuts the increment back; stress, statev and tangent are then as they came).
// `material_name` names the material in the stop of a BULK_WATER deck without a void ratio.
bool modular_entry(const traits& t, int elem, int kstep, int kinc, int ntens, std::span<double> statev,
                   const mechanical_ty& mech, const voigt6& dstran, voigt6& stress, mat66& ddsdde);

}  // namespace radide::sanisand
