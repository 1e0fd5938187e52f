#include "elements/element_up.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/coupled_frame.h"
#include "elements/element_call.h"
#include "elements/point_state.h"
#include "elements/up_saturated_common.h"
#include "elements/up_terms.h"
#include "elements/up_unsaturated_common.h"
#include "fem/bmatrix.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "materials/material_master.h"
#include "materials/permeability.h"
#include "materials/relative_permeability.h"
#include "materials/saturation.h"
#include "materials/soil_water_retention_curve.h"

namespace radide {

namespace {

constexpr std::size_t max_dim = 3;
constexpr std::size_t max_np = 8;

// Element variables of a point after its ndim Darcy components.
constexpr std::size_t at_sat_eff = 0, at_sat = 1, at_chi = 2, at_perm_rel = 3;

std::size_t z(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

double value_at(const std::vector<double>& v, std::size_t k) { return k < v.size() ? v[k] : 0.0; }
void put(std::vector<double>& v, std::size_t k, double x) {
  if (k < v.size()) v[k] = x;
}

// Upwinded Darcy flux of one point. f_i = grad N_i . k (grad p - rho_w g d) is the flux measure
// of pressure node i; the nodes with f_i >= 0 take (kr / mu_w) f_i, the others their share of
// the positive sum, so that the two sums balance exactly. The tangent H (kr grad N k grad N^T /
// mu_w plus the relative permeability's derivative) enters each row with the row's factor.
void add_upwind_flux(up_work& w, std::span<const double> perm, std::span<const double> grad_p, double kr,
                     double dkr_dp, double dVp) {
  const double mu_w = w.k.mu_w, rho_w = w.k.rho_w, g = w.k.g;
  const std::span<const double> d = w.k.d;
  const auto np = z(w.n.np), dim = z(w.n.ndim);
  std::array<double, max_np * max_np> H{};
  std::array<double, max_np> f{};
  std::array<double, max_np * max_dim> gk{};  // grad N_i . k
  for (std::size_t i = 0; i < np; ++i)
    for (std::size_t c = 0; c < dim; ++c)
      for (std::size_t m = 0; m < dim; ++m) gk[i * dim + c] += w.dNp[i * dim + m] * perm[m * dim + c];
  double sum_pos = 0.0, sum_neg = 0.0;
  for (std::size_t i = 0; i < np; ++i) {
    for (std::size_t c = 0; c < dim; ++c) f[i] += gk[i * dim + c] * (grad_p[c] - rho_w * g * d[c]);
    (f[i] >= 0.0 ? sum_pos : sum_neg) += f[i];
    for (std::size_t j = 0; j < np; ++j) {
      double kij = 0.0;
      for (std::size_t c = 0; c < dim; ++c) kij += gk[i * dim + c] * w.dNp[j * dim + c];
      H[i * np + j] = (kr * kij + dkr_dp * f[i] * w.Np[j]) / mu_w * dVp;
    }
  }
  for (std::size_t i = 0; i < np; ++i) {
    const double factor = f[i] >= 0.0 ? 1.0 : -sum_pos / sum_neg;
    w.f_w[i] += factor * kr / mu_w * f[i] * dVp;
    for (std::size_t j = 0; j < np; ++j) w.Kww[i * np + j] += factor * H[i * np + j];
  }
}

// Storage of the pore water at one point: P Sw' + n (Sw / Kw) p' + Sw div v, P the pores per
// integration volume (n under NLGEOM, n J under small strain), with the derivatives by the
// displacements, pressures and their rates (Sw' from retention_rates; its terms only where it is
// not zero or, in transient and implicit dynamic steps, where it is the increment's change of the
// water content, whose derivative by the pressure is -dSw/ds from the first iteration on). Where
// the rates are the increment's changes the volume's term takes the saturation of the increment's
// start, Sw0: n Sw V grows by n V dSw + Sw0 d(n V), exactly, and the pores n V change as the volume
// does (the grains keep theirs).
void add_retention_storage(up_work& w, const up_point_fields& pf, double Sw, double Sw0, double dSw_ds,
                           double Sw_rate, double dVp) {
  const double n = pf.n, n0 = pf.n0, P = pf.pores, K_w = w.k.K_w, pdot = pf.pdot_ip, div_v = pf.evol_rate;
  const bool increments = stores_water_content(w.k);
  const bool rate = Sw_rate != 0.0 || increments;
  const double Sw_volume = increments ? Sw0 : Sw;
  const double r = n * (Sw / K_w) * pdot + Sw_volume * div_v + (rate ? P * Sw_rate : 0.0);
  const double kws = (1.0 - n0) * (Sw / K_w) * pdot + (rate ? pf.dpores_dev * Sw_rate : 0.0);
  const double kww = -dSw_ds * ((n / K_w) * pdot + (increments ? 0.0 : div_v));
  const double cww = n * Sw / K_w - (rate ? P * dSw_ds : 0.0);
  add_water_storage(w, {r, kws, Sw_volume, kww, cww}, dVp);
}

// What an evaluation keeps from point to point: the material record, the hydraulic state and
// what the error file shows of the point evaluated last.
struct up_eval {
  umat_io io;
  voigt6 dsig_ds{}, dstrain{};
  std::array<double, max_dim> q{};
  std::array<double, max_dim * max_dim> kappa{};
  double chi = 0.0, dchi = 0.0;
  rel_perm_water_ty krw;
  up_unsaturated_error_state es;
  std::array<double, 36> tangent{};
  up_eval() { krw.erase(); }
};

// The retention record keeps its parameter list from point to point on this thread.
thread_local saturation_ty sat;

[[noreturn]] void fail(const element_call& c, const up_work& w, up_eval& v) {
  const auto nt = z(w.n.ntens), dim = z(w.n.ndim);
  for (std::size_t r = 0; r < nt; ++r)
    for (std::size_t k = 0; k < nt; ++k) v.tangent[r * nt + k] = v.io.tangent[r][k];
  up_unsaturated_error_state& es = v.es;
  es.stress = std::span<const double>(v.io.stress.data(), nt);
  es.tangent = std::span<const double>(v.tangent.data(), nt * nt);
  es.dsig_ds = std::span<const double>(v.dsig_ds.data(), nt);
  es.darcy = std::span<const double>(v.q.data(), dim);
  es.chi = v.chi;
  es.dchi_ds = v.dchi;
  es.Se = sat.Se;
  es.dSe_ds = sat.dSe_ds;
  es.krw = v.krw.t;
  es.dkrw_dSe = v.krw.dk_dSe;
  write_up_unsaturated_error_file(false, c, w, es);
}

// Point ip of a rule of ngp points: its geometry; false on a cutback request of the kinematics.
bool point_geometry(const element_call& c, up_work& w, int ip, int ngp, umat_io& io, up_eval& v) {
  if (!up_point_geometry(c, w, ip, ngp, io, v.dstrain, v.es.dV, v.es.dVf)) return false;
  if (v.es.dV < 0.0 || v.es.dVf < 0.0) fail(c, w, v);
  return true;
}

// The retention curve at the end of the increment from the start record, with the rates of Se
// and Sw (e the converged void ratio).
void retention_update(const element_call& c, const up_work& w, int point, const up_suction& su,
                      const up_point_fields& pf) {
  const double e = pf.e0;
  thread_local saturation_ty start;
  start = sat;
  soil_water_retention_curve(sat, c.el.label, point, c.kstep, c.kinc, su.s, su.ds, e, pf.e - e);
  retention_slope_of_stored_change(sat, start, w.k, {c.el.label, point, c.kstep, c.kinc}, su.s, e, pf.e - e);
  retention_rates(sat, w.k, pf.pdot_ip, pf.evol_rate, e);
}

// The element variables of a point after its Darcy velocity q (Se of the retention record).
void store_hydraulic(std::vector<double>& svars, std::span<const double> q, double Sw, double chi, double krw) {
  const std::size_t dim = q.size();
  for (std::size_t c = 0; c < dim; ++c) put(svars, c, q[c]);
  put(svars, dim + at_sat_eff, sat.Se);
  put(svars, dim + at_sat, Sw);
  put(svars, dim + at_chi, chi);
  put(svars, dim + at_perm_rel, krw);
}

// Point ip of the type's rule: kinematics, hydraulic state, material, the mixture's momentum and
// the pore water's mass balance. False on a cutback request.
bool add_point(const element_call& c, up_work& w, int ip, up_eval& v) {
  const material_ty& mat = c.mat;
  const std::size_t pp = z(ip), dim = z(w.n.ndim), nt = z(w.n.ntens);
  const int point = ip + 1;
  v.es.point = point;
  const integration_point_obj& conv = c.el.ip_conv[pp];
  umat_io& io = v.io;
  io = converged_point_io(c, ip, w.statev);
  if (!point_geometry(c, w, ip, c.type.ngp, io, v)) return false;
  const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, io, v.dstrain, w.k.dynamic, w.k.rho_s, w.k.rho_w);
  const double p = pf.p_ip, n0 = pf.n0;
  const up_suction su = up_point_suction(w, p);

  // Hydraulic state: start, retention curve with its rates, Bishop's parameter.
  const bool first = w.k.first_increment;
  double chi0 = value_at(conv.svars, dim + at_chi);
  up_retention_start(sat, mat.hydraulic,
                     {first, c.el.label, point, c.kstep, c.kinc, su.s0, pf.e0, value_at(conv.svars, dim + at_sat_eff)});
  if (first) {
    double discarded = 0.0;
    bishop_effective_stress(sat.Se0, su.s0, sat.dSe_ds, sat.Sres, mat.bishop, chi0, discarded);
  }
  retention_update(c, w, point, su, pf);
  const double Sw = sat.Sw, dSw_ds = sat.dSw_ds, rho_w = w.k.rho_w;
  bishop_effective_stress(sat.Se, su.s, sat.dSe_ds, sat.Sres, mat.bishop, v.chi, v.dchi);

  // Effective stress.
  if (!up_unsaturated_material(io, v.chi, chi0, sat, su, v.dsig_ds)) return false;

  // Relative permeability, permeability, mobility and the Darcy velocity.
  rel_perm_water_ty& krw = v.krw;
  krw.relative_permeability_water(mat.relative_permeability, c.el.label, point, c.kstep, c.kinc, sat.Se, sat.dSe);
  up_mobility(w, mat, n0, krw.t, pf.a_ip, pf.grad_p, v.kappa, v.q);
  const std::span<const double> perm = w.perm.first(dim * dim);

  // Momentum of the mixture.
  const double dV = v.es.dV, dVf = v.es.dVf;
  add_mixture_stress(w, io, dV, p, v.chi, v.chi);
  add_mixture_weight(w, up_reference_density(w, pf, Sw), w.V0, w.n.nnodes);
  add_suction_stress_coupling(w, std::span<const double>(v.dsig_ds.data(), nt), dV, p, v.dchi);
  if (dSw_ds != 0.0) add_weight_pressure_coupling(w, -dSw_ds * rho_w * pf.n_ref, w.k.g, w.k.d, w.V0);

  // Mass of the pore water: storage, then the Darcy flux by the type's variant.
  add_retention_storage(w, pf, Sw, sat.Sw0, dSw_ds, sat.Sw_aux, dVf);
  const std::span<const double> grad_p(pf.grad_p.data(), dim);
  if (c.type.flux == flux_variant::plain)
    add_darcy_flow(w, std::span<const double>(v.kappa.data(), dim * dim), grad_p, dVf);
  else if (c.type.flux == flux_variant::upwind)
    add_upwind_flux(w, perm, grad_p, krw.t, -krw.dk_dSe * sat.dSe_ds, dVf);

  if (w.k.store_state) {
    integration_point_obj& cur = c.el.ip[pp];
    store_point_state(cur, io, mat, w.n.ntens);
    cur.void_ratio = pf.e;
    store_hydraulic(cur.svars, std::span<const double>(v.q.data(), dim), Sw, v.chi, krw.t);
  }
  return true;
}

// Darcy terms of the -STAB1 types at the points of their selective rule, whose state lives in
// the auxiliary records; their Darcy velocity also replaces that of the regular point of the
// same number. False on a cutback request.
bool add_selective_flow(const element_call& c, up_work& w, up_eval& v) {
  const int nsel = c.type.ngp_selective;
  const std::size_t dim = z(w.n.ndim), nt = z(w.n.ntens);
  const element_aux_state_ty empty_state;
  for (int a = 0; a < nsel; ++a) {
    const std::size_t aa = z(a);
    const int point = a + 1;
    v.es.point = point;
    const element_aux_state_ty& conv = aa < c.el.aux_conv.size() ? c.el.aux_conv[aa] : empty_state;
    umat_io aux;
    for (std::size_t k = 0; k < std::min(nt, conv.strain.size()); ++k) aux.strain[k] = conv.strain[k];
    for (std::size_t k = 0; k < 3; ++k) aux.defgrad[k][k] = 1.0;  // zero stress, no deformation
    if (!point_geometry(c, w, a, nsel, aux, v)) return false;
    const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, aux, v.dstrain, w.k.dynamic, w.k.rho_s,
                                                   w.k.rho_w);
    const up_suction su = up_point_suction(w, pf.p_ip);
    up_retention_start(sat, c.mat.hydraulic, {w.k.first_increment, c.el.label, point, c.kstep, c.kinc, su.s0, pf.e0,
                                              value_at(conv.svars, dim + at_sat_eff)});
    retention_update(c, w, point, su, pf);
    v.krw.relative_permeability_water(c.mat.relative_permeability, c.el.label, point, c.kstep, c.kinc, sat.Se,
                                      sat.dSe);
    up_mobility(w, c.mat, pf.n0, v.krw.t, pf.a_ip, pf.grad_p, v.kappa, v.q);
    add_darcy_flow(w, std::span<const double>(v.kappa.data(), dim * dim),
                   std::span<const double>(pf.grad_p.data(), dim), v.es.dVf);
    if (w.k.store_state && aa < c.el.aux.size()) {
      element_aux_state_ty& cur = c.el.aux[aa];
      cur.strain.resize(nt);
      for (std::size_t k = 0; k < nt; ++k) cur.strain[k] = aux.strain[k];
      cur.void_ratio = pf.e;
      const std::span<const double> q(v.q.data(), dim);
      store_hydraulic(cur.svars, q, sat.Sw, 0.0, v.krw.t);
      if (aa < c.el.ip.size())
        for (std::size_t k = 0; k < dim; ++k) put(c.el.ip[aa].svars, k, q[k]);
    }
  }
  return true;
}

}  // namespace

void element_up(const element_call& c) {
  up_work w = up_unsaturated_begin(c);
  up_eval v;
  v.es.selective = c.type.ngp_selective > 0;
  const bool selective_flow = c.type.flux == flux_variant::selective && c.type.ngp_selective > 0;
  if (!up_each_point(c.type.ngp, c.status, [&](int ip) { return add_point(c, w, ip, v); }) ||
      !up_each_point(selective_flow ? 1 : 0, c.status, [&](int) { return add_selective_flow(c, w, v); }))
    return;
  // Coupled system, node order, the tie of the mid-side pressures, the check of the results.
  if (up_unsaturated_results(w, c.el, c.step, c.mat)) fail(c, w, v);
}

}  // namespace radide
