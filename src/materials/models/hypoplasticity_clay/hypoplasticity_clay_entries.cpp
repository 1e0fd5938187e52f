// Entry of the clay hypoplasticity.
#include "materials/models/hypoplasticity_clay/hypoplasticity_clay_entries.h"

#include <span>
#include <string>
#include <vector>

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/hypoplasticity_clay/hypoplasticity_clay.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Adapts the host's call to the kernel: sig, d and io.statev go in directly, so the kernel works
// on the caller's own arrays, and its outcome is then mapped to the host's model_outcome. The
// fourth argument stays unnamed because this model has no use for it.
model_outcome integrate_hypoplasticity_clay(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const auto n = static_cast<std::size_t>(io.ncomp);
  // The length requirement is stated before the kernel gets io.statev, since the kernel addresses
  // state variables by fixed position.
  require_state_variables(io, hypoplasticity_clay::min_state_variables);
  // Stress and strain increment are cut to the first io.ncomp components, so with ncomp = 4 the
  // kernel sees four values of each, although sig has room for six.
  const auto r =
      hypoplasticity_clay::hypoplasticity_clay(std::span(sig).first(n), io.statev, d, std::span(io.dstrain).first(n),
                                               io.dtime, io.ncomp, io.mech->props, io.coords, io.elem, io.kstep, io.kinc);
  // A missing void ratio is an error and not a cutback, because a smaller increment could not
  // supply the missing input; stop_reason in the entry below tells the user what to give.
  if (r == hypoplasticity_clay::outcome::no_void_ratio) return model_outcome::error;
  return cutback_if(r == hypoplasticity_clay::outcome::cutback);
}

// Passes the initial stress and the parameters to the kernel's own start routine, so that the
// layout of the state variables is known in one place only.
void start_hypoplasticity_clay(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  hypoplasticity_clay::start_state(statev, stress, ncomp, m.props);
}

// Parameter 22, when given, is the initial void ratio (up to 10) or 10 + OCR: never negative, as
// its range says; zero gives no void ratio (the first call asks for one).
void check_hypoplasticity_clay(material_ty& m, const std::string& name, std::FILE*) {
  hypoplasticity_clay::check_material(m.mechanical.props, name);
}

}  // namespace

// The order of the parameter rows is their number: above_parameter(4) in the third row means κ*,
// so λ* = 0.1 passes with κ* = 0.02, and "parameter 22" in stop_reason is the last row. Inserting
// or moving a row therefore means changing these references and the kernel's indices too. The two
// optional parameters are the last two rows, n and e_0. In e_0 a value above 10 carries the OCR,
// so 11.0 means OCR 1.
const model_entry hypoplasticity_clay_entry{
    .name = "HYPOPLASTICITY-CLAY",
    .catalogue = {23, 40, 20, 0,
                  "VOID_RATIO,OCR,RHO",
                  {7, 15, 12},
                  "",
                  "",
                  {}},
    .integrate = integrate_hypoplasticity_clay,
    .check = check_hypoplasticity_clay,
    .parameters = {
        {"φ_c", "critical-state friction angle", "**degree**", friction_deg_range,
         "25, illustrative clay (values of the program's own tests)", friction_deg(1)},
        {"p_t", "shift of the mean stress (tensile strength)", "stress", at_least(0.0), "0.0"},
        {"λ*", "slope of the normal compression line in ln(1 + e) − ln p", "-", above_parameter(4), "0.1"},
        {"κ*", "slope of the unloading line", "-", positive_value, "0.02"},
        {"N*", "ln(1 + e) on the normal compression line at p = 1 (stress unit)", "-", positive_value, "1.3"},
        {"ν_hh", "Poisson-type parameter", "-", positive_value, "0.3"},
        {"α_G", "stiffness anisotropy (below 0.01: 1)", "-", at_least(0.0), "1.0"},
        {"k", "rate of structure degradation", "-", any_value, "0.0"},
        {"A", "weight of the deviatoric strain in the structure damage", "-", any_value, "0.1"},
        {"s_f", "final structure value", "-", any_value, "1.0"},
        {"R", "radius of the intergranular strain", "strain", at_least(0.0), "1e-4"},
        {"β_r", "exponent of the intergranular strain evolution", "-", at_least(0.0), "0.2"},
        {"χ", "interpolation exponent", "-", at_least(0.0), "6.0"},
        {"G_0", "coefficient of the very-small-strain stiffness; intergranular strain on when > 0.5", "-", at_least(-1.0),
         "0.0"},
        {"n_g", "pressure exponent of that stiffness", "-", any_value, "0.75"},
        {"m_T/m_R", "ratio of the stiffness multipliers", "-", at_least(0.0), "0.5"},
        {"K_w", "bulk modulus of the pore water (0: drained)", "stress", at_least(0.0), "0.0"},
        {"vertical", "axis of the transverse isotropy", "-", one_of(1.0, 2.0, 3.0), "3"},
        {"α_E", "anisotropy of Young's modulus (below 0.01: α_G^1.25)", "-", any_value, "0.0"},
        {"α_ν", "anisotropy of Poisson's ratio (below 0.01: α_G)", "-", any_value, "0.0"},
        {"n", "exponent of the asymptotic state boundary surface (optional; used when >= 1e-5)", "-", any_value, "0.0"},
        {"e_0", "initial void ratio, or 10 + OCR (optional; read only when `VOID_RATIO` is not given; 0: not given)", "-", at_least(0.0),
         "11.0 (OCR 1)"},
    },
    .family = model_family::none,
    .optional_props = 2,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "needs an initial void ratio: give parameter 22 or an initial VOID_RATIO",
    .start_state = start_hypoplasticity_clay,
};

}  // namespace radide
