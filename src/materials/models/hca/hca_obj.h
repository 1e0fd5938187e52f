// Building blocks of the high-cycle accumulation (HCA) models for sand: the HCA constants, the
// state-variable layout, the scalar factors of the accumulation rate, the elastic stiffness and
// the flow direction of an explicit accumulation step, and the strain amplitude of a recorded
// cycle. Everything here is a pure function of its arguments.
//
// The accumulated strain per cycle is f_ampl f_N f_p f_Y f_e in the direction m of the flow
// rule; an explicit step integrates E : (D - D_acc).
//
// Conventions: stress tension-positive, Voigt order 11, 22, 33, 12, 13, 23 (ntens 4: the first
// four), strains with engineering shear. State-variable indices are numbered from 1 as the user
// sees them: statev(i) is statev[i - 1].
#pragma once
#include <array>
#include <span>

#include "math/tensor_types.h"

namespace radide::hca {

// State-variable indices of the sand models (1-based). 1..44 belong to the base model.
inline constexpr int statepor = 1;               // void ratio
inline constexpr int stat_iproj = 15;            // change code of the bounding-surface projection
inline constexpr int statpmean = 16;             // mean pressure
inline constexpr int stat_stiff_ref = 45;        // reference tangent, ntens x ntens row by row
inline constexpr int stat_norm_stiff_ref = 82;   // its Frobenius norm
inline constexpr int stat_dstrain_ref = 83;      // reference strain of the second increment
inline constexpr int stat_strain_ref0 = 89;      // reference strain of the first increment
inline constexpr int stat_n_before = 95;         // cycles of the packets before the current step
inline constexpr int stat_inc = 97;              // increment of the last recorded point
inline constexpr int stat_loop_start = 98;       // 1 once the start point of the cycle is stored
inline constexpr int stat_recn = 99;             // number of recorded strain points
inline constexpr int statepsampl = 100;          // strain amplitude (also written by submodels)
inline constexpr int stat_f_ampl = 101;
inline constexpr int stat_ga = 102;              // cyclic history g_A
inline constexpr int stat_f_y = 103;
inline constexpr int stat_f_p = 104;
inline constexpr int stat_f_e = 105;
inline constexpr int stat_fffff = 106;           // accumulation rate per cycle
inline constexpr int stat_n0 = 110;              // cycle count N_0
inline constexpr int stat_ga0 = 111;             // cyclic history g_A0
inline constexpr int statepsampl0 = 112;         // strain amplitude of the reference state
inline constexpr int statepsamplmax0 = 113;      // reserved
inline constexpr int epsoffset = 120;            // recorded strain points, ntens values each
inline constexpr int amploffset = 301;           // recording-window counter, later amplitudes
inline constexpr int max_recorded_points = 30;
inline constexpr int n_hca_constants = 20;

// Positions of the controls (1-based).
inline constexpr int ctrl_scale_ga = 1;
inline constexpr int ctrl_dstran_rec = 2;
inline constexpr int ctrl_cos_rec = 3;
inline constexpr int ctrl_proj_angle = 4;
inline constexpr int ctrl_scale_fampl_max = 5;
inline constexpr int ctrl_m_factor = 6;
inline constexpr int ctrl_simple_eps_ampl = 7;

// The twenty HCA constants of the sand models (phi_c in radians).
struct Mat_constants {
  double C_N1 = 0, C_N2 = 0, C_N3 = 0, C_ampl = 0, C_e = 0, C_p0 = 0, C_p = 0, C_Y0 = 0, C_Y = 0;
  double reserved10 = 0, reserved11 = 0, reserved12 = 0;
  double p_ref = 0, e_max = 0, eps_ampl_ref = 0, A_stiff = 0, a_stiff = 0, n_stiff = 0, nu = 0, phi_c = 0;
};
// The HCA constants that follow the `base` constants of the implicit model in the deck's list
// (constant j of the block is props(base + j)); missing ones are zero.
Mat_constants read_mat_constants(std::span<const double> props, int base);

using Eps = mat33;
// Work storage of the amplitude functions: up to 30 points, then the six span directions.
using Loops = std::array<Eps, 36>;

// ---- Scalar factors of the accumulation rate.
double get_f_ampl(double eps_ampl, double eps_ampl_ref, double C_ampl, double minimum_eps_ampl,
                  double scale_fampl_max);
// Mean rate of g_A per cycle over dN cycles from the current g_A.
double get_g_dota(double f_ampl, double C_N1, double C_N2, double g_A, double dN);
// The same with an adaptive amplitude: g_A follows g_A0 + x1 ln((1 + C_N2 N) / (1 + C_N2 N_0))
// through the reference point (N_0, g_A0); mean rate over dN cycles from the current g_A (dN = 0:
// the rate at g_A).
double get_g_dota_eps_ampl(double f_ampl, double C_N1, double C_N2, double g_A, double g_A0, double N_0, double dN);
// f_ampl f_N (the amplitude factor included).
double get_f_n(double f_ampl, double C_N1, double C_N2, double C_N3, double g_A, double dN);
double get_f_n_eps_ampl(double f_ampl, double C_N1, double C_N2, double C_N3, double g_A, double g_A0, double N_0,
                        double dN);
double get_f_e(double e, double C_e, double e_max);
double get_f_p(std::span<const double> stress, int ntens, double C_p0, double C_p, double p_ref);
double get_f_y(std::span<const double> stress, int ntens, double phi_c, double C_Y0, double C_Y);

// ---- Stiffness and flow rules.
// lambda 1 (x) 1 + 2G I_sym with G = 3K(1 - 2nu)/(2(1 + nu)), lambda = 3K nu/(1 + nu).
mat3333 isotropic_stiffness(double K, double nu);
mat3333 get_elas_stiff(std::span<const double> stress, int ntens, double e, double a_stiff, double A_stiff,
                       double n_stiff, double nu, double p_ref);
mat3333 get_elas_stiff_sanisand(std::span<const double> stress, int ntens, double e, double nu, double G0,
                                double p_atm);
// Unit accumulation direction; m_factor <= 1e-12 takes the Lode-angle factor get_f_m.
mat33 get_flowrule(std::span<const double> stress, int ntens, double phi_c, double m_factor);
mat33 get_non_normalized_flowrule(std::span<const double> stress, int ntens, double phi_c);
double get_f_m(std::span<const double> stress, int ntens);

// ---- Strain amplitude of the recorded points (n points of ntens strain components each).
// Six-direction span method: A = sum A_k r_k (x) r_k, amplitude |A|.
double get_epsampl(std::span<const double> points, int ntens, int n, mat3333& A);
// Half the largest distance between two points; A = 0; -50 without points.
double get_epsampl_simple(std::span<const double> points, int ntens, int n, mat3333& A);
// The reference amplitude statev(112) scaled by statev(82) / K, K the Frobenius norm of the
// current Voigt tangent (the measure of statev(82)). Serves sand and clay alike.
double get_upd_epsampl2(std::span<const double> statev, double K);
// The clay driver's update: the same ratio of Voigt tangent norms, so that reference and current
// stiffness are measured alike.
inline double get_upd_epsampl3(std::span<const double> statev, double K) { return get_upd_epsampl2(statev, K); }

}  // namespace radide::hca
