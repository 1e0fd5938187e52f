// Elastic fraction of a plastic trial (Pegasus search and the bracket choice of the entries) and
// the adaptive modified Euler sub-stepping of the modular SANISAND models.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "materials/models/sanisand/sanisand.h"
#include "materials/models/sanisand/sanisand_tensor.h"
#include "math/tensor_ops.h"

namespace radide::sanisand {

using namespace detail;

namespace {

// Elastic stress increment -T(D dstran) of the Voigt strain increment (tension-positive in,
// compression-positive tensor out), D evaluated at (p, e).
mat33 elastic_stress_increment(const traits& t, const material_rec& mat, const controls_rec& ctrl, int ntens,
                               double p, double e, std::span<const double> dstran) {
  elasticity_rec el;
  elasticity_construct(el, ntens);
  elasticity_get_stiffness(t, el, mat, p, e, ctrl.min_pressure);
  voigt6 v{};
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) v[static_cast<std::size_t>(i)] -= el.d_el[i][j] * dstran[static_cast<std::size_t>(j)];
  return stress_voigt_to_tensor_r8(v, ntens);
}

// Local error of a two-stage sub-step from the difference of the stage increments.
double stage_error(const traits& t, const state_inc& ds1, const state_inc& ds2, const state_rec& s0) {
  const double e_sig = norm(ds2.stress - ds1.stress);
  const double n0 = norm(s0.stress);
  if (!t.euler_error_with_alpha) return e_sig / std::min(2.0 * n0, 1.0);
  const double e_alpha = norm(ds2.alpha - ds1.alpha);
  return n0 <= 0.5 ? std::max(e_sig, e_alpha)
                   : std::max(e_sig / (2.0 * n0), e_alpha / std::max(2.0 * norm(s0.alpha), 0.02));
}

// Forced sub-step: the stress ratio capped at m_c, alpha following the unscaled stress ratio
// relative to the incoming state, the fabric of the sub-step start.
void force_substep(const material_rec& mat, state_rec& s, const state_rec& s0, const mat33& alpha_in,
                   const mat33& ratio_in) {
  const double tr = trace(s.stress);
  const mat33 dv = dev(s.stress);
  const double eta = 3.6742346141747673 * norm(dv) / tr;
  if (eta > mat.m_c) s.stress = (mat.m_c / eta) * dv + (tr / 3.0) * delta_3x3;
  s.alpha = alpha_in + 3.0 * (dv / tr - ratio_in);
  s.fabric = s0.fabric;
}

void add_scaled(mat66& acc, const mat66& a, double f, int ntens) {
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) acc[i][j] += f * a[i][j];
}

void update_void_ratio(state_rec& s, const mat33& de, const controls_rec& ctrl) {
  s.e = s.e - trace(de) * (1.0 + s.e);
  if (ctrl.maximum_voidratio > ctrl.tol_small) s.e = std::min(s.e, ctrl.maximum_voidratio);
  if (ctrl.minimum_voidratio > ctrl.tol_small) s.e = std::max(s.e, ctrl.minimum_voidratio);
}

// Completion of a sub-stepping: the end state, its tangent (leading ntens x ntens block) and the
// count of forced sub-steps.
void finish_substepping(state_rec& state, const state_rec& s, const mat66& d_acc, int ntens, int n_forced,
                        euler_result& res) {
  res.forced = n_forced;
  state = s;
  state.tangent = mat66{};
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) state.tangent[i][j] = d_acc[i][j];
  state.flag = n_forced;
}

// The reversal test of a sub-step start, kept in the start state of the sub-step as well (a
// rejected sub-step starts again from it).
void register_reversal(const traits& t, state_rec& s, state_rec& s0, const elasticity_rec& el, const mat33& de,
                       const controls_rec& ctrl) {
  update_alpha_ini(t, s.stress, contract_3333_33_r8(el.c_el, de), s.alpha, s.alpha_ini, ctrl);
  s0.alpha_ini = s.alpha_ini;
}

