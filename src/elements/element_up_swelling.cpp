#include "elements/element_up_swelling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/coupled_frame.h"
#include "elements/element_call.h"
#include "elements/element_error_file.h"
#include "elements/point_state.h"
#include "elements/solution_procedure.h"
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
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr std::size_t max_dim = 2;
constexpr std::size_t max_nu = 16;  // displacement dofs of the eight-node types

// Point outputs (0-based positions after the ndim Darcy components).
constexpr std::size_t out_sat_eff = 0, out_sat = 1, out_chi = 2, out_phi_s = 3, out_phi_w = 4, out_phi_wf = 5,
                      out_phi_wr = 6, out_phi_ws = 7, out_phi = 8, out_mass_transfer = 9, out_permeability = 10,
                      out_rel_perm_w = 11, out_rel_perm_ws = 12;

double read_out(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }
void write_out(std::vector<double>& v, std::size_t i, double x) {
  if (i < v.size()) v[i] = x;
}

// One tracked scalar of the mixture at a point: its value at the end (t) and start (t0) of the
// increment, the increment, the rate and its derivatives by the point's pore pressure and by the
// element's displacement dofs (block order).
struct scalar_ty {
  double t = 0.0, t0 = 0.0, delta = 0.0, rate = 0.0, d_pw = 0.0;
  std::array<double, max_nu> d_u{};
};

// What the error file shows of the point evaluated last.
struct last_point {
  double dV = 0.0;
  unsat_point_view hydraulic;
};

[[noreturn]] void write_error_file(const element_call& c, const up_work& w, const last_point& lp) {
  const up_counts& n = w.n;
  const std::array<std::string, 3> counts{"Number of nodes: " + integer4_to_string(n.nnodes),
                                          "NUmber of dofs: " + integer4_to_string(n.ndof),
                                          "Integration point area/volume: " + real8_to_string(lp.dV)};
  const auto one = [](const double& v) { return std::span<const double>(&v, 1); };
  const std::array<element_error_block, 6> further{
      element_error_block{"Other variables (given for the last integration point of the element", {}, false, 1},
      element_error_block{"Eff. degree of saturation (Sat%Se) = ", one(lp.hydraulic.Se), false, 1},
      element_error_block{"Derivative (d Sat%Se) / (d pc) = ", one(lp.hydraulic.dSe_ds), false, 1},
      element_error_block{"Relative permeability krw%t= ", one(lp.hydraulic.krw), false, 1},
      element_error_block{"Derivative (d krw%t) / (d Sat%Se) = ", one(lp.hydraulic.dkrw), false, 1},
      element_error_block{"Darcy velocity pore-water = ",
                          std::span<const double>(lp.hydraulic.darcy.data(), static_cast<std::size_t>(n.ndim)), false,
                          n.ndim}};
  up_error_parts parts;
  parts.title = "UiPj, Coupled three-phase element for active porous media (swelling)";
  parts.counts = counts;
  parts.further = further;
  parts.called_count = 0;
  write_up_error_file(c, w, parts);
}

}  // namespace

swelling_fraction swelling_fraction_of(double phi0, double dSe, bool porosity_grows) {
  constexpr double phi_cap = 0.89;
  const double phi_max = porosity_grows ? 0.83 : phi_cap;
  swelling_fraction s;
  s.phi = phi0;
  if (phi0 > phi_cap || std::abs(dSe) <= 1e-8) return s;
  s.c = 10.0 * (phi_max - phi0);
  s.x = dSe * s.c;
  s.phi = phi0 + s.x;
  if (s.phi > phi_max) {
    s.x = std::max(phi_max - phi0, 0.0);
    s.phi = phi0 + s.x;
  }
  // Drying gives the swelling water back at most down to none, and then nothing drives the
  // transfer: a negative fraction would feed the transfer with the wrong sign and grow without
  // bound.
  if (s.phi < 0.0) {
    s.x = -phi0;
    s.phi = 0.0;
    s.c = 0.0;
  }
  return s;
}

double swelling_relative_permeability(double phi_f, double phi_ws) {
  const double x = phi_f - phi_ws;
  return x * x * x / ((1.0 - x) * (1.0 - x)) * ((1.0 - phi_f) * (1.0 - phi_f) / (phi_f * phi_f * phi_f));
}

