#include "elements/element_up_stab.h"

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
#include "elements/element_up_sat_stab.h"
#include "elements/point_state.h"
#include "elements/solution_procedure.h"
#include "elements/up_saturated_common.h"
#include "elements/up_unsaturated_common.h"
#include "fem/bmatrix.h"
#include "fem/hourglass.h"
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
constexpr double suction_probe_step = 1.0e-6;  // relative step of the suction derivative of dSw/ds
constexpr std::size_t max_np = 8;   // pressure nodes of the largest type (U8P8-STAB-SW)
constexpr std::size_t max_nu = 16;  // its displacement dofs
constexpr double min_free_pore_ratio = 0.001;

// Point outputs (0-based positions after the ndim Darcy components).
constexpr std::size_t out_sat_eff = 0, out_sat = 1, out_chi = 2;
constexpr std::size_t out_perm_rel = 3;  // unsaturated types
// Swelling types.
constexpr std::size_t out_phi_s = 3, out_phi_w = 4, out_phi_wf = 5, out_phi_ws = 6, out_phi = 7, out_mass_transfer = 8,
                      out_n0 = 9, out_conductivity = 10, out_rel_perm_w = 11, out_rel_perm_ws = 12,
                      out_rel_perm_poro = 13;

double read_out(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }
void write_out(std::vector<double>& v, std::size_t i, double x) {
  if (i < v.size()) v[i] = x;
}

double kozeny_carman(double x) { return x * x * x / ((1.0 - x) * (1.0 - x)); }

// What the error file shows of the point evaluated last besides the element's blocks.
struct last_point {
  int point = 0;
  double dV = 0.0, dVf = 0.0;
  voigt6 stress{}, dsig_ds{};
  std::array<double, 36> tangent{};  // column-major, as the file writes it
  double chi = 0.0, dchi = 0.0;
  unsat_point_view hydraulic;
  std::array<double, max_np * max_np> S_ww{};
  std::array<double, max_np * max_nu> Q_ws{};
};

[[noreturn]] void write_error_file(bool swelling, const element_base_ty& el, const element_type_ty& type,
                                   const up_work& w, const last_point& lp, int ie, int istep, int inc, int iter) {
  const up_counts& n = w.n;
  const auto snu = static_cast<std::size_t>(n.nu), snp = static_cast<std::size_t>(n.np);
  const auto nt = static_cast<std::size_t>(n.ntens), dim = static_cast<std::size_t>(n.ndim);
  const std::vector<std::string> counts{
      "Number of nodes: " + integer4_to_string(n.nnodes), "Number of dofs: " + integer4_to_string(n.ndof),
      "Number of integration points: " + integer4_to_string(type.ngp), "  ",
      "Integration point area/volume dV: " + real8_to_string(lp.dV) + " at integration point " +
          integer4_to_string(lp.point),
      "Integration point area/volume dVf: " + real8_to_string(lp.dVf) + " at integration point " +
          integer4_to_string(lp.point)};
  const auto one = [](const double& v) { return std::span<const double>(&v, 1); };
  const std::vector<element_error_block> further{
      {"K_ss", w.Kss, true, n.nu},
      {"K_sw", w.Ksw, true, n.nu, n.nu},
      {"K_ww", w.Kww, true, n.np},
      {"S_ww", std::span<const double>(lp.S_ww.data(), snp * snp), true, n.np},
      {"K_ws", w.Kws, false, n.nu},
      {"Q_ws", std::span<const double>(lp.Q_ws.data(), snp * snu), false, n.nu},
      {"Other variables (given for the last integration point of the element", {}, false, 1},
      {"stress = ", std::span<const double>(lp.stress.data(), nt), false, n.ntens},
      {"Derivative (d stress) / (d strain) = ", std::span<const double>(lp.tangent.data(), nt * nt), false, n.ntens},
      {"Derivative (d stress) / (d pc) = ", std::span<const double>(lp.dsig_ds.data(), nt), false, n.ntens},
      {"chi = ", one(lp.chi), false, 1},
      {"Derivative (d chi) / (d pc) = ", one(lp.dchi), false, 1},
      {"Eff. degree of saturation (Sat%Se) = ", one(lp.hydraulic.Se), false, 1},
      {"Derivative (d Sat%Se) / (d pc) = ", one(lp.hydraulic.dSe_ds), false, 1},
      {"Relative permeability krw%t = ", one(lp.hydraulic.krw), false, 1},
      {"Derivative (d krw%t) / (d Sat%Se) = ", one(lp.hydraulic.dkrw), false, 1},
      {"Darcy velocity pore-water = ", std::span<const double>(lp.hydraulic.darcy.data(), dim), false, n.ndim}};
  up_error_parts parts;
  parts.title = swelling ? "UiPj-stab-sw, Coupled three-phase element: stab and swelling"
                          : "UiPj-stab, Coupled three-phase element";
  parts.counts = counts;
  parts.further = further;
  parts.called_count = n.ntens;
  write_up_error_file(el, w, parts, ie, istep, inc, iter);
}

