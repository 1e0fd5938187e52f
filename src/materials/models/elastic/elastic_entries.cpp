// Entries of the further elastic models: barotropic, unsaturated and Neo-Hookean elasticity.
#include "materials/models/elastic/elastic_entries.h"

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/elastic/further_elastic.h"

namespace radide {

namespace {

model_outcome integrate_barotropic(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  barotropic_elasticity(io.ncomp, io.mech->props, io.dstrain, io.statev, sig, d);
  return model_outcome::success;
}

// Works from the deformation gradient, not the strain increment, and passes no state variables on.
model_outcome integrate_neo_hooke(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  neo_hooke(io.mech->props, sig, d, io.ncomp, io.defgrad);
  return model_outcome::success;
}

// A missing suction counts as 0. The derivative of stress with respect to suction goes to the
// caller's array if there is one, otherwise to scratch, so the model has a place to write in both
// cases.
model_outcome integrate_unsaturated(umat_io& io, voigt6& sig, mat66& d, voigt6& scratch) {
  unsaturated_elasticity(io.ncomp, io.mech->props, io.dstrain, io.suction != nullptr ? *io.suction : 0.0, io.statev,
                         sig, d, io.dsig_ds != nullptr ? *io.dsig_ds : scratch);
  return model_outcome::success;
}

// The component count is part of the common signature but is not needed here.
void start_barotropic(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int) {
  barotropic_start_state(m.props, statev, stress);
}

// The leading numbers 1 and 2 follow the order of the parameter rows in neo_hooke_entry; moving a
// row means changing them too.
constexpr checked_field neo_hooke_c10{1, quantity::positive, "shear parameter C10"};
constexpr checked_field neo_hooke_d1{2, quantity::positive, "compressibility parameter D1"};

}  // namespace

// Designated initialisers must keep the member order of model_entry, and members left out take
// their defaults. The third catalogue number matches the count of parameter rows, here 4, and
// poisson(2) matches the second row.
const model_entry barotropic_elasticity_entry{
    .name = "BAROTROPIC_ELASTICITY",
    .catalogue = {2, 3, 4, 0,
                  "VOID_RATIO,FP,FE",
                  {1, 2, 3},
                  "",
                  "",
                  {}},
    .integrate = integrate_barotropic,
    .check = check_nothing,
    .parameters = {
        {"E0", "Young's modulus factor", "stress", positive_value, "1000 (kPa; illustrative)", young},
        {"ν", "Poisson's ratio", "-", nu_range, "0.25", poisson(2)},
        {"n", "pressure exponent", "-", at_least(0.0), "0.5 (typical of sands)"},
        {"p_ref", "reference pressure (values <= 1 count as 1)", "stress", at_least(0.0), "100 (kPa, atmospheric pressure)"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = false,
    .skip_on_zero = false,
    .stop_reason = "",
    .start_state = start_barotropic,
};

// Names no start function; start_state_from_suction is set instead. The suction itself reaches the
// model through umat_io, not through the parameter rows.
const model_entry unsaturated_elasticity_entry{
    .name = "UNSATURATED_ELASTICITY",
    .catalogue = {3, 1, 4, 0,
                  "E-UNSAT",
                  {1},
                  "",
                  "",
                  {}},
    .integrate = integrate_unsaturated,
    .check = check_nothing,
    .parameters = {
        {"E0", "Young's modulus", "stress", positive_value, "10000 (kPa; illustrative)", young},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(2)},
        {"m", "suction exponent", "-", at_least(0.0), "0.5 (illustrative)"},
        {"s_ref", "reference suction (values <= 1 count as 1)", "stress", at_least(0.0), "100 (kPa; illustrative)"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = false,
    .skip_on_zero = false,
    .stop_reason = "",
    .start_state_from_suction = {1},
};

// Sets neither of the start-state members used by the two entries above. The parameters are not
// the usual moduli: C10 = 500 means a shear modulus of 1000, and D1 = 0.001 means a bulk modulus
// of 2 / 0.001 = 2000.
const model_entry neo_hooke_entry{
    .name = "NEO_HOOKE",
    .catalogue = {9, 1, 2, 0,
                  "",
                  {},
                  "EMPTY",
                  "",
                  {}},
    .integrate = integrate_neo_hooke,
    .check = check_nothing,
    .parameters = {
        {"C10", "half the shear modulus", "stress", positive_value, "500 (kPa; illustrative)", neo_hooke_c10},
        {"D1", "2 / bulk modulus", "1/stress", positive_value, "0.001", neo_hooke_d1},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = false,
    .skip_on_zero = false,
    .stop_reason = "",
};

}  // namespace radide
