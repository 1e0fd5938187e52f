// Entry of the clay hypoplasticity.
#include "materials/models/hypoplasticity_clay/hypoplasticity_clay_entries.h"

#include <span>

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/hypoplasticity_clay/hypoplasticity_clay.h"

namespace radide {

namespace {

model_outcome integrate_hypoplasticity_clay(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const auto n = static_cast<std::size_t>(io.ncomp);
  require_state_variables(io, hypoplasticity_clay::min_state_variables);
  const auto r =
      hypoplasticity_clay::hypoplasticity_clay(std::span(sig).first(n), io.statev, d, std::span(io.dstrain).first(n),
                                               io.dtime, io.ncomp, io.mech->props, io.coords, io.elem, io.kstep, io.kinc);
  if (r == hypoplasticity_clay::outcome::no_void_ratio) return model_outcome::error;
  return cutback_if(r == hypoplasticity_clay::outcome::cutback);
}

void start_hypoplasticity_clay(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  hypoplasticity_clay::start_state(statev, stress, ncomp, m.props);
}

void check_hypoplasticity_clay(material_ty& m, const std::string& name, std::FILE*) {
  hypoplasticity_clay::check_material(m.mechanical.props, name);
}

}  // namespace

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
    .ranges = {friction_deg(1)},
    .family = model_family::none,
    .optional_props = 2,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "needs an initial void ratio: give parameter 22 or an initial VOID_RATIO",
    .start_state = start_hypoplasticity_clay,
};

}  // namespace radide
