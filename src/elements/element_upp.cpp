#include "elements/element_upp.h"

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

using std::size_t;

constexpr int dofs_per_node = 4;  // u1, u2, pw, pa
constexpr size_t dim = 2;

// Positions (0-based) of the point outputs.
constexpr size_t out_darcy_w = 0, out_darcy_a = 2, out_sat_eff = 4, out_sat = 5, out_chi = 6;

size_t z(int n) { return static_cast<size_t>(std::max(n, 0)); }

double out(const std::vector<double>& v, size_t k) { return k < v.size() ? v[k] : 0.0; }
void put(std::vector<double>& v, size_t k, double x) {
  if (k < v.size()) v[k] = x;
}

// Work arrays of one evaluation (row-major blocks, zeroed), from the evaluating thread's buffer.
struct upp_work {
  int nu = 0, np = 0, ndof = 0;
  std::span<double> Kss, Ksw, Ksa, Kws, Kww, Kwa, Kas, Kaw, Kaa;  // nu x nu, nu x np, np x nu, np x np
  std::span<double> Cws, Cww, Cwa, Cas, Caw, Caa;
  std::span<double> Mss, Mws, Mas;
  std::span<double> f_s, f_w, f_a;                    // nu, np, np
  std::span<double> f_body;                           // ndof, block order
  std::span<double> K, C, M, lhs_b;                   // ndof x ndof, block order
  std::span<double> R, vb, ab, f_int_b, f_dyn_b;      // ndof
  std::span<double> u, du, v, a;                      // nu
  std::span<double> pw, dpw, pwdot, pa, dpa, padot;   // np
  std::span<double> Nu, Np, dNu, dNp, B, bv;
  std::span<double> xi, wt, statev;
  std::span<int> map;

  upp_work(int nu_, int np_, int ndof_, int nnodes, int ntens, int ngp, int nstatev) : nu(nu_), np(np_), ndof(ndof_) {
    const size_t su = z(nu), sp = z(np), nd = z(ndof), nn = z(nnodes);
    const size_t need = su * su + 2 * su * sp + 2 * sp * su + 4 * sp * sp + 2 * sp * su + 4 * sp * sp + su * su +
                        2 * sp * su + su + 2 * sp + nd + 4 * nd * nd + 5 * nd + 4 * su + 6 * sp + 2 * nn +
                        2 * dim * nn + z(ntens) * su + su + dim * z(ngp) + z(ngp) + z(nstatev);
    coupled_arena arena(need, nd);
    Kss = arena.take(su * su);
    for (std::span<double>* b : {&Ksw, &Ksa}) *b = arena.take(su * sp);
    for (std::span<double>* b : {&Kws, &Kas}) *b = arena.take(sp * su);
    for (std::span<double>* b : {&Kww, &Kwa, &Kaw, &Kaa}) *b = arena.take(sp * sp);
    for (std::span<double>* b : {&Cws, &Cas}) *b = arena.take(sp * su);
    for (std::span<double>* b : {&Cww, &Cwa, &Caw, &Caa}) *b = arena.take(sp * sp);
    Mss = arena.take(su * su);
    for (std::span<double>* b : {&Mws, &Mas}) *b = arena.take(sp * su);
    f_s = arena.take(su);
    f_w = arena.take(sp);
    f_a = arena.take(sp);
    f_body = arena.take(nd);
    for (std::span<double>* b : {&K, &C, &M, &lhs_b}) *b = arena.take(nd * nd);
    for (std::span<double>* b : {&R, &vb, &ab, &f_int_b, &f_dyn_b}) *b = arena.take(nd);
    for (std::span<double>* b : {&u, &du, &v, &a}) *b = arena.take(su);
    for (std::span<double>* b : {&pw, &dpw, &pwdot, &pa, &dpa, &padot}) *b = arena.take(sp);
    Nu = arena.take(nn);
    Np = arena.take(nn);
    dNu = arena.take(dim * nn);
    dNp = arena.take(dim * nn);
    B = arena.take(z(ntens) * su);
    bv = arena.take(su);
    xi = arena.take(dim * z(ngp));
    wt = arena.take(z(ngp));
    statev = arena.take(z(nstatev));
    map = arena.take_int(nd);
  }
};

