#include "materials/swrc_karlsruhe_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr double eps = 2.220446049250313e-16;
constexpr double min_suction = 1e-7;  // the sub-step suction is lifted to this before it is bounded

using labelled = std::pair<const char*, double>;

// Writes the diagnostic block of a NaN on standard output and stops the run.
[[noreturn]] void nan_stop(const std::string& what, std::initializer_list<labelled> values, const std::string& last = {}) {
  std::string text = " -------- ERROR --------\n ";
  text += what;
  text += '\n';
  for (const labelled& v : values) text += " " + std::string(v.first) + ff::list(v.second) + '\n';
  if (!last.empty()) text += last + '\n';
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  report_error("-----------------------");
}

// Suction on a main branch of scale a and exponent n at the saturation S (inverse of the branch).
double branch_suction(double S, double a, double n, double F) {
  return std::pow(std::pow(S, -n / (n - 1.0)) - 1.0, 1.0 / n) / (a * F);
}

double branch_saturation(double s, double a, double n, double F) {
  return std::pow(1.0 + std::pow(a * s * F, n), -(1.0 - 1.0 / n));
}

// Slope of a main branch by suction at the suction s, the saturation's own derivative:
// (1 - n) t (1 + t)^(1/n - 2) / s with t = (a F s)^n.
double branch_slope(double s, double a, double n, double F) {
  const double t = std::pow(a * s * F, n);
  return (1.0 - n) * t * std::pow(1.0 + t, 1.0 / n - 2.0) / s;
}

}  // namespace

swrc_karlsruhe_constants swrc_karlsruhe_constants::from(std::span<const double> p) {
  swrc_karlsruhe_constants c;
  c.aD = p[0];
  c.nD = p[1];
  c.aW = p[2];
  c.nW = p[3];
  c.r = p[4];
  c.q = p[5];
  c.me = p[6];
  return c;
}

void swrc_karlsruhe_model(double pc, double dpc, double e, double de, std::span<const double> parameters,
                          int /*nparams*/, int kstep, int kinc, double& Se, double& dSe_ds, double& dSe_de) {
  using ctl = swrc_karlsruhe_controls;
  const swrc_karlsruhe_constants c = swrc_karlsruhe_constants::from(parameters);
  const double F = std::pow(e, c.me);
  dSe_ds = 0.0;
  dSe_de = 0.0;

  // No suction at the start and none gained: saturated.
  if (pc - dpc <= eps && dpc <= eps) {
    Se = 1.0;
    return;
  }
  // First increment of the analysis: no history yet, the state starts between the main branches.
  // That saturation moves with pc and with the void ratio through F: its derivatives are those of
  // the mean, so that the iterations of the increment see the storage they are charged with.
  if (kstep <= 1 && kinc <= 1) {
    Se = 0.5 * (branch_saturation(pc, c.aD, c.nD, F) + branch_saturation(pc, c.aW, c.nW, F));
    dSe_ds = 0.5 * (branch_slope(pc, c.aD, c.nD, F) + branch_slope(pc, c.aW, c.nW, F));
    dSe_de = dSe_ds * pc * c.me / e;  // Se depends on e only through F s
    return;
  }

  // One sub-step per 1e-5 of suction, at least one and at most max_substeps: a larger increment
  // takes max_substeps sub-steps of dpc / max_substeps.
  const double wanted = std::trunc(std::abs(dpc) / ctl::suction_step);
  const int n = wanted > ctl::max_substeps ? ctl::max_substeps : std::max(1, static_cast<int>(wanted));
  const double ds = dpc / n;
  const double de_sub = de / n;
  const bool drying = dpc >= 0.0;
  double s = pc - dpc;
  double S = Se;

  for (int k = 0; k < n; ++k) {
    if (S >= ctl::saturation_cap) S = ctl::saturation_cap;
    else if (S <= 0.0) S = ctl::saturation_floor;

    const double suc_d = branch_suction(S, c.aD, c.nD, F);
    if (std::isnan(suc_d))
      nan_stop("swrc_karlsruhe_model returned NaN for suc_d", {{"suc_d = ", suc_d}, {"Se = ", S}, {"e0 = ", e}},
               " parameters, aD = " + ff::list(c.aD) + " nD = " + ff::list(c.nD) + " me = " + ff::list(c.me));
    const double suc_w = branch_suction(S, c.aW, c.nW, F);
    if (std::isnan(suc_w))
      nan_stop("swrc_karlsruhe_model returned NaN for suc_w", {{"suc_w = ", suc_w}, {"Se = ", S}, {"e0 = ", e}},
               " parameters, aW = " + ff::list(c.aW) + " nW = " + ff::list(c.nW) + " me = " + ff::list(c.me));

    // Keep the state point between the wetting and the drying branch.
    if (s <= min_suction) s = min_suction;
    if (s >= suc_d) s = suc_d;
    if (s <= suc_w) s = suc_w;

    // Y: 0 on the opposite branch, 1 on the branch of the current direction; g: slope of the main
    // branch of the current direction at S, h: its derivative by void ratio.
    const std::string dir = drying ? "(dry)" : "(wet)";
    double Y = 1.0;
    if (suc_d != suc_w) {
      const double travelled = drying ? std::log(s) - std::log(suc_w) : std::log(suc_d) - std::log(s);
      Y = std::min(1.0, std::pow(std::abs(travelled / (std::log(suc_d) - std::log(suc_w))), c.q));
    }
    if (std::isnan(Y))
      nan_stop("swrc_karlsruhe_model returned NaN for Y " + dir,
               {{"Y=", Y}, {"suc_sub = ", s}, {"suc_w = ", suc_w}, {"suc_d = ", suc_d}});
    const double own = drying ? suc_d : suc_w;
    const double a = drying ? c.aD : c.aW, n_exp = drying ? c.nD : c.nW;
    const double t = std::pow(a * own * F, n_exp);
    const double B = std::pow(1.0 + t, 1.0 / n_exp - 2.0);
    const double g = (1.0 - n_exp) * t * B / own;
    if (std::isnan(g)) {
      if (drying)
        nan_stop("sat_karlsruhe returned NaN for dSe_ds_sub (dry)",
                 {{"dSe_ds_sub=", g}, {"suc_w = ", suc_w}, {"suc_d = ", suc_d}, {"e0 = ", e}});
      nan_stop("swrc_karlsruhe_model returned NaN for dSe_ds_sub (wet)", {{"dSe_ds_sub=", g}, {"suc_w = ", suc_w}, {"e0 = ", e}});
    }
    const double h = -(t * c.me * B * (n_exp - 1.0)) / e;
    if (std::isnan(h)) {
      if (drying)
        nan_stop("swrc_karlsruhe_model returned NaN for dSe_de_sub (dry)",
                 {{"dSe_de_sub=", h}, {"suc_w = ", suc_w}, {"suc_d = ", suc_d}, {"e0 = ", e}});
      nan_stop("swrc_karlsruhe_model returned NaN for dSe_de_sub (wet)", {{"dSe_de_sub=", h}, {"suc_w = ", suc_w}, {"e0 = ", e}});
    }

    s += ds;
    S += (Y * (1.0 - c.r) + c.r) * g * ds + de_sub * h;
    dSe_ds += g / n;
    dSe_de += h / n;
  }

  if (S > ctl::saturation_cap) Se = 1.0;
  else Se = S < 0.0 ? 1e-8 : S;
}

}  // namespace radide
