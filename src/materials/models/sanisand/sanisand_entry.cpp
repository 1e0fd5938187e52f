// Point entry of SANISAND-2, SANISAND-F, SANISAND-F-ZYL and SANISAND-MSF: set-up, elastic trial, elastic
// branch, the two ways of the plastic branch (error-controlled modified Euler or explicit equal
// sub-steps), output quantities, pore water and write-back.
#include "materials/models/sanisand/sanisand_entry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "database/material.h"
#include "materials/models/sanisand/sanisand_tensor.h"
#include "math/tensor_ops.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide::sanisand {

using namespace detail;

namespace {

constexpr double water_off = 1e-10;  // BULK_WATER at or below: no pore-water treatment

bool finite(const mat33& a) {
  for (const auto& row : a)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

bool finite_state(const state_rec& s) {
  return finite(s.stress) && finite(s.alpha) && finite(s.alpha_ini) && finite(s.fabric) && finite(s.alpha_m) &&
         std::isfinite(s.e) && std::isfinite(s.p) && std::isfinite(s.q) && std::isfinite(s.pw) &&
         std::isfinite(s.fyield) && std::isfinite(s.psi) && std::isfinite(s.m_m) && std::isfinite(s.x_sf);
}

// Voigt product -D v (tension-positive strain in, compression-positive stress tensor out).
mat33 elastic_increment(const elasticity_rec& el, int ntens, const voigt6& dstran, double factor) {
  voigt6 v{};
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) v[static_cast<std::size_t>(i)] -= factor * el.d_el[i][j] * dstran[static_cast<std::size_t>(j)];
  return stress_voigt_to_tensor_r8(v, ntens);
}

void floor_state(state_rec& s, const controls_rec& ctrl) { s.p = pressure_floor(s.stress, ctrl.min_pressure); }

void limit_void_ratio(double& e, const controls_rec& ctrl) {
  if (ctrl.maximum_voidratio > 1e-10) e = std::min(e, ctrl.maximum_voidratio);
  if (ctrl.minimum_voidratio > 1e-10) e = std::max(e, ctrl.minimum_voidratio);
}

// Loading index of a sub-step predictor with the bracket and the guard of a singular
// denominator of the stage increment: 0 when |l_denom| < tol_small.
double loading_index(const plasticity_rec& pl, const elasticity_rec& el, const state_rec& s, const mat33& deps,
                     const controls_rec& ctrl) {
  if (std::abs(pl.l_denom) < ctrl.tol_small) return 0.0;
  const double ev = trace(deps);
  const mat33 r = dev(s.stress) / s.p;
  const double L = (2.0 * el.g_shear * ddot(pl.n, dev(deps)) - el.k_bulk * ev * ddot(pl.n, r)) / pl.l_denom;
  return L;
}

// Explicit way: n_sub equal sub-steps, each an elastic predictor and, outside the surface, a
// plastic corrector (SANISAND-2: one, then a drift correction; the fabric models: repeated
// until the surface is reached, else a drift correction from the predictor).
void explicit_substeps(const traits& t, const material_rec& mat, controls_rec& ctrl, const elasticity_rec& el0,
                       const mat33& deps, int ntens, state_rec& s) {
  const bool fabric_model = t.kind == model::sanisand_f || t.kind == model::sanisand_f_zyl;
  const bool memory = t.kind == model::sanisand_msf;
  s.tangent = mat66{};
  elasticity_rec el = el0;
  const int n_sub = std::max(1, static_cast<int>(norm(deps) / ctrl.minimum_dh));
  const mat33 ds_strain = deps / static_cast<double>(n_sub);
  const voigt6 v = strain_tensor_to_voigt_r8(ds_strain, ntens);
  mat66 scratch{};
  plasticity_rec pl;
  for (int k = 0; k < n_sub; ++k) {
    mat33 dsig{};
    if (fabric_model) {
      voigt6 dv{};
      for (int i = 0; i < ntens; ++i)
        for (int j = 0; j < ntens; ++j) dv[static_cast<std::size_t>(i)] += el.d_el[i][j] * v[static_cast<std::size_t>(j)];
      dsig = stress_voigt_to_tensor_r8(dv, ntens);
    } else {
      dsig = contract_3333_33_r8(el.c_el, ds_strain);
    }
    el.dsigma_e = dsig;
    s.stress = s.stress + dsig;
    floor_state(s, ctrl);
    s.fyield = yield_function(s.stress, s.alpha, mat.m);
    const state_rec predictor = s;
    bool drift = fabric_model;
    if (s.fyield > ctrl.tol_yield) {
      get_plastic_variables(t, ctrl, mat, el, s, pl);
      update_alpha_ini(t, s.stress, dsig, s.alpha, s.alpha_ini, ctrl);
      const double L = macaulay(loading_index(pl, el, s, ds_strain, ctrl));
      pl.lambda_p = L;
      pl.dsigma_p = L * (2.0 * el.g_shear * pl.r_flow_dev + (el.k_bulk * pl.d) * delta_3x3);
      if (memory) {
        // Loading index from the stress increment of the predictor; no correction (and no
        // drift correction) when it is not positive or the denominator vanishes.
        pl.df_dsigma = pl.n - (ddot(pl.n, dev(s.stress) / s.p) / 3.0) * delta_3x3;
        const mat33 er = contract_3333_33_r8(el.c_el, pl.r_flow);
        pl.l_denom = pl.k_p + ddot(pl.df_dsigma, er);
        const double Lm = pl.l_denom > ctrl.tol_small ? ddot(pl.df_dsigma, dsig) / pl.l_denom : 0.0;
        if (Lm > 0.0) {
          pl.lambda_p = Lm;
          pl.dsigma_p = Lm * er;
          s.stress = s.stress - pl.dsigma_p;
          floor_state(s, ctrl);
          s.alpha = s.alpha + (2.0 / 3.0 * Lm * pl.h) * (pl.alpha_b - s.alpha);
          s.fabric = s.fabric - (mat.c_z * Lm * macaulay(-pl.d)) * (mat.z_max * pl.n + s.fabric);
          s.alpha_m = s.alpha_m + (2.0 / 3.0 * Lm * pl.h_m) * (pl.alpha_b - pl.alpha_m_image);
          s.m_m = s.m_m + Lm * (std::sqrt(2.0 / 3.0) * mat.z_ms * pl.h_m * macaulay(pl.b_bm) -
                                (s.m_m / mat.b_ms) * std::abs(pl.b_bm) * macaulay(-pl.d));
          s.x_sf = s.x_sf + mat.c_sf * Lm * macaulay(1.0 - pl.p_ratio_sf) * std::pow(1.0 - s.x_sf, mat.n_sf) -
                   std::abs(trace(ds_strain)) * mat.d_sf * s.x_sf;
          s.fyield = yield_function(s.stress, s.alpha, mat.m);
          drift_correction(t, s, predictor, mat, el0, ctrl, ds_strain, ntens, nullptr);
          drift_correction_ms(s.alpha, s.alpha_m, s.m_m);
        }
      } else if (!fabric_model) {
        s.stress = s.stress - pl.dsigma_p;
        floor_state(s, ctrl);
        s.alpha = s.alpha + (2.0 / 3.0 * L * pl.h) * (pl.alpha_b - s.alpha);
        s.fabric = s.fabric - (mat.c_z * L * macaulay(-pl.d)) * (mat.z_max * pl.n + s.fabric);
        s.fyield = yield_function(s.stress, s.alpha, mat.m);
        drift = true;
      } else if (L > 0.0) {
        for (int it = 0; it < 101 && s.fyield > ctrl.tol_yield; ++it) {
          s.stress = s.stress - pl.dsigma_p;
          floor_state(s, ctrl);
          s.alpha = s.alpha + (2.0 / 3.0 * L * pl.h) * pl.d_alpha_b;
          s.fabric = s.fabric + (L * mat.c_f * std::exp(pl.fabric_a)) * (pl.r_flow_unit - mat.k_f * s.fabric);
          s.fyield = yield_function(s.stress, s.alpha, mat.m);
        }
        drift = s.fyield > ctrl.tol_yield;
        if (drift) s = predictor;
      } else {
        s = predictor;
      }
    }
    if (drift) drift_correction(t, s, predictor, mat, el0, ctrl, ds_strain, ntens, fabric_model ? &scratch : nullptr);
    if (ctrl.tangent_stiffness != 1)
      for (int i = 0; i < ntens; ++i)
        for (int j = 0; j < ntens; ++j) s.tangent[i][j] += el.d_el[i][j] / n_sub;
    s.e -= (1.0 + s.e) * trace(ds_strain);
    limit_void_ratio(s.e, ctrl);
    elasticity_get_stiffness(t, el, mat, s.p, s.e, ctrl.min_pressure);
  }
  if (ctrl.tangent_stiffness == 1 && !fabric_model) s.tangent = el.d_el;
  s.flag = 0;
}

// The first increment of the analysis: a back-stress ratio of norm below 0.1 starts at the
// stress ratio, the fabric at its initial value; the memory surface of SANISAND-MSF starts at the
// back-stress with zero size.
void start_state_of(const traits& t, const material_rec& mat, state_rec& s) {
  if (norm(s.alpha) < 0.1) {
    s.alpha = dev(s.stress) / s.p;
    s.alpha_ini = s.alpha;
  }
  set_initial_fabric(t, mat, s);
  if (t.kind == model::sanisand_msf) {
    s.alpha_ini = s.alpha;
    s.alpha_m = s.alpha;
    s.m_m = 0.0;
    s.x_sf = 0.0;
  }
}

// Output quantities of the effective stress: p, q, the yield function and the state parameter.
void output_quantities(const material_rec& mat, state_rec& s) {
  s.p = mean_p(s.stress);
  s.q = std::sqrt(1.5) * norm(dev(s.stress));
  s.fyield = yield_function(s.stress, s.alpha, mat.m);
  s.psi = state_parameter_psi(mat, s.e, s.p);
}

// Continuum elasto-plastic tangent E - (E:R) (x) (Q:E) / l_denom at the end state of a plastic
// increment: loading direction, flow direction and plastic modulus of the state the increment
// reached, with the moduli of that state; the elastic matrix where the denominator is not
// positive. Built from tensors alone, so a turned model gets the turned matrix.
void end_state_tangent(const traits& t, const material_rec& mat, const controls_rec& ctrl, const state_rec& end,
                       int ntens, mat66& d) {
  state_rec x = end;
  x.p = pressure_floor(x.stress, ctrl.min_pressure);
  elasticity_rec el;
  elasticity_construct(el, ntens);
  elasticity_get_stiffness(t, el, mat, x.p, x.e, ctrl.min_pressure);
  d = el.d_el;
  plasticity_rec pl;
  get_plastic_variables(t, ctrl, mat, el, x, pl);
  if (!(pl.l_denom > ctrl.tol_small)) return;
  const double G = el.g_shear, K = el.k_bulk;
  const mat33 r = dev(x.stress) / x.p;
  const mat33 qe = 2.0 * G * dev(pl.n) - (K * ddot(pl.n, r)) * delta_3x3;
  const mat33 er = 2.0 * G * pl.r_flow_dev + (K * pl.d) * delta_3x3;
  const mat66 v = stiffness_tensor_to_voigt_r8(outer_mat33_mat33_r8(er, qe), ntens);
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) d[i][j] = el.d_el[i][j] - v[i][j] / pl.l_denom;
}

}  // namespace

