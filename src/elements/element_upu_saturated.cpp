#include "elements/element_upu_saturated.h"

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
#include "elements/point_kinematics.h"
#include "elements/point_state.h"
#include "elements/solution_procedure.h"
#include "elements/up_terms.h"
#include "elements/work_arena.h"
#include "fem/bmatrix.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "materials/material_master.h"
#include "materials/permeability.h"
#include "math/determinants_inverse.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

using std::size_t;

size_t z(int n) { return static_cast<size_t>(std::max(n, 0)); }

// Work arrays of one evaluation: views into a buffer of the evaluating thread that grows to the
// largest element once and is reused. K, C, M, lhs are ndof x ndof, row-major, in block order.
struct upu_scratch {
  std::span<double> K, C, M, lhs;
  std::span<double> r, vel, acc, f_int, f_dyn, f_body;
  std::span<double> f_u, f_p, f_w;
  std::span<double> u_s, du_s, v_s, a_s, u_w, du_w, v_w, a_w;
  std::span<double> p, dp, pdot;
  std::span<double> B_s, B_w;        // ntens x nu
  std::span<double> b_s, b_w;        // nu
  std::span<double> rate_s, rate_w;  // nu: derivatives of the volume changes by du_s, du_w
  std::span<double> dndx_s, dndx_w, dndx_p;
  std::span<double> statev, perm;
  std::span<int> map;

  upu_scratch(int ndim, int ndof, int nu, int nnodes, int np, int ntens, int nstatev) {
    const size_t nd = z(ndof), su = z(nu), nn = z(nnodes), sp = z(np), nt = z(ntens), sd = z(ndim);
    const size_t need = 4 * nd * nd + 6 * nd + 2 * su + sp + 8 * su + 3 * sp + 2 * nt * su + 2 * su + 3 * nn * sd +
                        z(nstatev) + sd * sd + 2 * su;
    work_arena arena(need, nd);
    const auto take = [&arena](size_t n) { return arena.take(n); };
    for (std::span<double>* b : {&K, &C, &M, &lhs}) *b = take(nd * nd);
    for (std::span<double>* b : {&r, &vel, &acc, &f_int, &f_dyn, &f_body}) *b = take(nd);
    f_u = take(su);
    f_w = take(su);
    f_p = take(sp);
    for (std::span<double>* b : {&u_s, &du_s, &v_s, &a_s, &u_w, &du_w, &v_w, &a_w}) *b = take(su);
    for (std::span<double>* b : {&p, &dp, &pdot}) *b = take(sp);
    B_s = take(nt * su);
    B_w = take(nt * su);
    b_s = take(su);
    b_w = take(su);
    rate_s = take(su);
    rate_w = take(su);
    dndx_s = take(nn * sd);
    dndx_w = take(nn * sd);
    dndx_p = take(nn * sd);
    statev = take(z(nstatev));
    perm = take(sd * sd);
    map = arena.take_int(nd);
  }
};

void set_svar(integration_point_obj& ip, int k, double v) {
  if (k < static_cast<int>(ip.svars.size())) ip.svars[z(k)] = v;
}

// b = B^T (1, 1, 1, 0, ...): the volumetric row of B (ntens x n).
void volumetric_row(std::span<const double> B, size_t n, std::span<double> b) {
  for (size_t j = 0; j < n; ++j) b[j] = B[j] + B[n + j] + B[2 * n + j];
}

double dot(std::span<const double> a, std::span<const double> b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Water-field stiffness in Voigt form: 12 / 6 on the normal block, 3 on the whole shear block.
double water_stiffness(int r, int c) {
  if (r < 3 && c < 3) return r == c ? 12.0 : 6.0;
  if (r >= 3 && c >= 3) return 3.0;
  return 0.0;
}

// The error file of the point evaluated last (its volume dvol and Darcy velocity q).
[[noreturn]] void write_upu_error_file(const element_call& c, const upu_scratch& s, double dvol,
                                      std::span<const double> q) {
  const std::array<element_error_block, 3> parts{
      element_error_block{"right-hand-side (rhs): linear momentum of the overall mixture", s.f_u},
      element_error_block{"right-hand-side (rhs): mass balance of pore water", s.f_p},
      element_error_block{"right-hand-side (rhs): linear momentum of water", s.f_w}};
  write_coupled_element_error_file(
      c.el,
      {"UiPjUi, Coupled threephasic element", "Active degrees of freedom per node are: u(1,2,3), pw, u(1,2,3)_w",
       c.nnodes, c.ndof, dvol, s.K, s.C, s.M, q, parts},
      c.kstep, c.kinc);
}

}  // namespace

