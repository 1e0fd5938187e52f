// Entries of the AVISA clay models (the original and the 2022 version).
#include "materials/models/avisa/avisa_entries.h"

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/avisa/avisa.h"

namespace radide {

namespace {

template <avisa::version v>
model_outcome integrate_avisa(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const avisa::call_args a{io.ncomp, io.nstate, io.dtime, io.elem, io.point, io.kstep, io.kinc};
  require_state_variables(io, avisa::min_state_variables);
  bool cutback = false;
  avisa::umat_avisa(v, sig, io.statev, d, io.dstrain, io.mech->props, a, cutback);
  return cutback_if(cutback);
}

template <avisa::version v>
void start_avisa(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  avisa::avisa_start_state(v, statev, stress, m.props, ncomp);
}

template <avisa::version v>
void check_avisa(material_ty& m, const std::string&, std::FILE*) {
  avisa::check_constants(v, m.mechanical.props);
}

}  // namespace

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
    .ranges = {poisson(4)},
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_avisa<avisa::version::avisa>,
};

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
    .ranges = {poisson(4)},
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_avisa<avisa::version::avisa_2022>,
};

}  // namespace radide
