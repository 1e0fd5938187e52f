// Entries of the high-cycle accumulation models: the sand driver with its implicit models
// (hypoplasticity, Sanisand, Sanisand-2, linear elasticity) and the clay driver (AVHP, AVISA,
// MCC).
#include "materials/models/hca/hca_entries.h"

#include "database/contact_records.h"
#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/hca/hca.h"
#include "materials/models/sanisand/sanisand.h"

namespace radide {

namespace {

// The implicit model is a template argument, so each instantiation is an ordinary function that an
// entry can store in its .integrate field, with the choice of model already fixed. The entries
// below instantiate it for hypoplasticity, Sanisand, Sanisand-2 and linear elasticity. The wrapper
// keeps no data of its own: what a point carries from one increment to the next travels through
// io.statev and sig. The last voigt6 has no name because nothing here reads or writes it.
template <hca::implicit_model implicit>
model_outcome integrate_hca(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  // hca_call is filled by position, so the order here must follow its declaration: the model, five
  // integers in a row (element, step, increment, point, number of components), then two times.
  // Swapped neighbours would still compile; with io.time and io.dtime exchanged, the explicit
  // steps would take dN = dtime / T from the step time instead of the increment. The pointers and
  // the coords span do not own what they refer to, so c is meant for this one call and must not be
  // stored.
  const hca::hca_call c{implicit, io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.time, io.dtime, io.mech, io.step,
                        io.coords};
  // Starts as false because the driver is declared to set the flag on failure, not to clear it on
  // success; a call that leaves it untouched must read as a finished increment.
  bool cutback = false;
  // The state variables, the stress and the stiffness are updated in place, while total strain and
  // strain increment are read only. Since sig enters as the stress at the start of the increment
  // and leaves as the stress at its end, a second call on the same arrays would add the increment
  // twice unless the start values are put back first.
  hca::hca(c, io.statev, io.strain, io.dstrain, sig, d, cutback);
  // Translates the flag into the outcome that the caller of .integrate receives. Nothing is rolled
  // back here: whatever the driver has written to sig, d and io.statev by then stays there, so
  // after a cutback these arrays must not be taken as the result of the increment.
  return cutback_if(cutback);
}

// Counterpart of integrate_hca for AVHP, AVISA and MCC. Nothing here tests that the template
// argument is a clay model: a sand model would compile too and reach a driver whose accumulation
// block has 14 constants instead of 20 and whose slots 103 and 104 hold f_eta and f_OCR instead of
// f_Y and f_p. The pairing of model and driver is therefore kept by the entries alone, and a new
// clay entry must name this wrapper.
template <hca::implicit_model implicit>
model_outcome integrate_hca_clay(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  // io.ncomp goes in as ntens, the number of components in use, although strain, stress and
  // stiffness are always passed in their full six-component types. Both mech and step are needed
  // because the kind of step is found by looking up the name of the current step in the step lists
  // of the material.
  const hca::hca_call c{implicit, io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.time, io.dtime, io.mech, io.step,
                        io.coords};
  // Local to the call, so a failure at one point or in an earlier attempt cannot carry over to the
  // next one.
  bool cutback = false;
  // The argument order is that of hca::hca. Total strain comes before the strain increment; both
  // parameters have the same type, so the compiler would not notice an exchange, and the driver
  // would then integrate the whole strain as if it were one increment.
  hca::hca_clay(c, io.statev, io.strain, io.dstrain, sig, d, cutback);
  // The wrapper looks at the flag and at nothing else: it does not test the returned stress or
  // stiffness for bad numbers. A new failure path in the clay driver must therefore set the flag,
  // or the increment passes as finished.
  return cutback_if(cutback);
}

// One template serves the sand and the clay entries, because hca_start_state takes the model as an
// ordinary argument and covers both groups. The stress is const, so a start state can change the
// state variables only. An entry must use the same model here as in .integrate, since the leading
// slots are laid out differently for each: slots 8 to 13 are listed as VIS_STRESS for
// hypoplasticity, slots 21 to 26 for Sanisand. Values derived for one layout would be misread by
// the other.
template <hca::implicit_model implicit>
void start_hca(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  // No step and no time are handed over, so this wrapper does not decide whether there is anything
  // to derive. That decision lies in hca_start_state, which leaves statev alone when the analysis
  // opens with an explicit step of the material; the implicit variables then keep the values they
  // came with.
  hca::hca_start_state(implicit, m, statev, stress, ncomp);
}

using im = hca::implicit_model;

// The optional parameters of the implicit Sanisand-2 model.
void check_hca_sanisand_2(material_ty& m, const std::string& name, std::FILE*) {
  // A reference, so the check works on the controls held by the material itself and not on a copy
  // of them.
  const mechanical_ty& mech = m.mechanical;
  // mech.model must already point to the catalogue row of the material, since its name is read
  // here. The control names go along with the values because a position alone would mislead: in
  // this entry six controls of the accumulation come first, so TOL_YIELD, the first one of the
  // Sanisand-2 model, is number 7 in the list.
  sanisand::check_controls(mech.model->name, mech.controls, mech.control_names, name);
}

}  // namespace

// The accumulation models take the constants of their implicit model first; the accumulation
// constants that follow hold a Poisson's ratio and a critical friction angle of their own.
// HCA runs the sand driver with the hypoplastic implicit model; no catalogue row names it.
const model_entry hca_entry{
    .name = "HCA",
    .catalogue = {},
    .integrate = integrate_hca<im::hypoplasticity>,
    .check = check_nothing,
    .parameters = {},
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_hca<im::hypoplasticity>,
};

// Parameter positions count from 1 through the whole list: 15 hypoplastic constants, then 20 of
// the accumulation, 35 in all as in the catalogue row. So 15 + 19 = 34 is the second ν, 15 + 20 =
// 35 the second φ_c, and the 29 in the bound of C_e is e_max. Inserting or dropping a constant
// shifts every later number and the references to it. The symbols n, ν and φ_c occur twice with
// different meanings or uses, so a constant is identified by its place, not by its symbol. The
// reserved rows hold their places for the same reason.
const model_entry hca_hypoplasticity_entry{
    .name = "HCA_HYPOPLASTICITY",
    .catalogue = {28, 405, 35, 7,
                  "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
                  "INT_STRAIN13,VIS_STRESS11,VIS_STRESS22,VIS_STRESS33,VIS_STRESS12,VIS_STRESS23,"
                  "VIS_STRESS13,PROJ,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FP,FAMPL,FY,FE,"
                  "NREC_POINTS,N0,CYCLIC_HISTORY0,REF_STIFFNESS,STRAIN_AMPL2,STRAIN_AMPL3,"
                  "STRAIN_AMPL_AVG,STRESS-PW",
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 100, 106, 102, 104, 101, 103, 105,
                   99, 110, 111, 82, 109, 107, 108, 14},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR,SIMPLE_EPS_AMPL",
                  {1, 8e-06, 0.83969, 1.3, 1, 1, 0}},
    .integrate = integrate_hca<im::hypoplasticity>,
    .check = check_nothing,
    .parameters = {
        {"φ_c", "critical-state friction angle", "**rad**", friction_rad_range,
         "0.576 (33°), Karlsruhe fine sand (Herle & Gudehus 1999; intergranular strain: Niemunis & Herle 1997)",
         friction_rad(1)},
        {"ν", "shear-stiffness parameter (0: the classical stiffness)", "-", closed_open(0.0, 0.5), "0.0"},
        {"h_s", "granular hardness", "stress", positive_value,
         "4.0e6 (kPa), Karlsruhe fine sand (Herle & Gudehus 1999; intergranular strain: Niemunis & Herle 1997)"},
        {"n", "exponent of the compression law", "-", open_closed(0.0, 1.0), "0.27"},
        {"e_d0", "minimum void ratio at zero pressure", "-", positive_value, "0.677"},
        {"e_c0", "critical void ratio at zero pressure", "-", above_parameter(5), "1.054"},
        {"e_i0/e_c0", "ratio of the maximum to the critical void ratio at zero pressure", "-", above(1.0), "1.15"},
        {"α", "exponent of the density factor (peak friction)", "-", positive_value, "0.14"},
        {"β", "exponent of the stiffness factor", "-", positive_value, "2.5"},
        {"m_T", "stiffness factor after a 90° change of the strain path", "-", at_least(1.0), "2.0"},
        {"m_R", "stiffness factor after a reversal", "-", at_least_parameter(10), "5.0"},
        {"R", "size of the elastic range of the intergranular strain", "strain", positive_value, "1e-4"},
        {"β_R", "exponent of the intergranular strain evolution", "-", positive_value, "0.5"},
        {"χ", "exponent of the stiffness interpolation", "-", positive_value, "6.0"},
        {"K_w", "bulk modulus of the pore water (0: drained)", "stress", at_least(0.0), "0.0 (drained; 2.2e6 kPa for water)"},
        {"C_N1", "multiplier of the cyclic function f_N (0: no accumulation)", "-", at_least(0.0),
         "3.4e-4, Karlsruhe fine sand (Wichtmann 2005)"},
        {"C_N2", "rate constant of the logarithmic part of f_N", "-", at_least(0.0), "0.55"},
        {"C_N3", "constant of the linear part of f_N", "-", at_least(0.0), "6e-5"},
        {"C_ampl", "exponent of the amplitude function", "-", positive_value, "1.6"},
        {"C_e", "void ratio at which f_e vanishes", "-", above_and_below_parameter(0.0, 29), "0.44"},
        {"C_p0", "residual value of f_p", "-", at_least(0.0), "0.0"},
        {"C_p", "decay constant of f_p", "-", at_least(0.0), "0.43"},
        {"C_Y0", "coefficient of the linear term of f_Y", "-", at_least(0.0), "0.0"},
        {"C_Y", "exponent constant of f_Y", "-", at_least(0.0), "2.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"p_ref", "reference pressure", "stress", positive_value, "100 (kPa)"},
        {"e_max", "reference void ratio of f_e", "-", positive_value, "0.87"},
        {"ε_ampl,ref", "reference strain amplitude", "strain", positive_value, "1e-4"},
        {"A", "factor of the elastic bulk modulus", "-", positive_value, "467"},
        {"a", "void-ratio constant of the bulk modulus", "-", at_least(0.0), "2.2"},
        {"n", "pressure exponent of the bulk modulus", "-", closed(0.0, 1.0), "0.46"},
        {"ν", "Poisson's ratio of the accumulation stiffness", "-", nu_range, "0.32", poisson(15 + 19)},
        {"φ_c", "critical-state friction angle of the flow rule", "**rad**", friction_rad_range, "0.56", friction_rad(15 + 20)},
    },
    .family = model_family::hypoplastic,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_hca<im::hypoplasticity>,
    .traits = {.explicit_high_cycle = true},
    .interface_soil = {{contact_law_kind::hca_hypoplasticity_radide}, true},
};

// Each state name belongs to the slot number at the same position of the list after it, so both
// lists need the same length, here 18: F_YIELD is the eighth name and the eighth number is 27. The
// accumulation slots are not in ascending order, FP being 104 and FAMPL 101, so a name must be
// inserted together with its number at the matching place. With 16 implicit constants the offsets
// become 16 + 19 = 35 for ν and 16 + 20 = 36 for φ_c, and C_e is bounded by parameter 30, e_max.
const model_entry hca_sanisand_entry{
    .name = "HCA_SANISAND",
    .catalogue = {29, 405, 36, 7,
                  "VOID_RATIO,VIS_STRESS11,VIS_STRESS22,VIS_STRESS33,VIS_STRESS12,VIS_STRESS23,"
                  "VIS_STRESS13,F_YIELD,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FP,FAMPL,FY,FE,N0,"
                  "CYCLIC_HISTORY0,NREC_POINTS",
                  {1, 21, 22, 23, 24, 25, 26, 27, 100, 106, 102, 104, 101, 103, 105, 110, 111, 99},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR,SIMPLE_EPS_AMPL",
                  {1, 8e-06, 0.83969, 1.3, 1, 1, 0}},
    .integrate = integrate_hca<im::sanisand>,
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
        {"C_N1", "multiplier of the cyclic function f_N (0: no accumulation)", "-", at_least(0.0),
         "3.4e-4, Karlsruhe fine sand (Wichtmann 2005)"},
        {"C_N2", "rate constant of the logarithmic part of f_N", "-", at_least(0.0), "0.55"},
        {"C_N3", "constant of the linear part of f_N", "-", at_least(0.0), "6e-5"},
        {"C_ampl", "exponent of the amplitude function", "-", positive_value, "1.6"},
        {"C_e", "void ratio at which f_e vanishes", "-", above_and_below_parameter(0.0, 30), "0.44"},
        {"C_p0", "residual value of f_p", "-", at_least(0.0), "0.0"},
        {"C_p", "decay constant of f_p", "-", at_least(0.0), "0.43"},
        {"C_Y0", "coefficient of the linear term of f_Y", "-", at_least(0.0), "0.0"},
        {"C_Y", "exponent constant of f_Y", "-", at_least(0.0), "2.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"p_ref", "reference pressure", "stress", positive_value, "100 (kPa)"},
        {"e_max", "reference void ratio of f_e", "-", positive_value, "0.87"},
        {"ε_ampl,ref", "reference strain amplitude", "strain", positive_value, "1e-4"},
        {"A", "factor of the elastic bulk modulus", "-", positive_value, "467"},
        {"a", "void-ratio constant of the bulk modulus", "-", at_least(0.0), "2.2"},
        {"n", "pressure exponent of the bulk modulus", "-", closed(0.0, 1.0), "0.46"},
        {"ν", "Poisson's ratio of the accumulation stiffness", "-", nu_range, "0.32", poisson(16 + 19)},
        {"φ_c", "critical-state friction angle of the flow rule", "**rad**", friction_rad_range, "0.56", friction_rad(16 + 20)},
    },
    .family = model_family::sanisand,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_hca<im::sanisand>,
    .traits = {.explicit_high_cycle = true},
};

// The control names and their defaults are matched by position, 21 of each: six of the
// accumulation, then fifteen of the Sanisand-2 model, from TOL_YIELD = 1e-07 to MINIMUM_VOIDRATIO
// = 0. SIMPLE_EPS_AMPL, number 7 in the other catalogued sand entries, is absent, so control
// numbers do not carry over between entries. The extra controls are why this entry has a check of
// its own. The 36 constants are those of HCA_SANISAND in the same order, but the state layout is
// not: slot 21 is PSI here and VIS_STRESS11 there.
const model_entry hca_sanisand_2_entry{
    .name = "HCA-SANISAND-2",
    .catalogue = {30, 405, 36, 21,
                  "VOID_RATIO,ALPHA_11,ALPHA_22,ALPHA_33,FYIELD,PSI,FLAG-1,STRESS-P,STRESS-Q,"
                  "STRESS-PW,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FP,FAMPL,FY,FE,N0,"
                  "CYCLIC_HISTORY0,NREC_POINTS",
                  {1, 2, 3, 4, 20, 21, 22, 23, 24, 25, 100, 106, 102, 104, 101, 103, 105, 110, 111, 99},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR,TOL_YIELD,"
                  "MIN_PRESSURE,JACOBI,FORCE_ELASTIC,INTEGRATION,TOL_STRESS,DRIFT_CORRECTION,"
                  "UPDATE_ALPHA,MINIMUM_DH,DRIFT_MAXITER,TANGENT_STIFFNESS,BULK_WATER,"
                  "MAXIMUM_STRAIN,MAXIMUM_VOIDRATIO,MINIMUM_VOIDRATIO",
                  {1, 8e-06, 0.83969, 1.3, 1, 1, 1e-07, 0.5, 1, 0, 1, 0.0001, 2, 3, 1e-06, 50, 2, 0,
                   5e-07, 0, 0}},
    .integrate = integrate_hca<im::sanisand_2>,
    .check = check_hca_sanisand_2,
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
        {"C_N1", "multiplier of the cyclic function f_N (0: no accumulation)", "-", at_least(0.0),
         "3.4e-4, Karlsruhe fine sand (Wichtmann 2005)"},
        {"C_N2", "rate constant of the logarithmic part of f_N", "-", at_least(0.0), "0.55"},
        {"C_N3", "constant of the linear part of f_N", "-", at_least(0.0), "6e-5"},
        {"C_ampl", "exponent of the amplitude function", "-", positive_value, "1.6"},
        {"C_e", "void ratio at which f_e vanishes", "-", above_and_below_parameter(0.0, 30), "0.44"},
        {"C_p0", "residual value of f_p", "-", at_least(0.0), "0.0"},
        {"C_p", "decay constant of f_p", "-", at_least(0.0), "0.43"},
        {"C_Y0", "coefficient of the linear term of f_Y", "-", at_least(0.0), "0.0"},
        {"C_Y", "exponent constant of f_Y", "-", at_least(0.0), "2.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"p_ref", "reference pressure", "stress", positive_value, "100 (kPa)"},
        {"e_max", "reference void ratio of f_e", "-", positive_value, "0.87"},
        {"ε_ampl,ref", "reference strain amplitude", "strain", positive_value, "1e-4"},
        {"A", "factor of the elastic bulk modulus", "-", positive_value, "467"},
        {"a", "void-ratio constant of the bulk modulus", "-", at_least(0.0), "2.2"},
        {"n", "pressure exponent of the bulk modulus", "-", closed(0.0, 1.0), "0.46"},
        {"ν", "Poisson's ratio of the accumulation stiffness", "-", nu_range, "0.32", poisson(16 + 19)},
        {"φ_c", "critical-state friction angle of the flow rule", "**rad**", friction_rad_range, "0.56", friction_rad(16 + 20)},
    },
    .family = model_family::sanisand,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_hca<im::sanisand_2>,
};

// With only two implicit constants the accumulation block starts at position 3, which puts e_max
// at 16, ν at 2 + 19 = 21 and φ_c at 2 + 20 = 22. E and the first ν belong to the implicit and
// recording steps; the accumulation stiffness has A, a, n and a ν of its own, so the two ratios
// may differ, as in the sample values 0.3 and 0.32. The state list names no variables of an
// elastic model: it holds the void ratio in slot 1, the accumulation slots and REF_STIFFNESS in
// slot 82.
const model_entry hca_linear_elasticity_entry{
    .name = "HCA_LINEAR_ELASTICITY",
    .catalogue = {31, 382, 22, 7,
                  "VOID_RATIO,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FP,FAMPL,FY,FE,N0,"
                  "CYCLIC_HISTORY0,NREC_POINTS,REF_STIFFNESS",
                  {1, 100, 106, 102, 104, 101, 103, 105, 110, 111, 99, 82},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR,SIMPLE_EPS_AMPL",
                  {1, 8e-06, 0.83969, 1.3, 1, 1, 0}},
    .integrate = integrate_hca<im::linear_elasticity>,
    .check = check_nothing,
    .parameters = {
        {"E", "Young's modulus", "stress", positive_value, "50000 (kPa; medium dense sand, illustrative)", young},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(2)},
        {"C_N1", "multiplier of the cyclic function f_N (0: no accumulation)", "-", at_least(0.0),
         "3.4e-4, Karlsruhe fine sand (Wichtmann 2005)"},
        {"C_N2", "rate constant of the logarithmic part of f_N", "-", at_least(0.0), "0.55"},
        {"C_N3", "constant of the linear part of f_N", "-", at_least(0.0), "6e-5"},
        {"C_ampl", "exponent of the amplitude function", "-", positive_value, "1.6"},
        {"C_e", "void ratio at which f_e vanishes", "-", above_and_below_parameter(0.0, 16), "0.44"},
        {"C_p0", "residual value of f_p", "-", at_least(0.0), "0.0"},
        {"C_p", "decay constant of f_p", "-", at_least(0.0), "0.43"},
        {"C_Y0", "coefficient of the linear term of f_Y", "-", at_least(0.0), "0.0"},
        {"C_Y", "exponent constant of f_Y", "-", at_least(0.0), "2.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"-", "reserved (read, not used)", "-", unused_value, "0.0"},
        {"p_ref", "reference pressure", "stress", positive_value, "100 (kPa)"},
        {"e_max", "reference void ratio of f_e", "-", positive_value, "0.87"},
        {"ε_ampl,ref", "reference strain amplitude", "strain", positive_value, "1e-4"},
        {"A", "factor of the elastic bulk modulus", "-", positive_value, "467"},
        {"a", "void-ratio constant of the bulk modulus", "-", at_least(0.0), "2.2"},
        {"n", "pressure exponent of the bulk modulus", "-", closed(0.0, 1.0), "0.46"},
        {"ν", "Poisson's ratio of the accumulation stiffness", "-", nu_range, "0.32", poisson(2 + 19)},
        {"φ_c", "critical-state friction angle of the flow rule", "**rad**", friction_rad_range, "0.56", friction_rad(2 + 20)},
    },
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_hca<im::linear_elasticity>,
};

// The clay block has 14 constants: C_OCR and C_η stand in place of the f_p and f_Y constants, and
// no places are reserved. After 10 implicit constants this gives 24, with ν at 10 + 11 = 21, φ_c
// at 22, κ at 23 and λ at 24, bounded below by κ. C_c takes its lower end from C_s, parameter 3,
// and its upper end from the number 10, so its range moves with the C_s given. For the sample
// C_OCR = 0.5, get_f_ocr returns exp(-0.5) = 0.61 at an OCR of 2. PROJ_ANGLE defaults to 0 in the
// clay entries and to 1.3 in the catalogued sand ones.
const model_entry hca_clay_avhp_entry{
    .name = "HCA_CLAY_AVHP",
    .catalogue = {32, 315, 24, 6,
                  "OCR,PRE_STRESS,PLASTIC_STRAIN,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FAMPL,FETA,"
                  "FE,FOCR,VOID_RATIO,CONVERGENCE_MCC,N0,CYCLIC_HISTORY0,PW",
                  {16, 2, 8, 100, 106, 102, 101, 103, 105, 104, 1, 108, 110, 111, 30},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR",
                  {1, 8e-06, 0.83969, 0, 1, 1}},
    .integrate = integrate_hca_clay<im::avhp>,
    .check = check_nothing,
    .parameters = {
        {"e_0", "void ratio on the normal compression line at the reference pressure", "-", positive_value,
         "1.2, illustrative clay (values of the program's own tests)"},
        {"C_c", "compression index", "-", {.low = parameter_end(3, false), .high = number_end(10.0, true)}, "0.1"},
        {"C_s", "swelling index", "-", open_closed(0.0, 10.0), "0.02"},
        {"I_v", "viscosity index", "-", open_closed(0.0, 10.0), "0.02"},
        {"D_r", "reference creep rate (0: no creep)", "1/time", at_least(0.0), "1e-6"},
        {"φ_c", "critical-state friction angle", "**rad**", friction_rad_range, "0.4363 (25°)", friction_rad(6)},
        {"C_1", "factor of the rate-independent part of the anelastic strain", "-", at_least(0.0), "0.0"},
        {"C_2", "parameter of the structure-tensor law", "-", at_least(0.0), "2.0"},
        {"C_3", "parameter of the structure-tensor law", "-", at_least(0.0), "0.5"},
        {"K_w", "bulk modulus of the pore water (0: drained)", "stress", at_least(0.0), "0.0"},
        {"C_N1", "multiplier of f_N (0: no accumulation)", "-", at_least(0.0),
         "3.4e-4 (illustrative, the program's own tests)"},
        {"C_N2", "rate constant of f_N", "-", at_least(0.0), "0.55"},
        {"C_N3", "linear part of f_N", "-", at_least(0.0), "6e-5"},
        {"C_ampl", "exponent of the amplitude function", "-", positive_value, "1.6"},
        {"C_e", "void ratio at which f_e vanishes", "-", above_and_below_parameter(0.0, 19), "0.5"},
        {"C_OCR", "constant of f_OCR", "-", at_least(0.0), "0.5"},
        {"C_η", "constant of f_η", "-", at_least(0.0), "0.7"},
        {"p_ref", "reference pressure", "stress", positive_value, "100"},
        {"e_max", "reference void ratio of f_e", "-", positive_value, "1.5"},
        {"ε_ampl,ref", "reference strain amplitude", "strain", positive_value, "1e-4"},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(10 + 11)},
        {"φ_c", "critical-state friction angle", "**rad**", friction_rad_range, "0.5", friction_rad(10 + 12)},
        {"κ", "swelling index of the elastic bulk modulus", "-", positive_value, "0.02"},
        {"λ", "compression index handed to the Cam-clay update", "-", above_parameter(23), "0.1"},
    },
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_hca<im::avhp>,
};

