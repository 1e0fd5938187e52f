/*
 * Scales the Newton correction c by a factor eta that brings the product of c and the residual
 * close to zero. The LINEAR method takes eta from the two residuals the system already holds. The
 * other methods reassemble the forces at trial increments du + eta c and pass the resulting
 * products to an iterative root search. The trials work on local vectors, and the outcome reaches
 * the caller through the eta of the step's line search record.
 */
#include "analysis/line_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "elements/assembly.h"
#include "math/vector_kernels.h"
#include "soe/soe.h"
#include "tools/fformat.h"

namespace radide {

namespace {

void trace(double eta, double s) {
  std::printf(" %s %s\n", ff::list(eta).c_str(), ff::list(s).c_str());
  std::fflush(stdout);
}

double clip(double eta, const line_search_ty& ls) { return std::min(std::max(eta, ls.lmin), ls.lmax); }

}  // namespace

// Velocities and accelerations start at zero and stay so in a static step; a transient step fills
// the velocity alone.
void time_integration(const step_ty& step, std::span<const double> du, std::span<const double> u0,
                      std::span<const double> v0, std::span<const double> a0, std::span<double> u,
                      std::span<double> v, std::span<double> a) {
  const std::size_t n = du.size();
  std::fill(v.begin(), v.end(), 0.0);
  std::fill(a.begin(), a.end(), 0.0);
  for (std::size_t i = 0; i < n; ++i) u[i] = u0[i] + du[i];
  const calculation_ty& k = step.calculation;
  const double dt = step.time.dt;
  if (k.is_transient != 0) {
    for (std::size_t i = 0; i < n; ++i) v[i] = du[i] / dt;
  } else if (k.is_dynamic != 0 && k.initial_pass == 0 && k.dynamic_initial == 0) {
    const double beta = step.dynamic.beta, gamma = step.dynamic.gamma;
    for (std::size_t i = 0; i < n; ++i) {
      // The Newmark displacement formula solved for the new acceleration, so beta must not be
      // zero; the velocity below needs this value first.
      a[i] = ((du[i] - dt * v0[i]) / (dt * dt) - (0.5 - beta) * a0[i]) / beta;
      v[i] = v0[i] + dt * ((1.0 - gamma) * a0[i] + gamma * a[i]);
    }
  }
}

// Zero of the straight line through s0 at eta 0 and s1 at eta 1: s0 = 4 and s1 = -4 give 0.5.
double line_search_linear_factor(double s0, double s1, double lmin, double lmax) {
  const double eta = -(s0 / (s1 - s0));
  // Two zero products give 0/0, and a NaN would pass through the min and max below unchanged.
  if (std::isnan(eta)) return lmin;
  return std::min(std::max(eta, lmin), lmax);
}

// An empty result means that REGULA-FALSI found no sign change to start from; a trial that fails
// gives the full step, 1.
std::optional<double> line_search_evaluate(const line_search_ty& ls, double s0, const line_search_trial& trial) {
  const std::optional<double> full = trial(1.0);
  if (!full) return 1.0;
  const double s1 = *full;
  // The ratios below divide by s0, so a vanishing one ends the search here.
  if (std::abs(s0) < 0x1.0p-51 || std::abs(s1) < ls.tol) return 1.0;
  trace(0.0, s0);
  trace(1.0, s1);
  if (std::abs(s1) < ls.psi * std::abs(s0)) return 1.0;

  if (ls.method == "INTERPOLATE") {
    double eta_a = 0.0, rho_a = 1.0, eta = 1.0, s = s1;
    for (int pass = 0; pass < ls.max_iter; ++pass) {
      const double rho = s / s0;
      if (std::abs(rho) < ls.psi || std::abs(s) < ls.tol) return clip(eta, ls);
      // Zero of the line through (eta_a, rho_a) and (eta, rho): s0 = 10 and s1 = 5 give rho = 0.5
      // and a next factor of 2, with (1, 0.5) as the new anchor.
      const double eta_new = (eta * rho_a - eta_a * rho) / (rho_a - rho);
      if (eta_new < 0.0) return 1.0;
      if (eta_new > eta) {
        eta_a = std::max(eta, eta_a);
        rho_a = std::min(rho, rho_a);
      }
      const std::optional<double> next = trial(eta_new);
      if (!next) return 1.0;
      s = *next;
      trace(eta_new, s);
      eta = eta_new;
    }
    return 1.0;
  }
  if (ls.method == "REGULA-FALSI") {
    if (std::signbit(s0) == std::signbit(s1)) return std::nullopt;
    double eta_l = 0.0, s_l = s0, eta_u = 1.0, s_u = s1;
    for (int pass = 0; pass < ls.max_iter; ++pass) {
      const double eta = eta_l + (eta_u - eta_l) * s_l / (s_l - s_u);
      const std::optional<double> next = trial(eta);
      if (!next) return 1.0;
      const double s = *next;
      trace(eta, s);
      if (std::abs(s) < ls.psi * std::abs(s0) || std::abs(s) < ls.tol) return clip(eta, ls);
      // Replacing the end of equal sign keeps the root between eta_l and eta_u.
      if (std::signbit(s) == std::signbit(s_l)) {
        eta_l = eta;
        s_l = s;
      } else {
        eta_u = eta;
        s_u = s;
      }
    }
    return 1.0;
  }
  return 1.0;
}

void line_search(const assembly_context& ctx, int inc, int iter) {
  const step_ty& step = ctx.step;
  line_search_ty& ls = ctx.step.line_search;
  const soe_ty& s = ctx.system;
  const int n = s.ndof;
  if (ls.method == "LINEAR") {
    const double s0 = dot_product_omp(s.c, s.rhs_old, n);
    const double s1 = dot_product_omp(s.c, s.rhs, n);
    ls.eta = line_search_linear_factor(s0, s1, ls.lmin, ls.lmax);
    return;
  }
  const auto size = static_cast<std::size_t>(n);
  std::vector<double> r(size);
  for (std::size_t i = 0; i < size; ++i) r[i] = s.f_int[i] + s.f_dyn[i] + s.f_ext[i];
  const double s0 = dot_product_omp(s.c, r, n);

  std::vector<double> fi(size), fd(size), fb(size), u(size), du(size), v(size), a(size);
  const bool dynamic = step.calculation.is_dynamic != 0;
  const double alpha = step.dynamic.alpha;
  const line_search_trial trial = [&](double eta) -> std::optional<double> {
    // s.du must not yet contain this correction, as eta = 0 stands for the state before it.
    for (std::size_t i = 0; i < size; ++i) du[i] = s.du[i] + eta * s.c[i];
    time_integration(step, du, s.u0, s.v0, s.a0, u, v, a);
    if (gather_internal_forces(ctx, inc, iter, {u, du, v, a}, {fi, fd, fb}) != 0) return std::nullopt;
    for (std::size_t i = 0; i < size; ++i) {
      double x = fi[i];
      if (dynamic) x += fd[i];
      // With alpha = -0.1 the external load is 0.9 of the new plus 0.1 of the old.
      if (s.external_forces_added != 0) x += dynamic ? (1.0 + alpha) * s.f_ext[i] - alpha * s.f_ext0[i] : s.f_ext[i];
      r[i] = x;
    }
    return dot_product_omp(s.c, r, n);
  };
  // Without a result the previous eta stays in place.
  if (const std::optional<double> factor = line_search_evaluate(ls, s0, trial)) ls.eta = *factor;
}

}  // namespace radide
