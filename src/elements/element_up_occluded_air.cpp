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
#include "elements/up_terms.h"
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
  r.phi_f_rate = in.pore_factor * r.n_free * in.Se_rate +
                 (in.increments ? in.Se0 : in.Se) * (1.0 - r.n_free0) * in.div_v;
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

namespace {

// What an evaluation keeps from point to point: the material record, the hydraulic state and
// what the error file shows of the point evaluated last.
struct occluded_eval {
  umat_io io;
  voigt6 dsig_ds{}, dstrain{};
  std::array<double, max_dim> q{};
  std::array<double, max_dim * max_dim> kappa{};
  rel_perm_water_ty krw;
  up_unsaturated_error_state es;
  occluded_eval() { krw.erase(); }
};

thread_local saturation_ty sat;

[[noreturn]] void fail(const element_call& c, const up_work& w, occluded_eval& v) {
  v.es.darcy = std::span<const double>(v.q.data(), static_cast<std::size_t>(w.n.ndim));
  v.es.Se = sat.Se;
  v.es.dSe_ds = sat.dSe_ds;
  v.es.krw = v.krw.t;
  v.es.dkrw_dSe = v.krw.dk_dSe;
  write_up_unsaturated_error_file(true, c, w, v.es);
}

// The start state of a point's occluded air and its Bishop parameter: recomputed in the first
// increment of the analysis (from the start suction s0), else the converged one. Fills the start
// values of oa and the mixture modulus K_mix0; returns chi0.
double occluded_start(const element_call& c, const up_work& w, const std::vector<double>& svars, double s0,
                      double& K_mix0, occluded_air_input& oa) {
  const std::size_t dim = z(w.n.ndim);
  double chi0 = 0.0;
  K_mix0 = w.k.K_w;
  if (w.k.first_increment) {
    oa.phi_wr0 = oa.n0 * c.mat.hydraulic.s_res;
    double discarded = 0.0;
    bishop_effective_stress(sat.Se0, s0, sat.dSe_ds, sat.Sres, c.mat.bishop, chi0, discarded);
  } else {
    oa.phi_wr0 = value_at(svars, dim + at_phi_wr);
    oa.phi_ar0 = value_at(svars, dim + at_phi_ar);
    oa.Phi0 = value_at(svars, dim + at_phi);
    K_mix0 = value_at(svars, dim + at_bulk_mix);
    chi0 = value_at(svars, dim + at_chi);
  }
  return chi0;
}

// The pore water's mass balance of a point: the water-filled free pore space, the mixture's
// compressibility and the volume change of the skeleton, then the Darcy flux with its
// relative-permeability part. Where the rates are the increment's changes, phi_f V grows by
// V dphi_f + phi_f0 dV exactly: the volume's terms take the start state. The bubbles give the
// water by their compression at most their whole volume phi_ar0: the mixture's modulus would take
// more water into them than they hold where the pressure rises past Ka within the increment (the
// one that fills the pores).
void add_water_balance(up_work& w, const up_point_fields& pf, const occluded_air_state& st,
                       const occluded_air_input& oa, double K_mix0, const occluded_eval& v, double dVf) {
  const std::size_t dim = z(w.n.ndim);
  const double pdot = pf.pdot_ip, div_v = pf.evol_rate, e = pf.e0;
  const bool increments = stores_water_content(w.k);
  const double phi_volume = increments ? st.phi_f0 : st.phi_f, Se_volume = increments ? sat.Se0 : sat.Se;
  const double volume_rate = increments ? 0.0 : div_v;  // div v of the terms by phi_f and Se at the end
  // The modulus of the water-filled space's own change with phi_f, and the storage by the
  // pressure rate with its derivative.
  double K_phi = K_mix0, stored = st.phi_f / K_mix0 * pdot, dstored_dp = st.phi_f / K_mix0;
  // Where the pressure rises by more than Ka over the increment the bubbles have given up all they
  // hold: the water then takes their volume phi_ar0 and compresses with Kw.
  if (increments && st.phi_f > dry_free_water && oa.phi_ar0 > 0.0 && oa.pw - oa.pw0 > st.Ka) {
    K_phi = w.k.K_w;
    const double water = (st.phi_f - oa.phi_ar0) / w.k.K_w;
    stored = water * pdot + oa.phi_ar0 / w.k.dt;
    dstored_dp = water;
  }
  const double r = st.phi_f_rate + stored + phi_volume * div_v;
  const double kws = sat.dSe_de * (1.0 + e) * (1.0 - st.n_free0) * volume_rate +
                     (1.0 - st.n_free0) * sat.Se_aux + (pdot / K_phi + volume_rate) * st.dphi_f_dev;
  const double cws = st.n_free * sat.dSe_de * (1.0 + pf.e) + Se_volume * (1.0 - st.n_free0) + phi_volume;
  const double kww = st.dphi_f_dp * (pdot / K_phi + volume_rate);
  const double cww = -pf.pore_factor * st.n_free * sat.dSe_ds + dstored_dp;
  add_water_storage(w, {r, kws, cws, kww, cww}, dVf);
  const std::span<const double> grad_p(pf.grad_p.data(), dim);
  add_darcy_flow(w, std::span<const double>(v.kappa.data(), dim * dim), grad_p, dVf);
  add_relative_permeability_flux_tangent(w, w.perm.first(dim * dim), grad_p, -v.krw.dk_dSe * sat.dSe_ds, dVf);
}

// Momentum of the mixture: effective stress with chi, linearised with Se; the weight of the
// grains and of the water the pores hold (residual water and water-filled pores, less the
// occluded air) as shares of the pore volume of the reference configuration, so that it changes
// with the pore pressure through Se but not with the volume; in dynamic steps the momentum the
// transferred mass carries (chi_dchi_m0: Bishop's parameter, its derivative by the suction, the
// converged transfer rate).
void add_momentum(const element_call& c, up_work& w, const up_point_fields& pf, const occluded_air_input& oa,
                  const occluded_air_state& st, const std::array<double, 3>& chi_dchi_m0, const occluded_eval& v) {
  const std::size_t snu = z(w.n.nu), nt = z(w.n.ntens), dim = z(w.n.ndim), nn = z(w.n.nnodes);
  const double rho_s = w.k.rho_s, rho_w = w.k.rho_w, p = pf.p_ip, dV = v.es.dV;
  const double chi = chi_dchi_m0[0], dchi = chi_dchi_m0[1], m0 = chi_dchi_m0[2];
  const double pore_share = pf.n > 0.0 ? pf.n_ref / pf.n : 1.0;  // reference pores per pore now
  const double rho_ref = (1.0 - pf.n_ref) * rho_s + (st.phi_wr + st.phi_f - oa.phi_ar0) * rho_w * pore_share;
  add_mixture_stress(w, v.io, dV, p, chi, sat.Se);
  add_mixture_weight(w, rho_ref, w.V0, w.n.nnodes);
  add_suction_stress_coupling(w, std::span<const double>(v.dsig_ds.data(), nt), dV, p, dchi);
  if (sat.dSe_de != 0.0) {
    const double k = -p * sat.dSe_de * (1.0 + pf.e0) * dV;
    for (std::size_t i = 0; i < snu; ++i)
      for (std::size_t j = 0; j < snu; ++j) w.Kss[i * snu + j] += k * w.mB[i] * w.mB[j];
  }
  if (sat.dSe_ds != 0.0)
    add_weight_pressure_coupling(w, -sat.dSe_ds * rho_w * st.n_free * pore_share, w.k.g, w.k.d, w.V0);
  const double rho_a = phase_value(c.mat.density, 2);
  if (w.k.dynamic && m0 != 0.0)
    for (std::size_t k = 0; k < nn; ++k)
      for (std::size_t d = 0; d < dim; ++d) {
        double v_s = 0.0;
        for (std::size_t l = 0; l < nn; ++l) v_s += w.Nu[l] * w.v[l * dim + d];
        w.f_s[k * dim + d] -= w.Nu[k] * rho_a * m0 * v_s * dV;
      }
}

// The element variables of a finished point after its Darcy velocity.
void store_point(const element_call& c, const up_work& w, int ip, const occluded_air_state& st, double phi_ar0,
                 double chi, const occluded_eval& v, double e1) {
  const std::size_t dim = z(w.n.ndim);
  const double n = e1 / (1.0 + e1);
  integration_point_obj& cur = c.el.ip[z(ip)];
  store_point_state(cur, v.io, c.mat, w.n.ntens);
  cur.void_ratio = e1;
  std::vector<double>& o = cur.svars;
  for (std::size_t d = 0; d < dim; ++d) put(o, d, v.q[d]);
  put(o, dim + at_sat_eff, sat.Se);
  put(o, dim + at_sat, (st.phi_wr + st.phi_f - phi_ar0) / n);
  put(o, dim + at_chi, chi);
  put(o, dim + at_phi_s, 1.0 - n);
  put(o, dim + at_phi_wf, st.phi_f - phi_ar0);
  put(o, dim + at_phi_wr, st.phi_wr);
  put(o, dim + at_phi_ar, st.phi_ar);
  put(o, dim + at_phi, st.Phi);
  put(o, dim + at_mass_transfer, st.m);
  put(o, dim + at_bulk_mix, st.K_mix);
  put(o, dim + at_permeability, w.perm[0]);
}

// Point ip of the type's rule; false on a cutback request.
bool add_point(const element_call& c, up_work& w, int ip, occluded_eval& v) {
  const material_ty& mat = c.mat;
  const std::size_t pp = z(ip), dim = z(w.n.ndim);
  const int point = ip + 1;
  v.es.point = point;
  const integration_point_obj& conv = c.el.ip_conv[pp];
  umat_io& io = v.io;
  io = converged_point_io(c, ip, w.statev);
  if (!up_point_geometry(c, w, ip, c.type.ngp, io, v.dstrain, v.es.dV, v.es.dVf))
    return false;
  if (v.es.dV < 0.0) fail(c, w, v);
  const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, io, v.dstrain, w.k.dynamic, w.k.rho_s, w.k.rho_w);
  const double e = pf.e0, e1 = pf.e;
  const up_suction su = up_point_suction(w, pf.p_ip);

