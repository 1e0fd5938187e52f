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

model_outcome integrate_mcc(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const mechanical_ty& m = *io.mech;
  return cutback_if(
      !mcc(io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.statev, m.props, m.options, m.p_min, io.dstrain, sig, d));
}

void start_mcc(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  mcc_start_state(statev, m.props, m.options, m.p_min, stress, ncomp);
}

void start_modified_camclay(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  modified_camclay_start_state(statev, stress, ncomp, m);
}

model_outcome integrate_modified_camclay(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  return cutback_if(!modified_camclay(sig, io.statev, d, io.dstrain, io.dtime, io.ncomp, *io.mech, io.kstep, io.kinc));
}

// The rate-form Modified Cam clay integrates with INTEGRATION = 1 (modified Euler) or 2
// (Euler-Richardson) only.
void check_modified_camclay(material_ty& m, const std::string& name, std::FILE*) {
  const mechanical_ty& mech = m.mechanical;
  for (std::size_t i = 0; i < mech.control_names.size() && i < mech.controls.size(); ++i)
    if (mech.control_names[i] == "INTEGRATION" && static_cast<int>(mech.controls[i]) != 1 &&
        static_cast<int>(mech.controls[i]) != 2)
      report_error("The control INTEGRATION of the MODIFIED-CAM-CLAY material " + name +
                   " must be 1 (modified Euler) or 2 (Euler-Richardson); " + real8_to_string(mech.controls[i]) +
                   " was given.");
}

}  // namespace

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
    .ranges = {poisson(1), friction_rad(4)},
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_mcc,
};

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
    .ranges = {poisson(1), friction_deg(4)},
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "",
    .start_state = start_modified_camclay,
};

}  // namespace radide