void rescue_message() {
  std::fputs(" RESCUE ME\n", stdout);
  std::fflush(stdout);
}

}  // namespace

double intersection_with_f(const traits& t, const material_rec& mat, const controls_rec& ctrl, int ntens,
                           const mat33& sigma0, std::span<const double> dstran, const mat33& alpha, double e,
                           double lo, double hi) {
  const double p0 = mean_p(sigma0);
  const double ev = dstran[0] + dstran[1] + dstran[2];
  const auto e_at = [&](double a) { return e + a * (1.0 + e) * ev; };
  double a_lo = lo, a_hi = hi;
  const mat33 ds_lo = elastic_stress_increment(t, mat, ctrl, ntens, p0, e_at(a_lo), dstran);
  const mat33 ds_hi = elastic_stress_increment(t, mat, ctrl, ntens, p0, e_at(a_hi), dstran);
  double f_lo = yield_function(sigma0 + a_lo * ds_lo, alpha, mat.m);
  double f_hi = yield_function(sigma0 + a_hi * ds_hi, alpha, mat.m);
  double fraction = 0.0;
  for (int k = 1; k <= 10; ++k) {
    const double den = f_hi - f_lo;
    if (den == 0.0) return 0.0;  // no secant: the search fails
    const double a = a_hi - (a_hi - a_lo) * f_hi / den;
    fraction = a;
    const double f = yield_function(sigma0 + a * ds_hi, alpha, mat.m);
    if (std::abs(f) < ctrl.tol_yield) break;
    if (f_lo * f < 0.0) {
      a_hi = a;
      f_hi = f;
    } else {
      const double den2 = f_lo + f;
      if (den2 == 0.0) return 0.0;
      f_hi = f_hi * f_lo / den2;
      a_lo = a;
      f_lo = f;
    }
    if (k == 10) fraction = 0.0;
  }
  if (fraction > 1.0 - ctrl.tol_small) fraction = 1.0;
  if (fraction < ctrl.tol_small) fraction = 0.0;
  return fraction;
}

double elastic_fraction(const traits& t, const material_rec& mat, const controls_rec& ctrl, int ntens,
                        const state_rec& start, std::span<const double> dstran, const mat33& dsigma_tr) {
  const mat33& sig0 = start.stress;
  const mat33& alpha0 = start.alpha;
  const double f0 = yield_function(sig0, alpha0, mat.m);
  if (f0 < -ctrl.tol_yield) return intersection_with_f(t, mat, ctrl, ntens, sig0, dstran, alpha0, start.e);
  if (!(std::abs(f0) < ctrl.tol_yield)) return 0.0;

  // On the surface: does the increment first unload into the elastic domain?
  const double p0 = mean_p(sig0);
  mat33 n_start{};
  if (std::abs(p0) > 1e-10) {
    const mat33 x = dev(sig0) - p0 * alpha0;
    const double nx = norm(x);
    n_start = nx > 1e-10 ? x / nx : x;
  }
  const double nds = norm(dsigma_tr);
  const double c = nds > 0.0 ? ddot(n_start, dsigma_tr) / nds : ddot(n_start, dsigma_tr);
  if (c >= -std::sqrt(ctrl.tol_yield)) return 0.0;

  // It does: halve until a fraction lies inside (or on) the surface.
  const mat33 ds = elastic_stress_increment(t, mat, ctrl, ntens, p0, start.e, dstran);
  double a_hi = 1.0, a = 1.0;
  for (int k = 0; k < 20; ++k) {
    a -= 0.5 * a;
    const double f = yield_function(sig0 + a * ds, alpha0, mat.m);
    if (f > ctrl.tol_yield) {
      a_hi = a;
      continue;
    }
    if (f >= -ctrl.tol_yield) return a;
    return intersection_with_f(t, mat, ctrl, ntens, sig0, dstran, alpha0, start.e, a, a_hi);
  }
  return 0.0;
}