void upu_mapping_vector(int nnodes, int np_nodes, int ndim, std::span<int> map) {
  const bool accepted = (ndim == 2 && nnodes == 4 && np_nodes == 4) ||
                        (ndim == 2 && nnodes == 6 && (np_nodes == 3 || np_nodes == 6)) ||
                        (ndim == 2 && nnodes == 8 && (np_nodes == 4 || np_nodes == 8)) ||
                        (ndim == 3 && (nnodes == 20 || nnodes == 27) && np_nodes == 8);
  const int stride = 2 * ndim + 1;
  if (!accepted || map.size() < z(stride * nnodes)) {
    std::fputs(" ERROR: create mapping vector, UPU\n", stdout);
    std::fflush(stdout);
    report_error("ERROR: create mapping vector, UPU (element with " + integer4_to_string(nnodes) + " nodes and " +
                 integer4_to_string(np_nodes) + " pressure nodes in " + integer4_to_string(ndim) + " dimensions)");
  }
  const int nu = ndim * nnodes, water = nu + nnodes;
  for (int k = 0; k < nnodes; ++k)
    for (int c = 0; c < stride; ++c) {
      int b;
      if (c < ndim) b = ndim * k + c;
      else if (c == ndim) b = nu + k;
      else b = water + ndim * k + (c - ndim - 1);
      map[z(stride * k + c)] = b;
    }
}

