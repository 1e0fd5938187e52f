// Sand hypoplasticity with intergranular strain: the constitutive routine of the material keyword
// HYPOPLASTICITY, also driven by the high-cycle models and the hypoplastic interface friction law.
//
// One call integrates a strain increment at one integration point with an adaptive two-stage
// explicit scheme with error control (a substep is accepted when the relative error of the
// stress change is at most options.tolerance). Stress and strain are tension-positive on entry
// and return; the tangent is the substep-size weighted average of the stage tangents of the
// accepted substeps, plus the pore-water block of the locally undrained option and a diagonal
// shift that makes its determinant positive (options.positive_tangent).
//
// State variables (from 1): 1 void ratio; 2 .. ntens+1 intergranular strain (Voigt, doubled
// shears, tension-positive, order 11, 22, 33, 12, 13, 23); 13 mobilised Matsuoka-Nakai friction
// angle; 14 pore-water pressure of the locally undrained option (compression-positive); 15 the
// last stress correction (0 none, 1 pressure shift, 2 shift and projection, 3 projection).
// The state variables are written only by a call that succeeds: a call that sets error = 1
// (a global cutback) leaves all of them as they came, and so does an increment beyond the
// substepping bound (strain_increment_bound.h), which is cut back before any substep.
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {

struct mechanical_options_ty;

// First state variable after the ones the model uses (the call needs at least this many).
inline constexpr int hypoplasticity_min_state_variables = 15;

void hypoplasticity(int noel, int kstep, int kinc, int npt, int ntens, int nprops, int nstatv, double dtime,
                    std::span<double> statev, std::span<const double> props, const mechanical_options_ty& options,
                    double min_pressure, const voigt6& dstran, voigt6& stress, mat66& ddsdde, int& error);

// The state variable a call derives from the stress alone, for the start state: the mobilised
// Matsuoka-Nakai friction angle (13) of the stress (tension-positive, total, as a call returns
// it). A stress without a defined angle leaves it.
void hypoplasticity_start_state(std::span<double> statev, const voigt6& stress, int ntens);

}  // namespace radide
