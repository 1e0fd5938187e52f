// The model of the keyword MODIFIED-CAM-CLAY: Modified Cam clay written as a stress-rate law
// without an elastic region. Every evaluation gives a plastic strain rate along the normalised
// gradient of an elliptical yield surface, of size |D| times a factor (a power of the
// overconsolidation ratio, or an exponential of the yield-function value); the preconsolidation
// pressure follows from the void ratio and the mean pressure, so hardening comes through the void
// ratio. The critical-state slope depends on the Lode angle (parameter K) and the ellipse may
// have another shape on the wet side (beta). The law is integrated over the time increment by
// explicit substepping with error control (modified Euler, or Euler steps with Richardson
// extrapolation); the tangent is numerical (central or forward differences) or elastic.
//
// Properties (11): nu, kappa, lambda, phi (degree), N, beta, K, Kw, multiplier kind, f1, f2.
// Controls: INTEGRATION (1 or 2), TOL_STRESS, TOL_PC, JACOBI, NUM_DIFF, PERTURBATION,
// MIN_PRESSURE, ALLOW_CUTBACK, MIN_SUBSIZE. State variables 1-13: void ratio, pB, (plastic
// strain, kept), pw, (E50, kept), pBp, OCR, F, M(theta), Lode function g (LODE), p, q, use_eref.
// Tensors tension-positive; the mean pressure p compression-positive.
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {

struct mechanical_ty;

namespace camclay {

struct material {
  double nu = 0, kappa = 0, lambda = 0, phi = 0, K = 0, N = 0, beta = 0, f1 = 0, f2 = 0, Kw = 0, M = 0;
  int plast_multiplier = 0;
};

struct state {
  int use_eref = 0;
  mat33 T{};
  double e = 0, pB = 0, a = 0, pw = 0, a_c = 0, pBp = 0, OCR = 0, F = 0, M = 0, slot10 = 0, g = 0, p = 0, q = 0,
         r3 = 0;
  mat33 mb{};
};

struct controls {
  int integration = 1, jacobi = 1, num_diff = 2;
  double tol_stress = 1e-6, tol_pc = 1, min_subsize = 1e-5, min_pressure = 0.01, perturbation = 1e-6;
  int allow_cutback = 0;
  long long max_increments = 199998;
};

material material_collect_properties(std::span<const double> props);
controls controls_collect_properties(std::span<const double> values);
void statev_to_statevariables(state& s, std::span<const double> statev, const voigt6& stress, int ntens);
void statevariables_to_statev(const state& s, std::span<double> statev);
void statevariables_initial_state(state& s, const material& mat, const voigt6& stress, int ntens);
// Stress rate for the strain rate D (tensor shears) at T and e of `s`; sets the derived fields.
mat33 constitutiverates(const mat33& D, const material& mat, state& s);
// Tangent (Voigt) of the rates at `s` for the strain rate dE.
mat66 num_diff_stress_strain(const mat33& dE, const material& mat, const controls& ctl, const state& s, int ntens);

}  // namespace camclay

// The state variables a first call derives from the start state (stress tension-positive, total),
// without a strain increment: the initial state of the first increment, then the derived fields
// of one rate evaluation (PC, PC0, OCR, FYIELD, CSL, STRESS-P, STRESS-Q).
void modified_camclay_start_state(std::span<double> statev, const voigt6& stress, int ntens, const mechanical_ty& mech);

// Returns false (cutback request) when the substeps do not reach the time increment.
bool modified_camclay(voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& dstran, double dtime,
                      int ntens, const mechanical_ty& mech, int kstep, int kinc);

}  // namespace radide
