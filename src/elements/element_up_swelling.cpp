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

[[noreturn]] void write_error_file(const element_base_ty& el, const up_work& w, const last_point& lp, int ie,
                                   int istep, int inc, int iter) {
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
  write_up_error_file(el, w, parts, ie, istep, inc, iter);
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

void element_up_swelling(const element_call& c) {
  element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const step_ty& step = c.step;
  const material_ty& mat = c.mat;
  const int ie = c.ie;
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
  // Steps 1 to 4: counts, mapping vector, first-increment flag, material constants.
  if (ndim != 2 || !((nnodes == 6 && np_nodes == 3) || (nnodes == 8 && np_nodes == 4)) || np != np_nodes ||
      nu != 2 * nnodes) {
    std::fputs(" ERROR: create mapping vector, UP\n", stdout);
    std::fflush(stdout);
    report_error("ERROR: create mapping vector, UP");
  }
  const int ntens = type.ntens;
  up_counts cnt{ndim, ndof, nu, np, 0, nnodes, np_nodes, 0, ntens, mat.mechanical.nstatev, type.ngp};
  up_work w = up_work_arrays(cnt);
  coupled_block_map(ndim, nnodes, w.map);
  const auto dim = static_cast<std::size_t>(ndim), snu = static_cast<std::size_t>(nu);
  const auto snp = static_cast<std::size_t>(np), snn = static_cast<std::size_t>(nnodes);
  const calculation_ty& kind = step.calculation;
  const bool very_first_inc = up_first_increment_of_analysis(step, istep, inc);
  const bool dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  const bool store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  const double rho_s = phase_value(mat.density, 0), rho_w = phase_value(mat.density, 1);
  const double K_1 = phase_value(mat.bulk_modulus, 0), mu_w = phase_value(mat.dynamic_viscosity, 0);
  const double S_res = mat.hydraulic.s_res;
  const double bm = el.bf_magnitude;
  const std::span<const double> bd = el.bf_direction;

  // Steps 5 and 6: fields, rule.
  up_gather(el, step, w);
  std::copy_n(el.coords.begin(), dim * snn, w.X.begin());
  const int ngp = type.ngp;
  if (ngp > 0) fem::gaussian_interpolation(w.xi, w.wt, ndim, ngp, type.shape);

  thread_local saturation_ty sat;
  rel_perm_water_ty krw;
  krw.erase();
  last_point lp;

  // Step 7: the points.
  for (int ip = 0; ip < ngp; ++ip) {
    const auto pp = static_cast<std::size_t>(ip);
    const std::span<const double> xi(w.xi.data() + pp * dim, dim);
    const double wt = w.wt[pp];
    const integration_point_obj& conv = el.ip_conv[pp];
    umat_io io = converged_point_io(conv, mat, el.label, ip + 1, step, istep, inc, ntens, el.coords, w.statev);
    voigt6 dstrain{};
    double dV = 0.0, dVf = 0.0;
    const std::span<double> stress(io.stress.data(), static_cast<std::size_t>(ntens));
    if (!up_point_geometry(w, el, type, step, xi, wt, stress, io.defgrad, dstrain, dV, dVf)) {
      status = 1;  // the element turned inside out during the increment: cut back
      return;
    }
    lp.dV = dV;
    if (dV < 0.0) write_error_file(el, w, lp, ie, istep, inc, iter);

    // 7.4, 7.5, 7.8 Point values; the total strain advanced.
    const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, io, dstrain, dynamic, rho_s, rho_w);
    double pw0 = 0.0;
    for (std::size_t k = 0; k < snp; ++k) pw0 += w.Np[k] * (w.p[k] - w.dp[k]);
    const double pw = pf.p_ip, pdot = pf.pdot_ip, div_v = pf.evol_rate;
    const double s = std::max(-pw, 0.0), s0 = std::max(-pw0, 0.0), ds = s - s0;
    const double e0 = pf.e0, n_0 = pf.n0, e = pf.e;
    const double dev = dstrain[0] + dstrain[1] + dstrain[2];
    std::array<double, max_nu> de_du{};
    for (std::size_t j = 0; j < snu; ++j) de_du[j] = (1.0 + e0) * w.mB[j];

    // 7.7 Start-of-increment state.
    scalar_ty n, phi_s, phi_wr, phi_f, phi_w, phi_wf, mt;
    double phi_ws0 = 0.0, phi0 = 0.0, chi0 = 0.0;
    n.t0 = n_0;
    chi0 = up_start_of_increment({very_first_inc, el.label, ip + 1, istep, inc, s0, e0,
                                     read_out(conv.svars, dim + out_sat_eff), read_out(conv.svars, dim + out_chi),
                                     read_out(conv.svars, dim + out_rel_perm_w)},
                                    mat, sat, krw);
    if (very_first_inc) {
      phi_wr.t0 = n_0 * S_res;
    } else {
      phi_wr.t0 = read_out(conv.svars, dim + out_phi_wr);
      phi_ws0 = read_out(conv.svars, dim + out_phi_ws);
      phi0 = read_out(conv.svars, dim + out_phi);
      mt.t0 = read_out(conv.svars, dim + out_mass_transfer);
    }
    const double Se_old = sat.Se;

    // 7.9 Void ratio and porosity.
    n.t = e / (1.0 + e);
    n.delta = n.t - n.t0;

    // 7.10 Volume fractions of solid, residual water and mobile-water pore space.
    phi_s.t = 1.0 - n.t;
    phi_s.t0 = 1.0 - n_0;
    phi_s.delta = phi_s.t - phi_s.t0;
    phi_s.rate = -(1.0 - n_0) * div_v;
    phi_wr.t = phi_wr.t0 * (1.0 - dev);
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

    // 7.11 Retention curve and pore water.
    soil_water_retention_curve(sat, el.label, ip + 1, istep, inc, s, ds, e0, e - e0);
    sat.Se_aux = -sat.dSe_ds * pdot - sat.dSe_de * (1.0 + e) * div_v;
    const double Se = sat.Se, dSe_ds = sat.dSe_ds, dSe_de = sat.dSe_de, Se_rate = sat.Se_aux;
    phi_w.t = phi_f.t * Se;
    phi_w.t0 = phi_f.t0 * Se_old;
    phi_w.delta = phi_w.t - phi_w.t0;
    phi_w.rate = phi_f.rate * Se + Se_rate * phi_f.t;
    phi_w.d_pw = -phi_f.t * dSe_ds;
    for (std::size_t j = 0; j < snu; ++j) phi_w.d_u[j] = Se * phi_f.d_u[j] + phi_f.t * dSe_de * de_du[j];

    // 7.12 Mass transfer into swelling water.
    const swelling_fraction sf = swelling_fraction_of(phi0, sat.dSe, n.delta > 0.0);
    const double phi = sf.phi;
    mt.delta = sf.x * phi_w.t + phi_w.delta * phi;
    mt.t = Se_rate * sf.c * phi_w.t + phi_w.rate * phi;

    // 7.13 Swelling and free water.
    const double phi_ws = std::clamp(phi_ws0 + mt.delta - dev * phi_ws0, 0.0, std::max(phi_w.t, 0.0));
    phi_wf.t = phi_w.t - phi_ws0;
    phi_wf.rate = phi_w.rate;
    phi_wf.d_pw = phi_w.d_pw;
    phi_wf.d_u = phi_w.d_u;

    // 7.14 Bishop parameter; its derivative by Se for the void-ratio term.
    double chi = 0.0, dchi = 0.0, chi_unit = 0.0, dchi_dSe = 0.0;
    bishop_effective_stress(Se, s, dSe_ds, S_res, mat.bishop, chi, dchi);
    bishop_effective_stress(Se, s, 1.0, S_res, mat.bishop, chi_unit, dchi_dSe);

    // 7.15 Material.
    const double rho_mix = rho_s * phi_s.t + rho_w * (phi_wr.t + phi_w.t);
    voigt6 dsig_ds{};
    up_unsaturated_material(io, chi, chi0, sat, up_suction{pw0, s, s0, ds}, dsig_ds);
    if (io.cutback) {
      status = 1;
      return;
    }

    // 7.16 Permeability and relative permeabilities (the increment of Se).
    get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, n_0, ndim,
                     std::span<double>(w.perm.data(), dim * dim));
    krw.relative_permeability_water(mat.relative_permeability, el.label, ip + 1, istep, inc, Se, sat.dSe);
    const double kr_ws = swelling_relative_permeability(phi_f.t0, phi_ws0);
    const double kr = krw.t * kr_ws;
    std::array<double, max_dim * max_dim> kappa{};
    for (std::size_t k = 0; k < dim * dim; ++k) kappa[k] = kr * w.perm[k] / mu_w;
    std::array<double, max_dim> q{};
    for (std::size_t c = 0; c < dim; ++c)
      for (std::size_t m = 0; m < dim; ++m)
        q[c] += kappa[c * dim + m] * (rho_w * (bm * bd[m] - pf.a_ip[m]) - pf.grad_p[m]);

    // 7.17 Weak form: momentum of the mixture (dV).
    add_mixture_momentum_bishop(w, io, dV, pw, chi, chi, rho_mix, 0.0, 0.0, bd, dynamic, nnodes);
    std::array<double, max_dim> v_gp{};
    for (std::size_t k = 0; k < snn; ++k)
      for (std::size_t c = 0; c < dim; ++c) v_gp[c] += w.Nu[k] * w.v[k * dim + c];
    for (std::size_t k = 0; k < snn; ++k)
      for (std::size_t c = 0; c < dim; ++c) {
        const std::size_t i = dim * k + c;
        const double weight = rho_mix * bm * bd[c] * w.Nu[k] * dV;
        w.f_s[i] -= weight + rho_w * mt.t0 * v_gp[c] * w.Nu[k] * dV;
        w.f_body[i] += weight;
        // The weight's change with the displacements (minus the derivative of the density).
        for (std::size_t j = 0; j < snu; ++j)
          w.Kss[i * snu + j] -= bm * bd[c] * w.Nu[k] *
                                (rho_s * phi_s.d_u[j] + rho_w * phi_wr.d_u[j] + rho_w * phi_w.d_u[j]) * dV;
        for (std::size_t j = 0; j < snp; ++j)
          w.Ksw[i * snp + j] += bm * bd[c] * w.Nu[k] * rho_w * phi_f.t * dSe_ds * w.Np[j] * dV;
      }
    for (std::size_t i = 0; i < snu; ++i) {
      double t = 0.0;  // B^T d sigma / d s
      for (std::size_t r = 0; r < static_cast<std::size_t>(ntens); ++r) t += w.B[r * snu + i] * dsig_ds[r];
      if (dSe_de != 0.0)
        for (std::size_t j = 0; j < snu; ++j) w.Kss[i * snu + j] -= pw * w.mB[i] * dchi_dSe * dSe_de * de_du[j] * dV;
      for (std::size_t j = 0; j < snp; ++j) {
        w.Ksw[i * snp + j] += pw * dchi * w.mB[i] * w.Np[j] * dV;
        if (dSe_ds != 0.0) w.Ksw[i * snp + j] -= t * w.Np[j] * dV;
      }
    }

    // Mass balance of the pore water (dVf).
    for (std::size_t i = 0; i < snp; ++i) {
      const double Ni = w.Np[i];
      w.f_w[i] += Ni * (phi_w.rate + phi_wf.t / K_1 * pdot + div_v * phi_wf.t - mt.t0) * dVf;
      for (std::size_t j = 0; j < snu; ++j) {
        w.Kws[i * snu + j] += Ni *
                              (Se_rate * phi_f.d_u[j] + phi_f.rate * dSe_de * de_du[j] +
                               (pdot / K_1 + div_v) * phi_wf.d_u[j]) *
                              dVf;
        w.Cws[i * snu + j] += Ni *
                              ((Se * (1.0 - phi_f.t0) + phi_f.t * dSe_de * (1.0 + e)) * w.mB[j] +
                               phi_wf.t * w.mB[j]) *
                              dVf;
      }
      for (std::size_t j = 0; j < snp; ++j) {
        const double NN = Ni * w.Np[j] * dVf;
        w.Kww[i * snp + j] += (pdot / K_1 + div_v) * phi_wf.d_pw * NN;
        w.Cww[i * snp + j] += (-phi_f.t * dSe_ds + phi_wf.t / K_1) * NN;
      }
    }
    // Flow with the mobility krw kr_ws k / mu_w (its inertia part in M_ws), and its change with
    // the pressure through krw.
    add_darcy_flow(w, std::span<const double>(kappa.data(), dim * dim),
                   std::span<const double>(pf.grad_p.data(), dim), rho_w, bm, bd, dVf, dynamic);
    if (krw.dk_dSe != 0.0 && dSe_ds != 0.0)
      add_relative_permeability_flux_tangent(w, std::span<const double>(w.perm.data(), dim * dim),
                                             std::span<const double>(pf.grad_p.data(), dim),
                                             -kr_ws * krw.dk_dSe * dSe_ds, mu_w, rho_w, bm, bd, dVf);

    lp.hydraulic.set(sat, krw, std::span<const double>(q.data(), dim));

    // 7.18 Store-back.
    if (store_state) {
      integration_point_obj& cur = el.ip[pp];
      store_unsaturated_point(cur, io, mat, ntens, e, std::span<const double>(q.data(), dim), Se,
                              (phi_w.t + phi_wr.t) / n.t, chi);
      std::vector<double>& o = cur.svars;
      write_out(o, dim + out_phi_s, phi_s.t);
      write_out(o, dim + out_phi_w, phi_w.t);
      write_out(o, dim + out_phi_wf, phi_wf.t);
      write_out(o, dim + out_phi_wr, phi_wr.t);
      write_out(o, dim + out_phi_ws, phi_ws);
      write_out(o, dim + out_phi, phi);
      write_out(o, dim + out_mass_transfer, mt.t);
      write_out(o, dim + out_permeability, w.perm[0]);
      write_out(o, dim + out_rel_perm_w, krw.t);
      write_out(o, dim + out_rel_perm_ws, kr_ws);
    }
  }

  // Steps 8 to 11: coupled system, solution procedure, node order, Taylor-Hood tie.
  up_solve_and_scatter(w, el, step, mat);
  modify_dofs_taylor_hood(el, nnodes, np, ndim);

  // Step 12: checks.
  if (any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs)) write_error_file(el, w, lp, ie, istep, inc, iter);
}

}  // namespace radide
