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
                     double dkr_dp, double mu_w, double rho_w, double g, std::span<const double> d, double dVp) {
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

// Storage of the pore water at one point: n Sw' + n (Sw / Kw) p' + Sw div v with the
// derivatives by the displacements, pressures and their rates (Sw' = -(dSw/ds) p' - (1 + e)
// (dSw/de) div v; its term only when it is not zero).
void add_water_storage(up_work& w, double n, double n0, double Sw, double dSw_ds, double Sw_rate, double K_w,
                       double pdot, double div_v, double dVp) {
  const auto nu = z(w.n.nu), np = z(w.n.np);
  const bool rate = Sw_rate != 0.0;
  const double r = n * (Sw / K_w) * pdot + Sw * div_v + (rate ? n * Sw_rate : 0.0);
  const double kws = (1.0 - n0) * ((Sw / K_w) * pdot + (rate ? Sw_rate : 0.0));
  const double kww = -dSw_ds * ((n / K_w) * pdot + div_v);
  const double cww = n * Sw / K_w - (rate ? n * dSw_ds : 0.0);
  for (std::size_t i = 0; i < np; ++i) {
    const double Ni = w.Np[i] * dVp;
    w.f_w[i] += Ni * r;
    for (std::size_t j = 0; j < nu; ++j) {
      w.Kws[i * nu + j] += Ni * kws * w.mB[j];
      w.Cws[i * nu + j] += Ni * Sw * w.mB[j];
    }
    for (std::size_t j = 0; j < np; ++j) {
      w.Kww[i * np + j] += Ni * kww * w.Np[j];
      w.Cww[i * np + j] += Ni * cww * w.Np[j];
    }
  }
}

}  // namespace

