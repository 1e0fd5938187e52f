// Drift correction of the modular SANISAND models: back-stress correction (scheme 0),
// deviatoric projection (scheme 1) and the iterative return along the plastic flow with its
// normal projection, bisection and restore fallbacks; and the memory-surface correction.
#include <cmath>
#include <cstdio>
#include <string>

#include "materials/models/sanisand/sanisand.h"
#include "materials/models/sanisand/sanisand_tensor.h"
#include "math/tensor_ops.h"
#include "tools/fformat.h"

namespace radide::sanisand {

using namespace detail;

namespace {

// Brings a state whose yield-function value has drifted from zero back to the yield cone, in
// place. The traits and controls pick one of three schemes: two are closed-form, one moving only
// the back-stress and the other only the stress, while the third iterates on a working copy and
// writes it back only on convergence. When the iterations run out, the entry state and the
// reference state `start` decide between a restore and a bisection. The memory-surface function is
// independent of that path and moves only the centre of its surface.
constexpr double sqrt23 = 0.816496580927726;

// E : R with the Voigt stiffness (doubled shear in, plain shear out).
mat33 voigt_stiffness_times(const mat66& d, const mat33& r, int ntens) {
  const voigt6 v = strain_tensor_to_voigt_r8(r, ntens);
  voigt6 w{};
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) w[static_cast<std::size_t>(i)] += d[i][j] * v[static_cast<std::size_t>(j)];
  return stress_voigt_to_tensor_r8(w, ntens);
}

void write_drift_warning(int niter) {
  const std::string text = " \n WARNING, sanisand-drift_correction, could not reduce F, niter =  " +
                           ff::list(static_cast<std::int32_t>(niter)) + "\n \n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

// Shifts the centre alpha_m towards alpha, at constant size m_m, until alpha lies on the surface.
// With a distance of 0.5 and a radius of 0.4, d is scaled by 0.8 and the new distance is 0.4; a
// point inside changes nothing.
void drift_correction_ms(const mat33& alpha, mat33& alpha_m, double m_m) {
  const mat33 d = alpha - alpha_m;
  const double radius = sqrt23 * m_m;
  const double nd = norm(d);
  if (nd - radius > 0.0) alpha_m = alpha - (radius / nd) * d;
}

void drift_correction(const traits& t, state_rec& s, const state_rec& start, const material_rec& mat,
                      const elasticity_rec& el, const controls_rec& ctrl, const mat33& dstrain, int ntens,
                      mat66* ddsdde) {
  const double m = mat.m;
  const int scheme = t.drift_scheme_control ? ctrl.drift_correction : 2;

  if (scheme == 0) {
    // Moves the yield surface onto the stress point.
    const double p = mean_p(s.stress);
    const mat33 d = dev(s.stress) / p - s.alpha;
    const double nd = norm(d);
    if (!(p > 0.0) || nd == 0.0) return;
    s.p = p;
    // Leaves a distance of exactly sqrt23 * m between the stress ratio and alpha; the stress stays
    // as it is.
    s.alpha = dev(s.stress) / p - (sqrt23 * m / nd) * d;
    s.fyield = yield_function(s.stress, s.alpha, m);
    return;
  }
  if (scheme == 1) {
    // Radial scaling of s - p alpha about the cone axis.
    const double p = s.p;
    const mat33 d = s.stress - mean_p(s.stress) * delta_3x3 - p * s.alpha;
    const double nd = norm(d);
    if (!(p > 0.0) || nd == 0.0) return;
    // For m = 0.01, p = 100 and nd = 1 the cone radius is 0.816, so 0.184 of d is taken off.
    s.stress = s.stress - (1.0 - sqrt23 * m * p / nd) * d;
    s.p = pressure_floor(s.stress, ctrl.min_pressure);
    s.fyield = yield_function(s.stress, s.alpha, m);
    return;
  }

  // Iterative return.
  const double p0 = mean_p(s.stress);
  if (!(p0 > 0.0)) return;
  s.fyield = yield_function(s.stress, s.alpha, m);
  s.p = p0;
  const auto final_step = [&] { s.p = pressure_floor(s.stress, ctrl.min_pressure); };
  const int maxiter = ctrl.drift_maxiter;
  if (maxiter <= 0) {
    if (t.drift_final_step_on_failure) final_step();
    return;
  }
  // The iterations change only w; s must keep the entry stress and back-stress for the fallback
  // below.
  state_rec w = s;
  plasticity_rec pl;
  for (int niter = 1; niter <= maxiter; ++niter) {
    if (t.drift_floor_each_iteration) w.p = pressure_floor(w.stress, ctrl.min_pressure);
    get_plastic_variables(t, ctrl, mat, el, w, pl);
    const mat33 r = dev(w.stress) / p0;
    const mat33 er = t.tangent_from_tensors ? contract_3333_33_r8(el.c_el, pl.r_flow)
                                            : voigt_stiffness_times(el.d_el, pl.r_flow, ntens);
    const mat33 abar = (2.0 / 3.0 * pl.h) * pl.d_alpha_b;
    const mat33 q = pl.n - (ddot(pl.n, r) / 3.0) * delta_3x3;
    const mat33 a = -p0 * pl.n;
    // First-order drop of F per unit multiplier: q : E : R from the stress less a : abar from the
    // back-stress, so F / den would bring a linear F to zero.
    const double den = ddot(q, er) - ddot(a, abar);
    if (den == 0.0 || !std::isfinite(den)) return;
    const double lambda = w.fyield / den;
    pl.lambda_p = lambda;
    const mat33 sig1 = w.stress - lambda * er;
    const mat33 alpha1 = w.alpha + lambda * abar;
    const double f1 = yield_function(sig1, alpha1, m);
    if (std::abs(f1) < std::abs(w.fyield)) {
      w.stress = sig1;
      w.alpha = alpha1;
      // The fabric moves only when pl.d is negative; a positive lambda then pulls it towards
      // -z_max n.
      if (t.drift_fabric_on_accept)
        w.fabric = w.fabric - (mat.c_z * lambda * macaulay(-pl.d)) * (mat.z_max * pl.n + w.fabric);
      if (t.drift_memory_on_accept) {
        w.alpha_m = w.alpha_m + (2.0 / 3.0 * lambda * pl.h_m) * (pl.alpha_b - pl.alpha_m_image);
        w.m_m = w.m_m + lambda * (sqrt23 * pl.h_m * macaulay(pl.b_bm) -
                                  (w.m_m / mat.b_ms) * std::abs(pl.b_bm) * macaulay(-pl.d));
        w.x_sf = w.x_sf + lambda * mat.c_sf * macaulay(1.0 - pl.p_ratio_sf) * std::pow(1.0 - w.x_sf, mat.n_sf);
      }
    } else {
      // The flow step did not reduce |F|: step along the yield-surface gradient q instead, with
      // alpha fixed.
      const double qq = ddot(q, q);
      if (qq == 0.0) return;
      const double lambda2 = w.fyield / qq;
      pl.lambda_p = lambda2;
      const mat33 sig2 = w.stress - lambda2 * q;
      const double f2 = yield_function(sig2, w.alpha, m);
      // Neither step helps: leave with s at its entry stress and back-stress, without the
      // fallback.
      if (std::abs(w.fyield) <= std::abs(f2)) {
        if (t.drift_warns) write_drift_warning(niter);
        return;
      }
      w.stress = sig2;
    }
    w.fyield = yield_function(w.stress, w.alpha, m);
    if (std::abs(w.fyield) < ctrl.tol_yield) {
      s = w;
      s.p = mean_p(s.stress);
      if (t.drift_final_step_on_convergence) final_step();
      return;
    }
  }

  // Fallback: restore the reference state, or bisect on the path from it to the entry stress.
  if (yield_function(start.stress, s.alpha, m) >= ctrl.tol_yield) {
    s.stress = start.stress;
    s.alpha = start.alpha;
    s.fabric = start.fabric;
    if (t.drift_restore_memory) {
      s.alpha_m = start.alpha_m;
      s.m_m = start.m_m;
      s.x_sf = start.x_sf;
    }
    if (t.drift_final_step_on_failure) final_step();
    return;
  }
  // s.stress is still the entry stress here, so x = 0 is the reference and x = 1 the entry point.
  const mat33 path = s.stress - start.stress;
  double x = 0.5, lo = 0.0, hi = 1.0;
  double fx = yield_function(start.stress + x * path, s.alpha, m);
  for (int k = 1; k <= maxiter; ++k) {
    // Negative F lies inside the cone, so x moves towards the entry stress: 0.5 becomes 0.75, and
    // a positive F there then gives 0.625.
    if (fx < 0.0) {
      lo = x;
      x = (hi + x) / 2.0;
    } else {
      hi = x;
      x = (lo + x) / 2.0;
    }
    fx = yield_function(start.stress + x * path, s.alpha, m);
    if (std::abs(fx) < ctrl.tol_yield) {
      s.stress = start.stress + x * path;
      s.p = mean_p(s.stress);
      if (t.drift_bisection_tangent) {
        s.p = pressure_floor(s.stress, ctrl.min_pressure);
        if (ddsdde != nullptr) get_tangent_stiffness(t, mat, ctrl, s, pl, el, ntens, *ddsdde);
        return;
      }
      final_step();
      return;
    }
  }
  (void)dstrain;
  if (t.drift_final_step_on_failure) final_step();
}

}  // namespace radide::sanisand
