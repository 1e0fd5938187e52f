#include "elements/element_up_occluded_air.h"

#include <algorithm>
#include <array>
#include <cmath>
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
#include "fem/integration_rules.h"
#include "materials/material_master.h"
#include "materials/permeability.h"
#include "materials/relative_permeability.h"
#include "materials/saturation.h"
#include "materials/soil_water_retention_curve.h"

namespace radide {

namespace {

constexpr std::size_t max_dim = 3;

// Element variables of a point after its ndim Darcy components.
constexpr std::size_t at_sat_eff = 0, at_sat = 1, at_chi = 2, at_phi_s = 3, at_phi_wf = 4, at_phi_wr = 5,
                      at_phi_ar = 6, at_phi = 7, at_mass_transfer = 8, at_bulk_mix = 9, at_permeability = 10;

// Constants of the occluded-air model.
constexpr double entrapment_rate_upper = 0.99;  // Se above: no entrapment rate
constexpr double entrapment_rate_lower = 0.001; // Se at or below: no entrapment rate
constexpr double trapped_share_cap = 0.999;     // occluded air at most this share of c phi_f
constexpr double dissolved_share = 0.999;       // 1 - phi_ar / n above: the bubbles dissolve
constexpr double air_modulus_floor = 1.0;
constexpr double dry_free_water = 1e-12;        // phi_f at or below: the mixture is water alone

std::size_t z(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

double value_at(const std::vector<double>& v, std::size_t k) { return k < v.size() ? v[k] : 0.0; }
void put(std::vector<double>& v, std::size_t k, double x) {
  if (k < v.size()) v[k] = x;
}

}  // namespace

occluded_air_state occluded_air_update(const occluded_air_input& in) {
  occluded_air_state r;
  r.phi_wr = in.phi_wr0 * (1.0 - in.eps_v);
  r.n_free0 = in.n0 - in.phi_wr0;
  r.n_free = in.n - r.phi_wr;
  r.Ka = std::max(air_modulus_floor, std::max(0.0, in.pw0) + in.Ka0);

  // Entrapment while wetting, up to the coefficient c.
  const double dSe = in.Se - in.Se0;
  if (dSe > 0.0 && in.c - in.Phi0 >= 0.0) {
    r.dPhi = (in.c - in.Phi0) * dSe;
    r.Phi_rate = (in.c - in.Phi0) * in.Se_rate;
  }
  r.Phi = in.Phi0 + r.dPhi;
  if (in.Se > entrapment_rate_upper || in.Se <= entrapment_rate_lower) r.Phi_rate = 0.0;

  // The water-filled free pore space and its derivatives.
  r.phi_f = in.Se * r.n_free;
  r.phi_f0 = in.Se0 * r.n_free0;
  r.phi_f_rate = r.n_free * in.Se_rate + in.Se * (1.0 - r.n_free0) * in.div_v;
  r.dphi_f_dev = in.Se * (1.0 - r.n_free0) + r.n_free * in.dSe_de * (1.0 + in.e);
  r.dphi_f_dp = -r.n_free * in.dSe_ds;
  r.m = r.Phi * r.phi_f_rate + r.Phi_rate * r.phi_f;

  // Occluded air: trapped by wetting, compressed by the pore pressure, carried with the volume.
  const double dphi_ar = r.Phi * (r.phi_f - r.phi_f0) + r.dPhi * r.phi_f - in.phi_ar0 * (in.pw - in.pw0) / r.Ka -
                         in.phi_ar0 * in.eps_v;
  r.phi_ar = in.phi_ar0 + dphi_ar;
  if (r.phi_ar >= trapped_share_cap * in.c * r.phi_f) r.phi_ar = trapped_share_cap * in.c * r.phi_f;
  if (r.phi_ar < 0.0) r.phi_ar = 0.0;
  if (1.0 - r.phi_ar / in.n > dissolved_share && in.pw > 0.0) {
    r.phi_ar = 0.0;
    r.m = 0.0;
    r.Phi = 0.0;
  }

  // Modulus of the water-air mixture at the end pressure.
  if (r.phi_f <= dry_free_water) {
    r.K_mix = in.Kw;
  } else {
    const double Ka_end = std::max(air_modulus_floor, std::max(0.0, in.pw) + in.Ka0);
    r.K_mix = 1.0 / (((r.phi_f - in.phi_ar0) / r.phi_f) / in.Kw + (r.phi_ar / r.phi_f) / Ka_end);
  }
  return r;
}

void element_up_occluded_air(const element_call& c) {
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
  up_work w = up_work_arrays(cnt);
  up_mapping_vector(nnodes, np_nodes, w.map);

  const double rho_s = phase_value(mat.density, 0), rho_w = phase_value(mat.density, 1);
  const double rho_a = phase_value(mat.density, 2);
  const double K_w = phase_value(mat.bulk_modulus, 0), c_transfer = mat.residual_air.coefficient;
  const double g = el.bf_magnitude;
  const std::span<const double> d = el.bf_direction;
  const calculation_ty& kind = step.calculation;
  const bool dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  const bool store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  const bool first = up_first_increment_of_analysis(step, istep, inc);
  const std::size_t dim = z(ndim), nt = z(ntens), snu = z(nu), snp = z(np);
  up_gather(el, step, w);

  thread_local saturation_ty sat;
  rel_perm_water_ty krw;
  krw.erase();

  up_unsaturated_error_state es;
  std::array<double, max_dim> q{};
  voigt6 dsig_ds{}, dstrain{};
  umat_io io;
  auto fail = [&]() {
    es.darcy = std::span<const double>(q.data(), dim);
    es.Se = sat.Se;
    es.dSe_ds = sat.dSe_ds;
    es.krw = krw.t;
    es.dkrw_dSe = krw.dk_dSe;
    write_up_unsaturated_error_file(true, el, type, w, es, istep, inc, iter);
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
    if (!up_point_geometry(w, el, type, step, std::span<const double>(w.xi.data() + pp * dim, dim), w.wt[pp],
                           std::span<double>(io.stress.data(), nt), io.defgrad, dstrain, es.dV, es.dVf)) {
      status = 1;
      return;
    }
    if (es.dV < 0.0) fail();
    const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, io, dstrain, dynamic, rho_s, rho_w);
    const double p = pf.p_ip, pdot = pf.pdot_ip, div_v = pf.evol_rate;
    const double e = pf.e0, n0 = pf.n0, e1 = pf.e, n = pf.n;
    const double eps_v = dstrain[0] + dstrain[1] + dstrain[2];
    const up_suction su = up_point_suction(w, p);

    // Start state: recomputed in the first increment of the analysis, else the converged one.
    occluded_air_input oa;
    double chi0 = 0.0, K_mix0 = K_w;
    up_retention_start(sat, mat.hydraulic, first, value_at(conv.svars, dim + at_sat_eff), su.s0, e, el.label, point,
                       istep, inc);
    if (first) {
      oa.phi_wr0 = n0 * mat.hydraulic.s_res;
      double discarded = 0.0;
      bishop_effective_stress(sat.Se0, su.s0, sat.dSe_ds, sat.Sres, mat.bishop, chi0, discarded);
    } else {
      oa.phi_wr0 = value_at(conv.svars, dim + at_phi_wr);
      oa.phi_ar0 = value_at(conv.svars, dim + at_phi_ar);
      oa.Phi0 = value_at(conv.svars, dim + at_phi);
      K_mix0 = value_at(conv.svars, dim + at_bulk_mix);
      chi0 = value_at(conv.svars, dim + at_chi);
    }
    const double m0 = first ? 0.0 : value_at(conv.svars, dim + at_mass_transfer);

    // Retention curve with the rate of Se (end void ratio), Bishop's parameter.
    soil_water_retention_curve(sat, el.label, point, istep, inc, su.s, su.ds, e, e1 - e);
    sat.Se_aux = -sat.dSe_ds * pdot - (1.0 + e1) * sat.dSe_de * div_v;
    double chi = 0.0, dchi = 0.0;
    bishop_effective_stress(sat.Se, su.s, sat.dSe_ds, sat.Sres, mat.bishop, chi, dchi);

    // Effective stress.
    if (!up_unsaturated_material(io, chi, chi0, sat, su, dsig_ds)) {
      status = 1;
      return;
    }

    // Relative permeability (handed the rate of Se), permeability, mobility, Darcy velocity.
    const double mu_w = phase_value(mat.dynamic_viscosity, 0);
    krw.relative_permeability_water(mat.relative_permeability, el.label, point, istep, inc, sat.Se, sat.Se_aux);
    up_mobility(w, mat, n0, krw.t, mu_w, rho_w, g, d, pf.a_ip, pf.grad_p, kappa, q);
    const std::span<const double> perm = w.perm.first(dim * dim);

    // Occluded air.
    oa.Se = sat.Se;
    oa.Se0 = sat.Se0;
    oa.Se_rate = sat.Se_aux;
    oa.dSe_ds = sat.dSe_ds;
    oa.dSe_de = sat.dSe_de;
    oa.n0 = n0;
    oa.n = n;
    oa.e = e;
    oa.eps_v = eps_v;
    oa.div_v = div_v;
    oa.pw = p;
    oa.pw0 = su.p0;
    oa.c = c_transfer;
    oa.Ka0 = phase_value(mat.bulk_modulus, 1);
    oa.Kw = K_w;
    const occluded_air_state st = occluded_air_update(oa);
    const double rho_mix = (1.0 - n) * rho_s + st.phi_wr * rho_w + (st.phi_f - oa.phi_ar0) * rho_w;

    // Momentum of the mixture: effective stress with chi, linearised with Se; the weight of the
    // mixture and its change with the volume (residual water and water-filled pores), with the
    // pore pressure through Se; in dynamic steps the momentum the transferred mass carries.
    const double weight_slope = rho_s * (1.0 - n0) + rho_w * oa.phi_wr0 - rho_w * st.dphi_f_dev;
    add_mixture_momentum_bishop(w, io, es.dV, p, chi, sat.Se, rho_mix, weight_slope, g, d, dynamic, nnodes);
    add_suction_stress_coupling(w, std::span<const double>(dsig_ds.data(), nt), es.dV, p, dchi);
    if (sat.dSe_de != 0.0) {
      const double c = -p * sat.dSe_de * (1.0 + e) * es.dV;
      for (std::size_t i = 0; i < snu; ++i)
        for (std::size_t j = 0; j < snu; ++j) w.Kss[i * snu + j] += c * w.mB[i] * w.mB[j];
    }
    if (sat.dSe_ds != 0.0) add_weight_pressure_coupling(w, -sat.dSe_ds * rho_w * st.n_free, g, d, es.dV);
    if (dynamic && m0 != 0.0)
      for (std::size_t k = 0; k < z(nnodes); ++k)
        for (std::size_t c = 0; c < dim; ++c) {
          double v_s = 0.0;
          for (std::size_t l = 0; l < z(nnodes); ++l) v_s += w.Nu[l] * w.v[l * dim + c];
          w.f_s[k * dim + c] -= w.Nu[k] * rho_a * m0 * v_s * es.dV;
        }

    // Mass of the pore water: the water-filled free pore space, the mixture's compressibility and
    // the volume change of the skeleton, then the Darcy flux with its relative-permeability part.
    const double r = st.phi_f_rate + st.phi_f / K_mix0 * pdot + st.phi_f * div_v;
    const double kws = sat.dSe_de * (1.0 + e) * (1.0 - st.n_free0) * div_v + (1.0 - st.n_free0) * sat.Se_aux +
                       (pdot / K_mix0 + div_v) * st.dphi_f_dev;
    const double cws = st.n_free * sat.dSe_de * (1.0 + e1) + sat.Se * (1.0 - st.n_free0) + st.phi_f;
    const double kww = st.dphi_f_dp * (pdot / K_mix0 + div_v);
    const double cww = -st.n_free * sat.dSe_ds + st.phi_f / K_mix0;
    for (std::size_t i = 0; i < snp; ++i) {
      const double Ni = w.Np[i] * es.dVf;
      w.f_w[i] += Ni * r;
      for (std::size_t j = 0; j < snu; ++j) {
        w.Kws[i * snu + j] += Ni * kws * w.mB[j];
        w.Cws[i * snu + j] += Ni * cws * w.mB[j];
      }
      for (std::size_t j = 0; j < snp; ++j) {
        w.Kww[i * snp + j] += Ni * kww * w.Np[j];
        w.Cww[i * snp + j] += Ni * cww * w.Np[j];
      }
    }
    const std::span<const double> grad_p(pf.grad_p.data(), dim);
    add_darcy_flow(w, std::span<const double>(kappa.data(), dim * dim), grad_p, rho_w, g, d, es.dVf, dynamic);
    add_relative_permeability_flux_tangent(w, perm, grad_p, -krw.dk_dSe * sat.dSe_ds, mu_w, rho_w, g, d, es.dVf);

    if (store_state) {
      integration_point_obj& cur = el.ip[pp];
      store_point_state(cur, io, mat, ntens);
      cur.void_ratio = e1;
      for (std::size_t c = 0; c < dim; ++c) put(cur.svars, c, q[c]);
      put(cur.svars, dim + at_sat_eff, sat.Se);
      put(cur.svars, dim + at_sat, (st.phi_wr + st.phi_f - oa.phi_ar0) / n);
      put(cur.svars, dim + at_chi, chi);
      put(cur.svars, dim + at_phi_s, 1.0 - n);
      put(cur.svars, dim + at_phi_wf, st.phi_f - oa.phi_ar0);
      put(cur.svars, dim + at_phi_wr, st.phi_wr);
      put(cur.svars, dim + at_phi_ar, st.phi_ar);
      put(cur.svars, dim + at_phi, st.Phi);
      put(cur.svars, dim + at_mass_transfer, st.m);
      put(cur.svars, dim + at_bulk_mix, st.K_mix);
      put(cur.svars, dim + at_permeability, perm[0]);
    }
  }

  // Coupled system, node order, the tie of the mid-side pressures, the check of the results.
  if (up_unsaturated_results(w, el, step, mat)) fail();
}

}  // namespace radide
