// The classic SANISAND model (keyword "SANISAND"): bounding-surface sand plasticity with a small
// yield cone, a back-stress ratio hardening towards its bounding image, a power-law critical
// state line and a fabric-dilatancy tensor. One strain increment is integrated by explicit
// sub-steps of a fixed strain size (1e-6); the tangent is the mean of the sub-steps' elastic
// stiffnesses. The material dispatcher, the high-cycle driver and the SANISAND interface law
// call it.
//
// Conventions: stress and strain increment are tension-positive Voigt vectors at the boundary
// (11, 22, 33, 12 [, 13, 23]; engineering shear strains); inside, the stress is the
// compression-positive tensor T = -sigma. State variables (1-based): 1 void ratio, 2.. alpha,
// 8.. fabric (doubled shear), 14.. alpha at the last load reversal, 20 sum of the plastic
// multipliers, 21..26 zero, 27 last yield-function value, 28 state of the final projection,
// 29 1 when a plastic sub-step fell back to the elastic trial; 30 is not touched.
#pragma once
#include <span>

#include "materials/models/sanisand/sanisand.h"
#include "math/tensor_types.h"

namespace radide {
struct mechanical_options_ty;
}

namespace radide::sanisand {

// The sixteen constants (the components and property order of SANISAND-2's first sixteen) and
// the working copy of the state during one call.
struct classic_record : material_rec {
  mat33 alpha{};      // back-stress ratio
  mat33 alpha_ini{};  // back-stress ratio at the last load reversal
  mat33 s{};          // deviator of the current stress
  mat33 fabric{};     // fabric-dilatancy tensor
  double e = 0.0;     // void ratio
  double p = 0.0;     // mean stress, compression positive
  double eps_plas = 0.0;  // running sum of the applied plastic multipliers
};

// Number of properties of the keyword "SANISAND".
inline constexpr int classic_nprops = 16;
// State variables the model reads or writes (the catalogue gives 30).
inline constexpr int classic_min_statev = 29;

// Fills the constants from props(1..16) and clears alpha, alpha_ini, s, fabric, e and p;
// eps_plas keeps its value. Any other count than 16 stops the run.
void sanisand_read_parameter(classic_record& obj, std::span<const double> props, int nprops);

// Number of equal sub-steps of a strain increment: |dstran| / 1e-6 truncated, at least 1; 0
// when that is not finite or above 1e5 (the caller cuts the increment back).
int classic_substeps(std::span<const double> dstran, int ntens);

// The state variables the first increment of the analysis derives from the start stress: a
// back-stress ratio (and its initial value) of norm below 0.1 becomes the stress ratio.
void classic_start_state(int ntens, std::span<double> statev, std::span<const double> props, int nprops,
                         const mechanical_options_ty& options, double minimum_pressure, const voigt6& stress);

// Integrates the increment `dstran` at one point. `options` gives the pressure shift
// (correct_p_min), the Matsuoka-Nakai projection (project_mn) and its angle factor (mn_factor);
// `minimum_pressure` is the tension-positive limit of the shift. Returns false (stress, statev
// and ddsdde untouched) when the increment needs more than 1e5 sub-steps or the end state is
// not finite: the caller cuts the increment back.
bool sanisand(int kstep, int kinc, int ntens, std::span<double> statev, std::span<const double> props, int nprops,
              const mechanical_options_ty& options, double minimum_pressure, const voigt6& dstran, voigt6& stress,
              mat66& ddsdde);

}  // namespace radide::sanisand
