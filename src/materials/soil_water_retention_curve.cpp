/*
 * Updates the retention record of one integration point for a new capillary pressure. The update
 * first moves the current saturations to the previous ones, then evaluates the curve named in the
 * record for Se and its derivatives. Water saturation, increments and water derivatives follow
 * from Se and the residual saturation. The Jacobian option chooses between tangent, averaged and
 * chord slopes, and the chord has to come last because it needs the finished increments.
 */
#include "materials/soil_water_retention_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "materials/saturation.h"
#include "materials/swrc_karlsruhe_model.h"
#include "tools/fformat.h"

namespace radide {

namespace {

enum class curve { van_genuchten, brooks_corey, exponential, fredlund_xing, karlsruhe, unknown };

// Compares exactly; saturation_ty::initialize has already trimmed the name.
curve curve_of(const std::string& name) {
  if (name == "VANGENUCHTEN") return curve::van_genuchten;
  if (name == "BROOKS_COREY") return curve::brooks_corey;
  if (name == "EXPONENTIAL") return curve::exponential;
  if (name == "FREDLUND-XING") return curve::fredlund_xing;
  if (name == "KARLSRUHE-MODEL") return curve::karlsruhe;
  return curve::unknown;
}

// The analytical curves: saturated cut-off, Se and the derivative formula (evaluated as written,
// without the cut-off, wherever the Jacobian option asks for it).
struct analytical_curve {
  curve kind;
  // A view of the record's parameters, not a copy, so the record must outlive it.
  std::span<const double> p;

