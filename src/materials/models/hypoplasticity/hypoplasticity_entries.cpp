// Entries of the sand hypoplasticity with intergranular strain and of its ISA variant.
#include "materials/models/hypoplasticity/hypoplasticity_entries.h"

#include "database/contact_records.h"
#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/hypoplasticity/hypo_isa.h"
#include "materials/models/hypoplasticity/hypoplasticity.h"

namespace radide {

namespace {

// Adapts the material interface to the constitutive routine. The state-variable requirement comes
// first because the routine reads and writes variables up to 15 by index without testing the
// length itself. Stress, tangent and state are handed over directly, so the routine updates them
// in place, and its integer error becomes a cutback request when it is not zero. The last tensor
// argument is not used by this model.
model_outcome integrate_hypoplasticity(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const mechanical_ty& m = *io.mech;
  require_state_variables(io, hypoplasticity_min_state_variables);
  int error = 0;
  hypoplasticity(io.elem, io.kstep, io.kinc, io.point, io.ncomp, m.nprops, io.nstate, io.dtime, io.statev, m.props,
                 m.options, m.p_min, io.dstrain, sig, d, error);
  return cutback_if(error != 0);
}

// Same adapter pattern as for the sand model, but the required number of state variables depends
// on the component count: the full minimum for six components and two fewer for any other count.
// The time argument is a pair whose second entry is the constant 1.0 rather than a value from io.
// The cutback flag starts false, so a routine that leaves it alone reports success.
model_outcome integrate_hypo_isa(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const mechanical_ty& m = *io.mech;
  require_state_variables(io, io.ncomp == 6 ? hypo_isa::min_state_variables : hypo_isa::min_state_variables - 2);
  bool cutback = false;
  hypo_isa::hypoplasticity_isa(sig, io.statev, d, io.dstrain, {io.time, 1.0}, io.dtime, io.ncomp, io.nstate, m.props,
                               m.nprops, io.coords, io.elem, io.point, io.kstep, io.kinc, cutback);
  return cutback_if(cutback);
}

// Fills in the mobilised friction angle before the first integration call, so that variable 13
// already matches the initial stress. The angle follows from the stress alone, which is why the
// material record is ignored here. The other state variables, such as the void ratio, are not set
// by this hook.
void start_hypoplasticity(const mechanical_ty&, std::span<double> statev, const voigt6& stress, int ncomp) {
  hypoplasticity_start_state(statev, stress, ncomp);
}

// Forwards just the property list; the material name and the output file of the common check
// signature are dropped. The sand entry below registers check_nothing in this place.
void check_hypo_isa(material_ty& m, const std::string&, std::FILE*) { hypo_isa::check_material(m.mechanical.props); }

}  // namespace

// Parameter positions count from 1, and bounds that refer to another row use them:
// above_parameter(5) on e_c0 points to e_d0, and at_least_parameter(10) on m_R points to m_T.
// Inserting or moving a row means renumbering these references and the reader of the property
// list. The seventh value is a ratio, so 1.054 and 1.15 give a maximum void ratio of about 1.212.
// The state-variable indices jump from 7 to 13 because the integration leaves 8 to 12 untouched.
const model_entry hypoplasticity_entry{
    .name = "HYPOPLASTICITY",
    .catalogue = {10, 21, 15, 0,
                  "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
                  "INT_STRAIN13,PHI-MOB,STRESS-PW,PROJ",
                  {1, 2, 3, 4, 5, 6, 7, 13, 14, 15},
                  "",
                  "",
                  {}},
    .integrate = integrate_hypoplasticity,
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
    },
    .family = model_family::hypoplastic,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_hypoplasticity,
    .interface_soil = {{contact_law_kind::hypoplasticity_stutz, contact_law_kind::hypoplasticity_radide,
                        contact_law_kind::hypoplasticity_radide_div}},
};

const model_entry hypo_isa_entry{
    .name = "HYPO-ISA",
    .catalogue = {17, 120, 21, 0,
                  "VOID_RATIO,STRESS-PW,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,"
                  "INT_STRAIN23,INT_STRAIN13,INT_BACK_STRAIN11,INT_BACK_STRAIN22,INT_BACK_STRAIN33,"
                  "INT_BACK_STRAIN12,INT_BACK_STRAIN23,INT_BACK_STRAIN13",
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                  "",
                  "",
                  {}},
    .integrate = integrate_hypo_isa,
    .check = check_hypo_isa,
    .parameters = {
        {"φ_c", "critical-state friction angle", "**rad**", friction_rad_range,
         "0.576 (33°), Karlsruhe fine sand (values of the program's own tests)", friction_rad(1)},
        {"h_s", "granular hardness", "stress", positive_value, "4.0e6 (kPa)"},
        {"n", "exponent of the compression law", "-", open_closed(0.0, 1.0), "0.27"},
        {"e_d0", "minimum void ratio at zero pressure", "-", positive_value, "0.677"},
        {"e_c0", "critical void ratio at zero pressure", "-", above_parameter(4), "1.054"},
        {"e_i0", "maximum void ratio at zero pressure", "-", above_parameter(5), "1.212"},
        {"α", "exponent of the density factor", "-", positive_value, "0.14"},
        {"β", "exponent of the stiffness factor", "-", positive_value, "2.5"},
        {"m_R", "stiffness multiplier inside the elastic strain range", "-", at_least(1.0), "5.0"},
        {"R", "size of the elastic strain range", "strain", positive_value, "1e-4"},
        {"β_h,max", "back-strain hardening at full alignment", "-", positive_value, "0.5"},
        {"χ_0", "exponent χ without cyclic history", "-", positive_value, "4.6"},
        {"χ_max", "exponent χ after many cycles", "-", at_least_parameter(12), "11.0"},
        {"c_χ", "rate constant of the χ weight (0: χ stays χ_0)", "-", at_least(0.0), "0.5"},
        {"c_a", "rate constant of the cyclic-mobility vector", "-", at_least(0.0), "100"},
        {"β_h,min", "back-strain hardening at zero alignment", "-", at_least(0.0), "0.1"},
        {"E_ph", "Young's modulus of the model's own phantom elasticity (<= 1e-12: off)", "stress", at_least(0.0), "0.0"},
        {"ν_ph", "Poisson's ratio of the phantom elasticity", "-", nu_range, "0.3",
         {18, quantity::poisson, "Poisson's ratio nu", 17}},
        {"p_min", "minimum mean effective pressure", "stress", at_least(0.0), "0.5 (kPa)"},
        {"K_w", "bulk modulus of the pore water (> 0: locally undrained)", "stress", at_least(0.0), "0.0"},
        {"method", "integration: 1 forward Euler, 2 forward Euler with refined memory updates", "-", one_of(1.0, 2.0), "1"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "",
};

}  // namespace radide