namespace {

// Constants of one evaluation: grain and water densities, water bulk modulus and viscosity,
// gravity magnitude and the step's kind.
struct upu_constants : phase_constants {
  bool dynamic = false, rate_terms = false, store_state = false;
  bool equal_order = false;  // pressure nodes at every node
  // The rates of the water's mass balance are the increment's changes over dt: transient steps
  // and the increments of implicit dynamic steps (not the passes of the initial accelerations).
  // The water held then changes by what flows in whatever the integrator.
  bool increment_rates = false;
  bool finite = false;       // finite deformation (NLGEOM)
  double dt = 0.0;
};

upu_constants constants_of(const element_call& c) {
  const calculation_ty& kind = c.step.calculation;
  upu_constants k;
  static_cast<phase_constants&>(k) = phase_constants_of(c);
  k.dynamic = kind.is_dynamic != 0;
  k.rate_terms = k.dynamic || kind.is_transient != 0;
  k.store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  k.equal_order = c.nnodes == c.np_nodes;
  const bool implicit_increment = k.dynamic && kind.dynamic_initial == 0 && kind.initial_pass == 0;
  k.increment_rates = c.step.time.dt > 0.0 && ((kind.is_transient != 0 && !k.dynamic) || implicit_increment);
  k.finite = c.step.nlgeom != 0;
  k.dt = c.step.time.dt;
  return k;
}

// Solid and water displacements, velocities and accelerations and the pressures from the
// node-wise vectors (2 ndim + 1 dofs per node: solid, pressure, water); the pressure rates of an
// implicit dynamic increment are its increments over dt (its velocities are Newmark's).
void split_fields(const element_call& c, upu_scratch& s, const upu_constants& kc) {
  const bool dynamic = kc.dynamic;
  const element_base_ty& el = c.el;
  const int ndim = c.ndim, stride = 2 * ndim + 1;
  for (int k = 0; k < c.nnodes; ++k)
    for (int d = 0; d < ndim; ++d) {
      const size_t b = z(k * ndim + d), is = z(stride * k + d), iw = z(stride * k + ndim + 1 + d);
      s.u_s[b] = el.u[is];
      s.du_s[b] = el.du[is];
      s.v_s[b] = el.v[is];
      s.u_w[b] = el.u[iw];
      s.du_w[b] = el.du[iw];
      s.v_w[b] = el.v[iw];
      if (dynamic) {
        s.a_s[b] = el.a[is];
        s.a_w[b] = el.a[iw];
      }
    }
  for (int kp = 0; kp < c.np; ++kp) {
    const size_t i = z(stride * kp + ndim);
    s.p[z(kp)] = el.u[i];
    s.dp[z(kp)] = el.du[i];
    s.pdot[z(kp)] = kc.increment_rates && dynamic ? el.du[i] / kc.dt : el.v[i];
  }
}

// One point: its data of the displacement and pressure interpolations, the solid's strain chain,
// the water's and the pressure's derivatives, and the point values of the fields.
struct upu_point {
  fem::element_point pt, pp;
  fem::point_strain solid;
  double dvol_w = 0.0, dvol_p = 0.0;
  std::array<double, 6> deps_w{};
  std::array<double, 3> dv{}, grad_p{};  // v_w - v_s, grad p
  // v_w - v_s of the water's mass balance: dv, or in an implicit dynamic increment the increments
  // of both displacements over dt.
  std::array<double, 3> dv_mass{};
  double p = 0.0, pdot = 0.0, div_vs = 0.0, div_vw = 0.0, gradp_dv = 0.0;
  double n0 = 0.0, n = 0.0, e = 0.0;  // porosity at the start and the end of the increment, void ratio at the end
  double n_ref = 0.0, V0 = 0.0;       // porosity and volume of the point's reference configuration
};

// Water and pressure kinematics on the water's configuration, volumetric rows and point values.
// The divergences of both velocities are, where the rates are increments (k.increment_rates), the
// volume changes of the increment over dt (a rigid motion changes no volume, a prescribed jump
// counts in full), otherwise the rate rows times the velocities.
int water_kinematics(const element_call& c, const upu_constants& k, upu_scratch& s, upu_point& q) {
  const int ndim = c.ndim, ntens = c.type.ntens;
  const size_t snu = z(c.nu), sd = z(ndim);
  const fem::nodal_displacements water{c.el.coords, s.u_s, s.du_s};  // the mesh moves with the solid
  fem::point_derivatives w{0.0, s.dndx_w}, pr{0.0, s.dndx_p};
  if (derivatives_at(c, q.pt, q.pt, water, w) != fem::strain_ok ||
      derivatives_at(c, q.pp, q.pt, water, pr) != fem::strain_ok)
    return fem::strain_cutback;
  q.dvol_w = w.dvol;
  q.dvol_p = pr.dvol;
  std::array<double, 3> x_w{};
  for (int k = 0; k < c.nnodes; ++k)
    for (int i = 0; i < ndim; ++i) {
      const size_t b = z(k * ndim + i);
      x_w[z(i)] += q.pt.n[z(k)] * (c.el.coords[b] + (c.step.nlgeom ? s.u_s[b] : 0.0));
    }
  fem::b_to_voigt(fem::stress_state::of(c.type), c.nnodes, c.el.label, s.dndx_w, q.pt.n, x_w[0], s.B_w);
  volumetric_row(s.B_s, snu, s.b_s);
  volumetric_row(s.B_w, snu, s.b_w);
  for (int r = 0; r < ntens; ++r) q.deps_w[z(r)] = dot(std::span<const double>(s.B_w.data() + z(r) * snu, snu), s.du_w);
  std::array<double, 3> vs{}, vw{};
  for (int k = 0; k < c.nnodes; ++k)
    for (int d = 0; d < ndim; ++d) {
      vs[z(d)] += q.pt.n[z(k)] * s.v_s[z(k * ndim + d)];
      vw[z(d)] += q.pt.n[z(k)] * s.v_w[z(k * ndim + d)];
    }
  for (int k = 0; k < c.np; ++k) {
    q.p += q.pp.n[z(k)] * s.p[z(k)];
    q.pdot += q.pp.n[z(k)] * s.pdot[z(k)];
    for (int d = 0; d < ndim; ++d) q.grad_p[z(d)] += s.dndx_p[z(k * ndim + d)] * s.p[z(k)];
  }
  for (size_t d = 0; d < sd; ++d) q.dv[d] = vw[d] - vs[d];
  q.dv_mass = q.dv;
  if (k.increment_rates && k.dynamic) {
    q.dv_mass = {};
    for (int kn = 0; kn < c.nnodes; ++kn)
      for (int d = 0; d < ndim; ++d) {
        const size_t b = z(kn * ndim + d);
        q.dv_mass[z(d)] += q.pt.n[z(kn)] * (s.du_w[b] - s.du_s[b]) / k.dt;
      }
  }
  double change_w = 0.0;
  if (c.step.nlgeom != 0) {
    // Per volume of the skeleton's configuration at the end of the increment, as the skeleton's.
    change_w = fem::volume_change_per_end(s.dndx_w, q.pt.n, s.du_w, ndim, c.type.axisymmetric, x_w[0], s.rate_w);
  } else {
    std::copy(s.b_w.begin(), s.b_w.end(), s.rate_w.begin());
    change_w = dot(s.b_w, s.du_w);
  }
  if (k.increment_rates) {
    q.div_vs = q.solid.volume_change / k.dt;
    q.div_vw = change_w / k.dt;
  } else {
    q.div_vs = dot(s.rate_s, s.v_s);
    q.div_vw = dot(s.rate_w, s.v_w);
  }
  for (size_t d = 0; d < sd; ++d) q.gradp_dv += q.grad_p[d] * q.dv_mass[d];
  return fem::strain_ok;
}

// Volume ratio J = det(dx/dX) of the solid's total displacement at natural coordinates xi (in
// axisymmetry times r / R).
double volume_ratio_at(const element_call& c, const upu_scratch& s, std::span<const double> xi) {
  const int ndim = c.ndim, nn = c.nnodes;
  std::array<double, 27 * 3> dn{};
  std::array<double, 27> n{};
  const std::span<double> dn_dxi(dn.data(), z(nn * ndim));
  fem::shape_function_derivative(dn_dxi, xi, ndim, nn, c.type.shape);
  mat33 now{}, ref{};
  now[2][2] = ref[2][2] = 1.0;
  double r_now = 0.0, r_ref = 0.0;
  if (c.type.axisymmetric) fem::shape_function(std::span<double>(n.data(), z(nn)), nn, xi, c.type.shape);
  for (int a = 0; a < nn; ++a)
    for (int i = 0; i < ndim; ++i) {
      const size_t b = z(a * ndim + i);
      const double X = c.el.coords[b], x = X + s.u_s[b];
      for (int j = 0; j < ndim; ++j) {
        now[z(i)][z(j)] += x * dn_dxi[z(a * ndim + j)];
        ref[z(i)][z(j)] += X * dn_dxi[z(a * ndim + j)];
      }
      if (i == 0) r_now += n[z(a)] * x, r_ref += n[z(a)] * X;
    }
  const double hoop = c.type.axisymmetric && r_ref > 0.0 ? r_now / r_ref : 1.0;
  return det3x3_r8(now) / det3x3_r8(ref) * hoop;
}

// Gradient of the porosity at a point, on the configuration of the water's derivatives (the
// solid's at the end of the increment): the grains keep their volume, so n = 1 - (1 - n_ref) / J
// and grad n = (1 - n) grad J / J, with grad J from central differences of J in the natural
// coordinates (the element's reference porosity taken as uniform).
std::array<double, 3> porosity_gradient(const element_call& c, const upu_scratch& s, const upu_point& q, double n) {
  const int ndim = c.ndim, nn = c.nnodes;
  constexpr double h = 1e-4;
  std::array<double, 3> xi{}, dj_dxi{}, grad{};
  for (int j = 0; j < ndim; ++j) xi[z(j)] = q.pt.xi[z(j)];
  const std::span<const double> at(xi.data(), z(ndim));
  const double J = volume_ratio_at(c, s, at);
  for (int k = 0; k < ndim; ++k) {
    xi[z(k)] += h;
    const double plus = volume_ratio_at(c, s, at);
    xi[z(k)] -= 2.0 * h;
    const double minus = volume_ratio_at(c, s, at);
    xi[z(k)] += h;
    dj_dxi[z(k)] = (plus - minus) / (2.0 * h);
  }
  // dxi/dx of the configuration: the inverse transpose of dx/dxi applied to dJ/dxi.
  std::array<double, 27 * 3> dn{};
  const std::span<double> dn_dxi(dn.data(), z(nn * ndim));
  fem::shape_function_derivative(dn_dxi, at, ndim, nn, c.type.shape);
  mat33 jac{};
  jac[2][2] = 1.0;
  for (int a = 0; a < nn; ++a)
    for (int i = 0; i < ndim; ++i) {
      const size_t b = z(a * ndim + i);
      const double x = c.el.coords[b] + (c.step.nlgeom != 0 ? s.u_s[b] : 0.0);
      for (int j = 0; j < ndim; ++j) jac[z(i)][z(j)] += x * dn_dxi[z(a * ndim + j)];
    }
  const mat33 inv = matinv3x3_r8(jac);
  for (int i = 0; i < ndim; ++i)
    for (int k = 0; k < ndim; ++k) grad[z(i)] += inv[z(k)][z(i)] * dj_dxi[z(k)];
  for (int i = 0; i < ndim; ++i) grad[z(i)] *= (1.0 - n) / J;
  return grad;
}

// Block accessors of the element matrices (block order: solid, pressure, water).
struct upu_blocks {
  upu_scratch& s;
  size_t n;
  double& K(size_t i, size_t j) const { return s.K[i * n + j]; }
  double& C(size_t i, size_t j) const { return s.C[i * n + j]; }
  double& M(size_t i, size_t j) const { return s.M[i * n + j]; }
};

// K(at + i, at + j) += sum over r, c of d(r, c) B_r[i] B_c[j] (B: ntens rows of n = B.size() / ntens
// columns), skipping the zero factors.
template <class Coefficient>
void add_btdb(const upu_blocks& m, size_t at, std::span<const double> B, int ntens, Coefficient d_of) {
  const size_t n = B.size() / z(ntens);
  for (int r = 0; r < ntens; ++r)
    for (int col = 0; col < ntens; ++col) {
      const double d = d_of(r, col);
      if (d == 0.0) continue;
      const double* Br = B.data() + z(r) * n;
      const double* Bc = B.data() + z(col) * n;
      for (size_t i = 0; i < n; ++i) {
        const double di = d * Br[i];
        if (di == 0.0) continue;
        for (size_t j = 0; j < n; ++j) m.K(at + i, at + j) += di * Bc[j];
      }
    }
}

// The finite-deformation terms of a stress balanced on the skeleton's configuration at the end
// of the increment (add_current_configuration_stiffness) into the rows at `row` and the skeleton's
// columns: the mixture's own block (row 0), the water's momentum (the water field's derivatives
// are those of the skeleton's configuration, so its B is the skeleton's).
void add_configuration_block(const upu_blocks& m, size_t row, std::span<const double> B, std::span<const double> sigma,
                             int ntens, double dvol) {
  const size_t snu = B.size() / z(ntens);
  std::array<double, 81 * 81> g{};
  const std::span<double> block(g.data(), snu * snu);
  add_current_configuration_stiffness(block, B, sigma, ntens, dvol);
  for (size_t i = 0; i < snu; ++i)
    for (size_t j = 0; j < snu; ++j) m.K(row + i, j) += block[i * snu + j];
}

// Mixture momentum: f_u = B^T sigma - p b_s - N rho_ref b V0 / dV, the body force of the fixed
// mass rho_ref V0 (mass per reference volume times the reference volume), the skeleton tangent
// and the pressure coupling.
void add_mixture_momentum(const element_call& c, const upu_constants& k, const upu_blocks& m, const upu_point& q,
                          const umat_io& io, double rho_ref) {
  upu_scratch& s = m.s;
  const int ndim = c.ndim, ntens = c.type.ntens;
  const size_t snu = z(c.nu), snp = z(c.np);
  const double dvol = q.solid.dvol;
  const std::span<const double> N = q.pt.n;
  for (size_t j = 0; j < snu; ++j) {
    double sum = 0.0;
    for (int r = 0; r < ntens; ++r) sum += s.B_s[z(r) * snu + j] * io.stress[z(r)];
    s.f_u[j] += (sum - q.p * s.b_s[j]) * dvol;
  }
  for (int a = 0; a < c.nnodes; ++a)
    for (int i = 0; i < ndim; ++i) {
      const size_t row = z(a * ndim + i);
      const double gi = k.g * c.el.bf_direction[z(i)];
      s.f_u[row] -= N[z(a)] * rho_ref * gi * q.V0;
      s.f_body[row] += N[z(a)] * rho_ref * gi * q.V0;
    }
  add_btdb(m, 0, s.B_s, ntens, [&](int r, int col) { return io.tangent[z(r)][z(col)] * dvol; });
  for (size_t i = 0; i < snu; ++i)
    for (size_t kp = 0; kp < snp; ++kp) m.K(i, snu + kp) -= s.b_s[i] * q.pp.n[kp] * dvol;
  if (k.finite) {
    // Balanced on the configuration at the end of the increment: the total stress's terms of the
    // moving configuration.
    voigt6 total{};
    for (int r = 0; r < ntens; ++r) total[z(r)] = io.stress[z(r)] - (r < 3 ? q.p : 0.0);
    add_configuration_block(m, 0, s.B_s, std::span<const double>(total.data(), z(ntens)), ntens, dvol);
  }
}

// Water mass balance: storage, the divergence of the skeleton's velocity and of the relative
// flux n (v_w - v_s) (with the porosity's gradient grad_n), its tangent and rate terms.
void add_water_mass_balance(const element_call& c, const upu_constants& k, const upu_blocks& m, const upu_point& q,
                            const std::array<double, 3>& grad_n) {
  upu_scratch& s = m.s;
  const int ndim = c.ndim;
  const size_t snu = z(c.nu), snp = z(c.np), sd = z(ndim), water = snu + z(c.nnodes);
  const double dvol_p = q.dvol_p, n = q.n, n0 = q.n0;
  const double storage = n / k.K_w;
  // The water's volume n dV changes with the skeleton's volume by (1 - n) of it, on the current
  // volume under finite deformation by all of it (the grains keep theirs).
  const double stored = c.step.nlgeom != 0 ? 1.0 : 1.0 - n0;
  const double coupling = stored * (q.pdot / k.K_w + (q.div_vw - q.div_vs) + q.gradp_dv / k.K_w);
  double gradn_dv = 0.0;
  for (size_t d = 0; d < sd; ++d) gradn_dv += grad_n[d] * q.dv_mass[d];
  for (size_t kp = 0; kp < snp; ++kp) {
    const double Nk = q.pp.n[kp];
    s.f_p[kp] += Nk * (storage * (q.pdot + q.gradp_dv) + q.div_vs + n * (q.div_vw - q.div_vs) + gradn_dv) * dvol_p;
    for (size_t j = 0; j < snu; ++j) m.K(snu + kp, j) += coupling * Nk * s.b_s[j] * dvol_p;
    for (size_t l = 0; l < snp; ++l) {
      double gl = 0.0;
      for (size_t d = 0; d < sd; ++d) gl += s.dndx_p[l * sd + d] * q.dv_mass[d];
      m.K(snu + kp, snu + l) += storage * Nk * gl * dvol_p;
      if (k.rate_terms) m.C(snu + kp, snu + l) += storage * Nk * q.pp.n[l] * dvol_p;
    }
    if (k.rate_terms)
      for (int b = 0; b < c.nnodes; ++b)
        for (int j = 0; j < ndim; ++j) {
          const size_t col = z(b * ndim + j);
          const double conv_term = (storage * q.grad_p[z(j)] + grad_n[z(j)]) * Nk * q.pt.n[z(b)] * dvol_p;
          m.C(snu + kp, col) += (1.0 - n) * Nk * s.rate_s[col] * dvol_p - conv_term;
          m.C(snu + kp, water + col) += n * Nk * s.rate_w[col] * dvol_p + conv_term;
        }
  }
}

// Gradient of the start pressures at the element's centre (reference coordinates).
void start_gradient_at_centre(const element_call& c, const upu_scratch& s, std::array<double, 3>& grad) {
  const int ndim = c.ndim, np = c.np;
  std::array<double, 3> xi{};
  if (c.type.shape == element_shape::triangular) xi = {1.0 / 3.0, 1.0 / 3.0, 0.0};
  if (c.type.shape == element_shape::tetrahedral) xi = {0.25, 0.25, 0.25};
  std::array<double, 27 * 3> dn{};
  const std::span<double> dn_dxi(dn.data(), z(np * ndim));
  fem::shape_function_derivative(dn_dxi, std::span<const double>(xi.data(), z(ndim)), ndim, np, c.type.shape);
  mat33 jac{};
  jac[2][2] = 1.0;
  std::array<double, 3> dp_dxi{};
  for (int a = 0; a < np; ++a) {
    const double p0 = s.p[z(a)] - s.dp[z(a)];
    for (int j = 0; j < ndim; ++j) {
      dp_dxi[z(j)] += dn_dxi[z(a * ndim + j)] * p0;
      for (int i = 0; i < ndim; ++i) jac[z(i)][z(j)] += c.el.coords[z(a * ndim + i)] * dn_dxi[z(a * ndim + j)];
    }
  }
  const mat33 inv = matinv3x3_r8(jac);
  grad = {};
  for (int i = 0; i < ndim; ++i)
    for (int k = 0; k < ndim; ++k) grad[z(i)] += inv[z(k)][z(i)] * dp_dxi[z(k)];
}

// Equal-order pressures (U4P4U4, U8P8U8) would oscillate from node to node in the undrained
// limit, where the pressure only constrains the volume: the fluid-pressure Laplacian of the
// stabilised u-p elements keeps them smooth.
void add_pressure_stabilisation(const element_call& c, const upu_constants& k, const upu_blocks& m, const upu_point& q,
                                const umat_io& io, double rho) {
  upu_scratch& s = m.s;
  const size_t snu = z(c.nu), snp = z(c.np), sd = z(c.ndim);
  std::array<double, 3> grad_start{};
  std::array<double, 9> kappa{};
  double scale = 0.0, p_scale = 0.0;
  for (size_t kp = 0; kp < snp; ++kp) {
    scale = std::max(scale, std::abs(s.p[kp] - s.dp[kp]));
    p_scale = std::max(p_scale, std::abs(s.p[kp]));
  }
  // The element's size along the flow: the direction of the start pressures' gradient at the
  // element's centre, the same for all its points. At a point away from the centre the gradient
  // of an equal-order quadratic pressure also holds the element's own variation across the flow,
  // which on an element wide across a one-dimensional flow would take its width for its size.
  start_gradient_at_centre(c, s, grad_start);
  for (size_t d = 0; d < sd * sd; ++d) kappa[d] = s.perm[d] / k.mu_w;
  const double h = fpl_element_size(std::span<const double>(c.el.coords.data(), sd * z(c.nnodes)), c.ndim, c.type.shape,
                                    std::span<const double>(grad_start.data(), sd), scale);
  const double storage = q.n / k.K_w;
  const double tau = fpl_tau({c.mat.fpl_alpha, h, 1.0, fpl_skeleton_modulus(io.tangent, c.type.ntens, c.step, rho, h),
                              storage, c.step.time.dt, std::span<const double>(q.grad_p.data(), sd),
                              std::span<const double>(kappa.data(), sd * sd), k.rho_w * k.g, p_scale});
  if (!(tau > 0.0)) return;
  for (size_t kp = 0; kp < snp; ++kp)
    for (size_t l = 0; l < snp; ++l) {
      double L = 0.0;
      for (size_t d = 0; d < sd; ++d) L += s.dndx_p[kp * sd + d] * s.dndx_p[l * sd + d];
      s.f_p[kp] += tau * L * s.pdot[l] * q.dvol_p;
      if (k.rate_terms) m.C(snu + kp, snu + l) += tau * L * q.dvol_p;
    }
}

// Water momentum: f_w = -p b_w + B_w^T (D_w deps_w) - N rho_w b + n N c (v_w - v_s), the water
// stiffness, the porosity derivative of the drag, the drag damping and the masses.
void add_water_momentum(const element_call& c, const upu_constants& k, const upu_blocks& m, const upu_point& q,
                        const std::array<double, 3>& drag) {
  upu_scratch& s = m.s;
  const int ndim = c.ndim, ntens = c.type.ntens;
  const size_t snu = z(c.nu), snp = z(c.np), water = snu + z(c.nnodes);
  const double dvol_w = q.dvol_w, n = q.n;
  const std::span<const double> N = q.pt.n;
  std::array<double, 6> sig_w{};
  for (int r = 0; r < ntens; ++r)
    for (int col = 0; col < ntens; ++col) sig_w[z(r)] += water_stiffness(r, col) * q.deps_w[z(col)];
  for (size_t j = 0; j < snu; ++j) {
    double sum = 0.0;
    for (int r = 0; r < ntens; ++r) sum += s.B_w[z(r) * snu + j] * sig_w[z(r)];
    s.f_w[j] += (sum - q.p * s.b_w[j]) * dvol_w;
    for (size_t kp = 0; kp < snp; ++kp) m.K(water + j, snu + kp) -= s.b_w[j] * q.pp.n[kp] * dvol_w;
  }
  add_btdb(m, water, s.B_w, ntens, [&](int r, int col) { return water_stiffness(r, col) * dvol_w; });
  if (k.finite) {
    // The pore pressure in the water's balance on the skeleton's moving configuration.
    voigt6 pressure{};
    for (size_t r = 0; r < 3; ++r) pressure[r] = -q.p;
    add_configuration_block(m, water, s.B_w, std::span<const double>(pressure.data(), z(ntens)), ntens, dvol_w);
  }
  for (int a = 0; a < c.nnodes; ++a)
    for (int i = 0; i < ndim; ++i) {
      const size_t row = z(a * ndim + i);
      const double Na = N[z(a)];
      const double water_weight = k.rho_w * k.g * c.el.bf_direction[z(i)] * dvol_w;
      s.f_w[row] += Na * (n * drag[z(i)] * q.dv[z(i)] * dvol_w - water_weight);
      s.f_body[water + row] += Na * water_weight;
      // Porosity derivative of the drag: the solid's volumetric row along the rows, the drag
      // vector along the columns.
      const double rows = (1.0 - q.n0) * s.b_s[row];
      if (rows != 0.0)
        for (int b = 0; b < c.nnodes; ++b)
          for (int j = 0; j < ndim; ++j)
            m.K(water + row, z(b * ndim + j)) += rows * N[z(b)] * drag[z(j)] * q.dv[z(j)] * dvol_w;
      for (int b = 0; b < c.nnodes; ++b) {
        const size_t col = z(b * ndim + i);
        const double NN = Na * N[z(b)];
        if (k.rate_terms) {
          m.C(water + row, col) -= n * drag[z(i)] * NN * dvol_w;
          m.C(water + row, water + col) += n * drag[z(i)] * NN * dvol_w;
        }
        if (k.dynamic) {
          m.M(row, col) += (1.0 - q.n_ref) * k.rho_s * NN * q.V0;
          m.M(row, water + col) += q.n_ref * k.rho_w * NN * q.V0;
          m.M(water + row, water + col) += k.rho_w * NN * dvol_w;
        }
      }
    }
}

// Right-hand side (the negative residual) and the rates of dynamic steps, in block order.
void assemble_rhs(const element_call& c, const upu_constants& k, upu_scratch& s) {
  const size_t snu = z(c.nu), water = snu + z(c.nnodes);
  for (size_t i = 0; i < snu; ++i) {
    s.r[i] = -s.f_u[i];
    s.r[water + i] = -s.f_w[i];
    if (k.dynamic) {
      s.vel[i] = -s.v_s[i];
      s.vel[water + i] = -s.v_w[i];
      s.acc[i] = -s.a_s[i];
      s.acc[water + i] = -s.a_w[i];
    }
  }
  for (size_t kp = 0; kp < z(c.np); ++kp) {
    s.r[snu + kp] = -s.f_p[kp];
    if (k.dynamic) s.vel[snu + kp] = c.el.v[z((2 * c.ndim + 1) * static_cast<int>(kp) + c.ndim)];
  }
}

}  // namespace

