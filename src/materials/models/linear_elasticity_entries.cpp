// Entry of the linear-elastic model.
#include "materials/models/linear_elasticity_entries.h"

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/linear_elasticity.h"

namespace radide {

namespace {

// Hands the first two properties to the model by way of props. The outcome is success in every
// case, because the linear update has no iteration that could fail and reports no error.
model_outcome integrate_linear_elasticity(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  linear_elasticity(io.mech->nprops, io.mech->props, sig, d, io.dstrain, io.ncomp);
  return model_outcome::success;
}

}  // namespace

// Carries no state-variable names or numbers and sets no start state. The rows follow the order in
// which the model reads props, E then ν, and poisson(2) repeats the place of ν.
const model_entry linear_elasticity_entry{
    .name = "LINEAR_ELASTICITY",
    .catalogue = {1, 1, 2, 0,
                  "",
                  {},
                  "EMPTY",
                  "",
                  {}},
    .integrate = integrate_linear_elasticity,
    .check = check_nothing,
    .parameters = {
        {"E", "Young's modulus", "stress", positive_value, "50000 (kPa; medium dense sand, illustrative)", young},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(2)},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = false,
    .skip_on_zero = false,
    .stop_reason = "",
    .traits = {.elastic_constants = true},
};

}  // namespace radide
