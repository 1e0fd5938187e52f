// Entries of the AVISA clay models (the original and the 2022 version).
#include "materials/models/avisa/avisa_entries.h"

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/avisa/avisa.h"

namespace radide {

namespace {

// The version is a template argument, so each instantiation is a plain function that fits the
// integrate field of its entry, while the model code below takes the version as an ordinary
// run-time value. Stress, state variables and tangent are passed on by reference and updated in
// place; only success or cutback travels back through the return value. The last argument is left
// unnamed because nothing here reads it.
template <avisa::version v>
model_outcome integrate_avisa(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  // Positional initialisation: the order must follow the members of call_args (ntens, nstatv,
  // dtime, noel, npt, kstep, kinc). Swapping two of the integers would still compile, yet would,
  // for example, put the wrong element number into the name of the error file.
  const avisa::call_args a{io.ncomp, io.nstate, io.dtime, io.elem, io.point, io.kstep, io.kinc};
  // Must come before the model call, which writes into statev by fixed position. The same minimum
  // of 26 holds for both versions, although AVISA itself documents positions only up to 21.
  require_state_variables(io, avisa::min_state_variables);
  // Starts as false because the model reports a failed increment by setting the flag.
  bool cutback = false;
  avisa::umat_avisa(v, sig, io.statev, d, io.dstrain, io.mech->props, a, cutback);
  return cutback_if(cutback);
}

// Runs the derivation of the start state separately from an increment, so no strain or time step
// is passed. It works on statev in place and needs the start OCR in position 16 beforehand, since
// the void ratio is computed from it.
template <avisa::version v>
void start_avisa(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  avisa::avisa_start_state(v, statev, stress, m.props, ncomp);
}

// The material name and the output file are unnamed because the check prints its own lines and
// ends the run itself; returning from here therefore means that the constants were accepted.
template <avisa::version v>
void check_avisa(material_ty& m, const std::string&, std::FILE*) {
  avisa::check_constants(v, m.mechanical.props);
}

}  // namespace

// Names and positions in the catalogue pair up one to one, 18 of each, so an insertion in one list
// needs its counterpart in the other. Positions are 1-based and fixed for 3D: with ntens = 4 the
// intergranular strain fills only 3 to 6 and the back strain 9 to 12. The order of the parameters
// is the order of props, and limits that refer to another parameter count from 1:
// above_parameter(2) keeps λ above κ (0.1 against 0.02 in the samples), at_least_parameter(12)
// keeps χ_max from falling below χ_0.
const model_entry avisa_entry{
    .name = "AVISA",
    .catalogue = {20, 50, 17, 0,
                  "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
                  "INT_STRAIN13,INT_BACK_STRAIN11,INT_BACK_STRAIN22,INT_BACK_STRAIN33,"
                  "INT_BACK_STRAIN12,INT_BACK_STRAIN23,INT_BACK_STRAIN13,OCR,PORE_PRESSURE,"
                  "SEDIMENTATION1,SEDIMENTATION2,SEDIMENTATION3",
                  {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20},
                  "",
                  "",
                  {}},
    .integrate = integrate_avisa<avisa::version::avisa>,
    .check = check_avisa<avisa::version::avisa>,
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
    },
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_avisa<avisa::version::avisa>,
};

// Differs from the AVISA entry in its state layout: there is no pore pressure at 17, so the
// sedimentation axis moves up to 17 to 19, and statev written for one version cannot be reused for
// the other. The parameter list ends at isis, without K_w, which makes 16 constants; the first 16
// keep the same positions, so references such as above_parameter(2) stay valid in both.
const model_entry avisa_2022_entry{
    .name = "AVISA-2022",
    .catalogue = {21, 50, 16, 0,
                  "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
                  "INT_STRAIN13,INT_BACK_STRAIN11,INT_BACK_STRAIN22,INT_BACK_STRAIN33,"
                  "INT_BACK_STRAIN12,INT_BACK_STRAIN23,INT_BACK_STRAIN13,OCR,SEDIMENTATION1,"
                  "SEDIMENTATION2,SEDIMENTATION3",
                  {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19},
                  "",
                  "",
                  {}},
    .integrate = integrate_avisa<avisa::version::avisa_2022>,
    .check = check_avisa<avisa::version::avisa_2022>,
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
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_avisa<avisa::version::avisa_2022>,
};

}  // namespace radide