  // Start state: recomputed in the first increment of the analysis, else the converged one.
  const bool first = w.k.first_increment;
  up_retention_start(sat, mat.hydraulic,
                     {first, c.el.label, point, c.kstep, c.kinc, su.s0, e, value_at(conv.svars, dim + at_sat_eff)});
  occluded_air_input oa;
  oa.n0 = pf.n0;
  oa.pw0 = su.p0;
  double K_mix0 = 0.0;
  const double chi0 = occluded_start(c, w, conv.svars, su.s0, K_mix0, oa);
  const double m0 = first ? 0.0 : value_at(conv.svars, dim + at_mass_transfer);

  // Retention curve with the rate of Se (end void ratio), Bishop's parameter.
  soil_water_retention_curve(sat, c.el.label, point, c.kstep, c.kinc, su.s, su.ds, e, e1 - e);
  retention_rates(sat, w.k, pf.pdot_ip, pf.evol_rate, e1);
  double chi = 0.0, dchi = 0.0;
  bishop_effective_stress(sat.Se, su.s, sat.dSe_ds, sat.Sres, mat.bishop, chi, dchi);

  // Effective stress.
  if (!up_unsaturated_material(io, chi, chi0, sat, su, v.dsig_ds)) return false;

  // Relative permeability (handed the rate of Se), permeability, mobility, Darcy velocity.
  v.krw.relative_permeability_water(mat.relative_permeability, c.el.label, point, c.kstep, c.kinc, sat.Se,
                                    sat.Se_aux);
  up_mobility(w, mat, pf.n0, v.krw.t, pf.a_ip, pf.grad_p, v.kappa, v.q);