// One evaluation of either variant.
void evaluate(bool swelling, const element_call& c) {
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
  // Step 1: counts, mapping vector, first-increment condition, material constants.
  const bool mesh_ok = (nnodes == np_nodes) && (nnodes == 3 || nnodes == 4 || (swelling && nnodes == 8)) && ndim == 2;
  if (!mesh_ok) {
    const char* text =
        swelling ? " ERROR: create mapping vector, UP-stab-sw\n" : " ERROR: create mapping vector, UP-stab\n";
    std::fputs(text, stdout);
    std::fflush(stdout);
    report_error(swelling ? "ERROR: create mapping vector, UP-stab-sw" : "ERROR: create mapping vector, UP-stab");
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
  const bool stabilised = type.stabilised;
  const double rho_s = phase_value(mat.density, 0), rho_w = phase_value(mat.density, 1);
  const double K_w = phase_value(mat.bulk_modulus, 0), mu_w = phase_value(mat.dynamic_viscosity, 0);
  const double K_s = mat.grain_bulk_modulus, K_ws = mat.bound_water_bulk_modulus;
  const double g = el.bf_magnitude;
  const std::span<const double> d = el.bf_direction;
  const double dt = step.time.dt;
  const swelling_mass_transfer_ty& law = mat.swelling;

  // Step 2: fields; step 3: the rule.
  up_gather(el, step, w);
  std::copy_n(el.coords.begin(), dim * snn, w.X.begin());
  const int ngp = type.ngp;
  if (ngp > 0) fem::gaussian_interpolation(w.xi, w.wt, ndim, ngp, type.shape);

  // Retention record of this thread: reused so that its parameter list keeps its storage.
  thread_local saturation_ty sat;
  rel_perm_water_ty krw;
  krw.erase();
  last_point lp;
  voigt6 dstrain{};
  umat_io io;
  std::array<double, max_dim> x_ip{};

  for (int ip = 0; ip < ngp; ++ip) {
    const auto pp = static_cast<std::size_t>(ip);
    lp.point = ip + 1;
    // 4.1 Interpolation and kinematics.
    const std::span<const double> xi(w.xi.data() + pp * dim, dim);
    const double wt = w.wt[pp];
    const integration_point_obj& conv = el.ip_conv[pp];
    io = converged_point_io(conv, mat, el.label, ip + 1, step, istep, inc, ntens, el.coords, w.statev);
    double dV = 0.0, dVf = 0.0;
    const std::span<double> stress(io.stress.data(), static_cast<std::size_t>(ntens));
    if (!up_point_geometry(w, el, type, step, xi, wt, stress, io.defgrad, dstrain, dV, dVf)) {
      status = 1;  // the element turned inside out during the increment: cut back
      return;
    }
    x_ip = {};  // the point's position, for the hourglass control
    for (std::size_t k = 0; k < snn; ++k)
      for (std::size_t c = 0; c < dim; ++c) x_ip[c] += w.Nu[k] * w.X[k * dim + c];
    lp.dV = dV;
    lp.dVf = dVf;
    if (dV < 0.0 || dVf < 0.0) write_error_file(swelling, el, type, w, lp, ie, istep, inc, iter);

    // 4.2, 4.5 Point values, strain, void ratio and rates.
    const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, io, dstrain, dynamic, rho_s, rho_w);
    double p_n_ip = 0.0;
    for (std::size_t k = 0; k < snp; ++k) p_n_ip += w.Np[k] * (w.p[k] - w.dp[k]);
    const double p_ip = pf.p_ip, pdot_ip = pf.pdot_ip, evol_rate = pf.evol_rate;
    const double e = pf.e0, e_new = pf.e, n_old = pf.n0, n_new = pf.n, de = e_new - e;
    const double dev = dstrain[0] + dstrain[1] + dstrain[2];

    // 4.3 Suction (positive when the pore water is in tension).
    const double pc = std::max(-p_ip, 0.0), pc_n = std::max(-p_n_ip, 0.0), dpc = pc - pc_n;

    // 4.4 Retention state, Bishop parameter and relative permeability at the start of the increment.
    double r_n = 0.0, phi_ws_n = 0.0;
    const std::size_t at_krw = dim + (swelling ? out_rel_perm_w : out_perm_rel);
    const double chi_n = up_start_of_increment(
        {very_first_inc, el.label, ip + 1, istep, inc, pc_n, e, read_out(conv.svars, dim + out_sat_eff),
         read_out(conv.svars, dim + out_chi), read_out(conv.svars, at_krw)},
        mat, sat, krw);
    if (swelling && !very_first_inc) {
      r_n = read_out(conv.svars, dim + out_phi);
      phi_ws_n = read_out(conv.svars, dim + out_phi_ws);
    }
    const double Sw_n = sat.Sw;

    // 4.6 Retention state at the end of the increment, with its rates.
    thread_local saturation_ty probe;
    probe = sat;
    soil_water_retention_curve(sat, el.label, ip + 1, istep, inc, pc, dpc, e, de);
    // The storage -n dSw/ds of the water balance changes with the suction: its slope, by a
    // forward difference of the curve's own derivative (whatever the Jacobian option), keeps the
    // tangent consistent on large changes of suction, where Newton would otherwise cycle.
    double d2Sw_ds2 = 0.0;
    if (pc > 0.0 && sat.dSw_ds != 0.0) {
      const double ds = suction_probe_step * pc;
      soil_water_retention_curve(probe, el.label, ip + 1, istep, inc, pc + ds, dpc + ds, e, de);
      d2Sw_ds2 = (probe.dSw_ds - sat.dSw_ds) / ds;
    }
    sat.Se_aux = -sat.dSe_ds * pdot_ip - (1.0 + e) * sat.dSe_de * evol_rate;
    sat.Sw_aux = -sat.dSw_ds * pdot_ip - (1.0 + e) * sat.dSw_de * evol_rate;
    const double Se = sat.Se, Sw = sat.Sw, dSw_ds = sat.dSw_ds, Sw_rate = sat.Sw_aux;

    // 4.6a-c Volume fractions and the swelling mass transfer.
    swelling_transfer sw;
    const double theta = n_new * Sw;
    if (swelling) {
      const double n_rate = (1.0 - n_old) * evol_rate;
      const double theta_rate = n_new * Sw_rate + n_rate * Sw;
      sw = swelling_mass_transfer(r_n, phi_ws_n, sat.dSw, Sw_rate, theta, n_old * Sw_n, theta_rate, dev, law.phi_max,
                                  law.c_transfer);
    }

    // 4.7, 4.8 Mixture density, Bishop parameter.
    const double rho = (1.0 - n_new) * rho_s + Sw * n_new * rho_w;
    double chi = 0.0, dchi = 0.0;
    bishop_effective_stress(Se, pc, sat.dSe_ds, mat.hydraulic.s_res, mat.bishop, chi, dchi);

    // 4.9 Material with the unsaturated data.
    voigt6 dsig_ds{};
    up_unsaturated_material(io, chi, chi_n, sat, up_suction{p_n_ip, pc, pc_n, dpc}, dsig_ds);
    if (io.cutback) {
      status = 1;
      return;
    }

    // 4.10 Permeability, relative permeabilities and Darcy velocity.
    std::array<double, max_dim * max_dim> kappa{};
    get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, n_old, ndim,
                     std::span<double>(w.perm.data(), dim * dim));
    krw.relative_permeability_water(mat.relative_permeability, el.label, ip + 1, istep, inc, Se, sat.dSe);
    double rf = 1.0, fn = 1.0;
    if (swelling) {
      rf = free_pore_permeability_ratio(n_new, sw.phi_ws);
      fn = kozeny_carman(n_new) / kozeny_carman(law.n0);
    }
    const double kr = krw.t * rf * fn;  // relative factor of the mobility
    for (std::size_t k = 0; k < dim * dim; ++k) kappa[k] = kr * w.perm[k] / mu_w;
    std::array<double, max_dim> q{};
    for (std::size_t c = 0; c < dim; ++c)
      for (std::size_t m = 0; m < dim; ++m)
        q[c] += kappa[c * dim + m] * (rho_w * (g * d[m] - pf.a_ip[m]) - pf.grad_p[m]);

    // 4.11-4.13 Momentum balance of the mixture with Bishop's stress, weight and mass.
    add_mixture_momentum_bishop(w, io, dV, p_ip, chi, chi, rho, (1.0 - n_old) * (rho_s - Sw * rho_w), g, d, dynamic,
                                nnodes);
    for (std::size_t i = 0; i < snu; ++i) {
      double t = 0.0;  // B^T d sigma / d pc
      for (std::size_t r = 0; r < static_cast<std::size_t>(ntens); ++r) t += w.B[r * snu + i] * dsig_ds[r];
      for (std::size_t j = 0; j < snp; ++j) {
        // d pc / d pw = -1, also where pc is zero.
        w.Ksw[i * snp + j] += (-t + dchi * p_ip * w.mB[i]) * w.Np[j] * dV;
      }
    }
    for (std::size_t a = 0; a < snn; ++a)
      for (std::size_t r = 0; r < dim; ++r) {
        const std::size_t i = dim * a + r;
        if (dSw_ds != 0.0)
          for (std::size_t j = 0; j < snp; ++j)
            w.Ksw[i * snp + j] += w.Nu[a] * d[r] * g * n_new * rho_w * dSw_ds * w.Np[j] * dV;
        // The water content changes with the void ratio too (retention curves of the void ratio).
        if (swelling && sat.dSw_de != 0.0)
          for (std::size_t j = 0; j < snu; ++j)
            w.Kss[i * snu + j] -= w.Nu[a] * d[r] * g * rho_w * n_new * (1.0 + e) * sat.dSw_de * w.mB[j] * dV;
      }

    // 4.14 Mass balance of the pore water.
    const double c_s = -n_new * dSw_ds + n_new * Sw / K_w + (1.0 - n_old) / K_s;
    std::fill(lp.S_ww.begin(), lp.S_ww.end(), 0.0);
    std::fill(lp.Q_ws.begin(), lp.Q_ws.end(), 0.0);
    for (std::size_t i = 0; i < snp; ++i) {
      for (std::size_t j = 0; j < snp; ++j) lp.S_ww[i * snp + j] = c_s * w.Np[i] * w.Np[j] * dVf;
      for (std::size_t j = 0; j < snu; ++j) lp.Q_ws[i * snu + j] = Sw * w.Np[i] * w.mB[j] * dVf;
      w.f_w[i] += w.Np[i] * (c_s * pdot_ip + Sw * evol_rate) * dVf;
    }
    if (swelling && any_nan(w.Kws)) {
      std::fputs(" nan in K_ws\n", stdout);
      std::fflush(stdout);
    }
    // Darcy flow with the mobility kappa; it also gives M_ws (rho_w kappa, the inertia of the
    // relative flow).
    add_darcy_flow(w, std::span<const double>(kappa.data(), dim * dim),
                   std::span<const double>(pf.grad_p.data(), dim), rho_w, g, d, dVf, dynamic);
    const double kw_factor = swelling ? n_new / K_w : Sw / K_w;
    for (std::size_t i = 0; i < snp; ++i) {
      for (std::size_t j = 0; j < snp; ++j) {
        w.Cww[i * snp + j] += lp.S_ww[i * snp + j];
        const double NN = w.Np[i] * w.Np[j] * dVf;
        w.Kww[i * snp + j] += -dSw_ds * kw_factor * pdot_ip * NN - dSw_ds * evol_rate * NN + n_new * d2Sw_ds2 * pdot_ip * NN;
      }
      for (std::size_t j = 0; j < snu; ++j) {
        w.Cws[i * snu + j] += lp.Q_ws[i * snu + j];
        const double Nm = w.Np[i] * w.mB[j] * dVf;
        w.Kws[i * snu + j] += (1.0 - n_old) * Sw_rate * Nm + (1.0 - n_old) * (Sw / K_w) * pdot_ip * Nm;
      }
    }
    // The flow's change with the pressure through krw (pc = -pw).
    if (krw.dk_dSe != 0.0 && sat.dSe_ds != 0.0)
      add_relative_permeability_flux_tangent(w, std::span<const double>(w.perm.data(), dim * dim),
                                             std::span<const double>(pf.grad_p.data(), dim),
                                             -krw.dk_dSe * sat.dSe_ds * rf * fn, mu_w, rho_w, g, d, dVf);
    if (swelling && any_nan(w.Kws)) {
      std::fputs(" nan in K_ws\n", stdout);
      std::fflush(stdout);
    }

    // 4.15 Stabilisation.
    if (stabilised) {
      double storage = (1.0 - n_new) / K_s + n_new * Sw / K_w - n_new * dSw_ds;
      if (swelling)
        storage = (1.0 - n_new) / K_s + sw.phi_wf / K_w + sw.phi_ws / K_ws - n_new * dSw_ds;
      const double h = fpl_element_size(w, type.shape);
      const double M_t = fpl_skeleton_modulus(io.tangent, ntens, step, rho, h);
      const double tau =
          fpl_tau(mat.fpl_alpha, h, Sw, M_t, storage, dt, pf.grad_p.data(), kappa.data(), ndim, rho_w * g);
      add_pressure_laplacian(w, tau, dVf);
    }

    // What the error file shows of this point.
    lp.stress = io.stress;
    lp.dsig_ds = dsig_ds;
    for (std::size_t r = 0; r < static_cast<std::size_t>(ntens); ++r)
      for (std::size_t c = 0; c < static_cast<std::size_t>(ntens); ++c)
        lp.tangent[c * static_cast<std::size_t>(ntens) + r] = io.tangent[r][c];
    lp.chi = chi;
    lp.dchi = dchi;
    lp.hydraulic.set(sat, krw, std::span<const double>(q.data(), dim));

    // 4.16 Store-back.
    if (store_state) {
      integration_point_obj& cur = el.ip[pp];
      store_unsaturated_point(cur, io, mat, ntens, e_new, std::span<const double>(q.data(), dim), Se, Sw, chi);
      std::vector<double>& o = cur.svars;
      if (!swelling) {
        write_out(o, dim + out_perm_rel, krw.t);
      } else {
        write_out(o, dim + out_phi_s, 1.0 - n_new);
        write_out(o, dim + out_phi_w, theta);
        write_out(o, dim + out_phi_wf, sw.phi_wf);
        write_out(o, dim + out_phi_ws, sw.phi_ws);
        write_out(o, dim + out_phi, sw.r);
        write_out(o, dim + out_mass_transfer, sw.q_ws);
        write_out(o, dim + out_n0, law.n0);
        write_out(o, dim + out_conductivity, w.perm[0] * krw.t * rf * fn);
        write_out(o, dim + out_rel_perm_w, krw.t);
        write_out(o, dim + out_rel_perm_ws, rf);
        write_out(o, dim + out_rel_perm_poro, fn);
      }
    }
  }

  // Step 5: hourglass control of the one-point quadrilaterals.
  if (ngp == 1 && nnodes != 3) {
    add_up_hourglass(w, mat, type, io.stress, el.ip_conv[0], std::span<const double>(x_ip.data(), dim), dstrain);
  }

  // Steps 6 and 7: coupled system, solution procedure, node order.
  up_solve_and_scatter(w, el, step, mat);
  if (any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs))
    write_error_file(swelling, el, type, w, lp, ie, istep, inc, iter);
}

}  // namespace

swelling_transfer swelling_mass_transfer(double r_n, double phi_ws_n, double dSw, double Sw_rate, double theta,
                                         double theta_n, double theta_rate, double dev, double phi_max, double c) {
  swelling_transfer s;
  // The bound-water ratio grows while the saturation rises, up to phi_max.
  const double x = std::max(dSw, 0.0) * c * (phi_max - r_n);
  s.dr = phi_max < r_n + x ? phi_max - r_n : x;
  s.r = r_n + s.dr;
  const double d_r_theta = (theta - theta_n) * s.r + s.dr * theta;
  s.q_ws = s.r * theta_rate + c * (phi_max - r_n) * Sw_rate * theta;
  s.phi_ws = std::clamp(phi_ws_n + d_r_theta - dev * phi_ws_n, 0.0, std::max(theta, 0.0));
  s.phi_wf = theta - s.phi_ws;
  return s;
}

double free_pore_permeability_ratio(double n, double phi_ws) {
  return std::max(kozeny_carman(n - phi_ws) / kozeny_carman(n), min_free_pore_ratio);
}

void element_up_stab(const element_call& c) { evaluate(false, c); }

void element_up_stab_swelling(const element_call& c) { evaluate(true, c); }

}  // namespace radide
