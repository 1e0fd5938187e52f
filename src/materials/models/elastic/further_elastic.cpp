/*
 * Computes stress and tangent stiffness for three elastic models, one call per material point. The
 * two incremental models build the tangent first and then add its product with the strain
 * increment to the incoming stress, so they need the stress from the start of the increment. The
 * hyperelastic model overwrites the stress instead, as it follows from the deformation gradient
 * alone. Nothing is kept here between calls: history lives in the caller's state variables, which
 * barotropic_start_state can fill before the first increment.
 */
#include "materials/models/elastic/further_elastic.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "math/determinants_inverse.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "report/report.h"
#include "tools/fformat.h"

namespace radide {

namespace {

void add_times(voigt6& stress, const mat66& D, const voigt6& de, int n) {
  voigt6 ds{};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) ds[i] += D[i][j] * de[j];
  for (int i = 0; i < n; ++i) stress[i] += ds[i];
}

// A property missing from a short list reads as zero, so an absent exponent makes its power factor
// 1.
double prop(std::span<const double> props, std::size_t i) { return i < props.size() ? props[i] : 0.0; }

}  // namespace

namespace {

// The mean pressure |tr stress| / 3 and the pressure factor (p / p_ref)^n of the Young's modulus.
std::array<double, 2> pressure_factor(std::span<const double> props, const voigt6& stress) {
  const double p_ref = prop(props, 3) > 1.0 ? prop(props, 3) : 1.0;
  // The absolute value makes tension and compression equally stiff: normal stresses -100, -200,
  // -300 give p = 200, and with p_ref = 50 and n = 0.5 a factor of 2.
  const double p = std::abs(stress[0] + stress[1] + stress[2]) / 3.0;
  return {p, std::pow(p / p_ref, prop(props, 2))};
}

// The void-ratio factor (1 + e) / e of the Young's modulus.
double void_ratio_factor(double e) { return (1.0 + e) / e; }

}  // namespace

void barotropic_start_state(std::span<const double> props, std::span<double> statev, const voigt6& stress) {
  if (statev.size() < 3) return;
  const double fp = pressure_factor(props, stress)[1], fe = void_ratio_factor(statev[0]);
  // A zero void ratio makes fe infinite; returning before either write keeps the two factors
  // consistent with each other.
  if (!std::isfinite(fp) || !std::isfinite(fe) || fe <= 1e-12) return;
  statev[1] = fp;
  statev[2] = fe;
}

void barotropic_elasticity(int ncomp, std::span<const double> props, const voigt6& dstrain, std::span<double> statev,
                           voigt6& stress, mat66& tangent) {
  const double E0 = prop(props, 0), nu = prop(props, 1);
  // Must precede the stress update, because the stiffness is explicit in the incoming stress.
  const auto [p, fp] = pressure_factor(props, stress);
  if (std::isnan(fp)) {
    std::string line = " fp is nan\n pressure = " + ff::list(p) + "\n stress = ";
    for (int i = 0; i < ncomp; ++i) line += ff::list(stress[i]) + " ";
    std::fputs((line + "\n").c_str(), stdout);
    report_error("BAROTROPIC_ELASTICITY: the pressure factor fp is not a number.");
  }
  const double e_old = statev.empty() ? 0.0 : statev[0];
  const double dev = dstrain[0] + dstrain[1] + dstrain[2];
  // Volumetric strain acts on the total volume 1 + e: e_old = 0.5 and dev = -0.01 give 0.485.
  const double e = e_old + (1.0 + e_old) * dev;
  const double fe = void_ratio_factor(e);
  if (std::isnan(fe) || fe <= 1e-12) {
    const std::string line = " fe is nan or zero\n void0 = " + ff::list(e_old) + "\n void = " + ff::list(e) +
                             "\n vol. strain = " + ff::list(dev) + "\n";
    std::fputs(line.c_str(), stdout);
    report_error("BAROTROPIC_ELASTICITY: the void ratio factor fe is not a number or not positive.");
  }
  const double E = E0 * fe * fp;
  // With E = 100 and nu = 0.25, lambda and G are both 40 and the diagonal becomes 120; nu = 0.5
  // would divide by zero.
  const double lambda = nu * E / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const double G = E / (2.0 * (1.0 + nu));
  tangent = mat66{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) tangent[i][j] = lambda;
    tangent[i][i] = lambda + 2.0 * G;
  }
  // G without a factor 2, since the shear strains are engineering strains.
  for (int i = 3; i < ncomp; ++i) tangent[i][i] = G;
  add_times(stress, tangent, dstrain, ncomp);
  const double out[3] = {e, fp, fe};
  // A shorter state vector receives only the leading values that fit.
  for (std::size_t i = 0; i < 3 && i < statev.size(); ++i) statev[i] = out[i];
}

