/*
 * Computes a viscous stress from the strain increment by one of two routes chosen by `kind`. The
 * linear route builds a tangent from the current mean pressure and multiplies it by the increment;
 * the bulk route sets the stress alone and leaves the caller's tangent as it was. Nothing is kept
 * between calls.
 */
#include "materials/artificial_viscosity.h"

#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Reads c[0] to c[5] without a size check, so the caller must supply six coefficients.
void linear_viscosity(std::span<const double> c, int ncomp, double dtime, const voigt6& dstrain,
                      const voigt6& stress, voigt6& stress_viscous, mat66& tangent) {
  // The sign change makes compression positive: normal stresses -30, -60, -30 give p = 40.
  const double p = (0.0 - stress[0] - stress[1] - stress[2]) / 3.0;
  const double p1 = c[0], p2 = c[1];
  double A, B;
  // Outside p1 to p2 the end values hold. If p1 equals p2, one of the first two branches takes
  // every ordinary p, so the division below is not reached.
  if (p <= p1) {
    A = c[3];
    B = c[5];
  } else if (p >= p2) {
    A = c[2];
    B = c[4];
  } else {
    // w falls from 1 at p1 to 0 at p2: with p1 = 10, p2 = 110 and p = 35 it is 0.75, three
    // quarters of the way from c[2] to c[3].
    const double w = (p2 - p) / (p2 - p1);
    A = c[2] + (c[3] - c[2]) * w;
    B = c[4] + (c[5] - c[4]) * w;
  }
  tangent = mat66{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) tangent[i][j] = A;
    tangent[i][i] = A + 2.0 * B;
  }
  for (int i = 3; i < ncomp; ++i)
    for (int j = 3; j < ncomp; ++j) tangent[i][j] = B;
  // Must precede the product below, which then acts on a strain rate; the threshold avoids
  // dividing by a zero step.
  if (dtime >= 1e-11)
    for (int i = 0; i < ncomp; ++i)
      for (int j = 0; j < ncomp; ++j) tangent[i][j] /= dtime;
  stress_viscous = voigt6{};
  for (int i = 0; i < ncomp; ++i)
    for (int j = 0; j < ncomp; ++j) stress_viscous[i] += tangent[i][j] * dstrain[j];
}

}  // namespace

void get_artificial_viscosity(std::string_view kind, std::span<const double> coefficients, int ncomp, double dtime,
                              const voigt6& dstrain, const voigt6& stress, voigt6& stress_viscous,
                              mat66& tangent_viscous, const double* density, const double* length,
                              const double* wave_speed) {
  kind = trim_right(kind);
  if (kind == "LINEAR") {
    linear_viscosity(coefficients, ncomp, dtime, dstrain, stress, stress_viscous, tangent_viscous);
  } else if (kind == "BAGNOLD") {
    report_error("ERROR in get_artificial_viscosity: Bagnold viscosity not yet implemented");
  } else if (wave_speed != nullptr && *wave_speed > 1e-12) {
    // An absent density or length counts as zero, which makes the bulk stress zero.
    const double rho = density != nullptr ? *density : 0.0;
    const double L = length != nullptr ? *length : 0.0;
    bulk_visco_explicit(coefficients, ncomp, rho, L, *wave_speed, dstrain, stress_viscous);
  }
}

void bulk_visco_explicit(std::span<const double> coefficients, int ncomp, double density, double length,
                         double wave_speed, const voigt6& dstrain, voigt6& stress_viscous) {
  double b1 = 0.06, b2 = 1.2;
  // A single coefficient is ignored and both defaults stay.
  if (coefficients.size() >= 2) {
    b1 = coefficients[0];
    b2 = coefficients[1];
  }
  for (int i = 0; i < ncomp; ++i) stress_viscous[i] = 0.0;
  const double e = 0.0 + dstrain[0] + dstrain[1] + dstrain[2];
  double q = b1 * density * wave_speed * length * e;
  if (e < 0.0) {
    const double t = e * wave_speed * b2 * length;
    q = q + density * t * t;
  }
  stress_viscous[0] = stress_viscous[1] = stress_viscous[2] = q;
}

}  // namespace radide