namespace {

// The state of one point: fields, suction, the volume fractions with their rates and derivatives,
// Bishop's parameter, the mixture density and the mobility.
struct swelling_point {
  int point = 0;  // 1-based
  up_point_fields pf;
  up_suction su;
  double dV = 0.0, dVf = 0.0, dev = 0.0;
  scalar_ty n, phi_s, phi_wr, phi_f, phi_w, phi_wf, mt;
  double phi_ws0 = 0.0, phi = 0.0, phi_ws = 0.0, chi0 = 0.0;
  std::array<double, max_nu> de_du{};
  double chi = 0.0, dchi = 0.0, dchi_dSe = 0.0, kr_ws = 0.0;
  voigt6 dsig_ds{};
  std::array<double, max_dim * max_dim> kappa{};
  std::array<double, max_dim> q{};
};

thread_local saturation_ty sat;

// Steps 7.7, 7.9 and 7.10: the start of the increment, the porosity and the volume fractions of
// solid, residual water and mobile-water pore space. Returns Se at the start.
double start_fractions(const element_call& c, const up_work& w, rel_perm_water_ty& krw, swelling_point& sp) {
  const std::size_t dim = static_cast<std::size_t>(w.n.ndim), snu = static_cast<std::size_t>(w.n.nu);
  const std::vector<double>& svars = c.el.ip_conv[static_cast<std::size_t>(sp.point - 1)].svars;
  const bool first = w.k.first_increment;
  const double n_0 = sp.pf.n0, div_v = sp.pf.evol_rate, e = sp.pf.e;
  scalar_ty &n = sp.n, &phi_s = sp.phi_s, &phi_wr = sp.phi_wr, &phi_f = sp.phi_f;
  n.t0 = n_0;
  sp.chi0 = up_start_of_increment({first, c.el.label, sp.point, c.kstep, c.kinc, sp.su.s0, sp.pf.e0,
                                   read_out(svars, dim + out_sat_eff), read_out(svars, dim + out_chi),
                                   read_out(svars, dim + out_rel_perm_w)},
                                  c.mat, sat, krw);
  if (first) {
    phi_wr.t0 = n_0 * c.mat.hydraulic.s_res;
  } else {
    phi_wr.t0 = read_out(svars, dim + out_phi_wr);
    sp.phi_ws0 = read_out(svars, dim + out_phi_ws);
    sp.phi = read_out(svars, dim + out_phi);
    sp.mt.t0 = read_out(svars, dim + out_mass_transfer);
  }
  n.t = e / (1.0 + e);
  n.delta = n.t - n.t0;
  phi_s.t = 1.0 - n.t;
  phi_s.t0 = 1.0 - n_0;
  phi_s.delta = phi_s.t - phi_s.t0;
  phi_s.rate = -(1.0 - n_0) * div_v;
  phi_wr.t = phi_wr.t0 * (1.0 - sp.dev);
  phi_wr.delta = phi_wr.t - phi_wr.t0;
  phi_wr.rate = -phi_wr.t0 * div_v;
  phi_f.t = n.t - phi_wr.t;
  phi_f.t0 = n_0 - phi_wr.t0;
  phi_f.delta = phi_f.t - phi_f.t0;
  phi_f.rate = (1.0 - phi_f.t0) * div_v;
  for (std::size_t j = 0; j < snu; ++j) {
    phi_s.d_u[j] = -(1.0 - n_0) * w.mB[j];
    phi_wr.d_u[j] = -phi_wr.t0 * w.mB[j];
    phi_f.d_u[j] = (1.0 - phi_f.t0) * w.mB[j];
  }
  return sat.Se;
}

// Steps 7.11 to 7.13: the retention curve and the pore water, the mass transfer into swelling
// water, the swelling and the free water.
void water_fractions(const element_call& c, const up_work& w, double Se_old, swelling_point& sp) {
  const std::size_t snu = static_cast<std::size_t>(w.n.nu);
  const double pdot = sp.pf.pdot_ip, div_v = sp.pf.evol_rate, e0 = sp.pf.e0, e = sp.pf.e;
  soil_water_retention_curve(sat, c.el.label, sp.point, c.kstep, c.kinc, sp.su.s, sp.su.ds, e0, e - e0);
  retention_rates(sat, w.k, pdot, div_v, e);
  const double Se = sat.Se, dSe_ds = sat.dSe_ds, dSe_de = sat.dSe_de, Se_rate = sat.Se_aux;
  const scalar_ty& phi_f = sp.phi_f;
  scalar_ty &phi_w = sp.phi_w, &phi_wf = sp.phi_wf, &mt = sp.mt;
  phi_w.t = phi_f.t * Se;
  phi_w.t0 = phi_f.t0 * Se_old;
  phi_w.delta = phi_w.t - phi_w.t0;
  // The change of phi_f Se over an increment is exactly phi_f.delta Se_old + dSe phi_f.t: where the
  // rates are the increment's changes the pore space's term takes the start saturation.
  phi_w.rate = phi_f.rate * (stores_water_content(w.k) ? Se_old : Se) + Se_rate * phi_f.t;
  phi_w.d_pw = -phi_f.t * dSe_ds;
  for (std::size_t j = 0; j < snu; ++j) phi_w.d_u[j] = Se * phi_f.d_u[j] + phi_f.t * dSe_de * sp.de_du[j];

  const swelling_fraction sf = swelling_fraction_of(sp.phi, sat.dSe, sp.n.delta > 0.0);
  sp.phi = sf.phi;
  mt.delta = sf.x * phi_w.t + phi_w.delta * sp.phi;
  mt.t = Se_rate * sf.c * phi_w.t + phi_w.rate * sp.phi;

  sp.phi_ws = std::clamp(sp.phi_ws0 + mt.delta - sp.dev * sp.phi_ws0, 0.0, std::max(phi_w.t, 0.0));
  phi_wf.t = phi_w.t - sp.phi_ws0;
  phi_wf.rate = phi_w.rate;
  phi_wf.d_pw = phi_w.d_pw;
  phi_wf.d_u = phi_w.d_u;
}

// Steps 7.14 to 7.16: Bishop's parameter (its derivative by Se for the void-ratio term), the
// material, the permeability and the relative permeabilities (the increment of Se), the mobility
// and the Darcy velocity. False on a cutback request of the material.
bool material_and_mobility(const element_call& c, up_work& w, umat_io& io, rel_perm_water_ty& krw,
                           swelling_point& sp) {
  const material_ty& mat = c.mat;
  const double S_res = mat.hydraulic.s_res, Se = sat.Se, s = sp.su.s;
  double chi_unit = 0.0;
  bishop_effective_stress(Se, s, sat.dSe_ds, S_res, mat.bishop, sp.chi, sp.dchi);
  bishop_effective_stress(Se, s, 1.0, S_res, mat.bishop, chi_unit, sp.dchi_dSe);
  up_unsaturated_material(io, sp.chi, sp.chi0, sat, sp.su, sp.dsig_ds);
  if (io.cutback) return false;
  krw.relative_permeability_water(mat.relative_permeability, c.el.label, sp.point, c.kstep, c.kinc, Se, sat.dSe);
  sp.kr_ws = swelling_relative_permeability(sp.phi_f.t0, sp.phi_ws0);
  up_mobility(w, mat, sp.pf.n0, krw.t * sp.kr_ws, sp.pf.a_ip, sp.pf.grad_p, sp.kappa, sp.q);
  return true;
}

// Step 7.17: the momentum of the mixture (dV): its stresses and mass, the weight with the
// transferred water's momentum and their changes with the displacements and the pressure.
void add_momentum(up_work& w, const umat_io& io, const swelling_point& sp) {
  const auto snu = static_cast<std::size_t>(w.n.nu), snp = static_cast<std::size_t>(w.n.np);
  const auto snn = static_cast<std::size_t>(w.n.nnodes), dim = static_cast<std::size_t>(w.n.ndim);
  const double rho_s = w.k.rho_s, rho_w = w.k.rho_w, bm = w.k.g, pw = sp.pf.p_ip, dV = sp.dV;
  const double dSe_ds = sat.dSe_ds, dSe_de = sat.dSe_de;
  const std::span<const double> bd = w.k.d;
  // The weight and mass: the grains of the reference configuration and the water (bound and
  // free) as shares of its pore volume, so that they change with the pore pressure and the water
  // transfer but not with the volume.
  const double pore_share = sp.pf.n > 0.0 ? sp.pf.n_ref / sp.pf.n : 1.0;
  const double rho_ref = (1.0 - sp.pf.n_ref) * rho_s + rho_w * (sp.phi_wr.t + sp.phi_w.t) * pore_share;
  const double V0 = w.V0;
  add_mixture_stress(w, io, dV, pw, sp.chi, sp.chi);
  if (w.k.dynamic) add_mass(w.Mss, w.n.nu, w.Nu.first(snn), rho_ref, w.n.ndim, V0);
  std::array<double, max_dim> v_gp{};
  for (std::size_t k = 0; k < snn; ++k)
    for (std::size_t c = 0; c < dim; ++c) v_gp[c] += w.Nu[k] * w.v[k * dim + c];
  for (std::size_t k = 0; k < snn; ++k)
    for (std::size_t c = 0; c < dim; ++c) {
      const std::size_t i = dim * k + c;
      const double weight = rho_ref * bm * bd[c] * w.Nu[k] * V0;
      w.f_s[i] -= weight + rho_w * sp.mt.t0 * v_gp[c] * w.Nu[k] * dV;
      w.f_body[i] += weight;
      for (std::size_t j = 0; j < snp; ++j)
        w.Ksw[i * snp + j] += bm * bd[c] * w.Nu[k] * rho_w * sp.phi_f.t * pore_share * dSe_ds * w.Np[j] * V0;
    }
  for (std::size_t i = 0; i < snu; ++i) {
    double t = 0.0;  // B^T d sigma / d s
    for (std::size_t r = 0; r < static_cast<std::size_t>(w.n.ntens); ++r) t += w.B[r * snu + i] * sp.dsig_ds[r];
    if (dSe_de != 0.0)
      for (std::size_t j = 0; j < snu; ++j)
        w.Kss[i * snu + j] -= pw * w.mB[i] * sp.dchi_dSe * dSe_de * sp.de_du[j] * dV;
    for (std::size_t j = 0; j < snp; ++j) {
      w.Ksw[i * snp + j] += pw * sp.dchi * w.mB[i] * w.Np[j] * dV;
      if (dSe_ds != 0.0) w.Ksw[i * snp + j] -= t * w.Np[j] * dV;
    }
  }
}

// The mass balance of the pore water (dVf); the flow with the mobility krw kr_ws k / mu_w (its
// inertia part in M_ws), and its change with the pressure through krw. The transfer into swelling
// water moves pore water from the free to the swelling share and leaves the pore water as it is:
// it is no source of the balance. Where the rates are the increment's changes (transient and
// implicit dynamic steps) the water phi_w V grows by V phi_w.delta + phi_w.t0 dV exactly, so the
// volume's term takes all the pore water of the increment's start; otherwise the free water at its
// end.
void add_water_balance(up_work& w, const rel_perm_water_ty& krw, const swelling_point& sp) {
  const auto snu = static_cast<std::size_t>(w.n.nu), snp = static_cast<std::size_t>(w.n.np);
  const auto dim = static_cast<std::size_t>(w.n.ndim);
  const double K_1 = w.k.K_w, pdot = sp.pf.pdot_ip, div_v = sp.pf.evol_rate, e = sp.pf.e, dVf = sp.dVf;
  const double Se = sat.Se, dSe_ds = sat.dSe_ds, dSe_de = sat.dSe_de, Se_rate = sat.Se_aux;
  const scalar_ty &phi_f = sp.phi_f, &phi_w = sp.phi_w, &phi_wf = sp.phi_wf;
  const bool increments = stores_water_content(w.k);
  const double water_volume = increments ? phi_w.t0 : phi_wf.t;  // the factor of div v
  const double Se_pores = increments ? sat.Se0 : Se;                // the factor of phi_f.rate
  const double volume_rate = increments ? 0.0 : div_v;             // div v of the terms by phi_wf
  for (std::size_t i = 0; i < snp; ++i) {
    const double Ni = w.Np[i];
    w.f_w[i] += Ni * (phi_w.rate + phi_wf.t / K_1 * pdot + div_v * water_volume) * dVf;
    for (std::size_t j = 0; j < snu; ++j) {
      w.Kws[i * snu + j] += Ni *
                            (Se_rate * phi_f.d_u[j] + (increments ? 0.0 : phi_f.rate * dSe_de * sp.de_du[j]) +
                             (pdot / K_1 + volume_rate) * phi_wf.d_u[j]) *
                            dVf;
      w.Cws[i * snu + j] += Ni *
                            ((Se_pores * (1.0 - phi_f.t0) + phi_f.t * dSe_de * (1.0 + e)) * w.mB[j] +
                             water_volume * w.mB[j]) *
                            dVf;
    }
    for (std::size_t j = 0; j < snp; ++j) {
      const double NN = Ni * w.Np[j] * dVf;
      w.Kww[i * snp + j] += (pdot / K_1 + volume_rate) * phi_wf.d_pw * NN;
      w.Cww[i * snp + j] += (-phi_f.t * dSe_ds + phi_wf.t / K_1) * NN;
    }
  }
  const std::span<const double> grad_p(sp.pf.grad_p.data(), dim);
  add_darcy_flow(w, std::span<const double>(sp.kappa.data(), dim * dim), grad_p, dVf);
  if (krw.dk_dSe != 0.0 && dSe_ds != 0.0)
    add_relative_permeability_flux_tangent(w, w.perm.first(dim * dim), grad_p, -sp.kr_ws * krw.dk_dSe * dSe_ds, dVf);
}

// Step 7.18: the point's record.
void store_point(const element_call& c, const up_work& w, const umat_io& io, const rel_perm_water_ty& krw,
                 const swelling_point& sp) {
  const auto dim = static_cast<std::size_t>(w.n.ndim);
  integration_point_obj& cur = c.el.ip[static_cast<std::size_t>(sp.point - 1)];
  store_unsaturated_point(w, cur, io, c.mat, sp.pf.e, std::span<const double>(sp.q.data(), dim),
                          {sat.Se, (sp.phi_w.t + sp.phi_wr.t) / sp.n.t, sp.chi});
  std::vector<double>& o = cur.svars;
  write_out(o, dim + out_phi_s, sp.phi_s.t);
  write_out(o, dim + out_phi_w, sp.phi_w.t);
  write_out(o, dim + out_phi_wf, sp.phi_wf.t);
  write_out(o, dim + out_phi_wr, sp.phi_wr.t);
  write_out(o, dim + out_phi_ws, sp.phi_ws);
  write_out(o, dim + out_phi, sp.phi);
  write_out(o, dim + out_mass_transfer, sp.mt.t);
  write_out(o, dim + out_permeability, w.perm[0]);
  write_out(o, dim + out_rel_perm_w, krw.t);
  write_out(o, dim + out_rel_perm_ws, sp.kr_ws);
}

}  // namespace