  // Occluded air.
  oa.Se = sat.Se;
  oa.Se0 = sat.Se0;
  oa.Se_rate = sat.Se_aux;
  oa.dSe_ds = sat.dSe_ds;
  oa.dSe_de = sat.dSe_de;
  oa.n = pf.n;
  oa.e = e;
  oa.eps_v = v.dstrain[0] + v.dstrain[1] + v.dstrain[2];
  oa.div_v = pf.evol_rate;
  oa.increments = stores_water_content(w.k);
  oa.pore_factor = pf.pore_factor;
  oa.pw = pf.p_ip;
  oa.c = mat.residual_air.coefficient;
  oa.Ka0 = phase_value(mat.bulk_modulus, 1);
  oa.Kw = w.k.K_w;
  const occluded_air_state st = occluded_air_update(oa);

  add_momentum(c, w, pf, oa, st, {chi, dchi, m0}, v);
  add_water_balance(w, pf, st, oa, K_mix0, v, v.es.dVf);
  if (w.k.store_state) store_point(c, w, ip, st, oa.phi_ar0, chi, v, e1);
  return true;
}

}  // namespace

void element_up_occluded_air(const element_call& c) {
  up_work w = up_unsaturated_begin(c);
  occluded_eval v;
  if (!up_each_point(c.type.ngp, c.status, [&](int ip) { return add_point(c, w, ip, v); })) return;
  // Coupled system, node order, the tie of the mid-side pressures, the check of the results.
  if (up_unsaturated_results(w, c.el, c.step, c.mat)) fail(c, w, v);
}

}  // namespace radide