void modular_start_state(const traits& t, int ntens, std::span<double> statev, const mechanical_ty& mech,
                         const voigt6& stress) {
  material_rec mat;
  material_collect_properties(t, mat, mech.props);
  state_rec s;
  statev_to_statevariables(t, s, ntens, statev);
  controls_rec ctrl;
  controls_collect_properties(t, ctrl, mech.controls, control_block_start(t, mech.control_names));
  s.stress = -1.0 * stress_voigt_to_tensor_r8(stress, ntens);
  floor_state(s, ctrl);
  start_state_of(t, mat, s);
  output_quantities(mat, s);
  statevariables_to_statev(t, s, ntens, statev);
}

bool modular_entry(const traits& t, int elem, int kstep, int kinc, int ntens, std::span<double> statev,
                   const mechanical_ty& mech, const voigt6& dstran, voigt6& stress, mat66& ddsdde) {
  mat66 d{};
  const bool first = kstep == 1 && kinc == 1;
  const bool fabric_model = t.kind == model::sanisand_f || t.kind == model::sanisand_f_zyl;
  const bool memory = t.kind == model::sanisand_msf;

  material_rec mat;
  material_collect_properties(t, mat, mech.props);
  state_rec s;
  statev_to_statevariables(t, s, ntens, statev);
  s.flag = -1;
  controls_rec ctrl;
  controls_collect_properties(t, ctrl, mech.controls, control_block_start(t, mech.control_names));
  if (first) ctrl.bulk_water = 0.0;
  const bool water = ctrl.bulk_water > water_off;

  s.stress = -1.0 * stress_voigt_to_tensor_r8(stress, ntens);
  if (water)
    for (int i = 0; i < 3; ++i) s.stress[i][i] -= s.pw;
  floor_state(s, ctrl);

  // First increment: back-stress ratio from the stress ratio, initial fabric. Both belong to
  // the start state too, so a plastic first increment keeps them.
  if (first) start_state_of(t, mat, s);
  const state_rec start = s;

  elasticity_rec el;
  elasticity_construct(el, ntens);
  elasticity_get_stiffness(t, el, mat, s.p, s.e, ctrl.min_pressure);

  // Elastic trial and, outside the surface, the plastic branch of one strain increment from the
  // start state: end state `x` and tangent `dx`. False when the sub-stepping asks for a cutback.
  const bool explicit_way = memory ? ctrl.integrator != 1 : ctrl.integration == 2;
  const auto integrate = [&](const voigt6& de_v, state_rec& x, mat66& dx, bool& plastic) {
    controls_rec c = ctrl;
    elasticity_rec e_l = el;
    const mat33 de = -1.0 * strain_voigt_to_tensor_r8(de_v, ntens);
    const mat33 dsig_tr = elastic_increment(e_l, ntens, de_v, 1.0);
    e_l.dsigma_e = dsig_tr;
    x = start;
    x.stress = start.stress + dsig_tr;
    floor_state(x, c);
    update_alpha_ini(t, x.stress, dsig_tr, x.alpha, x.alpha_ini, c);
    x.fyield = yield_function(x.stress, x.alpha, mat.m);
    plastic = !(x.fyield <= c.tol_yield || c.force_elastic == 1);
    if (!plastic) {
      x.e = start.e - (1.0 + start.e) * trace(de);
      dx = e_l.d_el;
      return true;
    }
    // A reversal the trial found holds for the plastic part too: the back-stress ratio at the
    // reversal is the start one, which the elastic part of the increment does not change.
    const mat33 alpha_ini = x.alpha_ini;
    x = start;
    x.alpha_ini = alpha_ini;
    floor_state(x, c);
    if (explicit_way) {
      explicit_substeps(t, mat, c, e_l, de, ntens, x);
    } else {
      x.fyield = yield_function(start.stress, start.alpha, mat.m);
      const double a = elastic_fraction(t, mat, c, ntens, start, de_v, dsig_tr);
      x.e -= a * (1.0 + x.e) * trace(de);
      e_l.dsigma_e = elastic_increment(e_l, ntens, de_v, a);
      x.stress = start.stress + e_l.dsigma_e;
      floor_state(x, c);
      const mat33 rest = (1.0 - a) * de;
      if (!(memory ? modified_euler_ms(t, mat, c, e_l, rest, ntens, x) : modified_euler(t, mat, c, e_l, rest, ntens, x))
               .ok)
        return false;
    }
    dx = x.tangent;
    if (fabric_model) {
      // Fabric models: the state's tangent after a later increment unless TANGENT_STIFFNESS
      // is 1; else an elastic stiffness (JACOBI 2 is taken as 1 here).
      x.p = mean_p(x.stress);
      if (c.tangent_stiffness == 1 || first) {
        if (c.jacobi == 2) c.jacobi = 1;
        const plasticity_rec unused{};
        get_tangent_stiffness(t, mat, c, x, unused, e_l, ntens, dx);
      }
    }
    return true;
  };

  bool plastic = false;
  if (!integrate(dstran, s, d, plastic)) return false;
  // SANISAND-2, a plastic increment of the error-controlled way: with JACOBI 2 the tangent is the
  // continuum one of the state the increment reached. The stages' matrices belong to states the
  // increment has left behind: at a load reversal and near liquefaction, where the sand softens
  // quickly, Newton against their mean overshoots or creeps. Near liquefaction (p <= 0.05 p_atm)
  // the stages carry elastic matrices whatever JACOBI says (the low-pressure rule), while the sand
  // is soft in shear and the pressure follows the dilatancy; there the end-state tangent is taken
  // with JACOBI 1 as well.
  if (plastic && !explicit_way && t.low_pressure == low_pressure_tangent::state &&
      (ctrl.jacobi == 2 || std::min(start.p, mean_p(s.stress)) <= 0.05 * mat.p_atm))
    end_state_tangent(t, mat, ctrl, s, ntens, d);

  output_quantities(mat, s);

  if (water) {
    if (!(s.e > 0.0))
      report_error("The material " + (mech.name.empty() ? std::string() : std::string(mech.name) + " ") +
                   "of model " + t.keyword + " has BULK_WATER set but no positive void ratio (state variable " +
                   "VOID_RATIO) in element no. " + integer4_to_string(elem) + ".");
    const double kw = ctrl.bulk_water * (1.0 + s.e) / s.e;
    s.pw -= kw * (dstran[0] + dstran[1] + dstran[2]);
    for (int i = 0; i < 3; ++i) s.stress[i][i] += s.pw;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) d[i][j] += kw;
  }

  const voigt6 out = stress_tensor_to_voigt_r8(s.stress, ntens);
  bool ok = finite_state(s);
  for (int i = 0; i < ntens; ++i) {
    ok = ok && std::isfinite(out[static_cast<std::size_t>(i)]);
    for (int j = 0; j < ntens; ++j) ok = ok && std::isfinite(d[i][j]);
  }
  if (!ok) return false;
  for (int i = 0; i < ntens; ++i) stress[static_cast<std::size_t>(i)] = -out[static_cast<std::size_t>(i)];
  ddsdde = d;
  statevariables_to_statev(t, s, ntens, statev);
  return true;
}

}  // namespace radide::sanisand
