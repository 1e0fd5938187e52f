// Entry of the ISA sand model.
#include "materials/models/isa_sand/isa_sand_entries.h"

#include <span>

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/isa_sand/isa_sand.h"

namespace radide {

namespace {

model_outcome integrate_isa_sand(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const auto n = static_cast<std::size_t>(io.ncomp);
  require_state_variables(io, isa_sand::min_state_variables);
  voigt6 stran0{};  // total strain at the start of the increment
  for (int i = 0; i < io.ncomp; ++i) stran0[i] = io.strain[i] - io.dstrain[i];
  bool cutback = false;
  isa_sand::umat_isa(std::span(sig).first(n), io.statev, d, std::span(stran0).first(n),
                     std::span(io.dstrain).first(n), io.dtime, io.ncomp, io.mech->props, io.kstep, io.kinc, cutback);
  return cutback_if(cutback);
}

void start_isa_sand(const mechanical_ty& m, std::span<double> statev, const voigt6&, int ncomp) {
  isa_sand::isa_start_state(statev, m.props, ncomp);
}

}  // namespace

const model_entry isa_sand_entry{
    .name = "ISA-SAND",
    .catalogue = {11, 50, 22, 0,
                  "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
                  "INT_STRAIN13,INT_BACK_STRAIN11,INT_BACK_STRAIN22,INT_BACK_STRAIN33,"
                  "INT_BACK_STRAIN12,INT_BACK_STRAIN23,INT_BACK_STRAIN13,LODE,ALPHA,SIG1,SIG2,SIG3,"
                  "STRESS-PW",
                  {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 31, 32, 33, 34, 35, 2},
                  "",
                  "",
                  {}},
    .integrate = integrate_isa_sand,
    .check = check_nothing,
    .ranges = {poisson(8)},
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_isa_sand,
};

}  // namespace radide