// What the error file shows of the point evaluated last.
struct upp_point_report {
  double dV = 0.0;
  double Se = 0.0, dSe_ds = 0.0, krw = 0.0, dkrw = 0.0, kra = 0.0, dkra = 0.0;
  std::array<double, dim> q_w{}, q_a{};
};

[[noreturn]] void write_upp_error_file(const element_base_ty& el, const upp_work& w, const upp_point_report& p,
                                       int nnodes, int istep, int inc, int iter) {
  const std::array<std::string_view, 5> message{
      "ERROR: A problem was encountered within the element routine", "       Possible sources:",
      "        - NaN right-hand-side", "        - NaN in element stiffness matrix", "        - negative area/volume"};
  const std::array<std::string, 3> counts{"Number of nodes: " + integer4_to_string(nnodes),
                                          "NUmber of dofs: " + integer4_to_string(w.ndof),
                                          "Integration point area/volume: " + real8_to_string(p.dV)};
  const std::array<element_error_block, 5> rhs{
      element_error_block{"right-hand-side (rhs): contribution of static components (f_int)", el.f_int},
      element_error_block{"right-hand-side (rhs): contribution of dynamic components (f_dyn)", el.f_dyn},
      element_error_block{"right-hand-side (rhs): linear momentum of the overall mixture", w.f_s, false, w.nu},
      element_error_block{"right-hand-side (rhs): mass balance of pore water", w.f_w, false, w.np},
      element_error_block{"right-hand-side (rhs): mass balance of pore air", w.f_a, false, w.np}};
  const std::array<element_error_block, 4> matrices{
      element_error_block{"element stiffness matrix (lhs)", el.lhs, true}, element_error_block{"K", w.K, true},
      element_error_block{"C", w.C, true}, element_error_block{"M", w.M, true}};
  const std::array<element_error_block, 9> further{
      element_error_block{"Other variables (given for the last integration point of the element", {}},
      element_error_block{"Eff. degree of saturation (Sat%Se) = ", std::span<const double>(&p.Se, 1), false, 1},
      element_error_block{"Derivative (d Sat%Se) / (d pc) = ", std::span<const double>(&p.dSe_ds, 1), false, 1},
      element_error_block{"Relative permeability krw%t = ", std::span<const double>(&p.krw, 1), false, 1},
      element_error_block{"Derivative (d krw%t) / (d Sat%Se) = ", std::span<const double>(&p.dkrw, 1), false, 1},
      element_error_block{"Darcy velocity pore-water = ", p.q_w, false, static_cast<int>(dim)},
      element_error_block{"Relative permeability kra%t = ", std::span<const double>(&p.kra, 1), false, 1},
      element_error_block{"Derivative (d kra%t) / (d Sat%Se) = ", std::span<const double>(&p.dkra, 1), false, 1},
      element_error_block{"Darcy velocity pore-air = ", p.q_a, false, static_cast<int>(dim)}};
  const std::array<element_error_block, 4> called{element_error_block{"U", el.u}, element_error_block{"DU", el.du},
                                                  element_error_block{"V", el.v}, element_error_block{"A", el.a}};
  element_error_layout layout;
  layout.title = "UiPPj, Coupled threephasic element";
  layout.message = message;
  layout.dof_banner = "Active degrees of freedom per node are: u1, u2, (u3), pw, pa";
  layout.counts = counts;
  layout.fields = w.ndof;
  // Five significant digits in fields of 11: a negative value fits as well.
  layout.digits = 5;
  layout.width = 11;
  layout.rhs = rhs;
  layout.matrices = matrices;
  layout.further = further;
  layout.called_with = called;
  write_element_error_file(layout, el.label, istep, inc, iter);
}

// x += f (a ⊗ b) for an m x n row-major block.
void add_dyad(std::span<double> x, double f, std::span<const double> a, std::span<const double> b) {
  if (f == 0.0) return;
  const size_t n = b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const double fa = f * a[i];
    if (fa == 0.0) continue;
    double* row = x.data() + i * n;
    for (size_t j = 0; j < n; ++j) row[j] += fa * b[j];
  }
}

// One pore fluid at a point: its saturation S (Se for the water, 1 - Se for the air) and the
// derivative by the suction, the rate of S, its pressure rate, bulk modulus, mobility kr / mu,
// density and viscosity, the derivative of kr by the suction, G_j . k grad p per pressure node
// and, for the air, the velocity of the previous evaluation (convection of its density).
struct fluid_phase {
  double S, dS_ds, S_rate, p_rate, K_bulk, mobility, rho, mu, dkr_ds;
  std::array<double, 4> Gkg;
  std::array<double, dim> grad_p, q_old;
  bool self_is_air;  // the fluid's own pressure is pa (else pw)
};