double euler_step_factor(double err, double tol_stress) {
  if (std::isnan(err) || err > 1e10) return 0.1;
  return 0.8 * std::sqrt(tol_stress / err);
}

double euler_next_step(double dt, double fac, bool accepted, double minimum_dh, double time) {
  return std::min(std::max(dt * std::max(fac, accepted ? 0.5 : 0.1), minimum_dh), 1.0 - time);
}

double euler_ms_rejected_step(double dt, double fac, double minimum_dh, double time) {
  return euler_next_step(dt, 0.8 * fac, false, minimum_dh, time);
}

euler_result modified_euler(const traits& t, const material_rec& mat, const controls_rec& ctrl,
                            const elasticity_rec& el, const mat33& dstrain, int ntens, state_rec& state) {
  euler_result res;
  const bool ts1 = ctrl.tangent_stiffness == 1;
  mat66 d_acc{}, d1{}, d2{};
  elasticity_rec el_forced = el;
  state_rec s = state;
  state_rec s0 = s;
  state_inc ds1, ds2;
  plasticity_rec p1, p2;
  const auto guard = [&](state_rec& x) { x.p = pressure_floor(x.stress, ctrl.min_pressure); };
  const double tr_in = trace(state.stress);
  const mat33 ratio_in = dev(state.stress) / tr_in;

  double time = 0.0, dt = 1.0;
  int n_forced = 0;
  while (time < 1.0) {
    const mat33 de = dt * dstrain;
    update_void_ratio(s, de, ctrl);
    guard(s);
    // A reversal of the loading direction inside the increment (n turning against
    // alpha - alpha_ini, which happens at every small stress change once p' is low and the yield
    // cone narrow) would leave h = b0 / ((alpha - alpha_ini) : n) of the old branch: negative
    // without bound as (alpha - alpha_ini) : n passes zero, or 1e10 where it is bracketed. The
    // reversal test runs at the start of every sub-step, as it runs at the start of every
    // increment, so that h belongs to the current loading branch whatever the increment size.
    register_reversal(t, s, s0, el, de, ctrl);

    // First stage at the start of the sub-step, predictor, second stage at the predictor.
    get_plastic_variables(t, ctrl, mat, el, s, p1);
    get_plastic_increment(t, de, ctrl, mat, el, p1, s, s0, ds1);
    if (!ts1 && !t.euler_d1_after_predictor) get_tangent_stiffness(t, mat, ctrl, s, p1, el, ntens, d1);
    s.stress = s0.stress + ds1.stress;
    s.alpha = s0.alpha + ds1.alpha;
    s.fabric = s0.fabric + ds1.fabric;
    guard(s);
    if (!ts1 && t.euler_d1_after_predictor) get_tangent_stiffness(t, mat, ctrl, s, p1, el, ntens, d1);
    get_plastic_variables(t, ctrl, mat, el, s, p2);
    get_plastic_increment(t, de, ctrl, mat, el, p2, s, s0, ds2);
    if (!ts1)
      get_tangent_stiffness(t, mat, ctrl, s, p2, el, ntens, d2);
    else if (!t.euler_tangent_one_skips)
      get_tangent_stiffness(t, mat, ctrl, s, p2, el, ntens, d_acc);
    s.stress = s0.stress + 0.5 * (ds1.stress + ds2.stress);
    s.alpha = s0.alpha + 0.5 * (ds1.alpha + ds2.alpha);
    s.fabric = s0.fabric + 0.5 * (ds1.fabric + ds2.fabric);
    if (t.euler_guard_after_corrector) guard(s);

    // Local error from the difference of the two stages.
    const double err = stage_error(t, ds1, ds2, s0);
    const double fac = euler_step_factor(err, ctrl.tol_stress);

    if (err <= ctrl.tol_stress) {
      ++res.accepted;
      if (!t.euler_guard_after_corrector) guard(s);
      s.fyield = yield_function(s.stress, s.alpha, mat.m);
      if (s.fyield > ctrl.tol_yield) {
        drift_correction(t, s, state, mat, el, ctrl, de, ntens, t.euler_drift_passes_tangent ? &d1 : nullptr);
        if (t.euler_drift_passes_tangent && !ts1) d2 = d1;
      }
      s0 = s;
      time += dt;
      if (!ts1) {
        add_scaled(d_acc, d1, 0.5 * dt, ntens);
        add_scaled(d_acc, d2, 0.5 * dt, ntens);
      }
      dt = euler_next_step(dt, fac, true, ctrl.minimum_dh, time);
    } else if (dt <= ctrl.minimum_dh) {
      // Forced acceptance: cap the stress ratio at m_c, let alpha follow the stress ratio.
      if (t.euler_rescue_message) rescue_message();
      force_substep(mat, s, s0, state.alpha, ratio_in);
      if (!t.euler_guard_after_corrector) guard(s);
      const mat66* d_el = &el.d_el;
      if (t.euler_forced_recomputes_elastic) {
        elasticity_get_stiffness(t, el_forced, mat, s.p, s.e, ctrl.min_pressure);
        d_el = &el_forced.d_el;
      }
      if (ts1) {
        if (t.euler_forced_tangent_one_sets) d_acc = *d_el;
      } else {
        add_scaled(d_acc, *d_el, dt, ntens);
      }
      if (++n_forced > max_forced_substeps) {
        res.ok = false;
        res.forced = n_forced;
        return res;
      }
      s0 = s;
      time += dt;
      dt = std::min(ctrl.minimum_dh, 1.0 - time);
    } else {
      ++res.rejected;
      s = s0;
      dt = euler_next_step(dt, fac, false, ctrl.minimum_dh, time);
    }
  }
  finish_substepping(state, s, d_acc, ntens, n_forced, res);
  return res;
}