  // Brooks-Corey stays saturated up to the pressure p[1], the other curves only up to zero
  // suction.
  bool saturated(double s) const { return kind == curve::brooks_corey ? s <= p[1] : s <= 0.0; }
  double value(double s) const {
    switch (kind) {
      // With p[0] = 2, p[1] = 10 and s = 20, Se = 0.25 and the slope below is -2 * 0.25 / 20 =
      // -0.025.
      case curve::brooks_corey: return std::pow(p[1] / s, p[0]);
      case curve::exponential: return std::exp(-p[0] * s);
      default: {
        // n = 2 gives m = 0.5; at alpha * s = 1, Se is then the square root of 0.5, about 0.707.
        const double alpha = p[0], n = p[1], m = 1.0 - 1.0 / n;
        return std::pow(1.0 / (1.0 + std::pow(alpha * s, n)), m);
      }
    }
  }
  double slope(double s) const {
    switch (kind) {
      case curve::brooks_corey: {
        const double lambda = p[0], pb = p[1];
        return -lambda * std::pow(pb / s, lambda) / s;
      }
      case curve::exponential: return -p[0] * std::exp(-p[0] * s);
      default: {
        const double alpha = p[0], n = p[1], m = 1.0 - 1.0 / n;
        return -n * alpha * m * std::pow(alpha * s, n - 1.0) * std::pow(1.0 / (1.0 + std::pow(alpha * s, n)), m + 1.0);
      }
    }
  }
};

constexpr int smoothing_points = 10;

void nan_warning(const saturation_ty& s, int noel, int npt, double pc, double dpc) {
  const std::string blank = "  \n";
  std::string t = blank;
  t += " WARNING: subroutine soil_water_retention_curve returns NaN for Se od dSe_ds\n";
  t += blank;
  t += " Se = " + ff::list(s.Se) + "\n dSe_ds = " + ff::list(s.dSe_ds) + "\n dSe_de = " + ff::list(s.dSe_de) + "\n";
  t += blank;
  t += " Sw = " + ff::list(s.Sw) + "\n dSw_ds = " + ff::list(s.dSw_ds) + "\n dSw_de = " + ff::list(s.dSw_de) + "\n";
  t += blank;
  t += " Called with:\n";
  t += " - Constitutive model: " + s.model + "\n";
  t += " - Jacobian type: " + s.jacobian + "\n";
  t += " - Element no. " + ff::list(static_cast<std::int32_t>(noel)) + "\n";
  t += " - Integration point no. " + ff::list(static_cast<std::int32_t>(npt)) + "\n";
  t += " - Capillary pressure of " + ff::list(pc) + "\n";
  t += " - Increment of capillary pressure: " + ff::list(dpc) + "\n";
  t += blank;
  std::fputs(t.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

void swrc_fredlund_xing(int /*nparams*/, std::span<const double> p, double pc, double dpc, double& Se,
                        double& dSe_ds) {
  constexpr double c_e = 2.718281828459045;
  constexpr double psi_max = 1.0e6;
  const double psi_r = p[0], a = p[1], n = p[2], m = p[3];
  // Scales the correction C so that it is 1 at zero suction and falls to 0 at psi_max.
  const double log_max = std::log(1.0 + psi_max / psi_r);
  auto C = [&](double psi) { return 1.0 - std::log(1.0 + psi / psi_r) / log_max; };
  auto L = [&](double psi) { return std::log(c_e + std::pow(psi / a, n)); };
  auto g = [&](double psi) {
    const double l = L(psi);
    // Product rule on C * L^(-m): the first term differentiates L, the second C.
    return -C(psi) * std::pow(psi / a, n - 1.0) * n * m * std::pow(l, -1.0 - m) / ((c_e + std::pow(psi / a, n)) * a) -
           std::pow(l, -m) / ((1.0 + psi / psi_r) * psi_r * log_max);
  };
  Se = C(pc) / std::pow(L(pc), m);
  // The fifth parameter is the number of averaging points; below 2 the tangent at pc is used.
  const int N = static_cast<int>(p[4]);
  if (N < 2) {
    dSe_ds = g(pc);
    return;
  }
  double psi = pc - dpc, sum = 0.0;
  for (int k = 1; k <= N; ++k) {
    // pc = 100, dpc = 10 and N = 5 sample 92, 94, 96, 98 and 100. The floor at 0 keeps negative
    // suction out of the power.
    psi = std::max(psi + dpc / N, 0.0);
    sum += g(psi);
  }
  dSe_ds = sum / N;
}

void soil_water_retention_curve(saturation_ty& self, int noel, int npt, int kstep, int kinc, double pc, double dpc,
                                double e, double de) {
  // Each call takes the stored Se and Sw as the previous state, so repeating a call for the same
  // increment without restoring the record measures from the first result.
  self.Se0 = self.Se;
  self.Sw0 = self.Sw;
  self.dSe = self.dSw = 0.0;
  self.dSe_ds = self.dSw_ds = self.dSe_de = self.dSw_de = 0.0;
  self.Se_aux = self.Sw_aux = 0.0;
  // A point that was saturated and sees no change keeps Se and Sw, with increments and derivatives
  // 0.
  if (self.Se0 == 1.0 && dpc == 0.0 && de == 0.0) return;

  const curve kind = curve_of(self.model);
  const bool chord = self.jacobian == "CHORD-SLOPE";
  switch (kind) {
    case curve::van_genuchten:
    case curve::brooks_corey:
    case curve::exponential: {
      const analytical_curve f{kind, self.parameters};
      if (f.saturated(pc)) {
        // The derivatives stay at the zeros set on entry.
        self.Se = 1.0;
        break;
      }
      self.Se = f.value(pc);
      if (self.jacobian == "SMOOTHED") {
        const double h = dpc / smoothing_points;
        double s = pc - dpc, sum = 0.0;
        for (int k = 1; k <= smoothing_points; ++k) {
          s = std::max(s + h, 0.0);
          sum += f.slope(s);
        }
        self.dSe_ds = sum / smoothing_points;
      } else if (self.jacobian == "TIME-STEP-CENTERED") {
        // Mean of the tangents at the end and the start of the increment.
        self.dSe_ds = 0.5 * (f.slope(pc) + f.slope(pc - dpc));
      } else {
        // CHORD-SLOPE also lands here; this tangent is its fallback for small increments.
        self.dSe_ds = f.slope(pc);
      }
      break;
    }
    case curve::fredlund_xing:
      // The averaging follows the curve's own fifth parameter, not the SMOOTHED option.
      swrc_fredlund_xing(self.nparams, self.parameters, pc, dpc, self.Se, self.dSe_ds);
      break;
    case curve::karlsruhe:
      // The only curve given the void ratio and able to set dSe_de; it stays 0 for the others.
      swrc_karlsruhe_model(pc, dpc, e, de, self.parameters, self.nparams, kstep, kinc, self.Se, self.dSe_ds,
                           self.dSe_de);
      break;
    case curve::unknown:
      break;
  }
  if (self.Se >= 1.0) self.Se = 1.0;

  const double wet = 1.0 - self.Sres;
  self.Sw = wet * self.Se + self.Sres;
  self.dSe = self.Se - self.Se0;
  self.dSw = self.Sw - self.Sw0;
  if (chord) {
    // The quotient is used only for increments above 1 in size, which also excludes division by
    // zero. Se going from 0.9 to 0.8 over dpc = 20 gives -0.005.
    if (std::abs(dpc) > 1.0) {
      self.dSe_ds = self.dSe / dpc;
      self.dSw_ds = self.dSw / dpc;
    } else {
      self.dSw_ds = wet * self.dSe_ds;
    }
    // The chord option drops the void-ratio derivatives, including one set by the Karlsruhe curve.
    self.dSe_de = self.dSw_de = 0.0;
  } else {
    self.dSw_ds = wet * self.dSe_ds;
    self.dSw_de = wet * self.dSe_de;
  }
  // Only a warning: the NaN stays in the record and the caller gets no status.
  if (std::isnan(self.Se) || std::isnan(self.dSe_ds) || std::isnan(self.dSe_de)) nan_warning(self, noel, npt, pc, dpc);
}

}  // namespace radide
