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
#include "elements/point_kinematics.h"
#include "elements/point_state.h"
#include "elements/solution_procedure.h"
#include "elements/up_saturated_common.h"
#include "elements/up_terms.h"
#include "elements/up_unsaturated_common.h"
#include "elements/work_arena.h"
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
  std::span<double> bv_rate;  // derivative of the point's volume change by du (fem::point_strain)
  std::span<double> statev;
  std::span<int> map;

  upp_work(int nu_, int np_, int ndof_, int nnodes, int ntens, int nstatev) : nu(nu_), np(np_), ndof(ndof_) {
    const size_t su = z(nu), sp = z(np), nd = z(ndof), nn = z(nnodes);
    const size_t need = su * su + 2 * su * sp + 2 * sp * su + 4 * sp * sp + 2 * sp * su + 4 * sp * sp + su * su +
                        2 * sp * su + su + 2 * sp + nd + 4 * nd * nd + 5 * nd + 4 * su + 6 * sp + 2 * nn +
                        2 * dim * nn + z(ntens) * su + 2 * su + z(nstatev);
    work_arena arena(need, nd);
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
    bv_rate = arena.take(su);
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
  // Five significant digits in fields of 11: a negative value fits as well.
  const element_error_layout layout{.title = "UiPPj, Coupled threephasic element", .message = message,
                                    .dof_banner = "Active degrees of freedom per node are: u1, u2, (u3), pw, pa",
                                    .counts = counts, .fields = w.ndof, .digits = 5, .width = 11, .rhs = rhs,
                                    .matrices = matrices, .further = further, .called_with = called};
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
  // Where the rates are the increment's changes: S at the increment's start, the saturation of the
  // volume's term (n* S V grows by n* V dS + S_start d(n* V) exactly).
  bool increments = false;
  double S_start = 0.0;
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
// rho b), with its derivatives (ds/dpw = -1, ds/dpa = +1); S div v takes S_start where the rates
// are the increment's changes.
void add_fluid_balance(const fluid_point& p, const fluid_phase& f, const fluid_rows& r) {
  const std::span<const double> Np = p.Np;
  const size_t np = Np.size();
  double conv = 0.0;  // q_old . grad p
  for (size_t c = 0; c < dim; ++c) conv += f.q_old[c] * f.grad_p[c];
  const double S_volume = f.increments ? f.S_start : f.S;
  double storage = p.nstar * (f.S / f.K_bulk) * f.p_rate + S_volume * p.div_v + conv / f.K_bulk;
  if (f.S_rate != 0.0) storage += p.nstar * f.S_rate;
  for (size_t i = 0; i < np; ++i) {
    r.f[i] += Np[i] * storage * p.dVf;
    r.f[i] += f.mobility * (f.Gkg[i] - f.rho * p.g * p.Gkd[i]) * p.dVf;
  }
  double ks = (f.S / f.K_bulk) * f.p_rate;
  if (f.S_rate != 0.0) ks += f.S_rate;
  add_dyad(r.Ks, ks * p.bstar * p.dVf, Np, p.bv);
  add_dyad(r.Cs, S_volume * p.dVf, Np, p.bv);
  // Storage and its pressure derivatives through S(s) and through kr(S(s)).
  add_dyad(f.self_is_air ? r.Ca : r.Cw, p.nstar * (f.S / f.K_bulk) * p.dVf, Np, Np);
  if (f.dS_ds != 0.0) {
    add_dyad(r.Cw, -f.dS_ds * p.nstar * p.dVf, Np, Np);
    add_dyad(r.Ca, f.dS_ds * p.nstar * p.dVf, Np, Np);
    const double kp = f.dS_ds * ((p.nstar / f.K_bulk) * f.p_rate + (f.increments ? 0.0 : p.div_v)) * p.dVf;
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

namespace {

// What an evaluation keeps from point to point: the hydraulic records (the retention record of
// this thread keeps its parameter list's storage), the point's material record and strain
// increment, and what the error file shows of the point evaluated last.
thread_local saturation_ty sat;

struct upp_eval {
  rel_perm_water_ty krw;
  rel_perm_air_ty kra;
  upp_point_report last;
  umat_io io;
  voigt6 dstrain{};
};

// The state of one point: volumes, velocity divergence and solid acceleration, both pressures
// with their start values, rates and gradients, the suction, void ratio and porosities, the
// retention and Bishop values, the mixture density, the permeability and the mobilities.
struct upp_point {
  double dV = 0.0, dVf = 0.0, div_v = 0.0, V0 = 0.0;  // V0 the reference volume
  std::array<double, dim> a_s{}, grad_pw{}, grad_pa{};
  double pw = 0.0, pw0 = 0.0, pwdot = 0.0, pa = 0.0, pa0 = 0.0, padot = 0.0, s = 0.0, s0 = 0.0, ds = 0.0;
  double e = 0.0, n0 = 0.0, nstar0 = 0.0, e1 = 0.0, n = 0.0, nstar = 0.0, n_ref = 0.0;
  // The point's volume over the volume it is integrated on: J of the total strain without finite
  // deformation (the integration volume is the reference one), 1 with it.
  double volume_share = 1.0;
  double Se = 0.0, Se0 = 0.0, Sw = 0.0, dSe_ds = 0.0, Se_rate = 0.0, rho_ref = 0.0, chi = 0.0, chi0 = 0.0, dchi = 0.0;
  voigt6 dsig_ds{};  // the effective stress's derivative by the suction (unsaturated models)
  std::array<double, dim * dim> k{};
  double mob_w = 0.0, mob_a = 0.0;
};

// Whether the rates of the fluid balances are the increment's changes over dt: transient steps
// and the increments of implicit dynamic steps (not the passes of the initial accelerations), so
// that the fluids stored over an increment are the changes of their contents whatever the
// integrator.
bool increment_rates(const step_ty& step) {
  const calculation_ty& kind = step.calculation;
  if (!(step.time.dt > 0.0) || kind.is_explicit != 0) return false;
  if (kind.is_dynamic != 0) return kind.dynamic_initial == 0 && kind.initial_pass == 0;
  return kind.is_transient != 0;
}

// Fields from the node-order vectors (stride four); the pressure rates of an implicit dynamic
// increment are its increments over dt.
void upp_gather(const element_call& c, upp_work& w) {
  const element_base_ty& el = c.el;
  const calculation_ty& kind = c.step.calculation;
  const bool geostatic = kind.is_geostatic != 0, dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  // The Newmark velocity of an implicit dynamic increment is not its change over dt (a transient
  // step's velocity is).
  const bool increments = increment_rates(c.step) && kind.is_dynamic != 0;
  const double dt = c.step.time.dt;
  for (size_t k = 0; k < z(c.nnodes); ++k)
    for (size_t d = 0; d < dim; ++d) {
      const size_t from = dofs_per_node * k + d, to = dim * k + d;
      w.u[to] = el.u[from];
      w.du[to] = el.du[from];
      w.v[to] = geostatic ? 0.0 : el.v[from];
      w.a[to] = dynamic ? el.a[from] : 0.0;
    }
  for (size_t k = 0; k < z(c.np); ++k) {
    const size_t iw = dofs_per_node * k + 2, ia = iw + 1;
    w.pw[k] = el.u[iw];
    w.dpw[k] = el.du[iw];
    w.pwdot[k] = geostatic ? 0.0 : increments ? el.du[iw] / dt : el.v[iw];
    w.pa[k] = el.u[ia];
    w.dpa[k] = el.du[ia];
    w.padot[k] = geostatic ? 0.0 : increments ? el.du[ia] / dt : el.v[ia];
  }
}

// Shape functions, strain increment and volumes of point ip, the volumetric row, the velocity
// divergence, the solid acceleration, both pressures and the suction. False on a cutback
// request of the kinematics.
bool point_kinematics(const element_call& c, upp_work& w, int ip, upp_eval& ev, upp_point& pt) {
  const element_base_ty& el = c.el;
  const size_t snn = z(c.nnodes), snu = z(c.nu), nt = z(c.type.ntens);
  const fem::element_point geo = fem::point_at(fem::shape_table(c.type.shape, c.nnodes, c.type.ngp), ip, el.coords);
  const fem::element_point pres = fem::point_of_field(fem::shape_table(c.type.shape, c.np_nodes, c.type.ngp), geo);
  std::copy(geo.n.begin(), geo.n.end(), w.Nu.begin());
  std::copy(pres.n.begin(), pres.n.end(), w.Np.begin());
  const fem::nodal_displacements nodes{el.coords, w.u, w.du};
  fem::point_strain strain{0.0, w.dNu, w.B, {}, 0.0, w.bv_rate};
  const int status = strain_at(c, geo, nodes, ev.io, strain);
  pt.dV = strain.dvol;
  ev.dstrain = {};
  for (size_t r = 0; r < nt; ++r) ev.dstrain[r] = strain.dstrain[r];
  if (status != fem::strain_ok) return false;
  ev.last.dV = pt.dV;
  pt.V0 = c.step.nlgeom != 0 ? reference_volume_at(c, geo) : pt.dV;
  if (pt.dV < 0.0) write_upp_error_file(el, w, ev.last, c.nnodes, c.kstep, c.kinc, c.iter);
  fem::point_derivatives pressure{0.0, w.dNp};
  const int pressure_status = derivatives_at(c, pres, geo, nodes, pressure);
  pt.dVf = pressure.dvol;
  if (pressure_status != fem::strain_ok) return false;
  if (pt.dVf < 0.0) write_upp_error_file(el, w, ev.last, c.nnodes, c.kstep, c.kinc, c.iter);

  // Volumetric row, velocity divergence (where the rates are increments the increment's volume
  // change over dt: a rigid motion changes no volume and a prescribed jump counts in full), solid
  // acceleration.
  for (size_t j = 0; j < snu; ++j) w.bv[j] = w.B[j] + w.B[snu + j] + w.B[2 * snu + j];
  const calculation_ty& kind = c.step.calculation;
  if (increment_rates(c.step))
    pt.div_v = strain.volume_change / c.step.time.dt;
  else
    for (size_t j = 0; j < snu; ++j) pt.div_v += w.bv_rate[j] * w.v[j];
  if (kind.is_dynamic != 0 || kind.is_explicit != 0)
    for (size_t k = 0; k < snn; ++k)
      for (size_t d = 0; d < dim; ++d) pt.a_s[d] += w.Nu[k] * w.a[k * dim + d];

  // Pressures, rates, gradients and the suction.
  for (size_t k = 0; k < z(c.np); ++k) {
    pt.pw += w.Np[k] * w.pw[k];
    pt.pw0 += w.Np[k] * (w.pw[k] - w.dpw[k]);
    pt.pwdot += w.Np[k] * w.pwdot[k];
    pt.pa += w.Np[k] * w.pa[k];
    pt.pa0 += w.Np[k] * (w.pa[k] - w.dpa[k]);
    pt.padot += w.Np[k] * w.padot[k];
    for (size_t d = 0; d < dim; ++d) {
      pt.grad_pw[d] += w.dNp[k * dim + d] * w.pw[k];
      pt.grad_pa[d] += w.dNp[k * dim + d] * w.pa[k];
    }
  }
  pt.s = std::max(pt.pa - pt.pw, 0.0);
  pt.s0 = std::max(pt.pa0 - pt.pw0, 0.0);
  pt.ds = pt.s - pt.s0;
  return true;
}

// The void ratio and porosities, the retention state at the start (recomputed from the start
// suction in the first increment of the analysis, otherwise the stored one) and at the end of
// the increment with the rate of Se (zero at step time zero), the mixture density, Bishop's
// parameter and the material. False on a cutback request.
bool point_state(const element_call& c, int ip, upp_eval& ev, upp_point& pt) {
  const material_ty& mat = c.mat;
  const integration_point_obj& conv = c.el.ip_conv[z(ip)];
  const double Sres = mat.hydraulic.s_res;
  const bool first = up_first_increment_of_analysis(c.step, c.kstep, c.kinc);
  pt.e = conv.void_ratio;
  pt.n0 = pt.e / (1.0 + pt.e);
  pt.nstar0 = (1.0 - Sres) * pt.n0;
  const voigt6& dstrain = ev.dstrain;
  umat_io& io = ev.io;
  // The grains keep their volume: (1 - n) J constant, J = V / V0 of the total strain.
  const bool finite = c.step.nlgeom != 0;
  const double j_old = volume_ratio(io.strain[0] + io.strain[1] + io.strain[2], finite);
  const double j_new = volume_ratio(io.strain[0] + io.strain[1] + io.strain[2] + dstrain[0] + dstrain[1] + dstrain[2],
                                    finite);
  pt.n = porosity_after(pt.n0, j_old, j_new);
  pt.e1 = pt.n / (1.0 - pt.n);
  const double de = pt.e1 - pt.e;
  pt.nstar = (1.0 - Sres) * pt.n;
  pt.n_ref = 1.0 - (1.0 - pt.n) * j_new;
  pt.volume_share = finite ? 1.0 : j_new;

  up_retention_start(sat, mat.hydraulic,
                     {first, c.el.label, ip + 1, c.kstep, c.kinc, pt.s0, pt.e, out(conv.svars, out_sat_eff)});
  pt.chi0 = out(conv.svars, out_chi);
  if (first) {
    double dchi0 = 0.0;
    bishop_effective_stress(sat.Se0, pt.s0, 0.0, Sres, mat.bishop, pt.chi0, dchi0);
  }
  for (int i = 0; i < c.type.ntens; ++i) io.strain[z(i)] += dstrain[z(i)];
  io.dstrain = dstrain;

  soil_water_retention_curve(sat, c.el.label, ip + 1, c.kstep, c.kinc, pt.s, pt.ds, pt.e, de);
  pt.Se = sat.Se;
  pt.Sw = sat.Sw;
  pt.dSe_ds = sat.dSe_ds;
  // The rate of Se: in transient and implicit dynamic steps its change over the increment, so that
  // the fluids stored over an increment are the changes of their contents whatever slope the
  // Jacobian option takes.
  pt.Se0 = sat.Se0;
  if (c.step.time.t == 0.0)
    pt.Se_rate = 0.0;
  else if (increment_rates(c.step))
    pt.Se_rate = sat.dSe / c.step.time.dt;
  else
    pt.Se_rate = pt.dSe_ds * (pt.padot - pt.pwdot) - (1.0 + pt.e) * sat.dSe_de * pt.div_v;
  sat.Se_aux = pt.Se_rate;
  const double rho_s = phase_value(mat.density, 0), rho_w = phase_value(mat.density, 1);
  const double rho_a = phase_value(mat.density, 2);
  // Mass per reference volume: the grains and the fluids of the reference pores at the current
  // saturation.
  pt.rho_ref = (1.0 - pt.n_ref) * rho_s + pt.n_ref * (pt.Sw * rho_w + (1.0 - pt.Sw) * rho_a);
  bishop_effective_stress(pt.Se, pt.s, pt.dSe_ds, Sres, mat.bishop, pt.chi, pt.dchi);

  io.chi = &pt.chi;
  io.unsat2 = &pt.chi0;
  io.sat = &sat;
  io.suction = &pt.s;
  io.dsuction = &pt.ds;
  io.dsig_ds = &pt.dsig_ds;
  material_master(io);
  return !io.cutback;
}

// Momentum balance of the mixture (times dV): effective stress, its change with the suction
// (d sigma' / d pw = -(d sigma' / ds), d / d pa = +), the pore pressures in the total stress
// sigma' - (pa - chi s) m with s = pa - pw uncut (the tangent the derivative of this residual,
// chi and its derivative dchi by the suction), the weight of the mixture (a fixed mass of grains
// and the fluids of the reference pores, on the reference volume) and its change with the
// suction, and the mass.
void add_momentum(const element_call& c, upp_work& w, const upp_eval& ev, const upp_point& pt) {
  const size_t snu = z(c.nu), snp = z(c.np), snn = z(c.nnodes), nt = z(c.type.ntens);
  const std::span<const double> Np = w.Np.first(snp), Nu = w.Nu.first(snn);
  const std::span<const double> d = c.el.bf_direction.first(dim);
  const double g = c.el.bf_magnitude, dV = pt.dV;
  const double rho_w = phase_value(c.mat.density, 1);
  const double rho_a = phase_value(c.mat.density, 2);
  const umat_io& io = ev.io;
  add_internal_force(w.f_s, w.B, std::span<const double>(io.stress.data(), nt), dV);
  for (size_t j = 0; j < snu; ++j) {
    double bs = 0.0;
    for (size_t r = 0; r < nt; ++r) bs += w.B[r * snu + j] * pt.dsig_ds[r];
    if (bs == 0.0) continue;
    for (size_t l = 0; l < snp; ++l) {
      w.Ksw[j * snp + l] -= bs * Np[l] * dV;
      w.Ksa[j * snp + l] += bs * Np[l] * dV;
    }
  }
  add_stiffness(w.Kss, w.B, io.tangent, c.type.ntens, dV);
  const double s_raw = pt.pa - pt.pw;
  for (size_t j = 0; j < snu; ++j) w.f_s[j] -= (pt.pa - pt.chi * s_raw) * w.bv[j] * dV;
  add_dyad(w.Ksw, -(pt.chi + pt.dchi * s_raw) * dV, w.bv, Np);
  add_dyad(w.Ksa, -(1.0 - pt.chi - pt.dchi * s_raw) * dV, w.bv, Np);
  if (c.step.nlgeom != 0) {
    // Balanced on the configuration at the end of the increment: the total stress's terms of the
    // moving configuration.
    voigt6 total{};
    for (size_t r = 0; r < nt; ++r) total[r] = io.stress[r];
    for (size_t r = 0; r < 3; ++r) total[r] -= pt.pa - pt.chi * s_raw;
    add_current_configuration_stiffness(w.Kss, w.B, std::span<const double>(total.data(), nt), c.type.ntens, dV);
  }
  const double dweight_ds = pt.dSe_ds * (rho_w - rho_a) * g * (1.0 - c.mat.hydraulic.s_res) * pt.n_ref * pt.V0;
  add_body_force(w.f_s, w.f_body, Nu, d, pt.rho_ref, g, pt.V0);
  if (dweight_ds != 0.0)
    for (size_t kn = 0; kn < snn; ++kn)
      for (size_t k = 0; k < dim; ++k) {
        const size_t r = dim * kn + k;
        const double row = d[k] * w.Nu[kn];
        if (row == 0.0) continue;
        for (size_t j = 0; j < snp; ++j) {
          w.Ksw[r * snp + j] += row * dweight_ds * Np[j];
          w.Ksa[r * snp + j] -= row * dweight_ds * Np[j];
        }
      }
  const calculation_ty& kind = c.step.calculation;
  if (kind.is_dynamic != 0 || kind.is_explicit != 0) add_mass(w.Mss, c.nu, Nu, pt.rho_ref, 2, pt.V0);
}

// The modulus of the air's storage over an increment that starts at the air pressure pa0. The
// air's density grows linearly with its pressure, rho_a = rho_a,ref (1 + pa / Ka) (Boyle's law,
// Ka the absolute pressure of the reference state), so its mass per reference density changes by
// (1 + pa0 / Ka) dV_a + V_a,end dpa / Ka over an increment, exactly. Divided by the start density
// ratio this is the balance of the increment's air volumes with the modulus Ka + pa0: the air
// held then stays the same over any number of increments. An air pressure that takes the
// absolute pressure below a hundredth of the reference one counts at that hundredth.
double air_storage_modulus(const material_ty& mat, double pa0) {
  const double given = phase_value(mat.bulk_modulus, 1);
  const double K_a = given == 0.0 ? 1.0 : given;
  return std::max(K_a + pa0, 0.01 * K_a);
}

// Mass balances of the pore water and of the pore air (times dVf), the latter at every point,
// with the permeability and both relative permeabilities; the Darcy velocities from the
// mobilities into the error report. b_v* = (1 - n*_0) b_v is the volume derivative of n*.
void add_fluid_balances(const element_call& c, upp_work& w, int ip, upp_eval& ev, upp_point& pt) {
  const material_ty& mat = c.mat;
  const size_t snu = z(c.nu), snp = z(c.np), snn = z(c.nnodes);
  const std::span<const double> d = c.el.bf_direction;
  const double g = c.el.bf_magnitude, dVf = pt.dVf, Se = pt.Se, dSe_ds = pt.dSe_ds;
  const double rho_w = phase_value(mat.density, 1), rho_a = phase_value(mat.density, 2);
  const double K_w = phase_value(mat.bulk_modulus, 0);
  const double K_a = air_storage_modulus(mat, pt.pa0);
  const double mu_w = phase_value(mat.dynamic_viscosity, 0), mu_a = phase_value(mat.dynamic_viscosity, 1);

  // Permeability and relative permeabilities; Darcy velocities from the mobilities.
  std::array<double, dim * dim>& k = pt.k;
  get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, pt.n0, 2, k);
  ev.krw.relative_permeability_water(mat.relative_permeability, c.el.label, ip + 1, c.kstep, c.kinc, Se, pt.Se_rate);
  ev.kra.relative_permeability_air(mat.relative_permeability, c.el.label, ip + 1, c.kstep, c.kinc, Se);
  pt.mob_w = ev.krw.t / mu_w;
  pt.mob_a = ev.kra.t / mu_a;
  const double mob_w = pt.mob_w, mob_a = pt.mob_a;
  std::array<double, dim> q_w{}, q_a{};
  for (size_t i = 0; i < dim; ++i)
    for (size_t m = 0; m < dim; ++m) {
      q_w[i] += mob_w * k[i * dim + m] * (rho_w * (g * d[m] - pt.a_s[m]) - pt.grad_pw[m]);
      q_a[i] += mob_a * k[i * dim + m] * (rho_a * (g * d[m] - pt.a_s[m]) - pt.grad_pa[m]);
    }
  // The air velocity of the previous evaluation of this point (convection of the air density).
  const std::vector<double>& svars = c.el.ip[z(ip)].svars;
  const std::array<double, dim> q_a_old{out(svars, out_darcy_a), out(svars, out_darcy_a + 1)};

  // Flux parts per pressure node: G_j . k d, G_j . k grad p, and G_j . k (for the inertia).
  std::array<double, 4> Gkd{}, Gkgw{}, Gkga{};
  std::array<std::array<double, dim>, 4> Gk{};
  for (size_t j = 0; j < snp; ++j) {
    const double* G = w.dNp.data() + j * dim;
    for (size_t i = 0; i < dim; ++i)
      for (size_t m = 0; m < dim; ++m) Gk[j][i] += G[m] * k[m * dim + i];
    for (size_t i = 0; i < dim; ++i) {
      Gkd[j] += Gk[j][i] * d[i];
      Gkgw[j] += Gk[j][i] * pt.grad_pw[i];
      Gkga[j] += Gk[j][i] * pt.grad_pa[i];
    }
  }
  // The fluids' pore share on the integration volume: n* V / dVf (the exact change of n* S V is
  // n* V dS + S_start d(n* V) also without finite deformation).
  // Its derivative by the volumetric strain: (1 - Sres) of n J = J - (1 - n_start) J_start without
  // finite deformation, (1 - n*_0) of n* with it.
  const double dshare = c.step.nlgeom != 0 ? 1.0 - pt.nstar0 : 1.0 - mat.hydraulic.s_res;
  const fluid_point fp{w.Np.first(snp), w.bv_rate, w.dNp, Gk, Gkd, pt.nstar * pt.volume_share, dshare, pt.div_v, g,
                       dVf};
  const bool increments = increment_rates(c.step);
  add_fluid_balance(fp,
                    {Se, dSe_ds, pt.Se_rate, pt.pwdot, K_w, mob_w, rho_w, mu_w, ev.krw.dk_dSe * dSe_ds, Gkgw,
                     pt.grad_pw, {}, false, increments, pt.Se0},
                    {w.f_w, w.Kws, w.Kww, w.Kwa, w.Cws, w.Cww, w.Cwa});
  add_fluid_balance(fp,
                    {1.0 - Se, -dSe_ds, -pt.Se_rate, pt.padot, K_a, mob_a, rho_a, mu_a, ev.kra.dk_dSe * dSe_ds, Gkga,
                     pt.grad_pa, q_a_old, true, increments, 1.0 - pt.Se0},
                    {w.f_a, w.Kas, w.Kaw, w.Kaa, w.Cas, w.Caw, w.Caa});

  // Acceleration coupling of both flows: rho kr / mu (G_j . k) N_u.
  const calculation_ty& kind = c.step.calculation;
  if (kind.is_dynamic != 0 || kind.is_explicit != 0)
    for (size_t j = 0; j < snp; ++j)
      for (size_t l = 0; l < snn; ++l)
        for (size_t i = 0; i < dim; ++i) {
          w.Mws[j * snu + dim * l + i] += rho_w * mob_w * Gk[j][i] * w.Nu[l] * dVf;
          w.Mas[j * snu + dim * l + i] += rho_a * mob_a * Gk[j][i] * w.Nu[l] * dVf;
        }

  upp_point_report& last = ev.last;
  last.Se = Se;
  last.dSe_ds = dSe_ds;
  last.krw = ev.krw.t;
  last.dkrw = ev.krw.dk_dSe;
  last.kra = ev.kra.t;
  last.dkra = ev.kra.dk_dSe;
  last.q_w = q_w;
  last.q_a = q_a;
}

// The point's record: stress, strain, state, void ratio and the element variables.
void store_point(const element_call& c, int ip, const upp_eval& ev, const upp_point& pt) {
  integration_point_obj& cur = c.el.ip[z(ip)];
  store_point_state(cur, ev.io, c.mat, c.type.ntens);
  cur.void_ratio = pt.e1;
  for (size_t i = 0; i < dim; ++i) {
    put(cur.svars, out_darcy_w + i, ev.last.q_w[i]);
    put(cur.svars, out_darcy_a + i, ev.last.q_a[i]);
  }
  put(cur.svars, out_sat_eff, pt.Se);
  put(cur.svars, out_sat, pt.Sw);
  put(cur.svars, out_chi, pt.chi);
}

// Coupled system: K, C, M from the blocks (pressure rows negated), the right-hand side
// (-f_s, f_w, f_a), and in the initial-acceleration pass unit inertia on both pressure fields;
// through the solution procedure into node order, the mid-side pressures of both fields tied
// to their corners.
void upp_solve(const element_call& c, upp_work& w) {
  element_base_ty& el = c.el;
  const calculation_ty& kind = c.step.calculation;
  const int nu = c.nu, np = c.np, iW = nu, iA = nu + c.nnodes;
  const size_t snu = z(nu), snp = z(np), snd = z(c.ndof), W = snu, A = z(iA);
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
  create_coupled_system(kind, blocks, kinds, c.ndof, iW, iW + np, {w.K, w.C, w.M});
  // The rates of an implicit dynamic increment are its changes over dt, whose derivative by the
  // increment is 1 / dt; the procedure takes C to the Newmark velocity's gamma / (beta dt).
  if (kind.is_dynamic != 0 && increment_rates(c.step) && c.step.dynamic.gamma != 0.0)
    for (double& x : w.C) x *= c.step.dynamic.beta / c.step.dynamic.gamma;
  if (kind.is_dynamic != 0 && kind.initial_pass != 0)
    for (size_t i = 0; i < snp; ++i) w.M[(A + i) * snd + A + i] = -1.0;
  for (size_t i = 0; i < snu; ++i) w.R[i] = -w.f_s[i];
  for (size_t i = 0; i < snp; ++i) {
    w.R[W + i] = w.f_w[i];
    w.R[A + i] = w.f_a[i];
  }
  if (kind.is_dynamic != 0 || kind.is_explicit != 0) {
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
  solution_procedure_coupled(c.step, el.calculation, c.mat.mechanical, {w.K, w.C, w.M, w.R, prev, w.vb, w.ab, W, snd},
                             {w.f_int_b, w.f_dyn_b, w.lhs_b, latest_history(el, snd)});
  scatter_block_results(el, w.map, snd, w.f_int_b, w.f_dyn_b, w.f_body, w.lhs_b);
  tie_pressure_nodes(el, c.nnodes, np, dofs_per_node, 2, "UPP");
  tie_pressure_nodes(el, c.nnodes, np, dofs_per_node, 3, "UPP");
}

}  // namespace

void element_upp(const element_call& c) {
  const material_ty& mat = c.mat;
  if (mat.density.size() < 3 || mat.bulk_modulus.size() < 2 || mat.dynamic_viscosity.size() < 2)
    report_error("The element " + integer4_to_string(c.el.label) + " of type " + c.type.name +
                 " carries pore water and pore air: its material " + mat.name +
                 " needs PHASES=3 with three densities (grains, water, air), two bulk moduli and two dynamic "
                 "viscosities (water, air).");
  const int ngp = c.type.ngp;
  upp_work w(c.nu, c.np, c.ndof, c.nnodes, c.type.ntens, mat.mechanical.nstatev);
  upp_mapping_vector(c.nnodes, c.np_nodes, w.map);
  upp_gather(c, w);
  const calculation_ty& kind = c.step.calculation;
  const bool store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  upp_eval ev;
  for (int ip = 0; ip < ngp; ++ip) {
    ev.io = converged_point_io(c, ip, w.statev);
    upp_point pt;
    if (!point_kinematics(c, w, ip, ev, pt) || !point_state(c, ip, ev, pt)) {
      c.status = 1;
      return;
    }
    add_momentum(c, w, ev, pt);
    add_fluid_balances(c, w, ip, ev, pt);
    if (store_state) store_point(c, ip, ev, pt);
  }
  upp_solve(c, w);
  if (any_nan(c.el.f_int) || any_nan(c.el.f_dyn) || any_nan(c.el.lhs))
    write_upp_error_file(c.el, w, ev.last, c.nnodes, c.kstep, c.kinc, c.iter);
}

}  // namespace radide
