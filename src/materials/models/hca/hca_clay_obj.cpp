/*
 * Supplies the stateless factors from which a clay accumulation rate and its elastic stiffness are
 * built, each bounded so that low pressure or an extreme ratio gives a finite value.
 */
#include "materials/models/hca/hca_clay_obj.h"

#include <algorithm>
#include <cmath>

#include "math/voigt.h"

namespace radide::hca {

mat3333 get_elas_stiff_clay(std::span<const double> stress, int ntens, double e, double kappa, double nu,
                            double p_ref) {
  const mat33 T = stress_voigt_to_tensor_r8(stress, ntens);
  // The floor acts on the trace before the division: p_ref = 100 at zero stress gives p = 1/3, not
  // 1.
  const double p = std::max(p_ref / 100.0, -(T[0][0] + T[1][1] + T[2][2])) / 3.0;
  const double K = std::max(p_ref / 10.0, (1.0 + e) * p / kappa);
  return isotropic_stiffness(K, nu);
}

double get_f_ampl_clay(double eps_ampl, double eps_ampl_ref, double C_ampl) {
  if (eps_ampl < 1e-6) return 0.0;
  // With C_ampl = 1.6 the cap takes over at about 49 times the reference amplitude.
  return std::min(std::pow(eps_ampl / eps_ampl_ref, C_ampl), 500.0);
}

double get_f_ocr(double ocr, double C_ocr) { return ocr < 1.0 ? 1.0 : std::exp(-C_ocr * (ocr - 1.0)); }

double get_f_eta(double p, double q, double phi_c, double C_eta) {
  // p = 0 with q = 0 is a zero ratio; with q != 0 the ratio is at its bound.
  const double ratio = q == 0.0 ? 0.0 : std::abs(q / p);
  const double eta = std::min(2.0, ratio);
  const double Mc = 6.0 * std::sin(phi_c) / (3.0 - std::sin(phi_c));
  return std::min(100.0, std::exp(C_eta * eta / Mc));
}

}  // namespace radide::hca
