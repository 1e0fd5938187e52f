/*
 * Evaluates the relative permeability of water and air and its derivative by effective saturation.
 * Both forms turn the law name into an enum, settle the limiting states first, then compute t and
 * dk_dSe and warn if either is NaN. The water form takes its formulas from water_law and picks the
 * derivative by the Jacobian option. The air form has its formulas inline. Results stay in the
 * object, and the water form's chord slope also reads t0 from it.
 */
#include "materials/relative_permeability.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "database/material.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

enum class law { none, brooks_corey, logistic_fit, nguyen, van_genuchten, unknown };

// Trailing blanks are ignored. A blank name means no law, which the callers treat as permeability
// 1; a name not listed gives unknown and leaves t as it was.
law law_of(const std::string& kind) {
  const std::string_view name = trim_right(kind);
  if (name.empty()) return law::none;
  if (name == "BROOKS_COREY") return law::brooks_corey;
  if (name == "LOGISTIC-FIT") return law::logistic_fit;
  if (name == "NGUYEN") return law::nguyen;
  if (name == "VANGENUCHTEN") return law::van_genuchten;
  return law::unknown;
}

// Base 0, so p3 of the record is index 2. A parameter the record lacks reads as 0.
double param(const relative_permeablity_ty& r, std::size_t i) { return i < r.props.size() ? r.props[i] : 0.0; }

// The water laws with kmin_w = p1: value and analytical derivative by Se.
struct water_law {
  // The default branches below are the van Genuchten law, so none and unknown must be sorted out
  // before a water_law is built.
  law kind;
  double kmin, p3, p4;

  double value(double Se) const {
    switch (kind) {
      // With p3 = 2 the exponent is 8 / 2 = 4, so kmin = 0 and Se = 0.5 give 0.0625.
      case law::brooks_corey: return kmin + (1.0 - kmin) * std::pow(Se, (3.0 * p3 + 2.0) / p3);
      // At Se = p4 the exponential is 1 and the value lies halfway between kmin and 1.
      case law::logistic_fit: return kmin + (1.0 - kmin) / (1.0 + std::exp(-(Se - p4) * p3));
      case law::nguyen: return kmin + (1.0 - kmin) * std::pow(Se, p3);
      default: {
        // p3 = 2 gives a = 2 and m = 0.5. The product a * m is 1, which is why neither factor
        // appears in the slope.
        const double a = p3 / (p3 - 1.0), m = 1.0 / a;
        const double B = 1.0 - std::pow(1.0 - std::pow(Se, a), m);
        return kmin + (1.0 - kmin) * std::sqrt(Se) * B * B;
      }
    }
  }
  double slope(double Se) const {
    switch (kind) {
      case law::brooks_corey: {
        const double b = (3.0 * p3 + 2.0) / p3;
        // The power is b - 1, since b = 3 + 2 / p3.
        return b * (1.0 - kmin) * std::pow(Se, 2.0 / p3 + 2.0);
      }
      case law::logistic_fit: {
        const double E = std::exp(-(Se - p4) * p3);
        return (1.0 - kmin) * p3 * E / ((1.0 + E) * (1.0 + E));
      }
      case law::nguyen: return (1.0 - kmin) * p3 * std::pow(Se, p3 - 1.0);
      default: {
        const double a = p3 / (p3 - 1.0), m = 1.0 / a;
        const double B = 1.0 - std::pow(1.0 - std::pow(Se, a), m);
        // Product rule on sqrt(Se) * B^2. With m below 1 the power m - 1 is unbounded at Se = 1,
        // so the caller skips the slope there.
        return (1.0 - kmin) * (2.0 * std::pow(Se, a - 0.5) * std::pow(1.0 - std::pow(Se, a), m - 1.0) * B +
                               B * B / (2.0 * std::sqrt(Se)));
      }
    }
  }
  // Mean derivative over the points x_k = x_(k-1) + dSe/N from Se - dSe, N = dSe/0.001 (at least 10).
  double smoothed_slope(double Se, double dSe) const {
    // dSe = 0.0255 gives 25 points; a small, zero or negative increment gives 10.
    const int n = std::max(10, static_cast<int>(std::trunc(dSe / 0.001)));
    double x = Se - dSe, sum = 0.0;
    for (int k = 1; k <= n; ++k) {
      // The step comes before the evaluation, so the start Se - dSe is not sampled. The clamp
      // keeps x within the range where the powers are defined.
      x = std::clamp(x + dSe / n, 0.0, 1.0);
      sum += slope(x);
    }
    return sum / n;
  }
};

}  // namespace

void rel_perm_ty::initialize(double k0) {
  t = t0 = k0;
  dk_dSe = 0.0;
}

void rel_perm_ty::erase() { t = t0 = dk_dSe = 0.0; }

