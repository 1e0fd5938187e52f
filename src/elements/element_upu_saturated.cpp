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
#include "elements/point_state.h"
#include "elements/solution_procedure.h"
#include "fem/bmatrix.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "materials/material_master.h"
#include "materials/permeability.h"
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
  std::span<double> N, N_p, dndx_s, dndx_w, dndx_p;
  std::span<double> gp_xi, gp_w, statev, perm;
  std::span<int> map;

  upu_scratch(int ndim, int ndof, int nu, int nnodes, int np, int ntens, int ngp, int nstatev) {
    thread_local std::vector<double> buffer;
    thread_local std::vector<int> ibuffer;
    const size_t nd = z(ndof), su = z(nu), nn = z(nnodes), sp = z(np), nt = z(ntens), sd = z(ndim);
    const size_t need = 4 * nd * nd + 6 * nd + 2 * su + sp + 8 * su + 3 * sp + 2 * nt * su + 2 * su + 2 * nn +
                        2 * nn * sd + nn * sd + sd * z(ngp) + z(ngp) + z(nstatev) + sd * sd;
    if (buffer.size() < need) buffer.resize(need);
    std::fill_n(buffer.begin(), need, 0.0);
    if (ibuffer.size() < nd) ibuffer.resize(nd);
    std::span<double> rest(buffer);
    auto take = [&rest](size_t n) {
      auto s = rest.first(n);
      rest = rest.subspan(n);
      return s;
    };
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
    N = take(nn);
    N_p = take(nn);
    dndx_s = take(nn * sd);
    dndx_w = take(nn * sd);
    dndx_p = take(nn * sd);
    gp_xi = take(sd * z(ngp));
    gp_w = take(z(ngp));
    statev = take(z(nstatev));
    perm = take(sd * sd);
    map = std::span<int>(ibuffer).first(nd);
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

struct error_state {
  int nnodes = 0, ndof = 0;
  double dvol = 0.0;
  std::array<double, 3> q{};
};

[[noreturn]] void write_upu_error_file(const element_base_ty& el, const upu_scratch& s, const error_state& e,
                                       int istep, int inc) {
  const std::array<element_error_block, 3> parts{
      element_error_block{"right-hand-side (rhs): linear momentum of the overall mixture", s.f_u},
      element_error_block{"right-hand-side (rhs): mass balance of pore water", s.f_p},
      element_error_block{"right-hand-side (rhs): linear momentum of water", s.f_w}};
  coupled_element_state c = coupled_state_of(el);
  c.title = "UiPjUi, Coupled threephasic element";
  c.dof_banner = "Active degrees of freedom per node are: u(1,2,3), pw, u(1,2,3)_w";
  c.nnodes = e.nnodes;
  c.ndof = e.ndof;
  c.dvol = e.dvol;
  c.K = s.K;
  c.C = s.C;
  c.M = s.M;
  c.darcy = std::span<const double>(e.q.data(), 3);
  c.parts = parts;
  write_coupled_element_error_file(c, el.label, istep, inc);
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

void element_upu_saturated(const element_call& c) {
  element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const step_ty& step = c.step;
  const material_ty& mat = c.mat;
  const int istep = c.kstep;
  const int inc = c.kinc;
  const int ndim = c.ndim;
  const int ndof = c.ndof;
  const int nu = c.nu;
  const int np = c.np;
  const int nnodes = c.nnodes;
  const int np_nodes = c.np_nodes;
  int& status = c.status;
  const int ntens = type.ntens;
  const int ngp = type.ngp;
  const mechanical_ty& mech = mat.mechanical;
  upu_scratch s(ndim, ndof, nu, nnodes, np, ntens, ngp, mech.nstatev);
  const size_t snu = z(nu), snd = z(ndof), sd = z(ndim), snp = z(np), snn = z(nnodes);
  const size_t water = snu + snn;  // first block position of the water displacements
  const int stride = 2 * ndim + 1;

  // Material constants: grain and water densities, water bulk modulus and viscosity.
  auto entry = [](const std::vector<double>& v, size_t k) { return k < v.size() ? v[k] : 0.0; };
  const double rho_s = entry(mat.density, 0), rho_w = entry(mat.density, 1);
  const double K_w = entry(mat.bulk_modulus, 0), mu_w = entry(mat.dynamic_viscosity, 0);
  const double g = el.bf_magnitude;
  const calculation_ty& kind = step.calculation;
  const bool dynamic = kind.is_dynamic != 0;
  const bool rate_terms = dynamic || kind.is_transient != 0;
  const bool store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  const bool equal_order = nnodes == np_nodes;

  upu_mapping_vector(nnodes, np_nodes, ndim, s.map);

  // Fields from the node-wise vectors.
  for (int k = 0; k < nnodes; ++k)
    for (int c = 0; c < ndim; ++c) {
      const size_t b = z(k * ndim + c), is = z(stride * k + c), iw = z(stride * k + ndim + 1 + c);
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
  for (int k = 0; k < np; ++k) {
    const size_t i = z(stride * k + ndim);
    s.p[z(k)] = el.u[i];
    s.dp[z(k)] = el.du[i];
    s.pdot[z(k)] = el.v[i];
  }

  fem::gaussian_interpolation(s.gp_xi, s.gp_w, ndim, ngp, type.shape);

  auto K = [&](size_t i, size_t j) -> double& { return s.K[i * snd + j]; };
  auto C = [&](size_t i, size_t j) -> double& { return s.C[i * snd + j]; };
  auto M = [&](size_t i, size_t j) -> double& { return s.M[i * snd + j]; };

  double dvol = 0.0;
  std::array<double, 3> q{};
  voigt6 dstrain{};
  for (int ip = 0; ip < ngp; ++ip) {
    const size_t pp = z(ip);
    // Point, shape functions and position.
    const std::span<const double> xi(s.gp_xi.data() + pp * sd, sd);
    const double w = s.gp_w[pp];
    fem::shape_function(s.N, nnodes, xi, type.shape);
    fem::shape_function(s.N_p.first(z(np_nodes)), np_nodes, xi, type.shape);
    std::array<double, 3> x{}, x_w{};
    for (int k = 0; k < nnodes; ++k)
      for (int i = 0; i < ndim; ++i) {
        const size_t b = z(k * ndim + i);
        x[z(i)] += s.N[z(k)] * el.coords[b];
        x_w[z(i)] += s.N[z(k)] * (el.coords[b] + (step.nlgeom ? s.u_w[b] - s.du_w[b] : 0.0));
      }
    const std::span<const double> xs(x.data(), sd);

    // Converged state and solid kinematics.
    integration_point_obj& conv = el.ip_conv[pp];
    umat_io io = converged_point_io(conv, mat, el.label, ip + 1, step, istep, inc, ntens, el.coords, s.statev);
    dstrain = {};
    std::span<double> stress(io.stress.data(), z(ntens));
    if (fem::get_strain_inc(type, step.nlgeom, nnodes, ntens, ndim, nu, el.label, s.N, xi, w, xs, s.u_s, s.du_s,
                            el.coords, stress, dvol, s.dndx_s, s.B_s, std::span<double>(dstrain.data(), z(ntens)),
                            io.defgrad, step.time.dt) != fem::strain_ok) {
      status = 1;
      return;
    }
    if (dvol < 0.0) write_upu_error_file(el, s, {nnodes, ndof, dvol, q}, istep, inc);
    // Water kinematics and the pressure gradients, on the water's configuration.
    double dvol_w = 0.0, dvol_p = 0.0;
    if (fem::get_upd_bmatrix(type, step.nlgeom, nnodes, nnodes, ndim, el.label, s.N, xi, w, xs, s.u_w, s.du_w,
                             el.coords, dvol_w, s.dndx_w) != fem::strain_ok ||
        fem::get_upd_bmatrix(type, step.nlgeom, np_nodes, nnodes, ndim, el.label, s.N, xi, w, xs, s.u_w, s.du_w,
                             el.coords, dvol_p, s.dndx_p) != fem::strain_ok) {
      status = 1;
      return;
    }
    fem::b_to_voigt(s.B_w, s.dndx_w, nnodes, ndim, ntens, el.label, type.axisymmetric, s.N, x_w[0]);
    volumetric_row(s.B_s, snu, s.b_s);
    volumetric_row(s.B_w, snu, s.b_w);
    std::array<double, 6> deps_w{};
    for (int r = 0; r < ntens; ++r) deps_w[z(r)] = dot(std::span<const double>(s.B_w.data() + z(r) * snu, snu), s.du_w);

    // Point values.
    std::array<double, 3> vs{}, vw{}, dv{}, grad_p{};
    for (int k = 0; k < nnodes; ++k)
      for (int c = 0; c < ndim; ++c) {
        vs[z(c)] += s.N[z(k)] * s.v_s[z(k * ndim + c)];
        vw[z(c)] += s.N[z(k)] * s.v_w[z(k * ndim + c)];
      }
    double p = 0.0, pdot = 0.0;
    for (int k = 0; k < np; ++k) {
      p += s.N_p[z(k)] * s.p[z(k)];
      pdot += s.N_p[z(k)] * s.pdot[z(k)];
      for (int c = 0; c < ndim; ++c) grad_p[z(c)] += s.dndx_p[z(k * ndim + c)] * s.p[z(k)];
    }
    for (size_t c = 0; c < sd; ++c) dv[c] = vw[c] - vs[c];
    const double div_vs = dot(s.b_s, s.v_s), div_vw = dot(s.b_w, s.v_w);
    double gradp_dv = 0.0;
    for (size_t c = 0; c < sd; ++c) gradp_dv += grad_p[c] * dv[c];

    // Porosity at the start and the end of the increment, mixture density.
    const double e0 = conv.void_ratio, n0 = e0 / (1.0 + e0);
    const double dev = dstrain[0] + dstrain[1] + dstrain[2];
    const double e = e0 + (1.0 + e0) * dev, n = e / (1.0 + e);
    const double rho = (1.0 - n) * rho_s + n * rho_w;

    // Effective stress of the skeleton.
    for (int i = 0; i < ntens; ++i) io.strain[z(i)] += dstrain[z(i)];
    io.dstrain = dstrain;
    io.rho = &rho;
    material_master(io);
    if (io.cutback) {
      status = 1;
      return;
    }

    // Drag c_i = mu_w / k_ii straight from the permeability (no detour through the weight of the
    // water, so that a model without gravity runs); Darcy velocity.
    get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, n0, ndim, s.perm);
    std::array<double, 3> drag{};
    for (size_t c = 0; c < sd; ++c) drag[c] = mu_w / s.perm[c * sd + c];
    for (size_t c = 0; c < sd; ++c) q[c] = n * dv[c];

    // Mixture momentum: f_u = B^T sigma - p b_s - N rho b; body force N rho b.
    for (size_t j = 0; j < snu; ++j) {
      double sum = 0.0;
      for (int r = 0; r < ntens; ++r) sum += s.B_s[z(r) * snu + j] * io.stress[z(r)];
      s.f_u[j] += (sum - p * s.b_s[j]) * dvol;
    }
    for (int a = 0; a < nnodes; ++a)
      for (int i = 0; i < ndim; ++i) {
        const size_t row = z(a * ndim + i);
        const double gi = g * el.bf_direction[z(i)];
        s.f_u[row] -= s.N[z(a)] * rho * gi * dvol;
        s.f_body[row] += s.N[z(a)] * rho * gi * dvol;
        // Weight change with the porosity (column node's shape function).
        const double fac = (1.0 - n0) * (rho_s - rho_w) * gi * dvol;
        if (fac != 0.0)
          for (int b = 0; b < nnodes; ++b)
            for (int j = 0; j < ndim; ++j) {
              const size_t col = z(b * ndim + j);
              K(row, col) += fac * s.N[z(b)] * s.b_s[col];
            }
      }
    for (int r = 0; r < ntens; ++r)
      for (int c = 0; c < ntens; ++c) {
        const double d = io.tangent[z(r)][z(c)] * dvol;
        if (d == 0.0) continue;
        const double* Br = s.B_s.data() + z(r) * snu;
        const double* Bc = s.B_s.data() + z(c) * snu;
        for (size_t i = 0; i < snu; ++i) {
          const double di = d * Br[i];
          if (di == 0.0) continue;
          for (size_t j = 0; j < snu; ++j) K(i, j) += di * Bc[j];
        }
      }
    for (size_t i = 0; i < snu; ++i)
      for (size_t k = 0; k < snp; ++k) K(i, snu + k) -= s.b_s[i] * s.N_p[k] * dvol;

    // Water mass balance.
    const double storage = n / K_w;
    const double coupling = (1.0 - n0) * (pdot / K_w + (div_vw - div_vs) + gradp_dv / K_w);
    for (size_t k = 0; k < snp; ++k) {
      const double Nk = s.N_p[k];
      s.f_p[k] += Nk * (storage * (pdot + gradp_dv) + div_vs + n * (div_vw - div_vs)) * dvol_p;
      for (size_t j = 0; j < snu; ++j) K(snu + k, j) += coupling * Nk * s.b_s[j] * dvol_p;
      for (size_t l = 0; l < snp; ++l) {
        double gl = 0.0;
        for (size_t c = 0; c < sd; ++c) gl += s.dndx_p[l * sd + c] * dv[c];
        K(snu + k, snu + l) += storage * Nk * gl * dvol_p;
        if (rate_terms) C(snu + k, snu + l) += storage * Nk * s.N_p[l] * dvol_p;
      }
      if (rate_terms)
        for (int b = 0; b < nnodes; ++b)
          for (int j = 0; j < ndim; ++j) {
            const size_t col = z(b * ndim + j);
            const double conv_term = storage * Nk * grad_p[z(j)] * s.N[z(b)] * dvol_p;
            C(snu + k, col) += (1.0 - n) * Nk * s.b_s[col] * dvol_p - conv_term;
            C(snu + k, water + col) += n * Nk * s.b_w[col] * dvol_p + conv_term;
          }
    }

    // Equal-order pressures (U4P4U4, U8P8U8) would oscillate from node to node in the undrained
    // limit, where the pressure only constrains the volume: the fluid-pressure Laplacian of the
    // stabilised u-p elements keeps them smooth.
    if (equal_order) {
      std::array<double, 3> grad_start{};
      std::array<double, 9> kappa{};
      for (size_t k = 0; k < snp; ++k)
        for (size_t c = 0; c < sd; ++c) grad_start[c] += s.dndx_p[k * sd + c] * (s.p[k] - s.dp[k]);
      for (size_t c = 0; c < sd * sd; ++c) kappa[c] = s.perm[c] / mu_w;
      const double h = fpl_element_size(std::span<const double>(el.coords.data(), sd * snn), ndim, type.shape,
                                        std::span<const double>(grad_start.data(), sd));
      const double tau = fpl_tau({mat.fpl_alpha, h, 1.0, fpl_skeleton_modulus(io.tangent, ntens, step, rho, h), storage,
                                  step.time.dt, std::span<const double>(grad_p.data(), sd),
                                  std::span<const double>(kappa.data(), sd * sd), rho_w * g});
      if (tau > 0.0)
        for (size_t k = 0; k < snp; ++k)
          for (size_t l = 0; l < snp; ++l) {
            double L = 0.0;
            for (size_t c = 0; c < sd; ++c) L += s.dndx_p[k * sd + c] * s.dndx_p[l * sd + c];
            s.f_p[k] += tau * L * s.pdot[l] * dvol_p;
            if (rate_terms) C(snu + k, snu + l) += tau * L * dvol_p;
          }
    }

    // Water momentum: f_w = -p b_w + B_w^T (D_w deps_w) - N rho_w b + n N c (v_w - v_s).
    std::array<double, 6> sig_w{};
    for (int r = 0; r < ntens; ++r)
      for (int c = 0; c < ntens; ++c) sig_w[z(r)] += water_stiffness(r, c) * deps_w[z(c)];
    for (size_t j = 0; j < snu; ++j) {
      double sum = 0.0;
      for (int r = 0; r < ntens; ++r) sum += s.B_w[z(r) * snu + j] * sig_w[z(r)];
      s.f_w[j] += (sum - p * s.b_w[j]) * dvol_w;
      for (size_t k = 0; k < snp; ++k) K(water + j, snu + k) -= s.b_w[j] * s.N_p[k] * dvol_w;
    }
    for (int r = 0; r < ntens; ++r)
      for (int c = 0; c < ntens; ++c) {
        const double d = water_stiffness(r, c) * dvol_w;
        if (d == 0.0) continue;
        const double* Br = s.B_w.data() + z(r) * snu;
        const double* Bc = s.B_w.data() + z(c) * snu;
        for (size_t i = 0; i < snu; ++i) {
          const double di = d * Br[i];
          if (di == 0.0) continue;
          for (size_t j = 0; j < snu; ++j) K(water + i, water + j) += di * Bc[j];
        }
      }
    for (int a = 0; a < nnodes; ++a)
      for (int i = 0; i < ndim; ++i) {
        const size_t row = z(a * ndim + i);
        const double Na = s.N[z(a)];
        s.f_w[row] += Na * (n * drag[z(i)] * dv[z(i)] - rho_w * g * el.bf_direction[z(i)]) * dvol_w;
        // Porosity derivative of the drag: the solid's volumetric row along the rows, the drag
        // vector along the columns.
        const double rows = (1.0 - n0) * s.b_s[row];
        if (rows != 0.0)
          for (int b = 0; b < nnodes; ++b)
            for (int j = 0; j < ndim; ++j)
              K(water + row, z(b * ndim + j)) += rows * s.N[z(b)] * drag[z(j)] * dv[z(j)] * dvol_w;
        for (int b = 0; b < nnodes; ++b) {
          const size_t col = z(b * ndim + i);
          const double NN = Na * s.N[z(b)];
          if (rate_terms) {
            C(water + row, col) -= n * drag[z(i)] * NN * dvol_w;
            C(water + row, water + col) += n * drag[z(i)] * NN * dvol_w;
          }
          if (dynamic) {
            M(row, col) += (1.0 - n) * rho_s * NN * dvol;
            M(row, water + col) += n * rho_w * NN * dvol;
            M(water + row, water + col) += rho_w * NN * dvol_w;
          }
        }
      }

    // Current state of the point.
    if (store_state) {
      integration_point_obj& cur = el.ip[pp];
      store_point_state(cur, io, mat, ntens);
      cur.void_ratio = e;
      for (int c = 0; c < ndim; ++c) set_svar(cur, c, q[z(c)]);
      set_svar(cur, ndim, 1.0);
    }
  }

  // Right-hand side (the negative residual) and the rates of dynamic steps, in block order.
  for (size_t i = 0; i < snu; ++i) {
    s.r[i] = -s.f_u[i];
    s.r[water + i] = -s.f_w[i];
    if (dynamic) {
      s.vel[i] = -s.v_s[i];
      s.vel[water + i] = -s.v_w[i];
      s.acc[i] = -s.a_s[i];
      s.acc[water + i] = -s.a_w[i];
    }
  }
  for (size_t k = 0; k < snp; ++k) s.r[snu + k] = -s.f_p[k];

  if (el.f_static.size() != snd) el.f_static.assign(snd, 0.0);
  solution_procedure_coupled(step, el.calculation, mech, s.K, s.C, s.M, s.r, el.f_static, s.vel, s.acc, s.f_int,
                             s.f_dyn, s.lhs);
  std::copy(s.r.begin(), s.r.end(), el.f_static.begin());
  for (size_t k = 0; k < snd; ++k) {
    const size_t bk = z(s.map[k]);
    el.f_int[k] = s.f_int[bk];
    el.f_dyn[k] = s.f_dyn[bk];
    el.f_body[k] = s.f_body[bk];
    for (size_t l = 0; l < snd; ++l) el.lhs[k * snd + l] = s.lhs[bk * snd + z(s.map[l])];
  }
  if (nnodes != np_nodes) tie_pressure_nodes(el, nnodes, np, stride, ndim, "UPU");

  if (any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs))
    write_upu_error_file(el, s, {nnodes, ndof, dvol, q}, istep, inc);
}

}  // namespace radide
