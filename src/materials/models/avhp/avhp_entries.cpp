// Entry of the AVHP clay model.
#include "materials/models/avhp/avhp_entries.h"

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/avhp/avhp.h"

namespace radide {

namespace {

// The aggregate is filled by position, so the order of the io members must follow call_args:
// ntens, nstatv, dtime, noel, npt, kstep, kinc. The state-variable requirement comes before the
// integration, which uses positions of statev up to 35. A fault comes back through the cutback
// flag and is turned into the model outcome here.
model_outcome integrate_avhp(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const avhp::call_args a{io.ncomp, io.nstate, io.dtime, io.elem, io.point, io.kstep, io.kinc};
  require_state_variables(io, avhp::min_state_variables);
  bool cutback = false;
  avhp::umat_avhp(sig, io.statev, d, io.dstrain, io.mech->props, a, cutback);
  return cutback_if(cutback);
}

// Hands over the same start-state derivation that the first increment relies on, so the initial
// void ratio and OCR exist in statev before a strain increment is integrated.
void start_avhp(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  avhp::avhp_start_state(statev, stress, m.props, ncomp);
}

void check_avhp(material_ty& m, const std::string&, std::FILE*) { avhp::check_material(m.mechanical.props); }

}  // namespace

// The parameter order is the order of props(1..10), and two entries refer to it by number: the
// lower end of C_c is parameter 3 (C_s), and the friction check names parameter 6 (φ_c). Moving a
// row means changing these numbers. The output names pair with state variables 1, 16 and 26.
const model_entry avhp_entry{
    .name = "AVHP",
    .catalogue = {22, 40, 10, 0,
                  "VOID_RATIO,OCR,PC",
                  {1, 16, 26},
                  "",
                  "",
                  {}},
    .integrate = integrate_avhp,
    .check = check_avhp,
    .parameters = {
        {"e_0", "void ratio on the normal compression line at the reference pressure", "-", positive_value,
         "1.2, illustrative clay (values of the program's own tests)"},
        {"C_c", "compression index", "-", {.low = parameter_end(3, false), .high = number_end(10.0, true)}, "0.1"},
        {"C_s", "swelling index", "-", open_closed(0.0, 10.0), "0.02"},
        {"I_v", "viscosity index", "-", open_closed(0.0, 10.0), "0.02"},
        {"D_r", "reference creep rate (0: no creep)", "1/time", at_least(0.0), "1e-6"},
        {"φ_c", "critical-state friction angle", "**rad**", friction_rad_range, "0.4363 (25°)", friction_rad(6)},
        {"C_1", "factor of the rate-independent part of the anelastic strain", "-", at_least(0.0), "0.0"},
        {"C_2", "parameter of the structure-tensor law", "-", at_least(0.0), "2.0"},
        {"C_3", "parameter of the structure-tensor law", "-", at_least(0.0), "0.5"},
        {"K_w", "bulk modulus of the pore water (0: drained)", "stress", at_least(0.0), "0.0"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "",
    .start_state = start_avhp,
};

}  // namespace radide
