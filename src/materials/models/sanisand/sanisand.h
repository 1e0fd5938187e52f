// Shared machinery of the modular SANISAND bounding-surface models (SANISAND-2, SANISAND-F,
// SANISAND-F-ZYL, SANISAND-MSF): records of parameters, controls, state, elasticity and plastic
// variables, and the operations an entry chains (elasticity, yield function, plastic variables,
// plastic increment, tangent, back-stress reset, drift correction, elastic fraction, modified
// Euler sub-stepping). One implementation serves the four models; what differs between them is
// a row of the model's `traits`.
//
// Conventions inside the models: every stress and strain is a compression-positive 3x3 tensor
// (tensor shear strains), p = tr(sigma)/3 is positive in compression; Voigt vectors and
// matrices (order 11, 22, 33, 12, 13, 23; ntens = 4 uses the first four) appear only at the
// boundary: the stiffness `d_el` and the tangent map engineering-shear strain vectors to
// plain-shear stress vectors. State variables hold tensors as Voigt vectors without a change of
// sign. All records are plain values (no heap): an entry keeps them on its stack.
#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "math/tensor_types.h"

namespace radide::sanisand {

// ---- Traits: the rows in which the four models differ -------------------------------------

enum class model : unsigned char { sanisand2, sanisand_f, sanisand_f_zyl, sanisand_msf };

// Control of a model's control list (the order of a list is the model's `control_order`).
enum class ctrl_id : unsigned char {
  tol_yield, min_pressure, jacobi, force_elastic, perturbation, integration, tol_stress,
  drift_correction, update_alpha, minimum_dh, drift_maxiter, tangent_stiffness, bulk_water,
  maximum_strain, maximum_voidratio, minimum_voidratio, mb_formulation, integrator
};

struct material_rec;

// Plastic variables: how the state parameter, bounding image, b0, h, A_d, d, the deviatoric
// flow and the loading-index denominator are formed.
enum class state_parameter : unsigned char { psi, zeta };            // zeta = psi - e_a (A - 1)
enum class bounding_image : unsigned char { mb_switch, bracket };   // exp(-n_b psi) | exp(n_b <-x>)
enum class hardening_form : unsigned char { signed_xh, macaulay_xh, memory };
enum class b0_form : unsigned char { linear_void, fabric_exp, memory };
enum class dilatancy_form : unsigned char { fabric_z, constant, memory };  // A_d
enum class dilatancy_cut : unsigned char { low_pressure, loose_contractive };
enum class flow_form : unsigned char { bc, blended };
enum class denominator_form : unsigned char { full, two_g, in_increment };
// Tangent: the elastic matrix of a state with p <= 0.05 p_atm.
enum class low_pressure_tangent : unsigned char { state, elastic, none };

struct traits {
  model kind;
  const char* keyword;
  const char* name;  // model name in messages
  int nprops;
  int nstatev;
  // parameters and controls
  std::array<double material_rec::*, 29> prop_map;  // property i+1 -> component (null: special)
  bool fabric_direction_props;                       // properties 20..22 give f_dir
  std::array<ctrl_id, 16> control_order;
  int ncontrols;
  bool find_tol_yield;  // the control block starts at "TOL_YIELD" (else at the list's start)
  // state variables
  bool fabric_strain_like;  // fabric kept with doubled shear in statev
  bool fnorm_slots;         // statev 26..29 hold the initial fabric direction and norm
  bool memory_slots;        // statev 26..33 hold the memory surface and x_sf
  // elasticity
  bool clamp_elastic_pressure;  // moduli at max(p, min_pressure)
  bool tensor_form_stiffness;   // c_el built as a tensor (13/23 filled also for ntens 4)
  // plastic variables
  state_parameter sp;
  bounding_image bounding;
  b0_form b0;
  hardening_form hardening;
  dilatancy_form a_d;
  dilatancy_cut d_cut;
  flow_form flow;
  denominator_form denominator;
  // plastic increment
  double unload_tolerance;  // unloading when L < -unload_tolerance
  bool fabric_law_f;        // dF = <L> c_f exp(A) (m - k_f F), else the z law
  bool memory_increments;   // alpha_m, m_m, x_sf evolve; singular denominator zeroes them too
  // tangent
  low_pressure_tangent low_pressure;
  bool tangent_from_tensors;  // E:R and Q:E from r_flow and df_dsigma by c_el
  // back-stress reset
  double reset_threshold;        // reset when (alpha - alpha_ini) : X < threshold
  bool error_block_with_value;   // the unknown-method block names the value
  // drift correction
  bool drift_scheme_control;     // DRIFT_CORRECTION chooses the scheme (else iterative)
  bool drift_floor_each_iteration;
  bool drift_fabric_on_accept;
  bool drift_memory_on_accept;
  bool drift_warns;
  bool drift_final_step_on_convergence;
  bool drift_final_step_on_failure;
  bool drift_restore_memory;
  bool drift_bisection_tangent;
  // modified Euler
  bool euler_guard_after_corrector;  // else only on accepted (and forced) sub-steps
  bool euler_d1_after_predictor;
  bool euler_tangent_one_skips;      // TANGENT_STIFFNESS 1: no tangent at all
  bool euler_error_with_alpha;       // err from stress and back-stress (two forms)
  bool euler_drift_passes_tangent;   // drift correction may update D1; D2 := D1
  bool euler_rescue_message;
  bool euler_forced_recomputes_elastic;
  bool euler_forced_tangent_one_sets;
};

extern const traits sanisand2_traits;
extern const traits sanisand_f_traits;
extern const traits sanisand_f_zyl_traits;
extern const traits sanisand_msf_traits;

// The traits of a mechanical keyword ("HCA-SANISAND-2" runs SANISAND-2); null for others.
const traits* traits_of(std::string_view keyword);

// ---- Records ------------------------------------------------------------------------------

// Model parameters (the union of the four models' components).
struct material_rec {
  double p_atm = 0, e0 = 0, lambda_c = 0, xi = 0, m_c = 0, m_e = 0, c = 0, m = 0, g0 = 0, nu = 0;
  double h0 = 0, c_h = 0, n_b = 0, a0 = 0, n_d = 0, z_max = 0, c_z = 0;
  double k_h = 0, c_f = 0, e_a = 0, k_f = 0, f_in = 0;
  mat33 f_dir{};
  double n_g = 0, h_ms = 0, n_ms = 0, c_sf = 0, k_sf = 0, z_ms = 0, b_ms = 0, c_ms = 0, k_ms = 0, n_sf = 0,
         d_sf = 0, p_sf = 0, r_sf = 0;
};

// Numerical controls; integer controls are the deck values truncated toward zero.
struct controls_rec {
  double minimum_dh = 0, tol_stress = 0, tol_small = 1e-10, tol_yield = 0, min_pressure = 0, perturbation = 0,
         maximum_voidratio = 0, minimum_voidratio = 0, bulk_water = 0, maximum_strain = 0;
  int jacobi = 0, force_elastic = 0, tangent_stiffness = 0, integration = 0, drift_correction = 0,
      drift_maxiter = 0, update_alpha = 0, mb_formulation = 0, integrator = 0;
};

// State of one integration point.
struct state_rec {
  mat66 tangent{};  // leading ntens x ntens block used
  mat33 stress{}, alpha{}, alpha_ini{}, fabric{};
  mat33 fnorm{};     // SANISAND-F: initial fabric direction (diagonal)
  double f_in = 0;   // SANISAND-F: initial fabric norm
  double e = 0, p = 0, q = 0, pw = 0, fyield = 0, psi = 0;
  mat33 alpha_m{};   // SANISAND-MSF: memory-surface centre
  double m_m = 0, x_sf = 0;
  int flag = 0;
};

// Increments of one integration stage.
struct state_inc {
  mat33 stress{}, alpha{}, fabric{}, alpha_m{};
  double m_m = 0, x_sf = 0;
};

// Hypo-elastic stiffness at one pressure and void ratio.
struct elasticity_rec {
  mat3333 c_el{};
  mat66 d_el{};  // leading ntens x ntens block
  int ntens = 6;
  mat33 dsigma_e{};
  double k_bulk = 0, g_shear = 0;
};

// Plastic variables of one state (the union of the four models' components).
struct plasticity_rec {
  mat33 dsigma_p{}, r_flow{}, r_flow_dev{}, r_flow_unit{}, r_flow_bc{}, n{}, n_squared{}, d_alpha_b{},
      d_alpha_d{}, alpha_b{}, alpha_m_image{}, df_dsigma{};
  double k_p = 0, l_denom = 0, a_d = 0, d = 0, lambda_p = 0, b_coef = 0, c_coef = 0, h = 0, b0 = 0,
         cos3theta = 0, g_theta = 0, psi = 0, fabric_a = 0, zeta = 0, b_ratio_alpha = 0, b_bm = 0, b_m = 0,
         b_ref = 0, h_m = 0, p_ratio_sf = 0, f_ms = 0, f_sf = 0;
};

// ---- Parameters, controls, state variables ------------------------------------------------

// Fills the record from the property array (props[0] is property 1) and computes c = m_e/m_c.
void material_collect_properties(const traits& t, material_rec& mat, std::span<const double> props);

// Position (0-based) of the model's control block in a control-name list: that of "TOL_YIELD"
// for SANISAND-2, 0 for the others; -1 when SANISAND-2's list has no "TOL_YIELD".
int control_block_start(const traits& t, std::span<const std::string> names);
// Fills the controls from the values of the block that begins at `start`; positions past the
// end of the list keep 0 (tol_small stays 1e-10).
void controls_collect_properties(const traits& t, controls_rec& ctrl, std::span<const double> values, int start);

// statev <-> record in the model's layout (statev[0] is state variable 1). Reading zeroes the
// tangent and sets p to 0; writing clears statev first. Slots past the array are skipped.
void statev_to_statevariables(const traits& t, state_rec& s, int ntens, std::span<const double> statev);
void statevariables_to_statev(const traits& t, const state_rec& s, int ntens, std::span<double> statev);
// Zeroes the tensors (stress, alpha, alpha_ini, fabric, alpha_m) and the tangent.
void statevariables_construct(state_rec& s);

// Initial fabric of SANISAND-F and -F-ZYL (first increment of the analysis): f_in D/|D| with
// D = fnorm, f_in of the state (SANISAND-F) or D = f_dir, f_in of the parameters (-F-ZYL). A
// zero D leaves the fabric as unpacked. Nothing happens for the other models.
void set_initial_fabric(const traits& t, const material_rec& mat, state_rec& s);

// ---- Elasticity and yield function --------------------------------------------------------

void elasticity_construct(elasticity_rec& el, int ntens);
// G = g0 p_atm (2.97 - e)^2 / (1 + e) sqrt(p'/p_atm), K = 2G (1 + nu) / (3 (1 - 2 nu)).
void elasticity_update_k_g(const traits& t, elasticity_rec& el, const material_rec& mat, double p, double e,
                           double p_min);
// d_el of the moduli the record holds (c_el is left alone).
void elasticity_voigt_stiffness(elasticity_rec& el);
// Moduli, then d_el and c_el.
void elasticity_get_stiffness(const traits& t, elasticity_rec& el, const material_rec& mat, double p, double e,
                              double p_min);

// f = |sigma - p I - p alpha| - sqrt(2/3) m p, p = tr(sigma)/3.
double yield_function(const mat33& sigma, const mat33& alpha, double m);

// ---- Pieces of the plastic variables shared with the classic model ------------------------

// The state parameter psi = e - e_c at mean stress p, e_c = e0 - lambda_c |p/p_atm|^xi.
double state_parameter_psi(const material_rec& mat, double e, double p);

// Lode-angle interpolation g = 2c / ((1 + c) - (1 - c) cos3theta) with c = m_e/m_c, and the
// coefficients B = 1 + 3/2 (1 - c)/c g cos3theta, C = 3 sqrt(3/2) (1 - c)/c g of the flow.
struct lode_terms {
  double g = 0.0, b = 0.0, c = 0.0;
};
lode_terms lode_terms_of(double cos3theta, double c);
// Deviatoric flow direction B n - C (n n - I/3) of the unit deviatoric normal n.
mat33 deviatoric_flow(const mat33& n, const lode_terms& l);
// Size sqrt(2/3) (g m_c exp(x) - m) of a bounding (x = -n_b psi) or dilatancy (x = n_d psi)
// image along the normal.
double image_size(const material_rec& mat, double g, double x);

// ---- Plastic variables, increment, tangent ------------------------------------------------

void get_plastic_variables(const traits& t, const controls_rec& ctrl, const material_rec& mat,
                           const elasticity_rec& el, const state_rec& s, plasticity_rec& pl);

// Increments of one stage for the strain increment `dstrain` at state `s` (start of the
// sub-step `s0`); writes lambda_p and dsigma_p (SANISAND-MSF also df_dsigma and l_denom).
void get_plastic_increment(const traits& t, const mat33& dstrain, const controls_rec& ctrl, const material_rec& mat,
                           const elasticity_rec& el, plasticity_rec& pl, const state_rec& s, const state_rec& s0,
                           state_inc& ds);

// Tangent of a stage by JACOBI (1 elastic at the state, 2 continuum, other: el.d_el).
void get_tangent_stiffness(const traits& t, const material_rec& mat, const controls_rec& ctrl, const state_rec& s,
                           const plasticity_rec& pl, const elasticity_rec& el, int ntens, mat66& ddsdde);

// Sets alpha_ini := alpha at a load reversal, tested against the direction of UPDATE_ALPHA
// (1 normal, 2 load_direction, 3 s - p alpha). Another value writes the model's block and stops
// the run (the input checks reject it before).
void update_alpha_ini(const traits& t, const mat33& sigma, const mat33& load_direction, const mat33& alpha,
                      mat33& alpha_ini, const controls_rec& ctrl);
// The block an unknown UPDATE_ALPHA writes to standard output.
void write_unknown_update_alpha(const traits& t, int value);

// ---- Drift correction ---------------------------------------------------------------------

// Returns a state outside the yield surface onto it (scheme by DRIFT_CORRECTION; iterative for
// SANISAND-MSF). `start` is the reference state of the fallback. SANISAND-F and -F-ZYL may
// overwrite `ddsdde` (bisection). A zero denominator or p <= 0 returns the state as it came.
void drift_correction(const traits& t, state_rec& s, const state_rec& start, const material_rec& mat,
                      const elasticity_rec& el, const controls_rec& ctrl, const mat33& dstrain, int ntens,
                      mat66* ddsdde);
// Moves the memory-surface centre so that alpha lies on or inside the surface of radius
// sqrt(2/3) m_m.
void drift_correction_ms(const mat33& alpha, mat33& alpha_m, double m_m);

// ---- Elastic fraction and modified Euler --------------------------------------------------

// Fraction in [0, 1] of the Voigt strain increment (tension-positive) at which the elastic path
// from sigma0 crosses f = 0, searched in [lo, hi] by a Pegasus regula falsi; 0 when the search
// fails (10 iterations or a zero denominator).
double intersection_with_f(const traits& t, const material_rec& mat, const controls_rec& ctrl, int ntens,
                           const mat33& sigma0, std::span<const double> dstran, const mat33& alpha, double e,
                           double lo = 0.0, double hi = 1.0);
// The elastic fraction of a plastic trial: the bracket choice of the entries (start inside,
// on the surface with unloading and reloading, outside). `start` holds the stress, alpha and e
// at the start of the increment, `dsigma_tr` the elastic trial stress increment.
double elastic_fraction(const traits& t, const material_rec& mat, const controls_rec& ctrl, int ntens,
                        const state_rec& start, std::span<const double> dstran, const mat33& dsigma_tr);

// Forced sub-steps allowed in one call; beyond, modified_euler gives up.
inline constexpr int max_forced_substeps = 10000;

struct euler_result {
  bool ok = true;  // false: more than max_forced_substeps forced sub-steps (state unchanged)
  int accepted = 0;
  int rejected = 0;
  int forced = 0;
};

// Sub-step size factor of an error estimate: 0.1 for a not-a-number or huge (> 1e10) error,
// else 0.8 sqrt(tol_stress / err) (infinite for err = 0).
double euler_step_factor(double err, double tol_stress);
// Next sub-step size after an accepted (floor factor 0.5) or rejected (0.1) sub-step of size
// dt, never below minimum_dh nor past the remaining pseudo-time 1 - time.
double euler_next_step(double dt, double fac, bool accepted, double minimum_dh, double time);
// Next sub-step size of SANISAND-MSF after a rejected sub-step: the safety factor applies a
// second time, so the size is dt max(0.8 fac, 0.1), kept within [minimum_dh, 1 - time].
double euler_ms_rejected_step(double dt, double fac, double minimum_dh, double time);

// Integrates the strain increment `dstrain` (compression-positive tensor) elasto-plastically
// from `s` with adaptive two-stage sub-steps (SANISAND-2, -F, -F-ZYL); on success `s` holds
// the end state, its tangent the algorithmic tangent and its flag the forced sub-steps.
euler_result modified_euler(const traits& t, const material_rec& mat, const controls_rec& ctrl,
                            const elasticity_rec& el, const mat33& dstrain, int ntens, state_rec& s);

// The sub-stepping of SANISAND-MSF: the same two-stage scheme with memory-surface corrections
// after each stage and after every drift correction; the mean stress is floored once before the
// first sub-step; a non-positive mean stress after a stage shrinks the sub-step by 0.1 and, at
// a sub-step of MINIMUM_DH or less, gives up (`ok` false: the caller cuts back, `state` keeps its
// incoming values with a zero tangent).
euler_result modified_euler_ms(const traits& t, const material_rec& mat, const controls_rec& ctrl,
                               const elasticity_rec& el, const mat33& dstrain, int ntens, state_rec& state);

// ---- Input checks -------------------------------------------------------------------------

// Checks the controls of a material of a modular SANISAND keyword (and of HCA-SANISAND-2): a
// control block that starts at TOL_YIELD, UPDATE_ALPHA in {1, 2, 3}, MINIMUM_DH > 0. A bad
// control stops the run naming the material. Nothing happens for other keywords.
void check_controls(std::string_view keyword, std::span<const double> values, std::span<const std::string> names,
                    std::string_view material_name);

}  // namespace radide::sanisand