euler_result modified_euler_ms(const traits& t, const material_rec& mat, const controls_rec& ctrl,
                               const elasticity_rec& el, const mat33& dstrain, int ntens, state_rec& state) {
  euler_result res;
  const bool ts1 = ctrl.tangent_stiffness == 1;
  mat66 d_acc{}, d1{}, d2{};
  state.tangent = mat66{};
  state_rec s = state;
  s.p = pressure_floor(s.stress, ctrl.min_pressure);  // once, before the first sub-step
  state_rec s0 = state;
  state_inc ds1, ds2;
  plasticity_rec p1, p2;
  const double tr_in = trace(state.stress);
  const mat33 ratio_in = dev(state.stress) / tr_in;

  double time = 0.0, dt = 1.0;
  int n_forced = 0;
  while (time < 1.0) {
    const mat33 de = dt * dstrain;
    update_void_ratio(s, de, ctrl);
    s.p = mean_p(s.stress);
    register_reversal(t, s, s0, el, de, ctrl);

    get_plastic_variables(t, ctrl, mat, el, s, p1);
    get_plastic_increment(t, de, ctrl, mat, el, p1, s, s0, ds1);
    if (!ts1) get_tangent_stiffness(t, mat, ctrl, s, p1, el, ntens, d1);
    s.stress = s0.stress + ds1.stress;
    s.alpha = s0.alpha + ds1.alpha;
    s.fabric = s0.fabric + ds1.fabric;
    s.alpha_m = s0.alpha_m + ds1.alpha_m;
    s.m_m = s0.m_m + ds1.m_m;
    s.x_sf = s0.x_sf + ds1.x_sf;
    drift_correction_ms(s.alpha, s.alpha_m, s.m_m);
    ds1.alpha_m = s.alpha_m - s0.alpha_m;
    ds1.m_m = s.m_m - s0.m_m;
    s.p = mean_p(s.stress);
    bool pressure_lost = !(s.p > 0.0);
    if (!pressure_lost) {
      get_plastic_variables(t, ctrl, mat, el, s, p2);
      get_plastic_increment(t, de, ctrl, mat, el, p2, s, s0, ds2);
      get_tangent_stiffness(t, mat, ctrl, s, p2, el, ntens, ts1 ? d_acc : d2);
      s.stress = s0.stress + 0.5 * (ds1.stress + ds2.stress);
      s.alpha = s0.alpha + 0.5 * (ds1.alpha + ds2.alpha);
      s.fabric = s0.fabric + 0.5 * (ds1.fabric + ds2.fabric);
      // Memory surface of the full-step values of both stages.
      const mat33 a_t = s0.alpha + ds1.alpha + ds2.alpha;
      mat33 am_t = s0.alpha_m + ds1.alpha_m + ds2.alpha_m;
      const double mm_t = s0.m_m + ds1.m_m + ds2.m_m;
      drift_correction_ms(a_t, am_t, mm_t);
      ds2.alpha_m = am_t - s0.alpha_m - ds1.alpha_m;
      ds2.m_m = mm_t - s0.m_m - ds1.m_m;
      s.alpha_m = s0.alpha_m + 0.5 * (ds1.alpha_m + ds2.alpha_m);
      s.m_m = s0.m_m + 0.5 * (ds1.m_m + ds2.m_m);
      s.x_sf = s0.x_sf + 0.5 * (ds1.x_sf + ds2.x_sf);
      s.p = mean_p(s.stress);
      pressure_lost = !(s.p > 0.0);
    }
    if (pressure_lost) {
      // At the smallest sub-step the integration gives up (the caller cuts back); below it
      // too, so the retries cannot go on without end.
      if (dt <= ctrl.minimum_dh) {
        res.ok = false;
        res.forced = n_forced;
        return res;
      }
      dt *= std::max(ctrl.minimum_dh, 0.1);
      s = s0;
      ++res.rejected;
      continue;
    }

    const double err = stage_error(t, ds1, ds2, s0);
    const double fac = euler_step_factor(err, ctrl.tol_stress);
    if (err <= ctrl.tol_stress) {
      ++res.accepted;
      s.fyield = yield_function(s.stress, s.alpha, mat.m);
      drift_correction(t, s, state, mat, el, ctrl, de, ntens, nullptr);
      drift_correction_ms(s.alpha, s.alpha_m, s.m_m);
      if (!ts1) {
        add_scaled(d_acc, d1, 0.5 * dt, ntens);
        add_scaled(d_acc, d2, 0.5 * dt, ntens);
      }
      s0 = s;
      time += dt;
      dt = euler_next_step(dt, fac, true, ctrl.minimum_dh, time);
    } else if (dt <= ctrl.minimum_dh) {
      rescue_message();
      force_substep(mat, s, s0, state.alpha, ratio_in);
      s.alpha_m = s0.alpha_m;
      s.m_m = s0.m_m;
      s.x_sf = s0.x_sf;
      drift_correction(t, s, state, mat, el, ctrl, de, ntens, nullptr);
      drift_correction_ms(s.alpha, s.alpha_m, s.m_m);
      s.p = mean_p(s.stress);
      if (++n_forced > max_forced_substeps) {
        res.ok = false;
        res.forced = n_forced;
        return res;
      }
      s0 = s;
      time += dt;
      if (ts1)
        d_acc = el.d_el;
      else
        add_scaled(d_acc, el.d_el, dt, ntens);
      dt = std::min(ctrl.minimum_dh, 1.0 - time);
    } else {
      ++res.rejected;
      s = s0;
      dt = euler_ms_rejected_step(dt, fac, ctrl.minimum_dh, time);
    }
  }
  finish_substepping(state, s, d_acc, ntens, n_forced, res);
  return res;
}

}  // namespace radide::sanisand
