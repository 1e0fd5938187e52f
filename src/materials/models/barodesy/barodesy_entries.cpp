// Entries of barodesy for sand (with intergranular strain) and for clay.
#include "materials/models/barodesy/barodesy_entries.h"

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/barodesy/barodesy.h"
#include "materials/models/barodesy/barodesy_clay.h"

namespace radide {

namespace {

// The state variable count is checked before the integrator sees io.statev, because that routine
// addresses state by fixed position. Stress and tangent go in by reference and the fourth argument
// is ignored. Element, point, step and increment travel in the argument struct, whose order must
// match barodesy::call_args. The integrator reports failure through the cutback flag, which starts
// false, and cutback_if turns it into the outcome.
model_outcome integrate_barodesy(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  require_state_variables(io, barodesy::min_state_variables);
  const barodesy::call_args a{io.ncomp, io.dtime, io.elem, io.point, io.kstep, io.kinc};
  bool cutback = false;
  barodesy::barodesy_igs_isa(sig, io.statev, d, io.strain, io.dstrain, io.mech->props, a, cutback);
  return cutback_if(cutback);
}

// The clay model needs its full 27 state variables, including those it fills for output alone. Its
// call arguments hold just the component count and the time step, so no element or point number
// reaches it. When an increment cannot be integrated, the callee puts stress and state back before
// it sets cutback, so nothing has to be undone here. The total strain serves state variable 13
// only.
model_outcome integrate_barodesy_clay(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  require_state_variables(io, barodesy_clay::n_state_variables);
  bool cutback = false;
  barodesy_clay::barodesy_clay(sig, io.statev, d, io.strain, io.dstrain, io.mech->props, {io.ncomp, io.dtime}, cutback);
  return cutback_if(cutback);
}

// Reorders the arguments for the sand routine, which takes the component count last, after the
// constants.
void start_barodesy(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  barodesy::barodesy_start_state(statev, stress, m.props, ncomp);
}

// The component count is dropped because the clay routine works from the mean pressure, which
// needs only the three normal stresses. A void ratio above 100 is read as 100 + OCR: a start value
// of 102 asks for an OCR of 2 and is replaced by the matching void ratio. The start stress must
// therefore be known before this call.
void start_barodesy_clay(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int) {
  barodesy_clay::barodesy_clay_start_state(statev, stress, m.props);
}

// Only the constants are passed on; the material name and the output stream are not used.
void check_barodesy(material_ty& m, const std::string&, std::FILE*) { barodesy::check_material(m.mechanical.props); }

// Invalid constants end the run here, while a reference stress other than 1 merely warns.
void check_barodesy_clay(material_ty& m, const std::string&, std::FILE*) {
  barodesy_clay::check_material(m.mechanical.props);
}

}  // namespace

// Constants are known by their position, counted from 1. The four unread rows keep places 6 to 9
// occupied, and above_parameter(4) and at_least_parameter(14) refer to κ and χ by number, so a row
// added or removed shifts these references as well as the user's input. With χ = 6, a χ_max of 5
// is out of range. The state names pair in order with the index list, so INT_STRAIN11 is state
// variable 3 and OCR is 35.
const model_entry barodesy_entry{
    .name = "BARODESY",
    .catalogue = {24, 39, 17, 0,
                  "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
                  "INT_STRAIN13,INT_BACK_STRAIN11,INT_BACK_STRAIN22,INT_BACK_STRAIN33,"
                  "INT_BACK_STRAIN12,INT_BACK_STRAIN23,INT_BACK_STRAIN13,STRESS_MEAN,STRESS_DEV,OCR",
                  {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 31, 32, 35},
                  "",
                  "",
                  {}},
    .integrate = integrate_barodesy,
    .check = check_barodesy,
    .parameters = {
        {"φ_c", "critical-state friction angle", "**degree**", friction_deg_range,
         "30, illustrative sand (values of the program's own tests)", friction_deg(1)},
        {"N", "intercept of the critical-state line in ln(1 + e) − ln(2p/σ*)", "-", positive_value, "1.3"},
        {"λ", "compression index (slope in ln(1 + e) − ln p)", "-", above_parameter(4), "0.1"},
        {"κ", "swelling index", "-", positive_value, "0.02"},
        {"σ*", "reference stress (1 in kPa)", "stress", positive_value, "1.0"},
        {"-", "not read", "-", unused_value, "0.0"},
        {"-", "not read", "-", unused_value, "0.0"},
        {"-", "not read", "-", unused_value, "0.0"},
        {"-", "not read", "-", unused_value, "0.0"},
        {"m_T", "stiffness multiplier after a 90° change", "-", at_least(1.0), "2.0"},
        {"m_R", "stiffness multiplier after a reversal", "-", at_least(1.0), "5.0"},
        {"R", "radius of the intergranular strain range", "strain", positive_value, "1e-4"},
        {"β_R", "exponent of the intergranular strain evolution", "-", positive_value, "0.5"},
        {"χ", "exponent of the stiffness interpolation", "-", positive_value, "6.0"},
        {"χ_max", "exponent of the back-strain variant after large accumulated strain", "-", at_least_parameter(14), "6.0"},
        {"c_a", "rate of the accumulated-strain measure", "-", at_least(0.0), "0.5"},
        {"variant", "intergranular strain variant: 0 intergranular strain with back strain, 1 ISA intergranular strain", "-",
         one_of(0.0, 1.0), "1"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "",
    .start_state = start_barodesy,
};

// The ten rows must stay in the order in which the model numbers its constants. m_R comes before
// m_T here, the reverse of the sand entry, so a list of constants cannot be carried over
// unchanged. The name OCR points to state variable 14, the ratio pe/p, which the start routine
// also sets.
const model_entry barodesy_clay_entry{
    .name = "BARODESY-CLAY",
    .catalogue = {25, 27, 10, 0,
                  "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
                  "INT_STRAIN13,INT_STRAIN_MODE,OCR",
                  {1, 2, 3, 4, 5, 6, 7, 8, 14},
                  "",
                  "",
                  {}},
    .integrate = integrate_barodesy_clay,
    .check = check_barodesy_clay,
    .parameters = {
        {"φ_c", "critical-state friction angle", "**degree**", friction_deg_range,
         "25, illustrative clay (values of the program's own tests)", friction_deg(1)},
        {"N", "intercept of the normal compression line in ln(1 + e) − ln p", "-", positive_value, "1.2"},
        {"λ", "compression index", "-", above_parameter(4), "0.1"},
        {"κ", "swelling index", "-", positive_value, "0.02"},
        {"σ*", "reference stress (1 in kPa; another value warns)", "stress", positive_value, "1.0"},
        {"m_R", "stiffness factor after a reversal", "-", at_least(1.0), "5.0"},
        {"m_T", "stiffness factor after a 90° change", "-", at_least(1.0), "2.0"},
        {"R", "radius of the intergranular strain", "strain", positive_value, "1e-4"},
        {"β_r", "exponent of the intergranular strain evolution", "-", positive_value, "0.5"},
        {"χ", "exponent of the stiffness interpolation", "-", positive_value, "6.0"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "",
    .start_state = start_barodesy_clay,
};

}  // namespace radide
