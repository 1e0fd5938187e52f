// Swelling hypoplasticity (keyword HYPOPLASTICITY-SWELLING): a hypoplastic model for expansive
// clay in net stress. Its swelling index depends on the reference-scaled saturation
// SE = <(S - S_ref) / (1 - S_ref)>, and its stretching carries a saturation-driven part along the
// fixed direction diag(1, 1.66, 1): wetting swells the soil towards the void ratio ew, drying
// shrinks it towards es = ed. The pressure pd and its void ratio ed size a yield ellipse
// (Lode-dependent critical ratio M, ratio rm on the dense side) that sets the overconsolidation.
// The increment is integrated by explicit substeps (strain 1e-5, SE 0.0005 per substep); the
// tangent comes from differences of the rate equation or is the hypoplastic stiffness.
//
// Conventions: Voigt 11, 22, 33, 12 [, 13, 23]; stress tension-positive with plain shears, strain
// with engineering shears; p compression-positive. The stress argument is the effective stress
// sigma' = T - chi s delta; the model works on the net stress T.
//
// Parameters (1-based): 1 eN, 2 hs, 3 n, 4 kappa_ref, 5 kappa_w, 6 c, 7 b, 8 phic (degrees),
// 9 m1, 10 m2, 11 S_ref, 12 rm. Controls: 1 INTEGRATION (0: explicit substeps, the only scheme),
// 2 TOL_STRESS, 3-5 TOL_PD, TOL_ED, TOL_DW (not read), 6 MIN_PRESSURE, 7 JACOBI (2: tangent
// averaged over the substeps, else at the end state), 8 NUM_DIFF (1 forward, 2 central, 3 fourth
// order differences, 4 stiffness with kappa, 5 stiffness with kappa_ref), 9 STIFFNESS (1 with
// kappa, 2 with kappa_ref), 10 PERT, 11 ALLOW_CUTBACK, 12 MIN_SUBSIZE (gives the substep cap),
// 13 SVUPDATE.
// State variables: 1 e, 2 pd, 3 ed, 4 SE, 5-10 carried, 11 kappa, 12 p, 13 q, 14 OCR, 15 es,
// 16 ew, 17 pe, 18 pb, 19 pBp, 20 peed, 21 R, 22-24 carried, 25-28 the terms of the pd rate,
// 29 F_y, 30 M, 31 Lode measure.
#pragma once
#include <array>
#include <span>
#include <string_view>

#include "math/tensor_types.h"

namespace radide {
struct mechanical_ty;
struct saturation_ty;
}  // namespace radide

