// The model of the keyword MCC: Modified Cam clay with pressure-dependent elasticity, integrated
// in equal strain substeps (one per 5e-6 of the strain-increment norm). Each substep makes an
// elastic prediction; a prediction beyond the yield surface runs an implicit return mapping in
// p-q space (Newton on the plastic multiplier with an inner Newton on the preconsolidation
// pressure), and the stress advances with the consistent tangent of that return mapping. The
// returned tangent is the elastic stiffness of the entry state. Optionally the pore water is
// treated as locally undrained (water bulk modulus Kw > 1): the model integrates the effective
// stress (total stress plus pw) and returns the total stress, with Kw (1 + e)/e on the normal
// block of the tangent.
//
// Properties: nu, kappa, lambda, critical friction angle (radian), Kw. State variables: 1 void
// ratio, 2 preconsolidation pressure, 3 pore-water pressure, 4 plastic multiplier of the
// increment, 5 Newton iterations of the last plastic substep, 6 non-convergence indicator,
// 8 plastic strain measure, 16 OCR. The model requests a cutback only for an absurd strain
// increment (below); a NaN stress or tangent
// writes the material error file and stops the run. Stresses tension-positive at the boundary,
// compression-positive inside; system Voigt order.
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {

struct mechanical_options_ty;

// Returns false, with stress and state variables as passed in, for a strain increment of norm
// above 5 (a million substeps of 5e-6): such an increment comes from a diverging iteration and
// is cut back rather than integrated.
bool mcc(int elem, int kstep, int kinc, int point, int ncomp, std::span<double> statev, std::span<const double> props,
         const mechanical_options_ty& options, double p_min, const voigt6& dstrain, voigt6& stress, mat66& tangent);

// The state a first call derives from the entry state (stress tension-positive, state variables
// as given), without a strain increment: the preconsolidation pressure kept between pc_y and
// 200 pc_y of the (projected, effective) stress, and OCR = pc / pc_y. Nothing else changes.
void mcc_start_state(std::span<double> statev, std::span<const double> props, const mechanical_options_ty& options,
                     double p_min, const voigt6& stress, int n);

// The Modified Cam clay flow direction of the yield surface through a tension-positive Voigt
// stress (not normalised): m = (3/M^2) s - ((p - q^2/(M^2 p))/3) I with p = -tr/3, s the
// deviator and M = 6 sin(phi)/(3 - sin(phi)).
mat33 get_non_normalized_flowrule(std::span<const double> stress, int n, double phi);

}  // namespace radide
