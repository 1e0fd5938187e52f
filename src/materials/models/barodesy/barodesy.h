// Barodesy with an intergranular-strain layer (material keyword BARODESY).
//
// Barodesy is a rate-type law written in the directions of stress and stretching, with a
// critical state: the stress rate is hb (f R0 + g T0) |D|, R0 the normalised exponential of the
// scaled stretching direction, T0 the stress direction. PROPS(17) selects the intergranular
// layer on top of it: 0 a variant with a back strain and an elastic range of radius R/2,
// 1 a variant without back strain (stiffness interpolated by rho^chi, rho = |h|/R).
//
// Conventions: stress tension-positive, Voigt order 11, 22, 33, 12, 13, 23 (ntens 4: the first
// four), strains with engineering shear. The strain size |x|s and the product a:b weigh each
// shear term by one half (the tensor norm of a strain vector), in 2D and in 3D alike.
// Properties and state variables are numbered from 1 as the user writes them; props(i) is
// props[i - 1].
//
// State variables: 1 void ratio; 3..2+ntens intergranular strain h; 9..8+ntens back strain c;
// 30 accumulated-strain measure a; 31 p; 32 q; 33 (q/p)/Mc; 34 mobilised friction angle;
// 35 overconsolidation measure; 36 e - e_c; 37 |h|s/R; 38 equivalent deviatoric strain of the
// total strain; 39 number of substeps.
#pragma once
#include <span>
#include <string>

#include "math/tensor_types.h"

namespace radide::barodesy {

inline constexpr int min_state_variables = 39;
inline constexpr int max_substeps = 5000;
inline constexpr double substep_strain = 5e-6;

// Barodesy constants and the values derived from them (all 8-byte reals, zero by default).
struct Barodesy_ty {
  double phic = 0, N = 0, lambda = 0, kappa = 0, sig_st = 0;
  double Kc = 0, K0 = 0, Mc = 0;
  double c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0;
  double G_eem = 0, nu_eem = 0;

  // Critical void ratio e_c = exp(N - lambda ln(2p/sig_st)) - 1 at the mean pressure p > 0.
  double barodesy_critical_void_ratio(double p) const;
  // Fills the record from props(1..5) and derives Kc ... nu_eem. Nothing is checked.
  void barodesy_read_parameter(std::span<const double> props);
};

// Constants of the intergranular layer, props(10..17).
struct Intergranular_strain_ty {
  int isa_on = 0;  // selector 1: variant without back strain
  int igs_on = 0;  // selector 0: variant with back strain
  double mT = 0, mR = 0, R = 0, betaR = 0, chi = 0, chimax = 0, ca = 0;
  int isisa = 0;  // props(17) truncated toward zero

  void intergranular_strain_read_parameter(std::span<const double> props);
};

// exp(A) of a symmetric 3x3 array (diagonal and upper triangle read) by eigen-decomposition.
mat33 exponential_function_barodesy(const mat33& A);

// The message lines (each "\n"-terminated, one leading blank) of a selector other than 0 or 1,
// empty for a valid one.
std::string selector_notice(int isisa);
// Input check of a BARODESY material: a selector other than 0 or 1 stops the run with the
// notice (exit 1).
void check_material(std::span<const double> props);

struct call_args {
  int ntens = 6;
  double dtime = 0.0;
  int noel = 0, npt = 0, kstep = 0, kinc = 0;
};

// Integrates one strain increment with n = |dstran|s / 5e-6 explicit substeps (1 to 5000);
// `strain_end` is the total strain at the end of the increment (state variable 38 only). The
// tangent is the mean of the substep tangents. A NaN stress at entry stops the run; a NaN in
// the result writes ERROR_Material_elem_<noel>.sta and sets cutback.
void barodesy_igs_isa(voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& strain_end,
                      const voigt6& dstran, std::span<const double> props, const call_args& a, bool& cutback);

// The state variables the first call of the analysis derives: the start intergranular and back
// strains (state variables 3.. and 9..) from zero ones, and the stress outputs (31 to 35: p, q,
// q / p over Mc, mobilised friction angle, overconsolidation ratio) of the start stress.
void barodesy_start_state(std::span<double> statev, const voigt6& stress, std::span<const double> props, int n);

}  // namespace radide::barodesy