// What the point gives both fluids: pressure shape functions and their gradients, the
// volumetric row, G_j . k and G_j . k d per pressure node, n*, the factor of b_v* = (1 - n*_0)
// b_v, the velocity divergence, the body-force magnitude and the flow volume.
struct fluid_point {
  std::span<const double> Np, bv, dNp;
  const std::array<std::array<double, 2>, 4>& Gk;
  const std::array<double, 4>& Gkd;
  double nstar, bstar, div_v, g, dVf;
};

// The blocks of one fluid's rows: residual, derivatives by the displacements, the pore-water
// and the pore-air pressures, and by their rates.
struct fluid_rows {
  std::span<double> f, Ks, Kw, Ka, Cs, Cw, Ca;
};

// f += N (n* dS/dt + n* (S / K) dp/dt + S div v + (q_old . grad p) / K) + G . kr / mu k (grad p -
// rho b), with its derivatives (ds/dpw = -1, ds/dpa = +1).
void add_fluid_balance(const fluid_point& p, const fluid_phase& f, const fluid_rows& r) {
  const std::span<const double> Np = p.Np;
  const size_t np = Np.size();
  double conv = 0.0;  // q_old . grad p
  for (size_t c = 0; c < dim; ++c) conv += f.q_old[c] * f.grad_p[c];
  double storage = p.nstar * (f.S / f.K_bulk) * f.p_rate + f.S * p.div_v + conv / f.K_bulk;
  if (f.S_rate != 0.0) storage += p.nstar * f.S_rate;
  for (size_t i = 0; i < np; ++i) {
    r.f[i] += Np[i] * storage * p.dVf;
    r.f[i] += f.mobility * (f.Gkg[i] - f.rho * p.g * p.Gkd[i]) * p.dVf;
  }
  double ks = (f.S / f.K_bulk) * f.p_rate;
  if (f.S_rate != 0.0) ks += f.S_rate;
  add_dyad(r.Ks, ks * p.bstar * p.dVf, Np, p.bv);
  add_dyad(r.Cs, f.S * p.dVf, Np, p.bv);
  // Storage and its pressure derivatives through S(s) and through kr(S(s)).
  add_dyad(f.self_is_air ? r.Ca : r.Cw, p.nstar * (f.S / f.K_bulk) * p.dVf, Np, Np);
  if (f.dS_ds != 0.0) {
    add_dyad(r.Cw, -f.dS_ds * p.nstar * p.dVf, Np, Np);
    add_dyad(r.Ca, f.dS_ds * p.nstar * p.dVf, Np, Np);
    const double kp = f.dS_ds * ((p.nstar / f.K_bulk) * f.p_rate + p.div_v) * p.dVf;
    add_dyad(r.Kw, -kp, Np, Np);
    add_dyad(r.Ka, kp, Np, Np);
  }
  if (f.dkr_ds != 0.0)
    for (size_t i = 0; i < np; ++i) {
      const double h = (f.rho * p.g * p.Gkd[i] - f.Gkg[i]) / f.mu * f.dkr_ds * p.dVf;
      for (size_t j = 0; j < np; ++j) {
        r.Kw[i * np + j] += h * Np[j];
        r.Ka[i * np + j] -= h * Np[j];
      }
    }
  // Darcy flux by the fluid's own pressure, and the convection's derivative.
  const std::span<double> Kself = f.self_is_air ? r.Ka : r.Kw;
  for (size_t i = 0; i < np; ++i)
    for (size_t j = 0; j < np; ++j) {
      double gg = 0.0, gq = 0.0;
      for (size_t c = 0; c < dim; ++c) {
        gg += p.Gk[i][c] * p.dNp[j * dim + c];
        gq += p.dNp[j * dim + c] * f.q_old[c];
      }
      Kself[i * np + j] += (f.mobility * gg + Np[i] * gq / f.K_bulk) * p.dVf;
    }
}

}  // namespace