void element_up_swelling(const element_call& c) {
  // Steps 1 to 6: counts, mapping vector, first-increment flag, material constants, fields, rule.
  if (c.ndim != 2 || !((c.nnodes == 6 && c.np_nodes == 3) || (c.nnodes == 8 && c.np_nodes == 4)) ||
      c.np != c.np_nodes || c.nu != 2 * c.nnodes) {
    std::fputs(" ERROR: create mapping vector, UP\n", stdout);
    std::fflush(stdout);
    report_error("ERROR: create mapping vector, UP");
  }
  up_work w = up_begin(c);
  coupled_block_map(c.ndim, c.nnodes, w.map);
  const auto snu = static_cast<std::size_t>(c.nu);
  rel_perm_water_ty krw;
  krw.erase();
  last_point lp;

  // Step 7: the points.
  for (int ip = 0; ip < c.type.ngp; ++ip) {
    const integration_point_obj& conv = c.el.ip_conv[static_cast<std::size_t>(ip)];
    umat_io io = converged_point_io(c, ip, w.statev);
    swelling_point sp;
    sp.point = ip + 1;
    voigt6 dstrain{};
    if (!up_point_geometry(c, w, ip, c.type.ngp, io, dstrain, sp.dV, sp.dVf)) {
      c.status = 1;  // the element turned inside out during the increment: cut back
      return;
    }
    lp.dV = sp.dV;
    if (sp.dV < 0.0) write_error_file(c, w, lp);

    // 7.4, 7.5, 7.8 Point values; the total strain advanced.
    sp.pf = up_point_kinematics(w, conv.void_ratio, io, dstrain, w.k.dynamic, w.k.rho_s, w.k.rho_w);
    sp.su = up_point_suction(w, sp.pf.p_ip);
    sp.dev = dstrain[0] + dstrain[1] + dstrain[2];
    for (std::size_t j = 0; j < snu; ++j) sp.de_du[j] = (1.0 + sp.pf.e0) * w.mB[j];

    const double Se_old = start_fractions(c, w, krw, sp);
    water_fractions(c, w, Se_old, sp);
    if (!material_and_mobility(c, w, io, krw, sp)) {
      c.status = 1;
      return;
    }
    add_momentum(w, io, sp);
    add_water_balance(w, krw, sp);
    lp.hydraulic.set(sat, krw, std::span<const double>(sp.q.data(), static_cast<std::size_t>(c.ndim)));
    if (w.k.store_state) store_point(c, w, io, krw, sp);
  }

  // Steps 8 to 11: coupled system, solution procedure, node order, Taylor-Hood tie.
  up_solve_and_scatter(w, c.el, c.step, c.mat);
  modify_dofs_taylor_hood(c.el, c.nnodes, c.np, c.ndim);

  // Step 12: checks.
  if (any_nan(c.el.f_int) || any_nan(c.el.f_dyn) || any_nan(c.el.lhs)) write_error_file(c, w, lp);
}

}  // namespace radide
