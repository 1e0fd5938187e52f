// Unsaturated hypoplasticity (keyword HYPOPLASTICITY-UNSAT): a hypoplastic model written in net
// stress and suction. The degree of saturation that the material's retention curve gives for the
// current suction sets the compression index lambda_s = lambda (1 + (r - 1) |1 - S|^3.7), and
// through it the equivalent pressure, the bounding-surface factor and the stiffness. An
// increment is integrated explicitly over equal substeps; void ratio, suction and saturation are
// updated in every substep. The tangents are central (or forward) differences of the rate.
//
// Conventions: Voigt 11, 22, 33, 12 [, 13, 23]; net stress tension-positive with plain shears,
// strains with engineering shears; suction positive in dry soil; p = |tr T| / 3 positive in
// compression. Tensors are full 3x3 (strain shears halved).
//
// Parameters (1-based): 1 kappa, 2 nu, 3 lambda, 4 ei0, 5 phic (radians), 6 pn, 7 fb0, 8 r,
// 9 b, 10 Sat_r (b and Sat_r are printed only). Controls: 1 INTEGRATION (printed only),
// 2 TOL_STRESS (printed only), 3 MIN_PRESSURE (floor of p), 4 JACOBI (1 numerical at the end,
// 2 numerical averaged over the substeps, 3 analytical averaged, other: zero tangents),
// 5 NUM_DIFF (1 forward, other central differences).
// State variables: 1 void ratio, 2 p, 3 q, 4 Y, 5 pe, 6 lambda_s, 7..9 net stress 11, 22, 33.
#pragma once
#include <span>
#include <string_view>

#include "math/tensor_types.h"

namespace radide {
struct mechanical_ty;
struct saturation_ty;
}  // namespace radide

namespace radide::hypoplasticity_unsat {

inline constexpr int n_parameters = 10;
inline constexpr int n_state_variables = 9;
inline constexpr int max_substeps = 10000;

struct material_properties {
  double kappa = 0.0, ei0 = 0.0, nu = 0.0, lambda = 0.0, phic = 0.0, pn = 0.0, fb0 = 0.0, r = 0.0, b = 0.0;
  double Mc = 0.0, Sat_r = 0.0;
  void collect(std::span<const double> props);
};

struct rk_controls {
  int integration = 0, jacobi = 0, num_diff = 0;
  double tol_stress = 0.0;
  int max_subinc = 0, max_iter = 0;
  double max_eps_inc = 0.0, min_pressure = 0.0;
  void collect(std::span<const double> controls);
};

struct state_variables {
  mat33 tnet{};
  double suction = 0.0, void_ratio = 0.0, sat = 0.0, p = 0.0, q = 0.0, lambda_s = 0.0, y = 0.0, h = 0.0;
  double pei = 0.0, ei = 0.0;
  mat3333 stiffness{};
  mat66 tangent_strain{};  // analytical tangent by strain (leading ntens x ntens block)
  voigt6 tangent_suction{};
  mat33 flow_dir{};
};

// Status codes of the rate evaluation.
inline constexpr int status_ok = 0;
inline constexpr int status_negative_p = 1;
inline constexpr int status_y_undefined = 2;
inline constexpr int status_lambda_undefined = 3;
inline constexpr int status_rate_undefined = 7;

// Bounding-surface factor fb = fb0 (1 - |p/pe|^alpha), alpha = -ln((fb0 - 1)/fb0) / ln 2, so
// that fb = 1 at p/pe = 1/2.
double bounding_surface_factor(double fb0, double p_over_pe);

// Net stress rate for the strain rate D and the suction rate sdot at the state; refreshes q,
// lambda_s, ei, pei, stiffness, flow_dir, y, h and the analytical tangents. state.p is read.
mat33 constitutive_rates(const mat33& D, double sdot, const material_properties& props, int ntens,
                         state_variables& state, int& status);

// Tangent of the net stress rate by the strain (column i: strain component i) from differences
// of the rate with zero suction rate; num_diff 1 forward, other central.
mat66 num_diff_stress_strain(const mat33& D, const material_properties& props, int ntens,
                             const state_variables& state, int num_diff);
// Derivative of the net stress rate by the suction rate at zero strain rate; zero when sdot = 0.
voigt6 num_diff_stress_suc(const material_properties& props, int ntens, double sdot, const state_variables& state,
                           int num_diff);

// Substep count of an increment: the strain-increment norm in steps of 1e-5, the suction
// increment in steps of 0.1, at least 1 and at most max_substeps.
int substep_count(double strain_increment_norm, double suction_increment);

// What the error file shows of a call.
struct error_context {
  int noel = 0, npt = 0, kstep = 0, kinc = 0, ntens = 0;
  std::span<const double> stress, statev, stran, dstran, dsds;
  const mat66* ddsdde = nullptr;
  double Se = 0.0, dSe = 0.0;  // effective saturation at the start of the increment, its increment
  std::span<const double> props;
  const rk_controls* controls = nullptr;
};
void write_material_error_file(const error_context& c, std::string_view message);

// Integration-point routine. stress is the net stress (in/out); the suction is s at the end of
// the increment and s - ds at its start; sat is the point's retention record (not changed).
// error is set to 1 when the increment cannot be integrated (a failed rate evaluation, or a
// result that is not a number): the error file is written and stress and statev are returned as
// they came. A quiet increment (zero time and strain increments) returns the tangents only.
void hypoplasticity_unsat(std::span<double> stress, std::span<double> statev, mat66& ddsdde,
                          std::span<const double> stran, std::span<const double> dstran, double dtime, int ntens,
                          int nstatv, const mechanical_ty& mech, int noel, int npt, int kstep, int kinc,
                          const saturation_ty& sat, double s, double ds, std::span<double> dsds, int& error);

// The state variables a call derives from its start state, for the start state of the analysis:
// p, q, Y, pe, lambda_s and the normal net stresses of the net stress `stress` with the void ratio
// of state variable 1, the degree of saturation Sw0 of sat and the suction s0. A state whose rate
// cannot be evaluated leaves them.
void start_state(std::span<double> statev, const voigt6& stress, int ntens, const mechanical_ty& mech,
                 const saturation_ty& sat, double s0);

}  // namespace radide::hypoplasticity_unsat
