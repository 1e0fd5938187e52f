// Entry of the ISA sand model.
#include "materials/models/isa_sand/isa_sand_entries.h"

#include <span>

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/isa_sand/isa_sand.h"

namespace radide {

namespace {

// Adapts the umat_io record to umat_isa: it cuts the stress and strain arrays to the active
// components, rebuilds the strain at the start of the increment and turns the cutback flag into
// the outcome. The last voigt6 of the signature is not used.
model_outcome integrate_isa_sand(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const auto n = static_cast<std::size_t>(io.ncomp);
  // Comes before umat_isa receives io.statev, so the state array is checked against the model's
  // minimum first.
  require_state_variables(io, isa_sand::min_state_variables);
  voigt6 stran0{};  // total strain at the start of the increment
  // io.strain already contains the increment, so it is taken off again: a strain of 0.012 with an
  // increment of 0.002 starts from 0.010. Entries beyond ncomp stay zero.
  for (int i = 0; i < io.ncomp; ++i) stran0[i] = io.strain[i] - io.dstrain[i];
  bool cutback = false;
  // The stress and strain spans hold n components, while d is passed whole. cutback starts false,
  // so a cutback is requested only if umat_isa sets it.
  isa_sand::umat_isa(std::span(sig).first(n), io.statev, d, std::span(stran0).first(n),
                     std::span(io.dstrain).first(n), io.dtime, io.ncomp, io.mech->props, io.kstep, io.kinc, cutback);
  return cutback_if(cutback);
}

// Builds the start state from the properties and the component count alone; the stress argument is
// ignored.
void start_isa_sand(const mechanical_ty& m, std::span<double> statev, const voigt6&, int ncomp) {
  isa_sand::isa_start_state(statev, m.props, ncomp);
}

}  // namespace

// The 19 catalogue names pair by position with the 19 numbers below them, so both lists must
// change together: VOID_RATIO goes with 1, INT_STRAIN11 with 3, LODE with 31 and STRESS-PW, last
// in the list, with 2. The 22 in the catalogue equals the count of parameter rows, and poisson(8)
// repeats the one-based place of ν among them, so moving a row means updating it.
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
    .parameters = {
        {"a_k", "coefficient of the bulk modulus K = p^n_k (1 + e) / (2/3 a_k e^m_k)", "-", positive_value,
         "5e-4, sand (values of the program's own tests)"},
        {"n_k", "pressure exponent of the bulk modulus and the compression curve", "-", closed_open(0.0, 1.0), "0.5"},
        {"m_k", "void-ratio exponent of the bulk modulus (1: the logarithmic compression curve)", "-", at_least(0.0),
         "0.0"},
        {"e_i0", "reference void ratio of the isotropic compression curve", "-", positive_value, "1.15"},
        {"a_csl", "coefficient of the critical-state line", "-", positive_value, "0.005"},
        {"b_csl", "exponent of the critical-state line", "-", closed_open(0.0, 1.0), "0.5"},
        {"e_c0", "critical void ratio at zero pressure", "-", positive_value, "0.95"},
        {"ν", "Poisson's ratio", "-", nu_range, "0.2", poisson(8)},
        {"M_c", "critical stress ratio in triaxial compression", "-", positive_value, "1.25"},
        {"k_e", "exponent of the dilatancy factor", "-", at_least(0.0), "1.5"},
        {"y_r", "upper size factor of the characteristic surface", "-", positive_value, "1.6"},
        {"R", "size of the elastic range of the intergranular strain", "strain", positive_value, "1e-4"},
        {"m_R", "stiffness multiplier inside the elastic range", "-", at_least(1.0), "5.0"},
        {"β_h", "intergranular strain update parameter", "-", positive_value, "0.1"},
        {"c_fl", "flow-rule parameter", "-", at_least(0.0), "1.0"},
        {"c_z", "rate factor of the fabric evolution", "-", at_least(0.0), "0.0"},
        {"c_x", "fabric factor of the limit void ratios", "-", at_least(0.0), "0.0"},
        {"z_max", "bound of the fabric norm", "-", at_least(0.0), "0.0"},
        {"ε_z", "reference strain of the fabric activation", "strain", positive_value, "1e-4"},
        {"c_acc", "growth of the fabric bound with the accumulated strain", "-", at_least(0.0), "0.0"},
        {"z_r", "divisor of the fabric relaxation", "-", positive_value, "1.0"},
        {"K_w", "bulk modulus of the pore water (> 0: locally undrained)", "stress", at_least(0.0), "0.0"},
    },
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
    .start_state = start_isa_sand,
};

}  // namespace radide