void upp_mapping_vector(int nnodes, int np_nodes, std::span<int> map) {
  if (!((nnodes == 6 && np_nodes == 3) || (nnodes == 8 && np_nodes == 4)) ||
      map.size() < z(dofs_per_node * nnodes)) {
    std::fputs(" ERROR: create mapping vector, UPP\n", stdout);
    std::fflush(stdout);
    report_error("ERROR: create mapping vector, UPP (element with " + integer4_to_string(nnodes) + " nodes and " +
                 integer4_to_string(np_nodes) + " pressure nodes)");
  }
  const int nu = 2 * nnodes;
  for (int k = 0; k < nnodes; ++k) {
    map[z(dofs_per_node * k)] = 2 * k;
    map[z(dofs_per_node * k + 1)] = 2 * k + 1;
    map[z(dofs_per_node * k + 2)] = nu + k;
    map[z(dofs_per_node * k + 3)] = nu + nnodes + k;
  }
}

void element_upp(const element_call& c) {
  element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const step_ty& step = c.step;
  const material_ty& mat = c.mat;
  const int istep = c.kstep;
  const int inc = c.kinc;
  const int iter = c.iter;
  const int ndof = c.ndof;
  const int nu = c.nu;
  const int np = c.np;
  const int nnodes = c.nnodes;
  const int np_nodes = c.np_nodes;
  int& status = c.status;
  if (mat.density.size() < 3 || mat.bulk_modulus.size() < 2 || mat.dynamic_viscosity.size() < 2)
    report_error("The element " + integer4_to_string(el.label) + " of type " + type.name +
                 " carries pore water and pore air: its material " + mat.name +
                 " needs PHASES=3 with three densities (grains, water, air), two bulk moduli and two dynamic "
                 "viscosities (water, air).");
  const int ntens = type.ntens, ngp = type.ngp;
  upp_work w(nu, np, ndof, nnodes, ntens, ngp, mat.mechanical.nstatev);
  const size_t snu = z(nu), snp = z(np), snd = z(ndof), snn = z(nnodes);
  const size_t W = snu, A = snu + snn;  // first block positions of pw and pa

  upp_mapping_vector(nnodes, np_nodes, w.map);

  // Material constants; an air bulk modulus given as zero acts as one.
  const double rho_s = phase_value(mat.density, 0), rho_w = phase_value(mat.density, 1);
  const double rho_a = phase_value(mat.density, 2);
  const double K_w = phase_value(mat.bulk_modulus, 0);
  const double K_a = phase_value(mat.bulk_modulus, 1) == 0.0 ? 1.0 : phase_value(mat.bulk_modulus, 1);
  const double mu_w = phase_value(mat.dynamic_viscosity, 0), mu_a = phase_value(mat.dynamic_viscosity, 1);
  const double Sres = mat.hydraulic.s_res;
  const double g = el.bf_magnitude;
  const std::span<const double> d = el.bf_direction;

  const calculation_ty& kind = step.calculation;
  const bool geostatic = kind.is_geostatic != 0;
  const bool dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  const bool store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  const bool very_first_inc = up_first_increment_of_analysis(step, istep, inc);

  // Fields from the node-order vectors (stride four).
  for (size_t k = 0; k < snn; ++k)
    for (size_t c = 0; c < dim; ++c) {
      const size_t from = dofs_per_node * k + c, to = dim * k + c;
      w.u[to] = el.u[from];
      w.du[to] = el.du[from];
      w.v[to] = geostatic ? 0.0 : el.v[from];
      w.a[to] = dynamic ? el.a[from] : 0.0;
    }
  for (size_t k = 0; k < snp; ++k) {
    const size_t iw = dofs_per_node * k + 2, ia = iw + 1;
    w.pw[k] = el.u[iw];
    w.dpw[k] = el.du[iw];
    w.pwdot[k] = geostatic ? 0.0 : el.v[iw];
    w.pa[k] = el.u[ia];
    w.dpa[k] = el.du[ia];
    w.padot[k] = geostatic ? 0.0 : el.v[ia];
  }

  if (ngp > 0) fem::gaussian_interpolation(w.xi, w.wt, 2, ngp, type.shape);

  // Hydraulic records of this thread, reused from point to point (their parameter lists keep
  // their storage).
  thread_local saturation_ty sat;
  rel_perm_water_ty krw;
  rel_perm_air_ty kra;
  upp_point_report last;
  const std::span<const double> Np = w.Np.first(snp);

  for (int ip = 0; ip < ngp; ++ip) {
    const size_t pp = z(ip);
    const std::span<const double> xi(w.xi.data() + pp * dim, dim);
    fem::shape_function(w.Nu.first(snn), nnodes, xi, type.shape);
    fem::shape_function(w.Np.first(z(np_nodes)), np_nodes, xi, type.shape);
    std::array<double, dim> x{};
    for (size_t k = 0; k < snn; ++k)
      for (size_t c = 0; c < dim; ++c) x[c] += w.Nu[k] * el.coords[k * dim + c];
    const std::span<const double> xs(x.data(), dim);

    // Converged state, strain increment, volumes.
    const integration_point_obj& conv = el.ip_conv[pp];
    umat_io io = converged_point_io(conv, mat, el.label, ip + 1, step, istep, inc, ntens, el.coords, w.statev);
    voigt6 dstrain{};
    double dV = 0.0, dVf = 0.0;
    if (fem::get_strain_inc(type, step.nlgeom, nnodes, ntens, 2, nu, el.label, w.Nu.first(snn), xi, w.wt[pp], xs, w.u,
                            w.du, el.coords, std::span<double>(io.stress.data(), z(ntens)), dV, w.dNu, w.B,
                            std::span<double>(dstrain.data(), z(ntens)), io.defgrad, step.time.dt) != fem::strain_ok) {
      status = 1;
      return;
    }
    last.dV = dV;
    if (dV < 0.0) write_upp_error_file(el, w, last, nnodes, istep, inc, iter);
    if (fem::get_upd_bmatrix(type, step.nlgeom, np_nodes, nnodes, 2, el.label, w.Nu.first(snn), xi, w.wt[pp], xs, w.u,
                             w.du, el.coords, dVf, w.dNp) != fem::strain_ok) {
      status = 1;
      return;
    }
    if (dVf < 0.0) write_upp_error_file(el, w, last, nnodes, istep, inc, iter);

    // Volumetric row, velocity divergence, solid acceleration.
    for (size_t j = 0; j < snu; ++j) w.bv[j] = w.B[j] + w.B[snu + j] + w.B[2 * snu + j];
    double div_v = 0.0;
    for (size_t j = 0; j < snu; ++j) div_v += w.bv[j] * w.v[j];
    std::array<double, dim> a_s{};
    if (dynamic)
      for (size_t k = 0; k < snn; ++k)
        for (size_t c = 0; c < dim; ++c) a_s[c] += w.Nu[k] * w.a[k * dim + c];

    // Pressures, rates, gradients and the suction.
    double pw = 0.0, pw0 = 0.0, pwdot = 0.0, pa = 0.0, pa0 = 0.0, padot = 0.0;
    std::array<double, dim> grad_pw{}, grad_pa{};
    for (size_t k = 0; k < snp; ++k) {
      pw += Np[k] * w.pw[k];
      pw0 += Np[k] * (w.pw[k] - w.dpw[k]);
      pwdot += Np[k] * w.pwdot[k];
      pa += Np[k] * w.pa[k];
      pa0 += Np[k] * (w.pa[k] - w.dpa[k]);
      padot += Np[k] * w.padot[k];
      for (size_t c = 0; c < dim; ++c) {
        grad_pw[c] += w.dNp[k * dim + c] * w.pw[k];
        grad_pa[c] += w.dNp[k * dim + c] * w.pa[k];
      }
    }
    const double s = std::max(pa - pw, 0.0), s0 = std::max(pa0 - pw0, 0.0), ds = s - s0;

    // Void ratio and porosities at the start and the end of the increment.
    const double e = conv.void_ratio, n0 = e / (1.0 + e), nstar0 = (1.0 - Sres) * n0;
    const double e1 = e + (1.0 + e) * (dstrain[0] + dstrain[1] + dstrain[2]), de = e1 - e;
    const double n = e1 / (1.0 + e1), nstar = (1.0 - Sres) * n;

    // Retention state at the start of the increment: recomputed from the start suction in the
    // first increment of the analysis, otherwise the stored one.
    up_retention_start(sat, mat.hydraulic,
                       {very_first_inc, el.label, ip + 1, istep, inc, s0, e, out(conv.svars, out_sat_eff)});
    double chi0 = out(conv.svars, out_chi);
    if (very_first_inc) {
      double dchi0 = 0.0;
      bishop_effective_stress(sat.Se0, s0, 0.0, Sres, mat.bishop, chi0, dchi0);
    }
    for (int i = 0; i < ntens; ++i) io.strain[z(i)] += dstrain[z(i)];
    io.dstrain = dstrain;

    // Retention state at the end of the increment and the rate of Se (zero at step time zero).
    soil_water_retention_curve(sat, el.label, ip + 1, istep, inc, s, ds, e, de);
    const double Se = sat.Se, Sw = sat.Sw, dSe_ds = sat.dSe_ds;
    const double Se_rate =
        step.time.t == 0.0 ? 0.0 : dSe_ds * (padot - pwdot) - (1.0 + e) * sat.dSe_de * div_v;
    sat.Se_aux = Se_rate;
    const double rho = (1.0 - n) * rho_s + n * Sw * rho_w + n * (1.0 - Sw) * rho_a;

    double chi = 0.0, dchi = 0.0;
    bishop_effective_stress(Se, s, dSe_ds, Sres, mat.bishop, chi, dchi);

    voigt6 dsig_ds{};  // the effective stress's derivative by the suction (unsaturated models)
    io.chi = &chi;
    io.unsat2 = &chi0;
    io.sat = &sat;
    io.suction = &s;
    io.dsuction = &ds;
    io.dsig_ds = &dsig_ds;
    material_master(io);
    if (io.cutback) {
      status = 1;
      return;
    }

    // Permeability and relative permeabilities; Darcy velocities from the mobilities.
    std::array<double, dim * dim> k{};
    get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, n0, 2, k);
    krw.relative_permeability_water(mat.relative_permeability, el.label, ip + 1, istep, inc, Se, Se_rate);
    kra.relative_permeability_air(mat.relative_permeability, el.label, ip + 1, istep, inc, Se);
    const double mob_w = krw.t / mu_w, mob_a = kra.t / mu_a;
    std::array<double, dim> q_w{}, q_a{};
    for (size_t c = 0; c < dim; ++c)
      for (size_t m = 0; m < dim; ++m) {
        q_w[c] += mob_w * k[c * dim + m] * (rho_w * (g * d[m] - a_s[m]) - grad_pw[m]);
        q_a[c] += mob_a * k[c * dim + m] * (rho_a * (g * d[m] - a_s[m]) - grad_pa[m]);
      }
    // The air velocity of the previous evaluation of this point (convection of the air density).
    const std::array<double, dim> q_a_old{out(el.ip[pp].svars, out_darcy_a), out(el.ip[pp].svars, out_darcy_a + 1)};

    // Momentum balance of the mixture (times dV).
    for (size_t j = 0; j < snu; ++j) {
      double sum = 0.0;
      for (int r = 0; r < ntens; ++r) sum += w.B[z(r) * snu + j] * io.stress[z(r)];
      w.f_s[j] += sum * dV;
    }
    // A suction-dependent effective stress: d sigma' / d pw = -(d sigma' / ds), d / d pa = +.
    for (size_t j = 0; j < snu; ++j) {
      double bs = 0.0;
      for (int r = 0; r < ntens; ++r) bs += w.B[z(r) * snu + j] * dsig_ds[z(r)];
      if (bs == 0.0) continue;
      for (size_t l = 0; l < snp; ++l) {
        w.Ksw[j * snp + l] -= bs * Np[l] * dV;
        w.Ksa[j * snp + l] += bs * Np[l] * dV;
      }
    }
    for (int r = 0; r < ntens; ++r)
      for (int c = 0; c < ntens; ++c) {
        const double D = io.tangent[z(r)][z(c)] * dV;
        if (D == 0.0) continue;
        add_dyad(w.Kss, D, std::span<const double>(w.B.data() + z(r) * snu, snu),
                 std::span<const double>(w.B.data() + z(c) * snu, snu));
      }
    // Pore pressures in the total stress: sigma' - (pa - chi s) m, s = pa - pw uncut. The tangent
    // is the derivative of this residual (chi and its derivative dchi by the suction).
    const double s_raw = pa - pw;
    for (size_t j = 0; j < snu; ++j) w.f_s[j] -= (pa - chi * s_raw) * w.bv[j] * dV;
    add_dyad(w.Ksw, -(chi + dchi * s_raw) * dV, w.bv, Np);
    add_dyad(w.Ksa, -(1.0 - chi - dchi * s_raw) * dV, w.bv, Np);
    // Weight of the mixture, its change with the volume (at the row's node) and with the suction.
    const double dweight = (1.0 - n0) * (rho_s - Sw * rho_w - (1.0 - Sw) * rho_a) * g * dV;
    const double dweight_ds = dSe_ds * (rho_w - rho_a) * g * nstar * dV;
    for (size_t kn = 0; kn < snn; ++kn)
      for (size_t c = 0; c < dim; ++c) {
        const size_t r = dim * kn + c;
        const double t = d[c] * w.Nu[kn] * rho * g * dV;
        w.f_s[r] -= t;
        w.f_body[r] += t;
        const double row = d[c] * w.Nu[kn];
        if (row == 0.0) continue;
        for (size_t j = 0; j < snu; ++j) w.Kss[r * snu + j] += row * dweight * w.bv[j];
        if (dweight_ds != 0.0)
          for (size_t j = 0; j < snp; ++j) {
            w.Ksw[r * snp + j] += row * dweight_ds * Np[j];
            w.Ksa[r * snp + j] -= row * dweight_ds * Np[j];
          }
      }
    if (dynamic)
      for (size_t kn = 0; kn < snn; ++kn)
        for (size_t l = 0; l < snn; ++l) {
          const double m = w.Nu[kn] * rho * w.Nu[l] * dV;
          for (size_t c = 0; c < dim; ++c) w.Mss[(dim * kn + c) * snu + dim * l + c] += m;
        }

    // Flux parts per pressure node: G_j . k d, G_j . k grad p, and G_j . k (for the inertia).
    std::array<double, 4> Gkd{}, Gkgw{}, Gkga{};
    std::array<std::array<double, dim>, 4> Gk{};
    for (size_t j = 0; j < snp; ++j) {
      const double* G = w.dNp.data() + j * dim;
      for (size_t c = 0; c < dim; ++c)
        for (size_t m = 0; m < dim; ++m) Gk[j][c] += G[m] * k[m * dim + c];
      for (size_t c = 0; c < dim; ++c) {
        Gkd[j] += Gk[j][c] * d[c];
        Gkgw[j] += Gk[j][c] * grad_pw[c];
        Gkga[j] += Gk[j][c] * grad_pa[c];
      }
    }

    // Mass balances of the pore water and of the pore air (times dVf), the latter at every
    // point. b_v* = (1 - n*_0) b_v is the volume derivative of n*.
    const fluid_point pt{Np, w.bv, w.dNp, Gk, Gkd, nstar, 1.0 - nstar0, div_v, g, dVf};
    add_fluid_balance(
        pt, {Se, dSe_ds, Se_rate, pwdot, K_w, mob_w, rho_w, mu_w, krw.dk_dSe * dSe_ds, Gkgw, grad_pw, {}, false},
        {w.f_w, w.Kws, w.Kww, w.Kwa, w.Cws, w.Cww, w.Cwa});
    add_fluid_balance(pt,
                      {1.0 - Se, -dSe_ds, -Se_rate, padot, K_a, mob_a, rho_a, mu_a, kra.dk_dSe * dSe_ds, Gkga,
                       grad_pa, q_a_old, true},
                      {w.f_a, w.Kas, w.Kaw, w.Kaa, w.Cas, w.Caw, w.Caa});

    // Acceleration coupling of both flows: rho kr / mu (G_j . k) N_u.
    if (dynamic)
      for (size_t j = 0; j < snp; ++j)
        for (size_t l = 0; l < snn; ++l)
          for (size_t c = 0; c < dim; ++c) {
            w.Mws[j * snu + dim * l + c] += rho_w * mob_w * Gk[j][c] * w.Nu[l] * dVf;
            w.Mas[j * snu + dim * l + c] += rho_a * mob_a * Gk[j][c] * w.Nu[l] * dVf;
          }

    last.Se = Se;
    last.dSe_ds = dSe_ds;
    last.krw = krw.t;
    last.dkrw = krw.dk_dSe;
    last.kra = kra.t;
    last.dkra = kra.dk_dSe;
    last.q_w = q_w;
    last.q_a = q_a;

    if (store_state) {
      integration_point_obj& cur = el.ip[pp];
      store_point_state(cur, io, mat, ntens);
      cur.void_ratio = e1;
      for (size_t c = 0; c < dim; ++c) {
        put(cur.svars, out_darcy_w + c, q_w[c]);
        put(cur.svars, out_darcy_a + c, q_a[c]);
      }
      put(cur.svars, out_sat_eff, Se);
      put(cur.svars, out_sat, Sw);
      put(cur.svars, out_chi, chi);
    }
  }

  // Coupled system: K, C, M from the blocks (pressure rows negated), the right-hand side
  // (-f_s, f_w, f_a), and in the initial-acceleration pass unit inertia on both pressure fields.
  const int iW = nu, iA = nu + nnodes;
  const std::array<coupled_block, 18> blocks{
      coupled_block{w.Kss, 0, 0, nu, nu, 1.0},     coupled_block{w.Ksw, 0, iW, nu, np, 1.0},
      coupled_block{w.Ksa, 0, iA, nu, np, 1.0},    coupled_block{w.Kws, iW, 0, np, nu, -1.0},
      coupled_block{w.Kww, iW, iW, np, np, -1.0},  coupled_block{w.Kwa, iW, iA, np, np, -1.0},
      coupled_block{w.Kas, iA, 0, np, nu, -1.0},   coupled_block{w.Kaw, iA, iW, np, np, -1.0},
      coupled_block{w.Kaa, iA, iA, np, np, -1.0},  coupled_block{w.Cws, iW, 0, np, nu, -1.0},
      coupled_block{w.Cww, iW, iW, np, np, -1.0},  coupled_block{w.Cwa, iW, iA, np, np, -1.0},
      coupled_block{w.Cas, iA, 0, np, nu, -1.0},   coupled_block{w.Caw, iA, iW, np, np, -1.0},
      coupled_block{w.Caa, iA, iA, np, np, -1.0},  coupled_block{w.Mss, 0, 0, nu, nu, 1.0},
      coupled_block{w.Mws, iW, 0, np, nu, -1.0},   coupled_block{w.Mas, iA, 0, np, nu, -1.0}};
  using cm = coupled_matrix;
  constexpr std::array<coupled_matrix, 18> kinds{
      cm::stiffness, cm::stiffness, cm::stiffness, cm::stiffness, cm::stiffness, cm::stiffness,
      cm::stiffness, cm::stiffness, cm::stiffness, cm::damping,   cm::damping,   cm::damping,
      cm::damping,   cm::damping,   cm::damping,   cm::mass,      cm::mass,      cm::mass};
  create_coupled_system(kind, blocks, kinds, ndof, iW, iW + np, w.K, w.C, w.M);
  if (kind.is_dynamic != 0 && kind.initial_pass != 0)
    for (size_t i = 0; i < snp; ++i) w.M[(A + i) * snd + A + i] = -1.0;
  for (size_t i = 0; i < snu; ++i) w.R[i] = -w.f_s[i];
  for (size_t i = 0; i < snp; ++i) {
    w.R[W + i] = w.f_w[i];
    w.R[A + i] = w.f_a[i];
  }
  if (dynamic) {
    for (size_t i = 0; i < snu; ++i) {
      w.vb[i] = -w.v[i];
      w.ab[i] = -w.a[i];
    }
    for (size_t kn = 0; kn < snp; ++kn) {
      w.vb[W + kn] = el.v[dofs_per_node * kn + 2];
      w.ab[W + kn] = el.a[dofs_per_node * kn + 2];
      w.vb[A + kn] = el.v[dofs_per_node * kn + 3];
      w.ab[A + kn] = el.a[dofs_per_node * kn + 3];
    }
  }

  const std::span<const double> prev = coupled_previous_rhs(el, snd);
  solution_procedure_coupled(step, el.calculation, mat.mechanical, w.K, w.C, w.M, w.R, prev, w.vb, w.ab, w.f_int_b,
                             w.f_dyn_b, w.lhs_b);
  store_coupled_rhs(el, w.R);
  scatter_block_results(el, w.map, snd, w.f_int_b, w.f_dyn_b, w.f_body, w.lhs_b);
  // Mid-side pressures of both fields tied to their corners.
  tie_pressure_nodes(el, nnodes, np, dofs_per_node, 2, "UPP");
  tie_pressure_nodes(el, nnodes, np, dofs_per_node, 3, "UPP");

  if (any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs))
    write_upp_error_file(el, w, last, nnodes, istep, inc, iter);
}

}  // namespace radide