// J must be positive for the fractional power, and D1 nonzero because it is a divisor.
void neo_hooke(std::span<const double> props, voigt6& stress, mat66& tangent, int ncomp, const mat33& F) {
  const double C10 = prop(props, 0), D1 = prop(props, 1);
  const double J = det3x3_r8(F);
  // Scaling by J^(-2/3) removes the volume change, so b has unit determinant.
  const double scale = 1.0 / std::pow(J, 2.0 / 3.0);
  const mat33 FFt = matmul33(F, transpose33(F));
  // b-bar in the system order 11, 22, 33, 12, 13, 23.
  const voigt6 b{scale * FFt[0][0], scale * FFt[1][1], scale * FFt[2][2],
                 scale * FFt[0][1], scale * FFt[0][2], scale * FFt[1][2]};
  const double I1 = b[0] + b[1] + b[2];
  const double a = 2.0 * C10 / J, K = 2.0 / D1;
  stress = voigt6{};
  for (int i = 0; i < 3; ++i) stress[i] = a * (b[i] - I1 / 3.0) + K * (J - 1.0);
  for (int i = 3; i < ncomp; ++i) stress[i] = a * b[i];

  // k is the derivative of J K (J - 1) with respect to J; at J = 1 it reduces to K.
  const double c = 2.0 / 3.0 * a, k = K * (2.0 * J - 1.0);
  mat66 D{};
  for (int i = 0; i < 3; ++i) D[i][i] = c * (b[i] + I1 / 3.0) + k;
  D[0][1] = k - c * (b[0] + b[1] - I1 / 3.0);
  D[0][2] = k - c * (b[0] + b[2] - I1 / 3.0);
  D[1][2] = k - c * (b[1] + b[2] - I1 / 3.0);
  // Shear 12 (position 3).
  D[3][3] = a * (b[0] + b[1]) / 2.0;
  D[0][3] = D[1][3] = c * b[3] / 2.0;
  D[2][3] = -c * b[3];
  if (ncomp == 6) {
    // Shear 13 (position 4) and 23 (position 5).
    D[0][4] = D[2][4] = c * b[4] / 2.0;
    D[1][4] = -c * b[4];
    D[0][5] = -c * b[5];
    D[1][5] = D[2][5] = c * b[5] / 2.0;
    D[4][4] = a * (b[0] + b[2]) / 2.0;
    D[5][5] = a * (b[1] + b[2]) / 2.0;
    D[3][4] = a * b[5];  // 12-13 coupling: a b23
    D[3][5] = a * b[4];  // 12-23 coupling: a b13
    D[4][5] = a * b[3];  // 13-23 coupling: a b12
  }
  // Only the upper triangle was filled above; mirroring it makes the tangent symmetric.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < i; ++j) D[i][j] = D[j][i];
  tangent = mat66{};
  for (int i = 0; i < ncomp; ++i)
    for (int j = 0; j < ncomp; ++j) tangent[i][j] = D[i][j];
}

void unsaturated_elasticity(int ncomp, std::span<const double> props, const voigt6& dstrain, double suction,
                            std::span<double> statev, voigt6& stress, mat66& tangent, voigt6& dstress_ds) {
  const double E0 = prop(props, 0), nu = prop(props, 1), m = prop(props, 2);
  const double s_ref = prop(props, 3) > 1.0 ? prop(props, 3) : 1.0;
  const double fs = std::pow(suction / s_ref, m);
  // With E0 = 100 and nu = 0.25, f = 160, which gives 2G = 80 and lambda = 40.
  const double f = E0 / ((1.0 + nu) * (1.0 - 2.0 * nu));
  mat3333 C{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          const double ii = (i == j && k == l) ? 1.0 : 0.0;
          // fs is added outside the product with f, so suction stiffens only the normal-normal
          // block and leaves shear unchanged.
          C[i][j][k][l] = f * ((1.0 - 2.0 * nu) * idelta[i][j][k][l] + nu * ii) + fs * ii;
        }
  tangent = stiffness_tensor_to_voigt_r8(C, ncomp);
  dstress_ds = voigt6{};
  // Zero suction would divide by zero, so the vector then stays zero.
  if (suction > 0.0)
    for (int i = 0; i < 3; ++i) dstress_ds[i] = m * fs / suction;
  add_times(stress, tangent, dstrain, ncomp);
  if (!statev.empty()) statev[0] = fs;
}

}  // namespace radide
