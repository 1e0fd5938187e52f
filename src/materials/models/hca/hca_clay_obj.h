// Building blocks of the high-cycle accumulation models for clay (HCA_CLAY_AVHP, HCA_CLAY_AVISA,
// HCA_CLAY_MCC): a Cam-clay type elastic stiffness and the clay forms of the amplitude,
// overconsolidation and stress-ratio functions. The cyclic function, the void-ratio function,
// the flow rules and the strain amplitude are those of the sand models (hca_obj.h).
//
// Conventions as in hca_obj.h; p and q of get_f_eta belong to the compression-positive stress.
#pragma once
#include <span>

#include "materials/models/hca/hca_obj.h"
#include "math/tensor_types.h"

namespace radide::hca {

// Clay-specific state-variable indices (1-based); 103 and 104 hold f_eta and f_OCR here.
inline constexpr int stat_ocr = 16;
inline constexpr int stat_f_eta = 103;
inline constexpr int stat_f_ocr = 104;
inline constexpr int stat_pc = 107;         // preconsolidation pressure
inline constexpr int stat_conv_mcc = 108;   // convergence indicator of the Cam-clay correction
inline constexpr int stat_epsplas = 109;    // plastic strain
inline constexpr int n_hca_clay_constants = 14;

// Four clay constants kept together by the clay driver.
struct Mat_constants_hca_clay {
  double nu = 0, phi_c = 0, kappa = 0, c14 = 0;
};

// K = max(p_ref/10, (1 + e) p / kappa) with p = max(p_ref/100, -tr sigma)/3.
mat3333 get_elas_stiff_clay(std::span<const double> stress, int ntens, double e, double kappa, double nu,
                            double p_ref);
// (eps/eps_ref)^C_ampl, at most 500; 0 below an amplitude of 1e-6.
double get_f_ampl_clay(double eps_ampl, double eps_ampl_ref, double C_ampl);
// exp(-C_OCR (OCR - 1)), 1 for OCR < 1.
double get_f_ocr(double ocr, double C_ocr);
// exp(C_eta eta / Mc) with eta = min(2, |q/p|), at most 100.
double get_f_eta(double p, double q, double phi_c, double C_eta);

}  // namespace radide::hca
