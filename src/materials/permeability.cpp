/*
 * Evaluates two independent hydraulic laws, each chosen by a trimmed name and written to the
 * caller's storage. Neither keeps state between calls. The permeability law rejects an unknown
 * name, while Bishop's law falls back to chi = Se.
 */
#include "materials/permeability.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "database/material.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// |x - 1| within two machine epsilons: a saturated point.
constexpr double saturated_tolerance = 4.440892098500626e-16;

}  // namespace

void get_permeability(std::string_view kind, std::span<const double> p, int /*nparams*/, double n, int ndim,
                      std::span<double> k) {
  // Clearing first lets the branches below set the diagonal alone; k must hold ndim * ndim
  // entries.
  if (ndim >= 1) std::fill_n(k.begin(), static_cast<std::size_t>(ndim * ndim), 0.0);
  const std::string_view name = trim_right(kind);
  auto diagonal = [&](int i) -> double& { return k[static_cast<std::size_t>(i * ndim + i)]; };
  if (name == "ANISOTROPIC") {
    for (int i = 0; i < ndim; ++i) diagonal(i) = p[static_cast<std::size_t>(i)];
  } else if (name == "ISOTROPIC") {
    for (int i = 0; i < ndim; ++i) diagonal(i) = p[0];
  } else if (name == "KOZENY-CARMAN") {
    const double c = p[0], kw = p[1];
    // For n = 0.5 this is 0.125 kw^2 / (0.25 c) = 0.5 kw^2 / c. The porosity must stay below 1.
    const double value = n * n * n * kw * kw / (c * (1.0 - n) * (1.0 - n));
    for (int i = 0; i < ndim; ++i) diagonal(i) = value;
  } else {
    report_error("The model requested in the subroutine get_permeability is not known. Model = " + std::string(name) +
                 ".");
  }
}

void bishop_effective_stress(double Se, double /*pc*/, double dSe_ds, double Sres,
                             const bishop_effective_stress_ty& bishop, double& chi, double& dchi) {
  chi = Se;
  dchi = dSe_ds;
  const std::string_view name = trim_right(bishop.kind);
  if (name == "CRUDE-SWITCH") {
    dchi = 0.0;
    chi = std::abs(Se - 1.0) <= saturated_tolerance ? 1.0 : 0.0;
  } else if (name == "LU-LIKOS") {
    const double beta = bishop.props[0], threshold = bishop.props[1];
    // The threshold applies to water saturation: Sres = 0.2 and Se = 0.5 give Sw = 0.6.
    const double Sw = (1.0 - Sres) * Se + Sres;
    if (Sw <= threshold) {
      chi = 0.0;
      dchi = 0.0;
    } else if (std::abs(Sw - 1.0) <= saturated_tolerance) {
      chi = 1.0;
      dchi = 0.0;
    } else {
      chi = std::pow(Se, beta);
      // Chain rule through Se; on the two plateaus above chi is constant and its derivative 0.
      dchi = beta * std::pow(Se, beta - 1.0) * dSe_ds;
    }
  }
}

}  // namespace radide