void element_up(const element_call& c) {
  element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const step_ty& step = c.step;
  const material_ty& mat = c.mat;
  const int istep = c.kstep;
  const int inc = c.kinc;
  const int iter = c.iter;
  const int ndim = c.ndim;
  const int ndof = c.ndof;
  const int nu = c.nu;
  const int np = c.np;
  const int nnodes = c.nnodes;
  const int np_nodes = c.np_nodes;
  int& status = c.status;
  const int ntens = type.ntens;
  const up_counts cnt{ndim, ndof, nu, np, 0, nnodes, np_nodes, 0, ntens, mat.mechanical.nstatev, type.ngp};
  up_work w = up_work_arrays(cnt, type.ngp_selective);
  up_mapping_vector(nnodes, np_nodes, w.map);
  const flux_variant variant = type.flux;
  const bool selective = type.ngp_selective > 0;

  const double rho_s = phase_value(mat.density, 0), rho_w = phase_value(mat.density, 1);
  const double K_w = phase_value(mat.bulk_modulus, 0), mu_w = phase_value(mat.dynamic_viscosity, 0);
  const double g = el.bf_magnitude;
  const std::span<const double> d = el.bf_direction;
  const calculation_ty& kind = step.calculation;
  const bool dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  const bool store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  const bool first = up_first_increment_of_analysis(step, istep, inc);
  const std::size_t dim = z(ndim), nt = z(ntens);
  up_gather(el, step, w);

  // The retention record keeps its parameter list from point to point on this thread.
  thread_local saturation_ty sat;
  rel_perm_water_ty krw;
  krw.erase();

  up_unsaturated_error_state es;
  es.selective = selective;
  std::array<double, max_dim> q{};
  double chi = 0.0, dchi = 0.0;
  voigt6 dsig_ds{}, dstrain{};
  umat_io io;
  std::array<double, 36> tangent{};
  auto fail = [&]() {
    for (std::size_t r = 0; r < nt; ++r)
      for (std::size_t c = 0; c < nt; ++c) tangent[r * nt + c] = io.tangent[r][c];
    es.stress = std::span<const double>(io.stress.data(), nt);
    es.tangent = std::span<const double>(tangent.data(), nt * nt);
    es.dsig_ds = std::span<const double>(dsig_ds.data(), nt);
    es.darcy = std::span<const double>(q.data(), dim);
    es.chi = chi;
    es.dchi_ds = dchi;
    es.Se = sat.Se;
    es.dSe_ds = sat.dSe_ds;
    es.krw = krw.t;
    es.dkrw_dSe = krw.dk_dSe;
    write_up_unsaturated_error_file(false, el, type, w, es, istep, inc, iter);
  };

  // One point's geometry; false on a cutback request of the kinematics.
  auto point_geometry = [&](std::span<const double> xi, double wt, std::span<double> stress, mat33& F) {
    if (!up_point_geometry(w, el, type, step, xi, wt, stress, F, dstrain, es.dV, es.dVf)) return false;
    if (es.dV < 0.0 || es.dVf < 0.0) fail();
    return true;
  };

  const int ngp = type.ngp;
  if (ngp > 0) fem::gaussian_interpolation(w.xi.first(dim * z(ngp)), w.wt.first(z(ngp)), ndim, ngp, type.shape);
  std::array<double, max_dim * max_dim> kappa{};
  for (int ip = 0; ip < ngp; ++ip) {
    const std::size_t pp = z(ip);
    const int point = ip + 1;
    es.point = point;
    const integration_point_obj& conv = el.ip_conv[pp];
    io = converged_point_io(conv, mat, el.label, point, step, istep, inc, ntens, el.coords, w.statev);
    if (!point_geometry(std::span<const double>(w.xi.data() + pp * dim, dim), w.wt[pp],
                        std::span<double>(io.stress.data(), nt), io.defgrad)) {
      status = 1;
      return;
    }
    const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, io, dstrain, dynamic, rho_s, rho_w);
    const double p = pf.p_ip, pdot = pf.pdot_ip, div_v = pf.evol_rate;
    const double e = pf.e0, n0 = pf.n0, n = pf.n;
    const up_suction su = up_point_suction(w, p);

    // Hydraulic state: start, retention curve with its rates, Bishop's parameter.
    double chi0 = value_at(conv.svars, dim + at_chi);
    up_retention_start(sat, mat.hydraulic, first, value_at(conv.svars, dim + at_sat_eff), su.s0, e, el.label, point,
                       istep, inc);
    if (first) {
      double discarded = 0.0;
      bishop_effective_stress(sat.Se0, su.s0, sat.dSe_ds, sat.Sres, mat.bishop, chi0, discarded);
    }
    soil_water_retention_curve(sat, el.label, point, istep, inc, su.s, su.ds, e, pf.e - e);
    sat.Se_aux = -sat.dSe_ds * pdot - (1.0 + e) * sat.dSe_de * div_v;
    sat.Sw_aux = -sat.dSw_ds * pdot - (1.0 + e) * sat.dSw_de * div_v;
    const double Sw = sat.Sw, dSw_ds = sat.dSw_ds;
    const double rho = Sw * n * rho_w + (1.0 - n) * rho_s;
    bishop_effective_stress(sat.Se, su.s, sat.dSe_ds, sat.Sres, mat.bishop, chi, dchi);

    // Effective stress.
    if (!up_unsaturated_material(io, chi, chi0, sat, su, dsig_ds)) {
      status = 1;
      return;
    }

    // Relative permeability, permeability, mobility and the Darcy velocity.
    krw.relative_permeability_water(mat.relative_permeability, el.label, point, istep, inc, sat.Se, sat.dSe);
    up_mobility(w, mat, n0, krw.t, mu_w, rho_w, g, d, pf.a_ip, pf.grad_p, kappa, q);
    const std::span<const double> perm = w.perm.first(dim * dim);

    // Momentum of the mixture.
    const double weight_slope = (1.0 - n0) * (rho_s - Sw * rho_w);
    add_mixture_momentum_bishop(w, io, es.dV, p, chi, chi, rho, weight_slope, g, d, dynamic, nnodes);
    add_suction_stress_coupling(w, std::span<const double>(dsig_ds.data(), nt), es.dV, p, dchi);
    if (dSw_ds != 0.0) add_weight_pressure_coupling(w, -dSw_ds * rho_w * n, g, d, es.dV);

    // Mass of the pore water: storage, then the Darcy flux by the type's variant.
    add_water_storage(w, n, n0, Sw, dSw_ds, sat.Sw_aux, K_w, pdot, div_v, es.dVf);
    const std::span<const double> grad_p(pf.grad_p.data(), dim);
    if (variant == flux_variant::plain)
      add_darcy_flow(w, std::span<const double>(kappa.data(), dim * dim), grad_p, rho_w, g, d, es.dVf, dynamic);
    else if (variant == flux_variant::upwind)
      add_upwind_flux(w, perm, grad_p, krw.t, -krw.dk_dSe * sat.dSe_ds, mu_w, rho_w, g, d, es.dVf);

    if (store_state) {
      integration_point_obj& cur = el.ip[pp];
      store_point_state(cur, io, mat, ntens);
      cur.void_ratio = pf.e;
      for (std::size_t c = 0; c < dim; ++c) put(cur.svars, c, q[c]);
      put(cur.svars, dim + at_sat_eff, sat.Se);
      put(cur.svars, dim + at_sat, Sw);
      put(cur.svars, dim + at_chi, chi);
      put(cur.svars, dim + at_perm_rel, krw.t);
    }
  }

  // Darcy terms of the -STAB1 types at the points of their selective rule, whose state lives in
  // the auxiliary records; their Darcy velocity also replaces that of the regular point of the
  // same number.
  const int nsel = variant == flux_variant::selective ? type.ngp_selective : 0;
  if (nsel > 0) {
    fem::gaussian_interpolation(w.xi.first(dim * z(nsel)), w.wt.first(z(nsel)), ndim, nsel, type.shape);
    const element_aux_state_ty empty_state;
    for (int a = 0; a < nsel; ++a) {
      const std::size_t aa = z(a);
      const int point = a + 1;
      es.point = point;
      const element_aux_state_ty& conv = aa < el.aux_conv.size() ? el.aux_conv[aa] : empty_state;
      umat_io aux;
      for (std::size_t k = 0; k < std::min(nt, conv.strain.size()); ++k) aux.strain[k] = conv.strain[k];
      voigt6 zero_stress{};
      mat33 F{};
      for (int k = 0; k < 3; ++k) F[k][k] = 1.0;
      if (!point_geometry(std::span<const double>(w.xi.data() + aa * dim, dim), w.wt[aa],
                          std::span<double>(zero_stress.data(), nt), F)) {
        status = 1;
        return;
      }
      const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, aux, dstrain, dynamic, rho_s, rho_w);
      const double e = pf.e0;
      const up_suction su = up_point_suction(w, pf.p_ip);
      up_retention_start(sat, mat.hydraulic, first, value_at(conv.svars, dim + at_sat_eff), su.s0, e, el.label,
                         point, istep, inc);
      soil_water_retention_curve(sat, el.label, point, istep, inc, su.s, su.ds, e, pf.e - e);
      sat.Se_aux = -sat.dSe_ds * pf.pdot_ip - (1.0 + e) * sat.dSe_de * pf.evol_rate;
      sat.Sw_aux = -sat.dSw_ds * pf.pdot_ip - (1.0 + e) * sat.dSw_de * pf.evol_rate;
      krw.relative_permeability_water(mat.relative_permeability, el.label, point, istep, inc, sat.Se, sat.dSe);
      up_mobility(w, mat, pf.n0, krw.t, mu_w, rho_w, g, d, pf.a_ip, pf.grad_p, kappa, q);
      add_darcy_flow(w, std::span<const double>(kappa.data(), dim * dim),
                     std::span<const double>(pf.grad_p.data(), dim), rho_w, g, d, es.dVf, dynamic);
      if (store_state && aa < el.aux.size()) {
        element_aux_state_ty& cur = el.aux[aa];
        cur.strain.resize(nt);
        for (std::size_t k = 0; k < nt; ++k) cur.strain[k] = aux.strain[k];
        cur.void_ratio = pf.e;
        for (std::size_t c = 0; c < dim; ++c) put(cur.svars, c, q[c]);
        put(cur.svars, dim + at_sat_eff, sat.Se);
        put(cur.svars, dim + at_sat, sat.Sw);
        put(cur.svars, dim + at_chi, 0.0);
        put(cur.svars, dim + at_perm_rel, krw.t);
        if (aa < el.ip.size())
          for (std::size_t c = 0; c < dim; ++c) put(el.ip[aa].svars, c, q[c]);
      }
    }
  }

  // Coupled system, node order, the tie of the mid-side pressures, the check of the results.
  if (up_unsaturated_results(w, el, step, mat)) fail();
}

}  // namespace radide
