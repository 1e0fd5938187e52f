// Entries of the two unsaturated hypoplastic models (swelling clay and unsaturated soil).
#include "materials/models/hypoplasticity_unsat/hypoplasticity_unsat_entries.h"

#include <span>

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/hypoplasticity_unsat/hypoplasticity_swelling.h"
#include "materials/models/hypoplasticity_unsat/hypoplasticity_unsat.h"
#include "materials/saturation.h"

namespace radide {

namespace {

// Both models run with the element's unsaturated data when it hands them over, else at zero
// suction and factors with an erased retention record (the derivative by suction then goes to
// the scratch vector).
template <bool swelling>
model_outcome integrate_unsat(umat_io& io, voigt6& sig, mat66& d, voigt6& scratch) {
  const mechanical_ty& m = *io.mech;
  const auto n = static_cast<std::size_t>(io.ncomp);
  // All three pointers are needed together; if one is null the other two are ignored and the call
  // runs as in an element without suction data. The factors chi and unsat2 and the increment
  // dsuction are optional and get their own defaults below.
  const bool with_data = io.sat != nullptr && io.suction != nullptr && io.dsig_ds != nullptr;
  saturation_ty erased;  // owns nothing: no allocation
  erased.erase();
  // The reference may point at the local record, so erased has to stay in scope until the model
  // call has returned.
  const saturation_ty& sat = with_data ? *io.sat : erased;
  const double chi1 = with_data && io.chi != nullptr ? *io.chi : 0.0;
  // Without a second factor chi0 takes the value of chi1, so the model sees no change between the
  // two: chi = 0.7 with unsat2 null gives 0.7 and 0.7, and a call without data gives 0 and 0.
  const double chi0 = with_data && io.unsat2 != nullptr ? *io.unsat2 : chi1;
  const double s = with_data ? *io.suction : 0.0;
  const double ds = with_data && io.dsuction != nullptr ? *io.dsuction : 0.0;
  // A reference, not a copy: with data the model writes the derivative by suction straight into
  // the element's vector and scratch stays untouched.
  voigt6& dsds = with_data ? *io.dsig_ds : scratch;
  int error = 0;
  // The branch is chosen at compile time because the argument lists differ: the swelling routine
  // takes chi1 and chi0 ahead of the retention record, the other one takes no factors. Vectors of
  // six entries are cut to their first n, the number of components the element uses.
  if constexpr (swelling) {
    require_state_variables(io, hypoplasticity_swelling::n_state_variables);
    hypoplasticity_swelling::hypoplasticity_swelling(
        std::span(sig).first(n), io.statev, d, std::span(io.strain).first(n), std::span(io.dstrain).first(n),
        io.dtime, io.ncomp, io.nstate, m, io.elem, io.point, io.kstep, io.kinc, chi1, chi0, sat, s, ds,
        std::span(dsds).first(n), error);
  } else {
    require_state_variables(io, hypoplasticity_unsat::n_state_variables);
    hypoplasticity_unsat::hypoplasticity_unsat(std::span(sig).first(n), io.statev, d, std::span(io.strain).first(n),
                                               std::span(io.dstrain).first(n), io.dtime, io.ncomp, io.nstate, m,
                                               io.elem, io.point, io.kstep, io.kinc, sat, s, ds,
                                               std::span(dsds).first(n), error);
  }
  // The model has just used scratch as its output; zeroing it keeps a derivative by a suction the
  // element does not have from reaching the caller.
  if (!with_data) scratch = voigt6{};
  // The models report failure through an integer; a nonzero value becomes the outcome that asks
  // for a cutback.
  return cutback_if(error != 0);
}

// The start state as a call in an element without suction data sees it: zero suction and factor,
// an erased retention record.
template <bool swelling>
void start_unsat(const mechanical_ty& m, std::span<double> statev, const voigt6& stress, int ncomp) {
  saturation_ty erased;  // owns nothing: no allocation
  erased.erase();
  // Zeros and the erased record match the defaults of integrate_unsat without data; change both
  // together, or the start state no longer agrees with the first call.
  if constexpr (swelling)
    hypoplasticity_swelling::start_state(statev, std::span(stress).first(static_cast<std::size_t>(ncomp)), ncomp, m,
                                         0.0, erased, 0.0);
  else
    hypoplasticity_unsat::start_state(statev, stress, ncomp, m, erased, 0.0);
}

// Only the numerical controls and the material's name are passed on. The unnamed file handle is
// there to fit the signature of the entry's check member.
void check_swelling(material_ty& m, const std::string& name, std::FILE*) {
  hypoplasticity_swelling::check_material(m.mechanical.controls, name);
}

}  // namespace

// The lists must agree with each other: 12 parameter rows, 13 control names with 13 defaults, and
// 30 state variable names with positions 1 to 30. friction_deg(8) refers to φ_c by its 1-based
// row, so a row inserted above it shifts that number. start_state_from_suction uses 1-based
// positions too; it leaves out 1 to 3 (VOID_RATIO, PD, ED), the strains at 5 to 10 and TNET at 22
// to 24, and includes 31, which has no name in the list.
const model_entry hypoplasticity_swelling_entry{
    .name = "HYPOPLASTICITY-SWELLING",
    .catalogue = {26, 31, 12, 13,
                  "VOID_RATIO,PD,ED,SE,STRAIN_SW11,STRAIN_SW22,STRAIN_SW33,STRAIN_H11,STRAIN_H22,"
                  "STRAIN_H33,KAPPA,P,Q,OCR,ES,EW,PE,PB,PBP,PEED,R,TNET11,TNET22,TNET33,DPDDT-,"
                  "DPDDT-1,DPDDT-2,DPDDT+,NSUBI,ISUBI",
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                   24, 25, 26, 27, 28, 29, 30},
                  "",
                  "INTEGRATION,TOL_STRESS,TOL_PD,TOL_ED,TOL_DW,MIN_PRESSURE,JACOBI,NUM_DIFF,"
                  "STIFFNESS,PERT,ALLOW_CUTBACK,MIN_SUBSIZE,SVUPDATE",
                  {0, 0.0001, 0.005, 0.005, 0.005, 0, 1, 2, 1, 1e-07, 0, 1e-10, 0}},
    .integrate = integrate_unsat<true>,
    .check = check_swelling,
    .parameters = {
        {"e_N", "void ratio of the normal compression curve at p = 0", "-", positive_value,
         "1.2, illustrative (the program's own tests)"},
        {"h_s", "granular hardness", "stress", positive_value, "2000"},
        {"n", "exponent of the compression curve", "-", open_closed(0.0, 1.0), "0.4"},
        {"κ_ref", "swelling index of the dry reference state", "-", positive_value, "0.02"},
        {"κ_w", "swelling index at S = 1", "-", positive_value, "0.05"},
        {"c", "factor of the wetting-drying term", "-", positive_value, "0.5"},
        {"b", "factor of the saturation-driven strain rate", "-", at_least(0.0), "1.0"},
        {"φ_c", "critical-state friction angle", "**degree**", friction_deg_range, "30", friction_deg(8)},
        {"m_1", "exponent of the density factor", "-", at_least(0.0), "2.0"},
        {"m_2", "exponent of p/p_d in the rates", "-", at_least(0.0), "1.0"},
        {"S_ref", "reference degree of saturation", "-", closed_open(0.0, 1.0), "0.3"},
        {"r_m", "ratio of the yield ellipse on the dense side", "-", positive_value, "0.5"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "",
    .start_state = start_unsat<true>,
    .start_state_from_suction = {4, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 25, 26, 27, 28, 29, 30, 31},
};

// Row numbers are 1-based here as well: above_parameter(1) ties λ to κ, poisson(2) points at ν and
// friction_rad(5) at φ_c, so the order of the rows matters. The friction angle is in radians,
// unlike the swelling entry: 30 degrees is entered as 0.5236. The nine state variables are the six
// named ones plus the three TNET names. In start_state_from_suction only position 1, the void
// ratio, is left out.
const model_entry hypoplasticity_unsat_entry{
    .name = "HYPOPLASTICITY-UNSAT",
    .catalogue = {27, 9, 10, 5,
                  "VOID_RATIO,STRESS-P,STRESS-Q,Y,PEI,LAMBDA",
                  {1, 2, 3, 4, 5, 6},
                  "TNET11,TNET22,TNET33",
                  "INTEGRATION,TOL_STRESS,MIN_PRESSURE,JACOBI,NUM_DIFF,",
                  {1, 0.0001, 0, 1, 2, 0}},
    .integrate = integrate_unsat<false>,
    .check = check_nothing,
    .parameters = {
        {"κ", "swelling index at S = 1", "-", positive_value, "0.01, illustrative (the program's own tests)"},
        {"ν", "Poisson's ratio", "-", nu_range, "0.25", poisson(2)},
        {"λ", "compression index at S = 1", "-", above_parameter(1), "0.1"},
        {"e_i0", "void ratio of the normal compression line at p = p_n", "-", positive_value, "0.9"},
        {"φ_c", "critical-state friction angle", "**rad**", friction_rad_range, "0.5236 (30°)", friction_rad(5)},
        {"p_n", "reference mean pressure of the normal compression line", "stress", positive_value, "100"},
        {"f_b0", "factor of the bounding surface", "-", above(1.0), "2.0"},
        {"r", "ratio of the dry to the saturated compression index", "-", positive_value, "0.5"},
        {"b", "coefficient b (read, not used)", "-", any_value, "0.0"},
        {"S_r", "residual degree of saturation (read, not used)", "-", closed(0.0, 1.0), "0.0"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = false,
    .stop_reason = "",
    .start_state = start_unsat<false>,
    .start_state_from_suction = {2, 3, 4, 5, 6, 7, 8, 9},
};

}  // namespace radide