// 17 implicit constants and the 14 of the clay block make 31. λ and κ occur twice, in opposite
// order: λ at 1 is bounded by κ at 2, λ at 31 by κ at 30. The pairs are entered separately and no
// range ties one to the other, so a change of the clay's compressibility has to be made in both.
// PLASTIC_STRAIN and PRE_PRESSURE are listed from slots 109 and 107, the ones named stat_epsplas
// and stat_pc, whereas the AVHP and MCC entries list their plastic strain and PRE_STRESS from
// slots 8 and 2.
const model_entry hca_clay_avisa_entry{
    .name = "HCA_CLAY_AVISA",
    .catalogue = {33, 382, 31, 6,
                  "OCR,PORE_PRESSURE,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,PLASTIC_STRAIN,FAMPL,"
                  "FETA,FE,FOCR,PRE_PRESSURE,VOID_RATIO,CONVERGENCE_MCC,N0,CYCLIC_HISTORY0",
                  {16, 17, 100, 106, 102, 109, 101, 103, 105, 104, 107, 1, 108, 110, 111},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR",
                  {1, 8e-06, 0.83969, 0, 1, 1}},
    .integrate = integrate_hca_clay<im::avisa>,
    .check = check_nothing,
    .parameters = {
        {"λ", "slope of the isotropic normal compression line e = e_i0 − λ ln p′", "-", above_parameter(2),
         "0.1, illustrative clay (values of the program's own tests)"},
        {"κ", "swelling slope", "-", positive_value, "0.02"},
        {"e_i0", "void ratio of the normal compression line at p′ = 1 (stress unit)", "-", positive_value, "1.6"},
        {"ν_h", "Poisson's ratio of the transversely isotropic stiffness", "-", nu_range, "0.3", poisson(4)},
        {"α", "anisotropy factor of the stiffness", "-", positive_value, "1.0"},
        {"M_c", "critical stress ratio in triaxial compression", "-", positive_value, "1.0"},
        {"f_b0", "reference-surface factor", "-", above(1.0), "2.0"},
        {"I_v", "viscosity index", "-", at_least(0.0), "0.02"},
        {"R", "diameter of the elastic range of the intergranular strain", "strain", positive_value, "1e-3"},
        {"m_R", "stiffness multiplier of the intergranular strain anisotropy", "-", at_least(1.0), "5.0"},
        {"β_H", "rate of the intergranular back strain", "-", positive_value, "0.1"},
        {"χ_0", "exponent χ at zero accumulated strain", "-", positive_value, "1.0"},
        {"χ_max", "exponent χ after large accumulated strain", "-", at_least_parameter(12), "5.0"},
        {"c_acc", "rate of the accumulated strain", "-", at_least(0.0), "0.5"},
        {"k", "exponent of the reference surface (0: the default shape)", "-", at_least(0.0), "2.0"},
        {"isis", "intergranular strain anisotropy: 1 on, 0 off", "-", one_of(0.0, 1.0), "1"},
        {"K_w", "bulk modulus of the pore water (0: drained)", "stress", at_least(0.0), "0.0"},
        {"C_N1", "multiplier of f_N (0: no accumulation)", "-", at_least(0.0),
         "3.4e-4 (illustrative, the program's own tests)"},
        {"C_N2", "rate constant of f_N", "-", at_least(0.0), "0.55"},
        {"C_N3", "linear part of f_N", "-", at_least(0.0), "6e-5"},
        {"C_ampl", "exponent of the amplitude function", "-", positive_value, "1.6"},
        {"C_e", "void ratio at which f_e vanishes", "-", above_and_below_parameter(0.0, 26), "0.5"},
        {"C_OCR", "constant of f_OCR", "-", at_least(0.0), "0.5"},
        {"C_η", "constant of f_η", "-", at_least(0.0), "0.7"},
        {"p_ref", "reference pressure", "stress", positive_value, "100"},
        {"e_max", "reference void ratio of f_e", "-", positive_value, "1.5"},
        {"ε_ampl,ref", "reference strain amplitude", "strain", positive_value, "1e-4"},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(17 + 11)},
        {"φ_c", "critical-state friction angle", "**rad**", friction_rad_range, "0.5", friction_rad(17 + 12)},
        {"κ", "swelling index of the elastic bulk modulus", "-", positive_value, "0.02"},
        {"λ", "compression index handed to the Cam-clay update", "-", above_parameter(30), "0.1"},
    },
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_hca<im::avisa>,
};

