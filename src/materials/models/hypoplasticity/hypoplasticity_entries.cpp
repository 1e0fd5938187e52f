// Entries of the sand hypoplasticity with intergranular strain and of its ISA variant.
#include "materials/models/hypoplasticity/hypoplasticity_entries.h"

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/hypoplasticity/hypo_isa.h"
#include "materials/models/hypoplasticity/hypoplasticity.h"

namespace radide {

namespace {

model_outcome integrate_hypoplasticity(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const mechanical_ty& m = *io.mech;
  require_state_variables(io, hypoplasticity_min_state_variables);
  int error = 0;
  hypoplasticity(io.elem, io.kstep, io.kinc, io.point, io.ncomp, m.nprops, io.nstate, io.dtime, io.statev, m.props,
                 m.options, m.p_min, io.dstrain, sig, d, error);
  return cutback_if(error != 0);
}

model_outcome integrate_hypo_isa(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const mechanical_ty& m = *io.mech;
  require_state_variables(io, io.ncomp == 6 ? hypo_isa::min_state_variables : hypo_isa::min_state_variables - 2);
  bool cutback = false;
  hypo_isa::hypoplasticity_isa(sig, io.statev, d, io.dstrain, {io.time, 1.0}, io.dtime, io.ncomp, io.nstate, m.props,
                               m.nprops, io.coords, io.elem, io.point, io.kstep, io.kinc, cutback);
  return cutback_if(cutback);
}

void check_hypo_isa(material_ty& m, const std::string&, std::FILE*) { hypo_isa::check_material(m.mechanical.props); }

}  // namespace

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
    .ranges = {friction_rad(1)},
    .family = model_family::hypoplastic,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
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
    .ranges = {friction_rad(1), {18, quantity::poisson, "Poisson's ratio nu", 17}},
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "",
};

}  // namespace radide
