// Entry of the Matsuoka-Nakai model with its own return mapping (MATSUOKA-NAKAI-2).
#include "materials/models/matsuoka_nakai/matsuoka_nakai_entries.h"

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/matsuoka_nakai/matsuoka_nakai.h"

namespace radide {

namespace {

// The model returns true on success, so the result is negated to become a cutback request. The
// factor of safety goes in as a pointer, where null means no strength reduction; stress and
// tangent are updated in place through sig and d.
model_outcome integrate_matsuoka_nakai_2(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const mechanical_ty& m = *io.mech;
  return cutback_if(!matsuoka_nakai(io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.statev, m.props, m.p_min,
                                    io.dstrain, sig, d, factor_of_safety(m, *io.step)));
}

// Uses the stress, since p, q and the Lode angle of the start state come from it, and passes p_min
// so that it is raised just as at the start of a call.
void start_matsuoka_nakai_2(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  matsuoka_nakai_start_state(statev, m.props, m.p_min, stress, ncomp);
}

}  // namespace

// Ten names pair by position with the numbers 1 to 10, which are the one-based places of the array
// the model writes at its end. The parameter rows follow the order in which material_of reads
// props. Numbers 1, 8 and 9 are absent from output_only_statev because each call reads them back
// and continues from them.
const model_entry matsuoka_nakai_2_entry{
    .name = "MATSUOKA-NAKAI-2",
    .catalogue = {8, 20, 6, 0,
                  "VOID_RATIO,FRICTION_ANGLE,COHESION,STRESS_MEAN,STRESS_DEV,LODE_ANGLE,"
                  "PLASTIC_POINTS,STRAINPL_VOL,STRAINPL_DEV,FOS",
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                  "",
                  "",
                  {}},
    .integrate = integrate_matsuoka_nakai_2,
    .check = check_nothing,
    .parameters = {
        {"E", "Young's modulus", "stress", positive_value, "10000 (kPa; illustrative)", young},
        {"ν", "Poisson's ratio", "-", nu_range, "0.3", poisson(2)},
        {"tan φ", "tangent of the friction angle", "-", positive_value, "0.577 (φ = 30°)"},
        {"c", "cohesion", "stress", at_least(0.0), "5 (kPa; illustrative)"},
        {"flow", "1: Drucker-Prager potential; any other value: associated flow", "-", one_of(0.0, 1.0), "0"},
        {"ψ/φ", "dilatancy as a fraction of the friction (with flow = 1)", "-", closed(0.0, 1.0), "0.0"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_matsuoka_nakai_2,
    .traits = {.reducible_strength = true},
    // FRICTION_ANGLE, COHESION, the stress measures, PLASTIC_POINTS and FOS: written at every
    // call, read never (the plastic strains STRAINPL_VOL and STRAINPL_DEV are carried on).
    .output_only_statev = {2, 3, 4, 5, 6, 7, 10},
};

}  // namespace radide
