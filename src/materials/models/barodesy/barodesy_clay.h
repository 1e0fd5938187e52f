// Barodesy for clay (material keyword BARODESY-CLAY), optionally with intergranular strain.
//
// The stress rate T° = c1 |T| |D| (f R° + g T/|T|) follows from the stress, the direction of
// the stretching D through a matrix exponential, the void ratio and the critical-state line
// ln(1 + ec) = N - lambda ln(2p/sigma*). The increment is integrated by explicit Euler substeps
// of adaptive size (one full step against two half steps, Richardson extrapolation of the
// accepted result); the sensitivities dT/dD ride along in the integration vector and give the
// consistent tangent. Near tension the rate is elastic; with intergranular strain (statev 8 = 1
// elastic linear part, 2 the barodesy linear part) the stiffness rises after reversals.
//
// Conventions: stress tension-positive, p = -tr T/3 positive in compression; Voigt order 11, 22,
// 33, 12, 13, 23 (ntens 4: 11, 22, 33, 12), strains with engineering shear. Several constants
// are single-precision roundings of simple numbers (pi as 3.1415927410125732, sqrt 3 as
// 1.7320507764816284) and are used as such. Constants and state variables are numbered from 1
// as the user writes them.
//
// Constants: 1 phi_c (degrees), 2 N, 3 lambda, 4 kappa, 5 sigma*, 6 m_R, 7 m_T, 8 R, 9 beta_r,
// 10 chi. State variables: 1 void ratio (100 + OCR on input), 2..7 intergranular strain (strain
// form, always six), 8 intergranular strain mode, 10 first substep of the next increment,
// 11 tension shift pt, 12 phi_mob, 13 equivalent deviatoric strain, 14 pe/p, 15 tr D/|D|,
// 16 Lode angle, 17 T°:D, 18 substeps, 19 |delta|/R, 20 cos(delta, D), 21 G0, 22 nu0,
// 23 marker 1, 24 phi_c, 25 phi of the state boundary surface, 26 on that surface.
#pragma once
#include <array>
#include <span>
#include <string>

#include "math/tensor_types.h"

namespace radide::barodesy_clay {

inline constexpr int n_state_variables = 27;
inline constexpr int n_used = 91;  // used length of the integration vector

using additional_state = std::array<double, 7>;  // void ratio, intergranular strain (strain form)
using ystate = std::array<double, n_used>;  // 1-6 T, 7-42 dT/dD, 43-49 asv, 50-91 dasv/dD

// Auxiliary values fixed for one call.
struct add_var {
  double mode = 0.0;       // intergranular strain mode (statev 8)
  double pt = 0.0;         // tension shift (statev 11)
  double G0 = 0.0;         // elastic shear factor
  double nu0 = 0.0;        // elastic Poisson ratio
  double rate_only = 0.0;  // 1: no sensitivities
  double variant = 1.0;    // model variant, fixed
  double pmin = 0.5;       // minimum pressure of the elastic stiffness
  // The eleven values in their numbered positions (1, 2, 8, 9 unused).
  std::array<double, 11> values() const;
};

// Symmetric 3x3 eigen-solver by Jacobi rotations (upper triangle read): eigenvalues ascending,
// eigenvectors as columns of v.
void eig_3(const mat33& a, mat33& v, vec3& e);
// exp(A) for the symmetric A given by its diagonal and upper triangle.
mat33 expmbaro(const mat33& A);
// Mohr-Coulomb mobilised friction angle (degrees) of a stress with three negative principal
// values; 0 for any other stress.
double phimob(const voigt6& s, int n);
// 1 when the mean pressure of s is below tol or a principal value of the first n components
// exceeds -tol.
int check_tension(const voigt6& s, int n, double tol);
// Isotropic elastic tangent at the pressure p (shifted by pt, at least pmin).
mat66 elaststiff(double p, std::span<const double> props, int ntens, const add_var& av);

// The rate law: T° and the rate of asv at (T, D, |D|, asv); h the time step, hnew the admissible
// step. Error 0 success, 1 NaN or tension, 2 step too large for the intergranular strain, 3
// non-positive void ratio. asv may be projected onto the intergranular strain sphere.
void getobjtr(mat33& Tdot, additional_state& asv_rate, int& error, const mat33& T, const mat33& D, double normD,
              additional_state& asv, std::span<const double> props, double h, double& hnew, const add_var& av);

// State boundary surface at the void ratio e: friction angle phis (left as given for a stress
// that is not compressive) and whether the stress lies on it.
void check_asbs(double& onsurf, double e, const voigt6& s, int n, std::span<const double> props, double& phis);

// The message lines of invalid constants (each "\n"-terminated), empty when they are valid.
std::string constant_errors(std::span<const double> props);
// Input check of a BARODESY-CLAY material: invalid constants stop the run (exit 1); a reference
// stress other than 1 gives a warning.
void check_material(std::span<const double> props);

struct call_args {
  int ntens = 6;
  double dtime = 0.0;
};

// Integrates one strain increment; `strain_end` is the total strain at the end of the increment
// (state variable 13 only). An increment that cannot be integrated (too small substeps, a
// non-positive void ratio, tension at its end, NaN) restores stress and state and sets cutback.
void barodesy_clay(voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& strain_end,
                   const voigt6& dstran, std::span<const double> props, const call_args& a, bool& cutback);

// The void ratio a call derives from a start value above 100 (100 + OCR) at the mean pressure of
// the stress, and the overconsolidation ratio (state variable 14) of the stress at that void ratio.
void barodesy_clay_start_state(std::span<double> statev, const voigt6& stress, std::span<const double> props);

}  // namespace radide::barodesy_clay
