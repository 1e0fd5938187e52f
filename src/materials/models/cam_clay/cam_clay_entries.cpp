// Entries of the Cam clay models: MCC and the rate-form Modified Cam clay.
#include "materials/models/cam_clay/cam_clay_entries.h"

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/cam_clay/mcc.h"
#include "materials/models/cam_clay/modified_camclay.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// mcc returns true on success, hence the negation. It returns false when the strain increment is
// not integrable or when the entry state has no usable compressive mean effective stress. A NaN
// does not come back as a cutback: mcc writes its error file and ends the run. A substep whose
// Newton iteration fails is flagged in state variable 6 and the call still returns true.
model_outcome integrate_mcc(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const mechanical_ty& m = *io.mech;
  return cutback_if(
      !mcc(io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.statev, m.props, m.options, m.p_min, io.dstrain, sig, d));
}

// Passes p_min and the options so that the start stress is projected as in an increment, which
// lets both find the same yield pressure. The preconsolidation pressure is then held between 1 and
// 200 times that value. At p = 100 and q = 0 the yield pressure is 100, so an input of 50 becomes
// 100 with OCR 1, and 30000 becomes 20000 with OCR 200.
void start_mcc(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  mcc_start_state(statev, m.props, m.options, m.p_min, stress, ncomp);
}

// Unlike mcc_start_state, this routine takes the whole mechanical record, placed after the
// component count.
void start_modified_camclay(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  modified_camclay_start_state(statev, stress, ncomp, m);
}

// Success is again true and is negated for cutback_if. The time step is handed over, which mcc
// does not receive, but element and point are not.
model_outcome integrate_modified_camclay(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  return cutback_if(!modified_camclay(sig, io.statev, d, io.dstrain, io.dtime, io.ncomp, *io.mech, io.kstep, io.kinc));
}

// The rate-form Modified Cam clay integrates with INTEGRATION = 1 (modified Euler) or 2
// (Euler-Richardson) only.
void check_modified_camclay(material_ty& m, const std::string& name, std::FILE*) {
  // Names and values are paired by index, and the loop ends with the shorter list, so a name
  // without a value is not tested. The value is truncated before the comparison: 1.5 counts as 1,
  // whereas 0.9 becomes 0 and is reported. If no control is called INTEGRATION, nothing is
  // reported.
  const mechanical_ty& mech = m.mechanical;
  for (std::size_t i = 0; i < mech.control_names.size() && i < mech.controls.size(); ++i)
    if (mech.control_names[i] == "INTEGRATION" && static_cast<int>(mech.controls[i]) != 1 &&
        static_cast<int>(mech.controls[i]) != 2)
      report_error("The control INTEGRATION of the MODIFIED-CAM-CLAY material " + name +
                   " must be 1 (modified Euler) or 2 (Euler-Richardson); " + real8_to_string(mech.controls[i]) +
                   " was given.");
}

}  // namespace

// φ_c is in radians because mcc passes it straight to the sine: 0.40 gives M = 6 · 0.389 / (3 −
// 0.389), about 0.9. λ must exceed κ since mcc divides by λ − κ. Pore water acts only for K_w
// above 1, so 0.5 is in range yet behaves as drained. State variables 4 to 6 are reset by each
// integrated increment and carry no name here, while 8 accumulates.
const model_entry mcc_entry{
    .name = "MCC",
    .catalogue = {18, 20, 5, 0,
                  "VOID_RATIO,PRE_STRESS,PW,PLASTIC_STRAIN,OCR",
                  {1, 2, 3, 8, 16},
                  "",
                  "",
                  {}},
    .integrate = integrate_mcc,
    .check = check_nothing,
    .parameters = {
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(1)},
        {"κ", "slope of the unloading line in e − ln p′", "-", positive_value,
         "0.035, Weald clay (Roscoe & Burland 1968; Wood 1990)"},
        {"λ", "slope of the normal compression line in e − ln p′", "-", above_parameter(2), "0.093, Weald clay"},
        {"φ_c", "critical-state friction angle", "**rad**", friction_rad_range, "0.40 (23°, M = 0.9), Weald clay", friction_rad(4)},
        {"K_w", "bulk modulus of the pore water (> 1: locally undrained)", "stress", at_least(0.0), "0.0 (drained)"},
    },
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_mcc,
    // PRE_STRESS 0 leaves the pre-consolidation pressure to the yield surface through the start
    // stress; a negative one is no pressure a clay has seen.
    .initial_statev_ranges = {{"VOID_RATIO", void_ratio_range, "void ratio"},
                              {"PRE_STRESS", at_least(0.0), "pre-consolidation pressure"}},
};

// Here φ_c is in degrees, unlike MCC, so the same clay is entered as 23 instead of 0.40. The nine
// control names pair by position with the nine values, so INTEGRATION is 1 and MIN_SUBSIZE 1e-05;
// a new control needs both. The meaning of f_1 depends on kind: with kind 0, f_1 = 2 and an OCR of
// 2 the factor is 2^(−2) = 0.25, and with kind 1 it is 1 on the yield surface, where F = 0.
const model_entry modified_camclay_entry{
    .name = "MODIFIED-CAM-CLAY",
    .catalogue = {19, 13, 11, 9,
                  "VOID_RATIO,PC,PLASTIC_STRAIN,PW,E50,PC0,OCR,FYIELD,CSL,LODE,STRESS-P,STRESS-Q",
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                  "",
                  "INTEGRATION,TOL_STRESS,TOL_PC,JACOBI,NUM_DIFF,PERTURBATION,MIN_PRESSURE,"
                  "ALLOW_CUTBACK,MIN_SUBSIZE",
                  {1, 1e-06, 1, 1, 2, 1e-06, 0.01, 0, 1e-05}},
    .integrate = integrate_modified_camclay,
    .check = check_modified_camclay,
    .parameters = {
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(1)},
        {"κ", "slope of the unloading line in e − ln p′", "-", positive_value, "0.035, Weald clay (Wood 1990)"},
        {"λ", "slope of the normal compression line in e − ln p′", "-", above_parameter(2), "0.093, Weald clay"},
        {"φ_c", "critical-state friction angle", "**degree**", friction_deg_range, "23, Weald clay", friction_deg(4)},
        {"N", "void ratio of the normal compression line at p′ = 1 (stress unit)", "-", positive_value,
         "1.5 (illustrative, kPa)"},
        {"β", "shape of the ellipse on the wet side (1: the ellipse)", "-", positive_value, "1.0"},
        {"K", "ratio M_e/M_c of the critical stress ratios in extension and compression (Lode dependence; 1: none)",
         "-", closed(0.6, 1.0), "0.9"},
        {"K_w", "bulk modulus of the pore water (0: drained)", "stress", at_least(0.0), "0.0"},
        {"kind", "plastic multiplier: 0 a power of the overconsolidation ratio, 1 an exponential of the yield function",
         "-", one_of(0.0, 1.0), "0"},
        {"f_1",
         "exponent of the plastic multiplier: OCR^(−f_1) (kind 0) or exp(f_1 F / p^f_2) with the yield-function "
         "value F (kind 1)",
         "-", at_least(0.0), "2.0"},
        {"f_2", "pressure exponent of the kind-1 multiplier (not used with kind 0)", "-", at_least(0.0), "0.0"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "",
    .start_state = start_modified_camclay,
    .initial_statev_ranges = {{"VOID_RATIO", void_ratio_range, "void ratio"}},
};

}  // namespace radide
