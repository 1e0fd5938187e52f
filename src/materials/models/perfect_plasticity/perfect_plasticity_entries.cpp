// Entries of the perfectly plastic models: Mohr-Coulomb and the three smooth cones
// (Drucker-Prager, Lade-Duncan, Matsuoka-Nakai) of the general plasticity driver.
#include "materials/models/perfect_plasticity/perfect_plasticity_entries.h"

#include "database/material.h"
#include "database/step.h"
#include "materials/material_master.h"
#include "materials/models/perfect_plasticity/general_plasticity.h"
#include "materials/models/perfect_plasticity/mohr_coulomb.h"

namespace radide {

namespace {

// The smooth cones by their number in the general driver: 0 Drucker-Prager, 1 Lade-Duncan,
// 2 Matsuoka-Nakai.
template <int cone>
model_outcome integrate_cone(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  // The cone number is a template argument, so integrate_cone<0>, <1> and <2> are three separate
  // functions with the same signature as integrate_mohr_coulomb, and each fits the integrate
  // member of an entry.
  const mechanical_ty& m = *io.mech;
  // The driver reports success as true and cutback_if takes the failure condition, hence the
  // negation; without it each good increment would ask for a cutback. The step's integer switch
  // becomes a bool here: 0 gives false, any other value true.
  return cutback_if(!general_plasticity(io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.statev, m, io.dstrain, sig,
                                        d, cone, factor_of_safety(m, *io.step), io.step->plastic_share_tangent != 0));
}

// Adapter between the common call record and the argument list of mohr_coulomb. The stress and
// tangent are passed by reference, so the model updates them in place; the last voigt6 is left
// unnamed because this model has no use for it.
model_outcome integrate_mohr_coulomb(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const mechanical_ty& m = *io.mech;
  // A false return means the integration failed and turns into a cutback request. The factor of
  // safety is looked up from material and step at each call, so the strength reduction follows the
  // step being run.
  return cutback_if(!mohr_coulomb(io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.statev, m, io.dstrain, sig, d,
                                  factor_of_safety(m, *io.step), io.step->plastic_share_tangent != 0));
}

// Fills state variables 2 to 4 from the material alone. The stress and the integer are ignored,
// and since no step is passed, no factor of safety can enter these values.
void start_mohr_coulomb(const mechanical_ty& m, std::span<double> statev, const voigt6&, int) {
  mohr_coulomb_start_state(m, statev);
}

// Shared by the three cones: no cone number is passed on, so their start state cannot depend on
// the shape of the surface.
void start_cone(const mechanical_ty& m, std::span<double> statev, const voigt6&, int) {
  general_plasticity_start_state(m, statev);
}

// COHESION, FRICTION_ANGLE and DILATION_ANGLE (the constants, reduced by a factor of safety),
// PLASTIC_POINTS and FOS: written at every call, read never.
constexpr std::initializer_list<int> strength_outputs{2, 3, 4, 5, 6};

}  // namespace

// The extern declaration in the included header gives this const object external linkage; without
// it the entry would be local to this file. In the catalogue the 6 matches the six parameter rows
// and the 3 the three controls, whose values follow the order of the names: TOL_YIELD 0.0001,
// MIN_PRESSURE 0.5, RETURN_MAPPING 1. The arguments of poisson(2), friction_rad_from_zero(4) and
// dilatancy_rad(5) match the one-based rows of ν, φ and ψ, so keep them in step when rows move.
const model_entry mohr_coulomb_entry{
    .name = "MOHR-COULOMB",
    .catalogue = {4, 20, 6, 3,
                  "VOID_RATIO,COHESION,FRICTION_ANGLE,DILATION_ANGLE,PLASTIC_POINTS,FOS",
                  {1, 2, 3, 4, 5, 6},
                  "",
                  "TOL_YIELD,MIN_PRESSURE,RETURN_MAPPING",
                  {0.0001, 0.5, 1}},
    .integrate = integrate_mohr_coulomb,
    .check = check_nothing,
    .parameters = {
        {"E", "Young's modulus", "stress", positive_value, "50000 (medium dense sand, kPa; illustrative)", young},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(2)},
        {"c", "cohesion", "stress", at_least(0.0), "10 (kPa; illustrative)"},
        {"φ", "friction angle (limited to 0 to 1.396)", "**rad**", friction_rad_from_zero_range, "0.5236 (30°)", friction_rad_from_zero(4)},
        {"ψ", "dilatancy angle", "**rad**", dilatancy_rad_range, "0.0", dilatancy_rad(5)},
        {"θ_T", "transition Lode angle of the corner rounding (a value outside 25 to 29.5 is taken as the nearer end)",
         "**degree**", any_value, "25"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_mohr_coulomb,
    .traits = {.reducible_strength = true},
    .output_only_statev = strength_outputs,
};

// Five parameters instead of six, as the cones take no transition Lode angle. The state variables
// keep the Mohr-Coulomb layout, so strength_outputs holds here too.
const model_entry drucker_prager_entry{
    .name = "DRUCKER-PRAGER",
    .catalogue = {5, 20, 5, 3,
                  "VOID_RATIO,COHESION,FRICTION_ANGLE,DILATION_ANGLE,PLASTIC_POINTS,FOS",
                  {1, 2, 3, 4, 5, 6},
                  "",
                  "TOL_YIELD,MIN_PRESSURE,RETURN_MAPPING",
                  {0.0001, 0.5, 1}},
    .integrate = integrate_cone<0>,
    .check = check_nothing,
    .parameters = {
        {"E", "Young's modulus", "stress", positive_value, "50000 (medium dense sand, kPa; illustrative)", young},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(2)},
        {"c", "cohesion", "stress", at_least(0.0), "10 (kPa; illustrative)"},
        {"φ", "friction angle", "**rad**", friction_rad_from_zero_range, "0.5236 (30°)", friction_rad_from_zero(4)},
        {"ψ", "dilatancy angle", "**rad**", dilatancy_rad_range, "0.0", dilatancy_rad(5)},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_cone,
    .traits = {.reducible_strength = true},
    .output_only_statev = strength_outputs,
};

// Differs from the Drucker-Prager entry only in its name, its first catalogue number and the cone,
// 1. A wrong cone number would still compile and would run another yield surface under this
// keyword.
const model_entry lade_duncan_entry{
    .name = "LADE-DUNCAN",
    .catalogue = {6, 20, 5, 3,
                  "VOID_RATIO,COHESION,FRICTION_ANGLE,DILATION_ANGLE,PLASTIC_POINTS,FOS",
                  {1, 2, 3, 4, 5, 6},
                  "",
                  "TOL_YIELD,MIN_PRESSURE,RETURN_MAPPING",
                  {0.0001, 0.5, 1}},
    .integrate = integrate_cone<1>,
    .check = check_nothing,
    .parameters = {
        {"E", "Young's modulus", "stress", positive_value, "50000 (medium dense sand, kPa; illustrative)", young},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(2)},
        {"c", "cohesion", "stress", at_least(0.0), "10 (kPa; illustrative)"},
        {"φ", "friction angle", "**rad**", friction_rad_from_zero_range, "0.5236 (30°)", friction_rad_from_zero(4)},
        {"ψ", "dilatancy angle", "**rad**", dilatancy_rad_range, "0.0", dilatancy_rad(5)},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_cone,
    .traits = {.reducible_strength = true},
    .output_only_statev = strength_outputs,
};

// Same parameters, controls and state layout as the other two cones, with cone 2. A change to a
// shared row has to be repeated in all three entries, since each spells out its own table.
const model_entry matsuoka_nakai_entry{
    .name = "MATSUOKA-NAKAI",
    .catalogue = {7, 20, 5, 3,
                  "VOID_RATIO,COHESION,FRICTION_ANGLE,DILATION_ANGLE,PLASTIC_POINTS,FOS",
                  {1, 2, 3, 4, 5, 6},
                  "",
                  "TOL_YIELD,MIN_PRESSURE,RETURN_MAPPING",
                  {0.0001, 0.5, 1}},
    .integrate = integrate_cone<2>,
    .check = check_nothing,
    .parameters = {
        {"E", "Young's modulus", "stress", positive_value, "50000 (medium dense sand, kPa; illustrative)", young},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(2)},
        {"c", "cohesion", "stress", at_least(0.0), "10 (kPa; illustrative)"},
        {"φ", "friction angle", "**rad**", friction_rad_from_zero_range, "0.5236 (30°)", friction_rad_from_zero(4)},
        {"ψ", "dilatancy angle", "**rad**", dilatancy_rad_range, "0.0", dilatancy_rad(5)},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_cone,
    .traits = {.reducible_strength = true},
    .output_only_statev = strength_outputs,
};

}  // namespace radide
