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
#include "elements/up_terms.h"
#include "elements/point_kinematics.h"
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

[[noreturn]] void write_error_file(bool swelling, const element_call& c, const up_work& w, const last_point& lp,
                                   std::string_view cause = {}) {
  const up_counts& n = w.n;
  const auto snu = static_cast<std::size_t>(n.nu), snp = static_cast<std::size_t>(n.np);
  const auto nt = static_cast<std::size_t>(n.ntens), dim = static_cast<std::size_t>(n.ndim);
  const std::vector<std::string> counts{
      "Number of nodes: " + integer4_to_string(n.nnodes), "Number of dofs: " + integer4_to_string(n.ndof),
      "Number of integration points: " + integer4_to_string(c.type.ngp), "  ",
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
  parts.cause = cause;
  write_up_error_file(c, w, parts);
}

// The values of one point the terms of either variant read.
struct stab_point {
  up_point_fields pf;
  double dV = 0.0, dVf = 0.0;
  double chi = 0.0, dchi = 0.0;
  double d2Sw_ds2 = 0.0;         // the suction slope of dSw/ds
  double rf = 1.0, fn = 1.0;     // relative factors of the mobility (swelling variant)
  double theta = 0.0;            // water content n Sw
  swelling_transfer sw;
  voigt6 dsig_ds{};
  std::array<double, max_dim * max_dim> kappa{};
  std::array<double, max_dim> q{};
};

// What an evaluation keeps from point to point.
struct stab_eval {
  bool swelling = false;
  umat_io io;
  voigt6 dstrain{};
  std::array<double, max_dim> x_ip{};
  rel_perm_water_ty krw;
  last_point lp;
};

// The retention record of this thread: reused so that its parameter list keeps its storage.
thread_local saturation_ty sat;

// The retention state at the end of the increment with its rates (retention_rates), and the slope
// of the storage -n dSw/ds with the suction pc where the storage is that slope times the pressure
// rate (explicit steps): by a forward difference of the curve's own derivative (whatever the
// Jacobian option), it keeps the tangent consistent on large changes of suction, where Newton
// would otherwise cycle. Transient and implicit dynamic steps store the change of the water
// content, whose derivative by the end pressure is the slope itself: no second derivative enters.
double retention_with_slope(const element_call& c, const up_work& w, int point, const up_suction& su,
                            const up_point_fields& pf) {
  thread_local saturation_ty probe;
  probe = sat;
  const double e = pf.e0, de = pf.e - pf.e0, pc = su.s, dpc = su.ds;
  soil_water_retention_curve(sat, c.el.label, point, c.kstep, c.kinc, pc, dpc, e, de);
  retention_slope_of_stored_change(sat, probe, w.k, {c.el.label, point, c.kstep, c.kinc}, pc, e, de);
  double d2Sw_ds2 = 0.0;
  if (!stores_water_content(w.k) && pc > 0.0 && sat.dSw_ds != 0.0) {
    const double ds = suction_probe_step * pc;
    soil_water_retention_curve(probe, c.el.label, point, c.kstep, c.kinc, pc + ds, dpc + ds, e, de);
    d2Sw_ds2 = (probe.dSw_ds - sat.dSw_ds) / ds;
  }
  retention_rates(sat, w.k, pf.pdot_ip, pf.evol_rate, e);
  return d2Sw_ds2;
}

// Momentum balance of the mixture with Bishop's stress, weight and mass, the suction's part.
void add_momentum(up_work& w, const stab_eval& v, const stab_point& sp) {
  const auto snu = static_cast<std::size_t>(w.n.nu), snp = static_cast<std::size_t>(w.n.np);
  const auto snn = static_cast<std::size_t>(w.n.nnodes), dim = static_cast<std::size_t>(w.n.ndim);
  const double rho_w = w.k.rho_w, g = w.k.g, n_ref = sp.pf.n_ref, V0 = w.V0;
  const double Sw = sat.Sw, dSw_ds = sat.dSw_ds, dV = sp.dV, p_ip = sp.pf.p_ip;
  add_mixture_stress(w, v.io, dV, p_ip, sp.chi, sp.chi);
  add_mixture_weight(w, up_reference_density(w, sp.pf, Sw), V0, w.n.nnodes);
  for (std::size_t i = 0; i < snu; ++i) {
    double t = 0.0;  // B^T d sigma / d pc
    for (std::size_t r = 0; r < static_cast<std::size_t>(w.n.ntens); ++r) t += w.B[r * snu + i] * sp.dsig_ds[r];
    for (std::size_t j = 0; j < snp; ++j) {
      // d pc / d pw = -1, also where pc is zero.
      w.Ksw[i * snp + j] += (-t + sp.dchi * p_ip * w.mB[i]) * w.Np[j] * dV;
    }
  }
  const std::span<const double> d = w.k.d;
  for (std::size_t a = 0; a < snn; ++a)
    for (std::size_t r = 0; r < dim; ++r) {
      const std::size_t i = dim * a + r;
      if (dSw_ds != 0.0)
        for (std::size_t j = 0; j < snp; ++j)
          w.Ksw[i * snp + j] += w.Nu[a] * d[r] * g * n_ref * rho_w * dSw_ds * w.Np[j] * V0;
      // The water content changes with the void ratio too (retention curves of the void ratio).
      if (v.swelling && sat.dSw_de != 0.0)
        for (std::size_t j = 0; j < snu; ++j)
          w.Kss[i * snu + j] -= w.Nu[a] * d[r] * g * rho_w * n_ref * (1.0 + sp.pf.e0) * sat.dSw_de * w.mB[j] * V0;
    }
}

void report_nan_in_kws(const up_work& w) {
  if (!any_nan(w.Kws)) return;
  std::fputs(" nan in K_ws\n", stdout);
  std::fflush(stdout);
}

// Mass balance of the pore water with the storage S_ww and coupling Q_ws of the point (kept for
// the error file), the Darcy flow and its change with the pressure through krw (pc = -pw).
void add_water_balance(const element_call& c, up_work& w, stab_eval& v, const stab_point& sp) {
  const auto snu = static_cast<std::size_t>(w.n.nu), snp = static_cast<std::size_t>(w.n.np);
  const auto dim = static_cast<std::size_t>(w.n.ndim);
  const double K_w = w.k.K_w, n_old = sp.pf.n0, n_new = sp.pf.n, dVf = sp.dVf;
  const double Sw = sat.Sw, dSw_ds = sat.dSw_ds, Sw_rate = sat.Sw_aux, pdot_ip = sp.pf.pdot_ip;
  const double evol_rate = sp.pf.evol_rate;
  // The pores per integration volume take up the change of saturation (n J under small strain,
  // whose integration volume is the reference one).
  const double pores = sp.pf.pores;
  const double c_s = -pores * dSw_ds + n_new * Sw / K_w + (1.0 - n_old) / c.mat.grain_bulk_modulus;
  // The water that the retention curve takes up: the change of the water content in transient
  // and implicit dynamic steps, the slope times the pressure rate otherwise. With the changes the
  // volume's term takes the saturation of the increment's start: n Sw V grows by n V dSw + Sw0
  // d(n V) exactly.
  const bool increments = stores_water_content(w.k);
  const double retention = increments ? pores * Sw_rate : -pores * dSw_ds * pdot_ip;
  const double Sw_volume = increments ? sat.Sw0 : Sw;
  last_point& lp = v.lp;
  std::fill(lp.S_ww.begin(), lp.S_ww.end(), 0.0);
  std::fill(lp.Q_ws.begin(), lp.Q_ws.end(), 0.0);
  for (std::size_t i = 0; i < snp; ++i) {
    for (std::size_t j = 0; j < snp; ++j) lp.S_ww[i * snp + j] = c_s * w.Np[i] * w.Np[j] * dVf;
    for (std::size_t j = 0; j < snu; ++j) lp.Q_ws[i * snu + j] = Sw_volume * w.Np[i] * w.mB[j] * dVf;
    w.f_w[i] += w.Np[i] * ((c_s + pores * dSw_ds) * pdot_ip + retention + Sw_volume * evol_rate) * dVf;
  }
  if (v.swelling) report_nan_in_kws(w);
  // Darcy flow with the mobility kappa; it also gives M_ws (rho_w kappa, the inertia of the
  // relative flow).
  const std::span<const double> grad_p(sp.pf.grad_p.data(), dim);
  add_darcy_flow(w, std::span<const double>(sp.kappa.data(), dim * dim), grad_p, dVf);
  const double kw_factor = v.swelling ? n_new / K_w : Sw / K_w;
  // The porosity's change with the volume: (1 - n) J is constant, so dn / d eps_v = (1 - n) / J;
  // the pores n J of the reference volume (small strain) grow with J one to one.
  const double dn_dev =
      (1.0 - n_new) / volume_ratio(v.io.strain[0] + v.io.strain[1] + v.io.strain[2], w.k.finite);
  const double dpores_dev = w.k.finite ? dn_dev : sp.pf.dpores_dev;
  for (std::size_t i = 0; i < snp; ++i) {
    for (std::size_t j = 0; j < snp; ++j) {
      w.Cww[i * snp + j] += lp.S_ww[i * snp + j];
      const double NN = w.Np[i] * w.Np[j] * dVf;
      w.Kww[i * snp + j] +=
          -dSw_ds * kw_factor * pdot_ip * NN - (increments ? 0.0 : dSw_ds * evol_rate * NN) +
          pores * sp.d2Sw_ds2 * pdot_ip * NN;
    }
    for (std::size_t j = 0; j < snu; ++j) {
      w.Cws[i * snu + j] += lp.Q_ws[i * snu + j];
      const double Nm = w.Np[i] * w.mB[j] * dVf;
      w.Kws[i * snu + j] += dpores_dev * Sw_rate * Nm + (1.0 - n_old) * (Sw / K_w) * pdot_ip * Nm;
    }
  }
  if (v.krw.dk_dSe != 0.0 && sat.dSe_ds != 0.0)
    add_relative_permeability_flux_tangent(w, w.perm.first(dim * dim), grad_p,
                                           -v.krw.dk_dSe * sat.dSe_ds * sp.rf * sp.fn, dVf);
  if (v.swelling) report_nan_in_kws(w);
}

// The fluid-pressure Laplacian of the stabilised types; `terms` says what the stabilisation term tau
// was built from when it is not finite.
void add_stabilisation(const element_call& c, up_work& w, const stab_eval& v, const stab_point& sp,
                         std::string& terms) {
  const double n_new = sp.pf.n, Sw = sat.Sw, K_s = c.mat.grain_bulk_modulus, K_w = w.k.K_w;
  double storage = (1.0 - n_new) / K_s + n_new * Sw / K_w - n_new * sat.dSw_ds;
  if (v.swelling)
    storage = (1.0 - n_new) / K_s + sp.sw.phi_wf / K_w + sp.sw.phi_ws / c.mat.bound_water_bulk_modulus -
              n_new * sat.dSw_ds;
  const double rho = (1.0 - n_new) * w.k.rho_s + Sw * n_new * w.k.rho_w;
  const auto dim = static_cast<std::size_t>(w.n.ndim);
  fpl_point fp;
  fp.alpha = c.mat.fpl_alpha;
  fp.h = fpl_element_size(w, c.type.shape);
  fp.Sw = Sw;
  fp.tangent_modulus = fpl_skeleton_modulus(v.io.tangent, w.n.ntens, c.step, rho, fp.h);
  fp.storage = storage;
  fp.dt = c.step.time.dt;
  fp.grad_p = std::span<const double>(sp.pf.grad_p.data(), dim);
  fp.kappa = std::span<const double>(sp.kappa.data(), dim * dim);
  fp.rho_w_g = w.k.rho_w * w.k.g;
  for (std::size_t k = 0; k < static_cast<std::size_t>(w.n.np); ++k)
    fp.pressure_scale = std::max(fp.pressure_scale, std::abs(w.p[k]));
  const double tau = fpl_tau(fp);
  if (!std::isfinite(tau))
    terms = "tau = " + real8_to_string(tau) + " from the modulus M = " + real8_to_string(fp.tangent_modulus) +
            ", the element size h = " + real8_to_string(fp.h) + ", the storage " + real8_to_string(storage) +
            " and Sw = " + real8_to_string(Sw);
  add_pressure_laplacian(w, tau, sp.dVf);
}

// The point's record: stress, strain, state and the element variables of the variant.
void store_point(const element_call& c, const up_work& w, const stab_eval& v, const stab_point& sp, int ip) {
  const auto dim = static_cast<std::size_t>(w.n.ndim);
  integration_point_obj& cur = c.el.ip[static_cast<std::size_t>(ip)];
  store_unsaturated_point(w, cur, v.io, c.mat, sp.pf.e, std::span<const double>(sp.q.data(), dim),
                          {sat.Se, sat.Sw, sp.chi});
  std::vector<double>& o = cur.svars;
  const double n_new = sp.pf.n;
  if (!v.swelling) {
    write_out(o, dim + out_perm_rel, v.krw.t);
    return;
  }
  const swelling_mass_transfer_ty& law = c.mat.swelling;
  write_out(o, dim + out_phi_s, 1.0 - n_new);
  write_out(o, dim + out_phi_w, sp.theta);
  write_out(o, dim + out_phi_wf, sp.sw.phi_wf);
  write_out(o, dim + out_phi_ws, sp.sw.phi_ws);
  write_out(o, dim + out_phi, sp.sw.r);
  write_out(o, dim + out_mass_transfer, sp.sw.q_ws);
  write_out(o, dim + out_n0, law.n0);
  write_out(o, dim + out_conductivity, w.perm[0] * v.krw.t * sp.rf * sp.fn);
  write_out(o, dim + out_rel_perm_w, v.krw.t);
  write_out(o, dim + out_rel_perm_ws, sp.rf);
  write_out(o, dim + out_rel_perm_poro, sp.fn);
}

// The hydraulic state of a point after its kinematics: start of the increment, retention curve,
// swelling transfer, Bishop's parameter; the material; the mobility and the Darcy velocity.
// False on a cutback request of the material.
bool point_state(const element_call& c, up_work& w, stab_eval& v, stab_point& sp, int point) {
  const material_ty& mat = c.mat;
  const std::size_t dim = static_cast<std::size_t>(w.n.ndim);
  const integration_point_obj& conv = c.el.ip_conv[static_cast<std::size_t>(point - 1)];
  const up_point_fields& pf = sp.pf;
  const up_suction su = up_point_suction(w, pf.p_ip);
  const bool first = w.k.first_increment;
  const std::size_t at_krw = dim + (v.swelling ? out_rel_perm_w : out_perm_rel);
  const double chi_n = up_start_of_increment(
      {first, c.el.label, point, c.kstep, c.kinc, su.s0, pf.e0, read_out(conv.svars, dim + out_sat_eff),
       read_out(conv.svars, dim + out_chi), read_out(conv.svars, at_krw)},
      mat, sat, v.krw);
  double r_n = 0.0, phi_ws_n = 0.0;
  if (v.swelling && !first) {
    r_n = read_out(conv.svars, dim + out_phi);
    phi_ws_n = read_out(conv.svars, dim + out_phi_ws);
  }
  const double Sw_n = sat.Sw;
  sp.d2Sw_ds2 = retention_with_slope(c, w, point, su, pf);

  // Volume fractions and the swelling mass transfer.
  const swelling_mass_transfer_ty& law = mat.swelling;
  sp.theta = pf.n * sat.Sw;
  if (v.swelling) {
    const double n_rate = (1.0 - pf.n0) * pf.evol_rate;
    const double theta_rate = pf.n * sat.Sw_aux + n_rate * sat.Sw;
    const double dev = v.dstrain[0] + v.dstrain[1] + v.dstrain[2];
    sp.sw = swelling_mass_transfer({r_n, phi_ws_n, sat.dSw, sat.Sw_aux, sp.theta, pf.n0 * Sw_n, theta_rate, dev,
                                    law.phi_max, law.c_transfer});
  }
  bishop_effective_stress(sat.Se, su.s, sat.dSe_ds, mat.hydraulic.s_res, mat.bishop, sp.chi, sp.dchi);

  // Material with the unsaturated data.
  up_unsaturated_material(v.io, sp.chi, chi_n, sat, su, sp.dsig_ds);
  if (v.io.cutback) return false;

  // Permeability, relative permeabilities and Darcy velocity.
  v.krw.relative_permeability_water(mat.relative_permeability, c.el.label, point, c.kstep, c.kinc, sat.Se, sat.dSe);
  if (v.swelling) {
    sp.rf = free_pore_permeability_ratio(pf.n, sp.sw.phi_ws);
    sp.fn = kozeny_carman(pf.n) / kozeny_carman(law.n0);
  }
  up_mobility(w, mat, pf.n0, v.krw.t * sp.rf * sp.fn, pf.a_ip, pf.grad_p, sp.kappa, sp.q);
  return true;
}

// Point ip of the rule; false on a cutback request.
bool add_point(const element_call& c, up_work& w, stab_eval& v, int ip) {
  const auto pp = static_cast<std::size_t>(ip), snn = static_cast<std::size_t>(w.n.nnodes);
  const auto dim = static_cast<std::size_t>(w.n.ndim), nt = static_cast<std::size_t>(w.n.ntens);
  last_point& lp = v.lp;
  lp.point = ip + 1;
  const integration_point_obj& conv = c.el.ip_conv[pp];
  umat_io& io = v.io;
  io = converged_point_io(c, ip, w.statev);
  stab_point sp;
  // The element turned inside out during the increment: cut back.
  if (!up_point_geometry(c, w, ip, c.type.ngp, io, v.dstrain, sp.dV, sp.dVf))
    return false;
  v.x_ip = {};  // the point's position, for the hourglass control
  for (std::size_t k = 0; k < snn; ++k)
    for (std::size_t d = 0; d < dim; ++d) v.x_ip[d] += w.Nu[k] * w.X[k * dim + d];
  lp.dV = sp.dV;
  lp.dVf = sp.dVf;
  if (sp.dV < 0.0 || sp.dVf < 0.0) write_error_file(v.swelling, c, w, lp);
  sp.pf = up_point_kinematics(w, conv.void_ratio, io, v.dstrain, w.k.dynamic, w.k.rho_s, w.k.rho_w);
  if (!point_state(c, w, v, sp, ip + 1)) return false;

  add_momentum(w, v, sp);
  add_water_balance(c, w, v, sp);
  std::string tau_terms;
  if (c.type.stabilised) add_stabilisation(c, w, v, sp, tau_terms);

  // What the error file shows of this point.
  lp.stress = io.stress;
  lp.dsig_ds = sp.dsig_ds;
  for (std::size_t r = 0; r < nt; ++r)
    for (std::size_t k = 0; k < nt; ++k) lp.tangent[k * nt + r] = io.tangent[r][k];
  lp.chi = sp.chi;
  lp.dchi = sp.dchi;
  lp.hydraulic.set(sat, v.krw, std::span<const double>(sp.q.data(), dim));
  if (!tau_terms.empty())
    write_error_file(v.swelling, c, w, lp,
                     "the stabilisation term of the fluid-pressure Laplacian is not finite at integration point " +
                         integer4_to_string(ip + 1) + ": " + tau_terms);
  if (w.k.store_state) store_point(c, w, v, sp, ip);
  return true;
}

// One evaluation of either variant.
void evaluate(bool swelling, const element_call& c) {
  const bool mesh_ok = (c.nnodes == c.np_nodes) && (c.nnodes == 3 || c.nnodes == 4 || (swelling && c.nnodes == 8)) &&
                       c.ndim == 2;
  if (!mesh_ok) {
    const char* text =
        swelling ? " ERROR: create mapping vector, UP-stab-sw\n" : " ERROR: create mapping vector, UP-stab\n";
    std::fputs(text, stdout);
    std::fflush(stdout);
    report_error(swelling ? "ERROR: create mapping vector, UP-stab-sw" : "ERROR: create mapping vector, UP-stab");
  }
  up_work w = up_begin(c);
  coupled_block_map(c.ndim, c.nnodes, w.map);
  stab_eval v;
  v.swelling = swelling;
  v.krw.erase();
  if (!up_each_point(c.type.ngp, c.status, [&](int ip) { return add_point(c, w, v, ip); })) return;

  // Hourglass control of the one-point quadrilaterals.
  if (c.type.ngp == 1 && c.nnodes != 3)
    add_up_hourglass(w, c.mat, c.type, v.io.stress, c.el.ip_conv[0],
                     std::span<const double>(v.x_ip.data(), static_cast<std::size_t>(c.ndim)), v.dstrain);

  // Coupled system, solution procedure, node order.
  up_solve_and_scatter(w, c.el, c.step, c.mat);
  if (any_nan(c.el.f_int) || any_nan(c.el.f_dyn) || any_nan(c.el.lhs)) write_error_file(swelling, c, w, v.lp);
}

}  // namespace

swelling_transfer swelling_mass_transfer(const swelling_transfer_input& in) {
  swelling_transfer s;
  const double phi_max = in.phi_max, c = in.c, r_n = in.r_n;
  // The bound-water ratio grows while the saturation rises, up to phi_max.
  const double x = std::max(in.dSw, 0.0) * c * (phi_max - r_n);
  s.dr = phi_max < r_n + x ? phi_max - r_n : x;
  s.r = r_n + s.dr;
  const double d_r_theta = (in.theta - in.theta_n) * s.r + s.dr * in.theta;
  s.q_ws = s.r * in.theta_rate + c * (phi_max - r_n) * in.Sw_rate * in.theta;
  s.phi_ws = std::clamp(in.phi_ws_n + d_r_theta - in.dev * in.phi_ws_n, 0.0, std::max(in.theta, 0.0));
  s.phi_wf = in.theta - s.phi_ws;
  return s;
}

double free_pore_permeability_ratio(double n, double phi_ws) {
  return std::max(kozeny_carman(n - phi_ws) / kozeny_carman(n), min_free_pore_ratio);
}

void element_up_stab(const element_call& c) { evaluate(false, c); }

void element_up_stab_swelling(const element_call& c) { evaluate(true, c); }

}  // namespace radide