namespace radide::hypoplasticity_swelling {

inline constexpr int n_parameters = 12;
inline constexpr int n_state_variables = 31;

struct material_properties {
  double eN = 0, hs = 0, n = 0, kappa_ref = 0, kappa_w = 0, c = 0, b = 0, m1 = 0, m2 = 0, phic = 0, S_ref = 0;
  double Mc = 0, a_factor = 0, rm = 0;
  void collect(std::span<const double> props);
};

struct controls {
  int integration = 0, jacobi = 0, num_diff = 0;
  double tol_stress = 0, tol_abs = 0, min_subsize = 0;
  int max_nsub = 0;
  double max_eps_inc = 0, min_pressure = 0;
  int stiffness_kind = 0;
  double pert = 0;
  int allow_cutback = 0, svupdate = 0;
  void collect(std::span<const double> values);
};

struct state_variables {
  mat33 tnet{};
  double void_ratio = 0, pd = 0, ed = 0, se = 0;
  std::array<double, 3> strain_sw{}, strain_h{}, tnet_diag{};
  double dpddt_minus = 0, dpddt_minus1 = 0, dpddt_minus2 = 0, dpddt_plus = 0;
  double p = 0, q = 0, kappa = 0, pe = 0, pb = 0, pBp = 0, peed = 0, ocr = 0, ew = 0, es = 0, R = 0;
  double sw = 0, sw0 = 0;
  mat3333 stiffness{};
  double f_yield = 0, m_theta = 0, lode = 0;
  void from_statev(std::span<const double> statev, std::span<const double> stress, int ntens);
  void to_statev(std::span<double> statev) const;
};

struct rates {
  mat33 dtnet{};
  double de = 0, dpd = 0, ded = 0, dse = 0;
};

// The unit swelling direction diag(alpha, beta, alpha) along diag(1, 1.66, 1).
inline constexpr double swell_alpha = 0.45856123758229245;
inline constexpr double swell_beta = 0.7612116543866054;

// Hypoplastic stiffness L at the net stress of stress_state with the swelling index kappa.
mat3333 barotropic_stiffness(const state_variables& stress_state, const material_properties& props, double kappa);

// Rates at the state for the stretching D and the SE rate dse; refreshes the derived fields.
rates constitutive_rates(const mat33& D, double dse, const material_properties& props, const controls& ctl,
                         state_variables& state);

// Tangent of the net stress by the strain (column k: strain component k) by the scheme NUM_DIFF.
mat66 num_diff_stress_strain(const mat33& D, const material_properties& props, const controls& ctl,
                             const state_variables& state, int ntens, double dse);
// Derivative of the net stress rate by the SE rate (NUM_DIFF 0 forward, else central).
voigt6 num_diff_stress_sat(const mat33& D, const material_properties& props, const controls& ctl,
                           const state_variables& state, int ntens, double dse);

// Substep count of an increment: the strain-increment norm in steps of 1e-5 and the SE
// increment in steps of 0.0005, at least 1. Not capped (the caller compares it with max_nsub);
// an undefined increment gives an undefined count.
double substep_count(double strain_increment_norm, double se_increment);

// Input check of a material: INTEGRATION must be 0, STIFFNESS 1 or 2, NUM_DIFF 1 to 5; any other
// value stops the run naming the material.
void check_material(std::span<const double> controls, std::string_view material);

// What the error file shows of a call.
struct error_context {
  int noel = 0, npt = 0, kstep = 0, kinc = 0, ntens = 0;
  std::span<const double> statev, stran, dstran, props;
  const state_variables* state = nullptr;
  const controls* ctl = nullptr;
  double Se = 0.0, dSe = 0.0;  // the retention record's effective saturation and its increment
};
void write_material_error_file(const error_context& c, std::string_view message);

// Integration-point routine. chi1 and chi0 are the effective-stress factors at the end and the
// start of the increment, s the suction at the end and ds its increment; sat is the point's
// retention record (not changed). dsds is returned as zero. error is set to 1 (stress and statev
// returned as they came) when pd falls below zero or R or pBp become undefined in a substep, the
// strain increment is not a number, the substeps needed exceed max_nsub, or a result is not a
// number (the error file is written then).
void hypoplasticity_swelling(std::span<double> stress, std::span<double> statev, mat66& ddsdde,
                             std::span<const double> stran, std::span<const double> dstran, double dtime, int ntens,
                             int nstatv, const mechanical_ty& mech, int noel, int npt, int kstep, int kinc,
                             double chi1, double chi0, const saturation_ty& sat, double s, double ds,
                             std::span<double> dsds, int& error);

// The state variables a call derives from its start state, for the start state of the analysis:
// SE and the quantities of the rate equation at rest (swelling index, p, q, OCR, es, ew, pe, pb,
// pBp, peed, R, F_y, M, Lode measure; the terms of the pd rate vanish) of the net stress of the
// effective stress `stress` with the factor chi0 and the suction s0, and the degree of saturation
// Sw0 of sat. A state with an undefined quantity leaves them.
void start_state(std::span<double> statev, std::span<const double> stress, int ntens, const mechanical_ty& mech,
                 double chi0, const saturation_ty& sat, double s0);

}  // namespace radide::hypoplasticity_swelling