void rel_perm_water_ty::relative_permeability_water(const relative_permeablity_ty& relperm, int noel, int npt,
                                                    int /*kstep*/, int /*kinc*/, double Se, double dSe) {
  // Cleared first, so a path that sets no derivative returns 0. Beyond this point t0 changes only
  // in the two early returns; otherwise it is just read.
  dk_dSe = 0.0;
  if (dSe == 0.0 && Se == 1.0) {
    t = t0 = 1.0;
    return;
  }
  const law kind = law_of(relperm.kind);
  if (kind == law::none) {
    t = t0 = 1.0;
    dk_dSe = 0.0;
    return;
  }
  const std::string& option = relperm.jacobian;
  const bool chord = option == "CHORD-SLOPE";
  if (kind != law::unknown) {
    const water_law f{kind, param(relperm, 0), param(relperm, 2), param(relperm, 3)};
    t = f.value(Se);
    if (kind == law::brooks_corey) {
      dk_dSe = f.slope(Se);  // whatever the option
    } else if (kind == law::van_genuchten && Se == 1.0) {
      // dk_dSe stays 0
    } else if (option == "ANALYTICAL") {
      dk_dSe = f.slope(Se);
    } else if (option == "SMOOTHED") {
      dk_dSe = f.smoothed_slope(Se, dSe);
    }
  }
  // Runs after the law and replaces the slope set above, also for BROOKS_COREY.
  if (chord) {
    dk_dSe = 0.0;
    // t0 = 0.30, t = 0.36 and dSe = 0.1 give 0.6. A zero increment, or t at 1, leaves the
    // derivative 0.
    if (dSe != 0.0 && t < 1.0) dk_dSe = (t - t0) / dSe;
  }
  if (std::isnan(t) || std::isnan(dk_dSe)) {
    std::string s = "  \n WARNING: subroutine relative_permeability_water returns NaN for relPerm od self%dSe\n";
    s += " Constitutive model: " + std::string(trim_right(relperm.kind)) + "\n";
    s += " Jacobian: " + std::string(trim_right(relperm.jacobian)) + "\n";
    s += " Element no. " + ff::list(static_cast<std::int32_t>(noel)) + "\n";
    s += " Integration point no. " + ff::list(static_cast<std::int32_t>(npt)) + "\n";
    s += " Called with saturation of " + ff::list(Se) + "\n";
    s += " Called with saturation increment of " + ff::list(dSe) + "\n";
    s += " self%t = " + ff::list(t) + "\n self%t0 = " + ff::list(t0) + "\n self%dk_dSe = " + ff::list(dk_dSe) + "\n";
    std::fputs(s.c_str(), stdout);
    std::fflush(stdout);
  }
}

void rel_perm_air_ty::relative_permeability_air(const relative_permeablity_ty& relperm, int noel, int npt,
                                                int /*kstep*/, int /*kinc*/, double Se) {
  const law kind = law_of(relperm.kind);
  // Tested before the law is evaluated, so dry soil has permeability 1 whatever the law.
  if (Se == 0.0 || kind == law::none) {
    t = 1.0;
    dk_dSe = 0.0;
    return;
  }
  const double kmin = param(relperm, 1), p3 = param(relperm, 2), p4 = param(relperm, 3);
  switch (kind) {
    case law::brooks_corey: {
      if (Se == 1.0) {
        t = 1.0;
        dk_dSe = 0.0;
        return;
      }
      // lambda is the third parameter, as in the water form.
      const double b = (p3 + 2.0) / p3;
      t = (1.0 - kmin) * (1.0 - Se) * (1.0 - Se) * (1.0 - std::pow(Se, b));
      dk_dSe = -(1.0 - kmin) * (2.0 * (1.0 - Se) * (1.0 - std::pow(Se, b)) +
                                b * (1.0 - Se) * (1.0 - Se) * std::pow(Se, b - 1.0));
      break;
    }
    case law::logistic_fit: {
      // F is the reciprocal of E in the water law, so this curve falls as Se rises. With equal
      // parameters and both minima 0, water and air add up to 1.
      const double F = std::exp((Se - p4) * p3);
      t = kmin + (1.0 - kmin) / (1.0 + F);
      dk_dSe = -(1.0 - kmin) * p3 * F / ((1.0 + F) * (1.0 + F));
      // The logistic curve only approaches 1; above 0.99 it is set to 1 with zero slope.
      if (t > 0.99) {
        t = 1.0;
        dk_dSe = 0.0;
        return;
      }
      break;
    }
    case law::nguyen:
      t = kmin + (1.0 - kmin) * std::pow(1.0 - Se, p3);
      dk_dSe = -(1.0 - kmin) * p3 * std::pow(1.0 - Se, p3 - 1.0);
      break;
    case law::van_genuchten: {
      if (Se == 1.0) {
        t = 1.0;
        dk_dSe = 0.0;
        return;
      }
      const double a = p3 / (p3 - 1.0), m = 1.0 / a;
      const double w = std::sqrt(1.0 - Se), c = 1.0 - std::pow(Se, a);
      t = kmin + (1.0 - kmin) * w * std::pow(c, 2.0 * m);
      // Product rule on w * c^(2m), again with a * m = 1. The division by w is why Se = 1 returns
      // earlier.
      dk_dSe = -(1.0 - kmin) * (std::pow(c, 2.0 * m) / (2.0 * w) + 2.0 * w * std::pow(Se, a - 1.0) * std::pow(c, 2.0 * m - 1.0));
      break;
    }
    // An unknown law leaves both t and dk_dSe from before, whereas the water form has already
    // cleared its derivative.
    default:
      break;
  }
  if (std::isnan(t) || std::isnan(dk_dSe)) {
    std::string s = "  \n WARNING: subroutine relative_permeability_air returns NaN for self%t od self%dSe\n";
    s += " Constitutive model: " + relperm.kind + "\n";
    s += " Element no. " + ff::list(static_cast<std::int32_t>(noel)) + "\n";
    s += " Integration point no. " + ff::list(static_cast<std::int32_t>(npt)) + "\n";
    s += " Called with saturation of " + ff::list(Se) + "\n";
    s += " self%t = " + ff::list(t) + "\n self%dSe = " + ff::list(dk_dSe) + "\n";
    std::fputs(s.c_str(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace radide