const model_entry hca_clay_mcc_entry{
    .name = "HCA_CLAY_MCC",
    .catalogue = {34, 315, 19, 6,
                  "OCR,PRE_STRESS,PLASTIC_STRAIN,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FAMPL,FETA,"
                  "FE,FOCR,VOID_RATIO,CONVERGENCE_MCC,N0,CYCLIC_HISTORY0,PW",
                  {16, 2, 8, 100, 106, 102, 101, 103, 105, 104, 1, 108, 110, 111, 3},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR",
                  {1, 8e-06, 0.83969, 0, 1, 1}},
    .integrate = integrate_hca_clay<im::mcc>,
    .check = check_nothing,
    .parameters = {
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(1)},
        {"κ", "slope of the unloading line in e − ln p′", "-", positive_value,
         "0.035, Weald clay (Roscoe & Burland 1968; Wood 1990)"},
        {"λ", "slope of the normal compression line in e − ln p′", "-", above_parameter(2), "0.093, Weald clay"},
        {"φ_c", "critical-state friction angle", "**rad**", friction_rad_range, "0.40 (23°, M = 0.9), Weald clay", friction_rad(4)},
        {"K_w", "bulk modulus of the pore water (> 1: locally undrained)", "stress", at_least(0.0), "0.0 (drained)"},
        {"C_N1", "multiplier of f_N (0: no accumulation)", "-", at_least(0.0),
         "3.4e-4 (illustrative, the program's own tests)"},
        {"C_N2", "rate constant of f_N", "-", at_least(0.0), "0.55"},
        {"C_N3", "linear part of f_N", "-", at_least(0.0), "6e-5"},
        {"C_ampl", "exponent of the amplitude function", "-", positive_value, "1.6"},
        {"C_e", "void ratio at which f_e vanishes", "-", above_and_below_parameter(0.0, 14), "0.5"},
        {"C_OCR", "constant of f_OCR", "-", at_least(0.0), "0.5"},
        {"C_η", "constant of f_η", "-", at_least(0.0), "0.7"},
        {"p_ref", "reference pressure", "stress", positive_value, "100"},
        {"e_max", "reference void ratio of f_e", "-", positive_value, "1.5"},
        {"ε_ampl,ref", "reference strain amplitude", "strain", positive_value, "1e-4"},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(5 + 11)},
        {"φ_c", "critical-state friction angle", "**rad**", friction_rad_range, "0.5", friction_rad(5 + 12)},
        {"κ", "swelling index of the elastic bulk modulus", "-", positive_value, "0.02"},
        {"λ", "compression index handed to the Cam-clay update", "-", above_parameter(18), "0.1"},
    },
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_hca<im::mcc>,
};

}  // namespace radide