void element_upu_saturated(const element_call& c) {
  element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const material_ty& mat = c.mat;
  const int ndim = c.ndim, ntens = type.ntens;
  upu_scratch s(ndim, c.ndof, c.nu, c.nnodes, c.np, ntens, mat.mechanical.nstatev);
  const size_t snd = z(c.ndof), sd = z(ndim);
  const upu_constants k = constants_of(c);
  const upu_blocks m{s, snd};

  upu_mapping_vector(c.nnodes, c.np_nodes, ndim, s.map);
  split_fields(c, s, k);
  const fem::shape_function_table& table = fem::shape_table(type.shape, c.nnodes, type.ngp);
  const fem::shape_function_table& p_table = fem::shape_table(type.shape, c.np_nodes, type.ngp);

  double dvol = 0.0;
  std::array<double, 3> q_darcy{};
  for (int ip = 0; ip < type.ngp; ++ip) {
    upu_point q;
    q.pt = fem::point_at(table, ip, el.coords);
    q.pp = fem::point_of_field(p_table, q.pt);
    q.solid = {0.0, s.dndx_s, s.B_s, {}, 0.0, s.rate_s};

    // Converged state and solid kinematics.
    integration_point_obj& conv = el.ip_conv[z(ip)];
    umat_io io = converged_point_io(c, ip, s.statev);
    if (strain_at(c, q.pt, {el.coords, s.u_s, s.du_s}, io, q.solid) != fem::strain_ok) {
      c.status = 1;
      return;
    }
    dvol = q.solid.dvol;
    if (dvol < 0.0) write_upu_error_file(c, s, dvol, q_darcy);
    if (water_kinematics(c, k, s, q) != fem::strain_ok) {
      c.status = 1;
      return;
    }

    // Porosity at the start and the end of the increment (the grains keep their volume, (1 - n) J
    // constant), the mixture density and its mass per reference volume.
    const voigt6& dstrain = q.solid.dstrain;
    const double e0 = conv.void_ratio;
    q.n0 = e0 / (1.0 + e0);
    const bool finite = c.step.nlgeom != 0;
    const double j_old = volume_ratio(io.strain[0] + io.strain[1] + io.strain[2], finite);
    for (int i = 0; i < ntens; ++i) io.strain[z(i)] += dstrain[z(i)];
    const double j_new = volume_ratio(io.strain[0] + io.strain[1] + io.strain[2], finite);
    q.n = porosity_after(q.n0, j_old, j_new);
    q.e = q.n / (1.0 - q.n);
    q.n_ref = 1.0 - (1.0 - q.n) * j_new;
    q.V0 = finite ? reference_volume_at(c, q.pt) : dvol;
    const double rho = (1.0 - q.n) * k.rho_s + q.n * k.rho_w;
    const double rho_ref = (1.0 - q.n_ref) * k.rho_s + q.n_ref * k.rho_w;

    // Effective stress of the skeleton.
    io.dstrain = dstrain;
    io.rho = &rho;
    material_master(io);
    if (io.cutback) {
      c.status = 1;
      return;
    }

    // Drag c_i = mu_w / k_ii straight from the permeability (no detour through the weight of the
    // water, so that a model without gravity runs); Darcy velocity.
    get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, q.n0, ndim, s.perm);
    std::array<double, 3> drag{};
    for (size_t d = 0; d < sd; ++d) drag[d] = k.mu_w / s.perm[d * sd + d];
    for (size_t d = 0; d < sd; ++d) q_darcy[d] = q.n * q.dv[d];

    add_mixture_momentum(c, k, m, q, io, rho_ref);
    add_water_mass_balance(c, k, m, q, porosity_gradient(c, s, q, q.n));
    if (k.equal_order) add_pressure_stabilisation(c, k, m, q, io, rho);
    add_water_momentum(c, k, m, q, drag);

    // Current state of the point.
    if (k.store_state) {
      integration_point_obj& cur = el.ip[z(ip)];
      store_point_state(cur, io, mat, ntens);
      cur.void_ratio = q.e;
      for (int d = 0; d < ndim; ++d) set_svar(cur, d, q_darcy[z(d)]);
      set_svar(cur, ndim, 1.0);
    }
  }

  assemble_rhs(c, k, s);
  // The water's mass balance takes the increment's changes over dt in an implicit dynamic
  // increment, whose derivative by the increment is 1 / dt; the procedure takes C to the Newmark
  // velocity's gamma / (beta dt). Its rows (the pressures') are scaled; the drag of the water's
  // momentum keeps the Newmark velocities.
  if (k.dynamic && k.increment_rates && c.step.dynamic.gamma != 0.0)
    for (size_t kp = 0; kp < z(c.np); ++kp)
      for (size_t j = 0; j < snd; ++j) s.C[(z(c.nu) + kp) * snd + j] *= c.step.dynamic.beta / c.step.dynamic.gamma;
  const std::span<const double> previous = coupled_previous_rhs(el, snd);
  solution_procedure_coupled(c.step, el.calculation, mat.mechanical, {s.K, s.C, s.M, s.r, previous, s.vel, s.acc, z(c.nu), z(c.nu) + z(c.np)},
                             {s.f_int, s.f_dyn, s.lhs, latest_history(el, snd)});
  for (size_t i = 0; i < snd; ++i) {
    const size_t bi = z(s.map[i]);
    el.f_int[i] = s.f_int[bi];
    el.f_dyn[i] = s.f_dyn[bi];
    el.f_body[i] = s.f_body[bi];
    for (size_t j = 0; j < snd; ++j) el.lhs[i * snd + j] = s.lhs[bi * snd + z(s.map[j])];
  }
  if (c.nnodes != c.np_nodes) tie_pressure_nodes(el, c.nnodes, c.np, 2 * ndim + 1, ndim, "UPU");

  if (any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs))
    write_upu_error_file(c, s, dvol, q_darcy);
}

}  // namespace radide
