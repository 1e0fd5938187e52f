// Anisotropic visco-hypoplastic clay model with intergranular strain anisotropy, in its two
// versions: AVISA and AVISA-2022.
//
// The rate equation is integrated explicitly over equal sub-increments, with a linearised
// implicit correction of the viscous strain rate. The stiffness is a hypoelastic one with bulk
// modulus proportional to p, turned cross-anisotropic about the sedimentation axis of the point.
//
// Conventions inside the model: full 3x3 and 3x3x3x3 tensors, stress tension-positive, strain
// tensors with tensor (half) shear components, p = -tr T / 3 compression-positive. The caller's
// arrays are Voigt vectors (11, 22, 33, 12, 13, 23; ntens = 4 in 2D) with engineering shear
// strains.
//
// State variables (1-based positions, as in the deck's state-variable names):
//   1 void ratio, 3..2+ntens intergranular strain h, 9..8+ntens back strain c, 15 accumulated
//   strain eacc, 16 OCR (initial OCR0 in, current OCR out);
//   AVISA:      18..20 sedimentation axis (written back), 21 pei;
//   AVISA-2022: 17..19 sedimentation axis (read only), 21 mobilised friction angle (degrees),
//               22 ei, 23 ec, 24 pei, 25 Y, 26 cos3theta.
#pragma once
#include <span>
#include <string>

#include "math/tensor_types.h"

namespace radide::avisa {

enum class version { avisa, avisa_2022 };

// Smallest state-variable count the drivers write into.
inline constexpr int min_state_variables = 26;
// Largest number of sub-increments of one increment; a larger strain increment is cut back.
inline constexpr int max_subincrements = 100000;

// Material constants, props[i - 1] in the order of the deck.
struct material_constants {
  double lambda = 0, kappa = 0, ei0s = 0, nuh = 0, alpha = 0, Mc = 0, fb0 = 0, Iv = 0, R = 0, mR = 0, betaH = 0,
         chi0 = 0, chimax = 0, eaccpar = 0, k = 0, isis = 0, kWater = 0;
};
material_constants read_constants(version v, std::span<const double> props);

// State of one integration point during a call.
struct state {
  double e = 0.0;        // void ratio
  mat3333 EE{};          // stiffness of the sub-increment
  mat33 m{};             // flow rule (unit tensor or zero)
  mat33 h{};             // intergranular strain
  mat33 c{};             // intergranular back strain
  double eacc = 0.0;     // accumulated strain of the intergranular strain anisotropy
  vec3 sedimentation{};  // sedimentation axis, used as stored
};

// The lines that the check of the constants prints for an invalid material (isis not 0 or 1;
// AVISA-2022 also fb0 = 1; both versions fb0 <= 1 and R <= 0, which the model cannot
// integrate), one text per line, "\n"-terminated; empty when the constants are valid.
std::string input_error_lines(version v, const material_constants& mat);
// Input check of a material's constants: an invalid one prints its lines on the screen and stops
// the run (exit status 1).
void check_constants(version v, std::span<const double> props);

// Transversely isotropic hypoelastic stiffness at stress T (p = -tr T / 3 given): writes sv.EE,
// the deviator Tdev and the normalised stress ratio rr = Tdev / (p sqrt(2/3) Mc).
void stiffness(const mat33& T, state& sv, const material_constants& mat, double A, double p, mat33& Tdev, mat33& rr);

// Results of the flow rule.
struct flow_result {
  double ec = 0, g2 = 0, cos3theta = 0, rho = 0, chi = 0, yh = 0;
};
// Flow rule: writes sv.m and advances sv.eacc.
flow_result flowrule(state& sv, const material_constants& mat, double cMe, const mat33& Tdev, const mat33& rr,
                     double p, const mat33& N, const mat33& depsb);

// Results of the degree of nonlinearity.
struct nonlinearity {
  double Y = 0, Y0 = 0, fb = 0, OCR = 0, expo = 0, ei = 0;
};
nonlinearity degree_of_nonlinearity(version v, const material_constants& mat, double A, double pei, double ec,
                                    const state& sv, const mat33& rr, double p, double g2);

// Intergranular strain anisotropy over one sub-increment: advances sv.h and sv.c, returns the
// direction N of h - c and whether the sub-increment stays in the elastic range.
bool intergranular_strain(version v, mat33& N, const material_constants& mat, state& sv, const mat33& depsb,
                          const mat33& D, double dtsub, double s);

// Jacobian of the stress rate: EE - Y rho^chi (EE : m) (x) N.
mat3333 jacobian(double Y, const state& sv, double rho, const mat33& N, double chi);

// Number of equal sub-increments of a strain increment (strain tensor), 0 when the increment
// needs more than max_subincrements or is not a number.
int number_of_subincrements(version v, const mat33& deps);

// Arguments of one driver call.
struct call_args {
  int ntens = 6;
  int nstatv = 0;
  double dtime = 0.0;
  int noel = 0, npt = 0, kstep = 0, kinc = 0;
};

// Integrates one strain increment. stress (ntens components) and statev are updated in place,
// ddsdde receives the (non-symmetric) tangent. cutback is set when the increment cannot be
// integrated (NaN in the state, a failed inversion of the viscous correction, a strain
// increment that needs more than max_subincrements); the error file ERROR_Material_elem_<noel>.sta
// then describes the point. An invalid initial state (OCR0 < 1 with e0 = 0 or e0 > 5; AVISA-2022
// without a sedimentation axis) stops the run.
void umat_avisa(version v, voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& dstran,
                std::span<const double> props, const call_args& a, bool& cutback);

// The state variables the first increment of the analysis derives from the start stress: the
// void ratio of the start OCR (state variable 16, when at least 1) and the start intergranular
// and back strains from zero ones. The checks of the first increment stop as there.
void avisa_start_state(version v, std::span<double> statev, const voigt6& stress, std::span<const double> props,
                       int ntens);

}  // namespace radide::avisa
