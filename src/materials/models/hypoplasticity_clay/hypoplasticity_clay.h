// Clay hypoplasticity (keyword HYPOPLASTICITY-CLAY): transversely isotropic elastic-like stiffness
// about a vertical axis, asymptotic states of Matsuoka-Nakai shape, a structure (sensitivity)
// variable that enlarges the state boundary surface and degrades with straining, and an optional
// intergranular strain. An increment is integrated by an embedded Runge-Kutta-Fehlberg 2(3) pair
// with adaptive substeps; the tangent handed back is the elastic-like stiffness.
//
// Conventions: Voigt 11, 22, 33, 12, 13, 23, stress tension-positive with plain shears, strain
// with engineering shears. The strain-like norm is sqrt(x1^2 + x2^2 + x3^2 + (x4^2 + x5^2 +
// x6^2)/2), the stress norm sqrt(s1^2 + s2^2 + s3^2 + 2 (s4^2 + s5^2 + s6^2)).
//
// Model state y (14 values): 0..5 effective stress, 6..11 intergranular strain, 12 void ratio,
// 13 structure variable. Parameters are handed in with parameter 1 (phi_c) in radians.
//
// State variables (1-based): 1..6 intergranular strain, 7 void ratio, 8 pore-water pressure
// (tension-positive), 9 mean effective stress, 10 rate evaluations of the last call,
// 11 mobilised friction angle (degrees), 12 |intergranular strain| / R, 13 suggested first
// substep, 14 structure variable, 15 OCR, 16 set once an increment could not be integrated.
#pragma once
#include <array>
#include <span>
#include <string>

#include "math/tensor_types.h"

namespace radide::hypoplasticity_clay {

inline constexpr int n_parameters = 20;       // parameters 21 and 22 are optional
inline constexpr int max_parameters = 22;
inline constexpr int min_state_variables = 16;
inline constexpr int n_state = 14;            // model state vector
inline constexpr int n_additional = 8;        // intergranular strain, void ratio, structure

// Error codes of the integration.
inline constexpr int error_integration = 3;
inline constexpr int error_fatal = 10;

using state_vector = std::array<double, n_state>;
using rate_matrix = std::array<voigt6, n_additional>;  // Q: strain rate -> rates of y(6..13)

// Parameters with parameter 1 in radians, padded with zeros; `count` the number given.
struct parameters {
  std::array<double, max_parameters> v{};
  int count = 0;
  double operator()(int i) const { return v[static_cast<std::size_t>(i - 1)]; }  // 1-based
};
parameters read_parameters(std::span<const double> props);

// The first failing parameter test as the two message lines' second line ("vertical can be
// 1/2/3, = 2.5"); empty when all pass. props as in the deck (phi_c in degrees).
std::string check_parms(std::span<const double> props);
// Input check of a material: a failing test writes " ERROR: subroutine CHECK_PARMS:" and the
// parameter line and stops the run (exit 1).
void check_material(std::span<const double> props, std::string_view material);

// Invariants of a Voigt stress: p = I1/3 (signed), q, cos 3 theta, I1, I2 (minus the usual
// second invariant), I3 = det.
void inv_sig_hcea(const voigt6& sig, double& p, double& q, double& cos3t, double& I1, double& I2, double& I3);

// The anisotropic elastic-like tensor L_el in Voigt form (acting on engineering shears).
mat66 elastic_stiffness(const parameters& pr, int& error);

// Stiffness of one state: M (intergranular tangent, tan_flag), Q, LL = f_s L_el and NN.
void get_tan_hcea(const voigt6& deps, const voigt6& sig, std::span<const double> asv, const parameters& pr, mat66& M,
                  rate_matrix& Q, mat66& LL, voigt6& NN, bool tan_flag, int& error);

// dy/dT of the state over the pseudo-time of the increment deps.
void rhs_hcea(const state_vector& y, const parameters& pr, const voigt6& deps, state_vector& k, int& nfev,
              int& error);

// Global tangent: f_s L_el at the start state, times m_R0 with the intergranular strain on.
void perturbate_hcea(const state_vector& y0, const voigt6& deps, const parameters& pr, mat66& ddsdde, int& error);

// Sets flag to 1 when the state is not admissible (never resets it).
void check_rkf_hcea(int& flag, const state_vector& y, const parameters& pr);

// Integrates the increment; y unchanged and error 3 on failure (10 passed on). dt_sub: first
// substep in time units (in), suggested one for the next increment (out).
void rkf23_update_hcea(state_vector& y, double& dt_sub, double tol, int maxnint, double dt_min, const voigt6& deps,
                       const parameters& pr, int& nfev, double dtime, int& error);

// State dump on standard output: kind 2 the full dump, 3 the state part, 1 nothing.
std::string wrista_hcea(int kind, const state_vector& y, const voigt6& deps, double dtime,
                        std::span<const double> coords, std::span<const double> statev, const parameters& pr, int ndi);

enum class outcome { integrated, cutback, no_void_ratio };

// The state variables a first call derives from the start state: the void ratio from parameter 22
// where none is given, and the outputs of that state (mean effective stress, mobilised friction
// angle, normalised intergranular strain, overconsolidation ratio). Stress tension-positive, total.
void start_state(std::span<double> statev, const voigt6& stress, int ntens, std::span<const double> props);

// Integration-point routine. A cutback is asked for when the increment could not be integrated
// (statev(16) is then set); no_void_ratio when the void ratio is to be initialised but parameter
// 22 is not given (nothing is changed).
outcome hypoplasticity_clay(std::span<double> stress, std::span<double> statev, mat66& ddsdde,
                            std::span<const double> dstran, double dtime, int ntens, std::span<const double> props,
                            std::span<const double> coords, int noel, int kstep, int kinc);

}  // namespace radide::hypoplasticity_clay
