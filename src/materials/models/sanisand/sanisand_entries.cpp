// Entries of the Sanisand models: the classic one and the four of the modular driver.
#include "materials/models/sanisand/sanisand_entries.h"

#include "database/contact_records.h"
#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/sanisand/sanisand.h"
#include "materials/models/sanisand/sanisand_classic.h"
#include "materials/models/sanisand/sanisand_entry.h"

namespace radide {

namespace {

// Connects the material dispatcher with the SANISAND integrators. Five constant table entries
// hold, per keyword, the catalogue numbers, the parameter rows and pointers to the adapter
// functions for integration, checking and the start state. The classic model goes to its own
// integrator with single fields unpacked from the mechanical record; the other four share one
// driver and differ by the traits object bound as a template argument. Each integration adapter
// turns a false result into a request to cut the increment back, and stress and tangent go
// straight into the caller's arguments.
model_outcome integrate_sanisand(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const mechanical_ty& m = *io.mech;
  // The classic integrator indexes the state up to variable 29, so the count is checked before the
  // call; the 30 of the catalogue meets it.
  require_state_variables(io, sanisand::classic_min_statev);
  // The integrator reports success as true, hence the negation. On false it has left stress, state
  // and tangent untouched, so nothing has to be restored here before the cutback. The limit of 1e5
  // sub-steps of 1e-6 corresponds to a strain increment of norm of about 0.1.
  return cutback_if(!sanisand::sanisand(io.kstep, io.kinc, io.ncomp, io.statev, m.props, m.nprops, m.options, m.p_min,
                                        io.dstrain, sig, d));
}

// A small back-stress ratio is replaced by the stress ratio, which puts the start stress on the
// axis of the yield cone. The cone is narrow: for m = 0.01 its radius in stress ratio is about
// 0.008, so with a zero back-stress almost any deviatoric start stress would lie outside it.
void start_sanisand(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  sanisand::classic_start_state(ncomp, statev, m.props, m.nprops, m.options, m.p_min, stress);
}

// The traits are a template argument, so every instantiation is a plain function with the
// signature that the integrate field of the table takes, and no traits pointer has to travel with
// the call. The whole mechanical record is handed on, not single fields as in the classic call.
template <const sanisand::traits& t>
model_outcome integrate_modular(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  return cutback_if(
      !sanisand::modular_entry(t, io.elem, io.kstep, io.kinc, io.ncomp, io.statev, *io.mech, io.dstrain, sig, d));
}

// Must be instantiated with the same traits as integrate_modular in the same entry; otherwise the
// start state would follow the rules of another model.
template <const sanisand::traits& t>
void start_modular(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  sanisand::modular_start_state(t, ncomp, statev, m, stress);
}

// The optional parameters of the modular models.
void check_modular(material_ty& m, const std::string& name, std::FILE*) {
  // The model pointer must already be set to its table entry, because the model name is read
  // through it. Only the modular entries need this check: the classic one has no controls and uses
  // check_nothing.
  const mechanical_ty& mech = m.mechanical;
  sanisand::check_controls(mech.model->name, mech.controls, mech.control_names, name);
}

}  // namespace

// The output names and the 1-based state-variable numbers pair up by position, 17 of each: F_YIELD
// shows variable 27, PROJ 28, EPS_PLAS 20 and NO_CONV 29. The fabric (8 to 13) and the back-stress
// of the last reversal (14 to 19) are stored but not listed. Properties are numbered in the order
// of the parameter rows, so the 9 in poisson(9) is the row of ν. The control count is 0, which is
// why the control names and defaults are empty. This is the one entry here with a contact law.
const model_entry sanisand_entry{
    .name = "SANISAND",
    .catalogue = {12, 30, 16, 0,
                  "VOID_RATIO,VIS_STRESS11,VIS_STRESS22,VIS_STRESS33,VIS_STRESS12,VIS_STRESS23,"
                  "VIS_STRESS13,F_YIELD,ALPHA_11,ALPHA_22,ALPHA_33,ALPHA_12,ALPHA_23,ALPHA_13,PROJ,"
                  "EPS_PLAS,NO_CONV",
                  {1, 21, 22, 23, 24, 25, 26, 27, 2, 3, 4, 5, 6, 7, 28, 20, 29},
                  "",
                  "",
                  {}},
    .integrate = integrate_sanisand,
    .check = check_nothing,
    .parameters = {
        {"p_atm", "reference (atmospheric) pressure; sets the stress unit of the set", "stress", positive_value,
         "100 (kPa), Toyoura sand (Dafalias & Manzari 2004)"},
        {"e_0", "void ratio of the critical-state line at zero pressure", "-", positive_value, "0.934"},
        {"λ_c", "factor of the critical-state line e_c = e_0 − λ_c (p/p_atm)^ξ", "-", positive_value, "0.019"},
        {"ξ", "exponent of the critical-state line", "-", positive_value, "0.7"},
        {"M_c", "critical stress ratio in triaxial compression", "-", positive_value, "1.25"},
        {"M_e", "critical stress ratio in triaxial extension", "-", positive_value, "0.89"},
        {"m", "opening of the yield cone", "-", positive_value, "0.01"},
        {"G_0", "shear-modulus constant (dimensionless)", "-", positive_value, "125"},
        {"ν", "Poisson's ratio", "-", nu_range, "0.05", poisson(9)},
        {"h_0", "hardening constant", "-", positive_value, "7.05"},
        {"c_h", "void-ratio factor of the hardening", "-", at_least(0.0), "0.968"},
        {"n_b", "exponent of the bounding surface", "-", positive_value, "1.1"},
        {"A_0", "dilatancy constant", "-", at_least(0.0), "0.704"},
        {"n_d", "exponent of the dilatancy surface", "-", positive_value, "3.5"},
        {"z_max", "maximum size of the fabric-dilatancy tensor", "-", at_least(0.0), "4.0"},
        {"c_z", "rate of the fabric evolution", "-", at_least(0.0), "600"},
    },
    .family = model_family::sanisand,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_sanisand,
    .interface_soil = {{contact_law_kind::sanisand_radide}},
};

// Takes the same sixteen properties in the same order as SANISAND, but the state layout differs:
// variable 20 is FYIELD here, where the classic model keeps the sum of the plastic multipliers.
// The sixteen control names pair with the sixteen defaults by position. DRIFT_CORRECTION is the
// seventh and defaults to 2, the iterative return, with DRIFT_MAXITER = 50 as its limit. Inserting
// a name in the middle without its value would shift the defaults of the names after it.
const model_entry sanisand_2_entry{
    .name = "SANISAND-2",
    .catalogue = {13, 25, 16, 16,
                  "VOID_RATIO,ALPHA_11,ALPHA_22,ALPHA_33,FYIELD,PSI,FLAG-1,STRESS-P,STRESS-Q,"
                  "STRESS-PW",
                  {1, 2, 3, 4, 20, 21, 22, 23, 24, 25},
                  "",
                  "TOL_YIELD,MIN_PRESSURE,JACOBI,FORCE_ELASTIC,INTEGRATION,TOL_STRESS,"
                  "DRIFT_CORRECTION,UPDATE_ALPHA,MINIMUM_DH,DRIFT_MAXITER,TANGENT_STIFFNESS,"
                  "BULK_WATER,MAXIMUM_STRAIN,MAXIMUM_VOIDRATIO,MINIMUM_VOIDRATIO,MB_FORMULATION",
                  {1e-07, 0.5, 2, 0, 1, 0.0001, 2, 3, 1e-06, 50, 2, 0, 5e-07, 0, 0, 0}},
    .integrate = integrate_modular<sanisand::sanisand2_traits>,
    .check = check_modular,
    .parameters = {
        {"p_atm", "reference (atmospheric) pressure; sets the stress unit of the set", "stress", positive_value,
         "100 (kPa), Toyoura sand (Dafalias & Manzari 2004)"},
        {"e_0", "void ratio of the critical-state line at zero pressure", "-", positive_value, "0.934"},
        {"λ_c", "factor of the critical-state line e_c = e_0 − λ_c (p/p_atm)^ξ", "-", positive_value, "0.019"},
        {"ξ", "exponent of the critical-state line", "-", positive_value, "0.7"},
        {"M_c", "critical stress ratio in triaxial compression", "-", positive_value, "1.25"},
        {"M_e", "critical stress ratio in triaxial extension", "-", positive_value, "0.89"},
        {"m", "opening of the yield cone", "-", positive_value, "0.01"},
        {"G_0", "shear-modulus constant (dimensionless)", "-", positive_value, "125"},
        {"ν", "Poisson's ratio", "-", nu_range, "0.05", poisson(9)},
        {"h_0", "hardening constant", "-", positive_value, "7.05"},
        {"c_h", "void-ratio factor of the hardening", "-", at_least(0.0), "0.968"},
        {"n_b", "exponent of the bounding surface", "-", positive_value, "1.1"},
        {"A_0", "dilatancy constant", "-", at_least(0.0), "0.704"},
        {"n_d", "exponent of the dilatancy surface", "-", positive_value, "3.5"},
        {"z_max", "maximum size of the fabric-dilatancy tensor", "-", at_least(0.0), "4.0"},
        {"c_z", "rate of the fabric evolution", "-", at_least(0.0), "600"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_modular<sanisand::sanisand2_traits>,
};

// The first nine properties agree with SANISAND-2, the following ones do not: h_0 is property 14
// here and 10 there, so a property set cannot be carried over unchanged. PERTURBATION comes in as
// the fifth control, which moves DRIFT_CORRECTION to the eighth place; its default is 0, the
// back-stress correction that leaves the stress alone. The default yield tolerance is 1e-9 against
// 1e-7, and the minimum pressure 0.01 against 0.5. State variables 26 to 29 are listed as FNORM
// and F_IN.
const model_entry sanisand_f_entry{
    .name = "SANISAND-F",
    .catalogue = {14, 29, 18, 16,
                  "VOID_RATIO,ALPHA_11,ALPHA_22,ALPHA_33,FABRIC_11,FABRIC_22,FABRIC_33,FYIELD,PSI,"
                  "FLAG-INTEGRATION,STRESS-P,STRESS-Q,STRESS-PW,FNORM_11,FNORM_22,FNORM_33,F_IN",
                  {1, 2, 3, 4, 14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
                  "",
                  "TOL_YIELD,MIN_PRESSURE,JACOBI,FORCE_ELASTIC,PERTURBATION,INTEGRATION,TOL_STRESS,"
                  "DRIFT_CORRECTION,UPDATE_ALPHA,MINIMUM_DH,DRIFT_MAXITER,TANGENT_STIFFNESS,"
                  "BULK_WATER,MAXIMUM_STRAIN,MAXIMUM_VOIDRATIO,MINIMUM_VOIDRATIO",
                  {1e-09, 0.01, 1, 0, 1e-07, 1, 0.0001, 0, 1, 1e-06, 50, 2, 0, 5e-07, 0, 0}},
    .integrate = integrate_modular<sanisand::sanisand_f_traits>,
    .check = check_modular,
    .parameters = {
        {"p_atm", "reference (atmospheric) pressure; sets the stress unit of the set", "stress", positive_value,
         "100 (kPa), Toyoura sand (Dafalias & Manzari 2004)"},
        {"e_0", "void ratio of the critical-state line at zero pressure", "-", positive_value, "0.934"},
        {"λ_c", "factor of the critical-state line e_c = e_0 − λ_c (p/p_atm)^ξ", "-", positive_value, "0.019"},
        {"ξ", "exponent of the critical-state line", "-", positive_value, "0.7"},
        {"M_c", "critical stress ratio in triaxial compression", "-", positive_value, "1.25"},
        {"M_e", "critical stress ratio in triaxial extension", "-", positive_value, "0.89"},
        {"m", "opening of the yield cone", "-", positive_value, "0.01"},
        {"G_0", "shear-modulus constant (dimensionless)", "-", positive_value, "125"},
        {"ν", "Poisson's ratio", "-", nu_range, "0.05", poisson(9)},
        {"c_h", "void-ratio constant of the hardening", "-", at_least(0.0), "0.5 (illustrative)"},
        {"n_b", "exponent of the bounding image", "-", positive_value, "1.1"},
        {"A_0", "dilatancy coefficient", "-", at_least(0.0), "0.704"},
        {"n_d", "exponent of the dilatancy image", "-", positive_value, "3.5"},
        {"h_0", "hardening constant", "-", positive_value, "7.05"},
        {"k_h", "factor of the fabric anisotropy variable in the hardening", "-", at_least(0.0), "0.5"},
        {"c_f", "rate of the fabric evolution", "-", at_least(0.0), "1.0"},
        {"e_A", "shift of the state parameter with the anisotropy variable", "-", at_least(0.0), "0.1"},
        {"k_f", "fabric evolution constant", "-", at_least(0.0), "1.0"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_modular<sanisand::sanisand_f_traits>,
};

// Properties 1 to 18 are those of SANISAND-F in the same order, and the control names and defaults
// are the same too. Four properties are added: the norm of the initial fabric (19) and its
// direction components (20 to 22). The components use any_value because a direction may have
// negative entries, whereas the norm must be at least zero. The state has 25 variables instead of
// 29: FNORM and F_IN are absent, and the thirteen outputs keep the numbers they have in
// SANISAND-F.
const model_entry sanisand_f_zyl_entry{
    .name = "SANISAND-F-ZYL",
    .catalogue = {15, 25, 22, 16,
                  "VOID_RATIO,ALPHA_11,ALPHA_22,ALPHA_33,FABRIC_11,FABRIC_22,FABRIC_33,FYIELD,PSI,"
                  "FLAG-INTEGRATION,STRESS-P,STRESS-Q,STRESS-PW",
                  {1, 2, 3, 4, 14, 15, 16, 20, 21, 22, 23, 24, 25},
                  "",
                  "TOL_YIELD,MIN_PRESSURE,JACOBI,FORCE_ELASTIC,PERTURBATION,INTEGRATION,TOL_STRESS,"
                  "DRIFT_CORRECTION,UPDATE_ALPHA,MINIMUM_DH,DRIFT_MAXITER,TANGENT_STIFFNESS,"
                  "BULK_WATER,MAXIMUM_STRAIN,MAXIMUM_VOIDRATIO,MINIMUM_VOIDRATIO",
                  {1e-09, 0.01, 1, 0, 1e-07, 1, 0.0001, 0, 1, 1e-06, 50, 2, 0, 5e-07, 0, 0}},
    .integrate = integrate_modular<sanisand::sanisand_f_zyl_traits>,
    .check = check_modular,
    .parameters = {
        {"p_atm", "reference (atmospheric) pressure; sets the stress unit of the set", "stress", positive_value,
         "100 (kPa), Toyoura sand (Dafalias & Manzari 2004)"},
        {"e_0", "void ratio of the critical-state line at zero pressure", "-", positive_value, "0.934"},
        {"λ_c", "factor of the critical-state line e_c = e_0 − λ_c (p/p_atm)^ξ", "-", positive_value, "0.019"},
        {"ξ", "exponent of the critical-state line", "-", positive_value, "0.7"},
        {"M_c", "critical stress ratio in triaxial compression", "-", positive_value, "1.25"},
        {"M_e", "critical stress ratio in triaxial extension", "-", positive_value, "0.89"},
        {"m", "opening of the yield cone", "-", positive_value, "0.01"},
        {"G_0", "shear-modulus constant (dimensionless)", "-", positive_value, "125"},
        {"ν", "Poisson's ratio", "-", nu_range, "0.05", poisson(9)},
        {"c_h", "void-ratio constant of the hardening", "-", at_least(0.0), "0.5 (illustrative)"},
        {"n_b", "exponent of the bounding image", "-", positive_value, "1.1"},
        {"A_0", "dilatancy coefficient", "-", at_least(0.0), "0.704"},
        {"n_d", "exponent of the dilatancy image", "-", positive_value, "3.5"},
        {"h_0", "hardening constant", "-", positive_value, "7.05"},
        {"k_h", "factor of the fabric anisotropy variable in the hardening", "-", at_least(0.0), "0.5"},
        {"c_f", "rate of the fabric evolution", "-", at_least(0.0), "1.0"},
        {"e_A", "shift of the state parameter with the anisotropy variable", "-", at_least(0.0), "0.1"},
        {"k_f", "fabric evolution constant", "-", at_least(0.0), "1.0"},
        {"f_in", "norm of the initial fabric tensor", "-", at_least(0.0), "0.1"},
        {"f_dir,11", "initial fabric direction, component 11", "-", any_value, "1.0"},
        {"f_dir,22", "initial fabric direction, component 22", "-", any_value, "1.0"},
        {"f_dir,33", "initial fabric direction, component 33", "-", any_value, "1.0"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_modular<sanisand::sanisand_f_zyl_traits>,
};

// Extends the sixteen properties of SANISAND-2 by thirteen, numbers 17 to 29. The drift correction
// uses some of them: b_ms divides the memory-surface size there, so it has to be positive, and
// n_sf is the exponent on 1 - x_sf. The control list has no DRIFT_CORRECTION, INTEGRATION or
// MAXIMUM_STRAIN; it is 13 long with TOL_STRESS in fifth place, so control positions from the
// other modular entries do not apply. The ten outputs use the same state variables as in
// SANISAND-2, which leaves 26 to 33 unlisted.
const model_entry sanisand_msf_entry{
    .name = "SANISAND-MSF",
    .catalogue = {16, 33, 29, 13,
                  "VOID_RATIO,ALPHA_11,ALPHA_22,ALPHA_33,FYIELD,PSI,FLAG-INTEGRATION,STRESS-P,"
                  "STRESS-Q,STRESS-PW",
                  {1, 2, 3, 4, 20, 21, 22, 23, 24, 25},
                  "",
                  "TOL_YIELD,MIN_PRESSURE,JACOBI,FORCE_ELASTIC,TOL_STRESS,UPDATE_ALPHA,MINIMUM_DH,"
                  "DRIFT_MAXITER,TANGENT_STIFFNESS,BULK_WATER,MAXIMUM_VOIDRATIO,MINIMUM_VOIDRATIO,"
                  "INTEGRATOR",
                  {1e-07, 0.5, 2, 0, 0.0001, 3, 1e-06, 50, 1, 0, 0, 0, 1}},
    .integrate = integrate_modular<sanisand::sanisand_msf_traits>,
    .check = check_modular,
    .parameters = {
        {"p_atm", "reference (atmospheric) pressure; sets the stress unit of the set", "stress", positive_value,
         "100 (kPa), Toyoura sand (Dafalias & Manzari 2004)"},
        {"e_0", "void ratio of the critical-state line at zero pressure", "-", positive_value, "0.934"},
        {"λ_c", "factor of the critical-state line e_c = e_0 − λ_c (p/p_atm)^ξ", "-", positive_value, "0.019"},
        {"ξ", "exponent of the critical-state line", "-", positive_value, "0.7"},
        {"M_c", "critical stress ratio in triaxial compression", "-", positive_value, "1.25"},
        {"M_e", "critical stress ratio in triaxial extension", "-", positive_value, "0.89"},
        {"m", "opening of the yield cone", "-", positive_value, "0.01"},
        {"G_0", "shear-modulus constant (dimensionless)", "-", positive_value, "125"},
        {"ν", "Poisson's ratio", "-", nu_range, "0.05", poisson(9)},
        {"h_0", "hardening constant", "-", positive_value, "7.05"},
        {"c_h", "void-ratio factor of the hardening", "-", at_least(0.0), "0.968"},
        {"n_b", "exponent of the bounding surface", "-", positive_value, "1.1"},
        {"A_0", "dilatancy constant", "-", at_least(0.0), "0.704"},
        {"n_d", "exponent of the dilatancy surface", "-", positive_value, "3.5"},
        {"z_max", "maximum size of the fabric-dilatancy tensor", "-", at_least(0.0), "4.0"},
        {"c_z", "rate of the fabric evolution", "-", at_least(0.0), "600"},
        {"n_g", "exponent of the Lode-angle function in the hardening and dilatancy", "-", at_least(0.0),
         "0.5 (illustrative)"},
        {"h_ms", "coefficient of the memory factor", "-", at_least(0.0), "1.0"},
        {"n_ms", "exponent of the back-stress ratio in the memory factor", "-", at_least(0.0), "1.0"},
        {"c_sf", "growth rate of the semifluidisation variable", "-", at_least(0.0), "1.0"},
        {"k_sf", "exponent factor of the semifluidisation", "-", at_least(0.0), "1.0"},
        {"z_ms", "growth constant of the memory-surface size", "-", at_least(0.0), "1.0"},
        {"b_ms", "divisor of the memory-surface size", "-", positive_value, "1.0"},
        {"c_ms", "additive constant of the memory factor", "-", positive_value, "0.1"},
        {"k_ms", "exponent of the memory factor", "-", at_least(0.0), "1.0"},
        {"n_sf", "exponent of the growth of the semifluidisation", "-", at_least(0.0), "1.0"},
        {"d_sf", "rate of decrease of the semifluidisation with the volumetric strain", "-", at_least(0.0), "1.0"},
        {"p_sf", "reference pressure of the semifluidisation", "stress", positive_value, "50"},
        {"r_sf", "additive constant of the semifluidisation factor", "-", at_least(0.0), "0.1"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_modular<sanisand::sanisand_msf_traits>,
};

}  // namespace radide
