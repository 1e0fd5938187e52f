#include "elements/element_up_sat_stab.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/coupled_frame.h"
#include "elements/element_call.h"
#include "elements/point_state.h"
#include "elements/solution_procedure.h"
#include "elements/up_saturated_common.h"
#include "fem/bmatrix.h"
#include "fem/faces.h"
#include "fem/hourglass.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "materials/material_master.h"
#include "materials/permeability.h"
#include "report/report.h"

namespace radide {

namespace {

constexpr std::size_t max_dim = 3;
constexpr int hex_flow_points = 8;  // 2 x 2 x 2 rule of the hexahedron's Darcy flow block

}  // namespace

namespace {

// Area (2-D) or volume (3-D) of an element and the area vectors of its faces (edges in 2-D, of
// the length of the edge), from the corner nodes: the divergence theorem over the faces.
struct element_extent {
  double measure = 0.0;
  std::array<std::array<double, max_dim>, 6> face_area{};
  int nfaces = 0;
};

element_extent measure_element(std::span<const double> X, int ndim, element_shape shape) {
  const auto dim = static_cast<std::size_t>(ndim);
  const int nodes_per_face = ndim == 2 ? 2 : (shape == element_shape::tetrahedral ? 3 : 4);
  const fem::face_table faces = fem::element_face_nodes(shape, nodes_per_face);
  element_extent ex;
  ex.nfaces = faces.nfaces;
  auto x = [&](int iface, int k, std::size_t c) {
    return X[static_cast<std::size_t>(faces.node(iface, k)) * dim + c];
  };
  double sum = 0.0;
  for (int f = 1; f <= faces.nfaces; ++f) {
    std::array<double, max_dim>& a = ex.face_area[static_cast<std::size_t>(f - 1)];
    std::array<double, max_dim> centre{};
    for (int k = 0; k < nodes_per_face; ++k)
      for (std::size_t c = 0; c < dim; ++c) centre[c] += x(f, k, c) / nodes_per_face;
    if (ndim == 2) {
      a = {x(f, 1, 1) - x(f, 0, 1), x(f, 0, 0) - x(f, 1, 0), 0.0};
    } else {
      // A triangle: half the cross product of two edges; a quadrilateral: half that of its diagonals.
      const int last = nodes_per_face - 1;
      std::array<double, max_dim> u{}, v{};
      for (std::size_t c = 0; c < dim; ++c) {
        u[c] = nodes_per_face == 3 ? x(f, 1, c) - x(f, 0, c) : x(f, 2, c) - x(f, 0, c);
        v[c] = nodes_per_face == 3 ? x(f, last, c) - x(f, 0, c) : x(f, last, c) - x(f, 1, c);
      }
      a = {0.5 * (u[1] * v[2] - u[2] * v[1]), 0.5 * (u[2] * v[0] - u[0] * v[2]), 0.5 * (u[0] * v[1] - u[1] * v[0])};
    }
    for (std::size_t c = 0; c < dim; ++c) sum += a[c] * centre[c];
  }
  ex.measure = std::abs(sum) / static_cast<double>(ndim);
  return ex;
}

}  // namespace

double fpl_element_size(std::span<const double> X, int ndim, element_shape shape, std::span<const double> flow) {
  const auto dim = static_cast<std::size_t>(ndim);
  // The diagonal of the square (cube) of that side: the largest node distance of a square
  // (cube) element.
  const double diagonal = std::sqrt(static_cast<double>(ndim));
  double norm = 0.0;
  for (std::size_t c = 0; c < dim; ++c) norm += flow[c] * flow[c];
  norm = std::sqrt(norm);
  if (norm > 0.0) {
    // The extent of the element along the flow.
    double lo = 0.0, hi = 0.0;
    for (std::size_t k = 0; k < X.size() / dim; ++k) {
      double s = 0.0;
      for (std::size_t c = 0; c < dim; ++c) s += X[k * dim + c] * flow[c] / norm;
      lo = k == 0 ? s : std::min(lo, s);
      hi = k == 0 ? s : std::max(hi, s);
    }
    return diagonal * (hi - lo);
  }
  // Without a flow direction the thinnest extent: area (volume) over the largest edge (face).
  const element_extent ex = measure_element(X, ndim, shape);
  double largest = 0.0;
  for (std::size_t f = 0; f < static_cast<std::size_t>(ex.nfaces); ++f) {
    double size = 0.0;
    for (std::size_t c = 0; c < dim; ++c) size += ex.face_area[f][c] * ex.face_area[f][c];
    largest = std::max(largest, std::sqrt(size));
  }
  return largest > 0.0 ? diagonal * ex.measure / largest : 0.0;
}

double fpl_element_size(const up_work& w, element_shape shape) {
  const auto dim = static_cast<std::size_t>(w.n.ndim), np = static_cast<std::size_t>(w.n.np);
  std::array<double, max_dim> grad_start{};
  for (std::size_t k = 0; k < np; ++k)
    for (std::size_t c = 0; c < dim; ++c) grad_start[c] += w.dNp[k * dim + c] * (w.p[k] - w.dp[k]);
  return fpl_element_size(w.X.first(dim * static_cast<std::size_t>(w.n.nnodes)), w.n.ndim, shape,
                          std::span<const double>(grad_start.data(), dim));
}

double fpl_tau(double alpha, double h, double tangent_modulus, double storage, double dt, const double* grad_p,
               const double* kappa, int ndim, double rho_w_g) {
  return fpl_tau(alpha, h, 1.0, tangent_modulus, storage, dt, grad_p, kappa, ndim, rho_w_g);
}

double fpl_constrained_modulus(const mat66& tangent, int ntens) {
  double K = 0.0;
  for (std::size_t r = 0; r < static_cast<std::size_t>(ntens); ++r)
    for (std::size_t c = 0; c < 3; ++c) K += tangent[r][c];
  K /= 9.0;
  return K + 4.0 / 3.0 * tangent[3][3];
}

double fpl_skeleton_modulus(const mat66& tangent, int ntens, const step_ty& step, double rho, double h) {
  const double M = fpl_constrained_modulus(tangent, ntens);
  const calculation_ty& kind = step.calculation;
  const double dt = step.time.dt;
  if ((kind.is_dynamic == 0 && kind.is_explicit == 0) || dt <= 0.0) return M;
  const double beta = step.dynamic.beta > 0.0 ? step.dynamic.beta : 1.0;
  return M + rho * h * h / (beta * dt * dt);
}

double fpl_tau(double alpha, double h, double Sw, double tangent_modulus, double storage, double dt,
               const double* grad_p, const double* kappa, int ndim, double rho_w_g) {
  const auto dim = static_cast<std::size_t>(ndim);
  double norm = 0.0;
  for (std::size_t c = 0; c < dim; ++c) norm += grad_p[c] * grad_p[c];
  norm = std::sqrt(norm);
  double kappa_d = 0.0;
  if (norm > 0.0)
    for (std::size_t i = 0; i < dim; ++i)
      for (std::size_t j = 0; j < dim; ++j) kappa_d += grad_p[i] / norm * kappa[i * dim + j] * grad_p[j] / norm;
  // Without the weight of the water the flow term has no scale and is left out; the storage
  // terms still keep the pressures of undrained loading smooth.
  const double flow = rho_w_g > 0.0 ? dt * kappa_d / rho_w_g : 0.0;
  return alpha * (Sw * h * Sw * h / (4.0 * tangent_modulus) + h * h * storage / 6.0 - flow);
}

void element_up_sat_stab(const element_call& c) {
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
  int& status = c.status;
  up_counts cnt{ndim, ndof, nu, np, 0, nnodes, nnodes, 0, type.ntens, mat.mechanical.nstatev, type.ngp};
  const bool hexahedron = type.shape == element_shape::hexahedral;
  up_work w = up_work_arrays(cnt, hexahedron ? hex_flow_points : 0);
  const auto dim = static_cast<std::size_t>(ndim), snu = static_cast<std::size_t>(nu);
  const auto snp = static_cast<std::size_t>(np), snn = static_cast<std::size_t>(nnodes);
  const int ntens = type.ntens;

  if (nnodes != 3 && nnodes != 4 && nnodes != 8) {
    std::fputs(" ERROR: create mapping vector, UP-sat-stab\n", stdout);
    std::fflush(stdout);
    report_error("ERROR: create mapping vector, UP-sat-stab");
  }
  coupled_block_map(ndim, nnodes, w.map);
  const double rho_s = phase_value(mat.density, 0), rho_w = phase_value(mat.density, 1);
  const double K_w = phase_value(mat.bulk_modulus, 0), mu_w = phase_value(mat.dynamic_viscosity, 0);
  const double K_s = mat.grain_bulk_modulus;
  const double g = el.bf_magnitude;
  const std::span<const double> d = el.bf_direction;
  const calculation_ty& kind = step.calculation;
  const bool dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  const bool store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  up_gather(el, step, w);
  std::copy_n(el.coords.begin(), dim * snn, w.X.begin());

  // The single point: the first of the type's rule.
  fem::gaussian_interpolation(w.xi.first(dim * static_cast<std::size_t>(std::max(type.ngp, 1))),
                              w.wt.first(static_cast<std::size_t>(std::max(type.ngp, 1))), ndim, type.ngp,
                              type.shape);
  const std::span<const double> xi(w.xi.data(), dim);
  const double wt = w.wt[0];
  fem::shape_function(w.Nu.first(snn), nnodes, xi, type.shape);
  std::copy_n(w.Nu.begin(), snn, w.Np.begin());
  std::array<double, max_dim> x_ip{};
  for (std::size_t k = 0; k < snn; ++k)
    for (std::size_t c = 0; c < dim; ++c) x_ip[c] += w.Nu[k] * w.X[k * dim + c];
  const std::span<const double> x_span(x_ip.data(), dim);

  const integration_point_obj& conv = el.ip_conv[0];
  umat_io io = converged_point_io(conv, mat, el.label, 1, step, istep, inc, ntens, el.coords, w.statev);
  voigt6 dstrain{};
  double dV = 0.0;
  std::array<double, max_dim> q{};
  std::array<double, max_dim * max_dim> kappa{};
  up_error_state es;
  es.point = 1;
  es.stress = std::span<const double>(io.stress.data(), static_cast<std::size_t>(ntens));
  es.darcy = std::span<const double>(q.data(), dim);
  std::array<double, 36> tangent{};
  es.tangent = std::span<const double>(tangent.data(), static_cast<std::size_t>(ntens * ntens));
  if (fem::get_strain_inc(type, step.nlgeom, nnodes, ntens, ndim, nu, el.label, w.Nu.first(snn), xi, wt, x_span, w.u,
                          w.du, w.X, std::span<double>(io.stress.data(), static_cast<std::size_t>(ntens)), dV, w.dNu,
                          w.B, std::span<double>(dstrain.data(), static_cast<std::size_t>(ntens)), io.defgrad,
                          step.time.dt) != fem::strain_ok) {
    status = 1;
    return;
  }
  es.dV = dV;
  if (dV < 0.0) write_up_saturated_error_file(up_error_variant::stabilised, el, type, w, es, ie, istep, inc, iter);
  std::copy_n(w.dNu.begin(), dim * snn, w.dNp.begin());
  const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, io, dstrain, dynamic, rho_s, rho_w);
  const std::array<double, max_dim>& a_ip = pf.a_ip;
  const std::array<double, max_dim>& grad_p = pf.grad_p;
  const double p_ip = pf.p_ip, pdot_ip = pf.pdot_ip, n0 = pf.n0, e = pf.e, n = pf.n, rho = pf.rho;

  material_master(io);
  if (io.cutback) {
    status = 1;
    return;
  }
  for (std::size_t r = 0; r < static_cast<std::size_t>(ntens); ++r)
    for (std::size_t c = 0; c < static_cast<std::size_t>(ntens); ++c)
      tangent[c * static_cast<std::size_t>(ntens) + r] = io.tangent[r][c];

  get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, n0, ndim,
                   std::span<double>(w.perm.data(), dim * dim));
  for (std::size_t k = 0; k < dim * dim; ++k) kappa[k] = w.perm[k] / mu_w;
  es.perm = std::span<const double>(w.perm.data(), dim * dim);
  for (std::size_t c = 0; c < dim; ++c)
    for (std::size_t m = 0; m < dim; ++m) q[c] += kappa[c * dim + m] * (rho_w * (g * d[m] - a_ip[m]) - grad_p[m]);

  // Momentum balance of the mixture.
  add_mixture_momentum(w, io, dV, p_ip, rho, n0, rho_s, rho_w, g, d, dynamic, nnodes);

  // Mass balance of the pore water: storage, volume change of the skeleton, Darcy flow (the
  // hexahedron's flow block below, with eight points).
  const double storage = (1.0 - n0) / K_s + n / K_w;
  const double evol_rate = pf.evol_rate;
  for (std::size_t i = 0; i < snp; ++i) {
    w.f_w[i] += w.Np[i] * (storage * pdot_ip + evol_rate) * dV;
    for (std::size_t j = 0; j < snp; ++j) w.Cww[i * snp + j] += w.Np[i] * w.Np[j] * storage * dV;
    for (std::size_t j = 0; j < snu; ++j) {
      w.Cws[i * snu + j] += w.Np[i] * w.mB[j] * dV;
      // d(n / Kw)/d(volumetric strain) = (1 - n0) / Kw to first order.
      w.Kws[i * snu + j] += w.Np[i] * w.mB[j] * (1.0 - n0) / K_w * pdot_ip * dV;
    }
  }
  const std::array<double, max_dim> no_gradient{};
  add_darcy_flow(w, std::span<const double>(kappa.data(), dim * dim),
                 std::span<const double>((hexahedron ? no_gradient : grad_p).data(), dim), rho_w, g, d, dV, dynamic,
                 !hexahedron);

  // Fluid-pressure Laplacian.
  const double S1 = (1.0 - n) / K_s + n / K_w;
  const double h = fpl_element_size(w, type.shape);
  const double Mc = fpl_skeleton_modulus(io.tangent, ntens, step, rho, h);
  const double tau = fpl_tau(mat.fpl_alpha, h, Mc, S1, step.time.dt, grad_p.data(), kappa.data(), ndim, rho_w * g);
  add_pressure_laplacian(w, tau, dV);

  if (store_state) {
    integration_point_obj& cur = el.ip[0];
    store_point_state(cur, io, mat, ntens);
    cur.void_ratio = e;
    for (std::size_t c = 0; c < dim && c < cur.svars.size(); ++c) cur.svars[c] = q[c];
    if (dim < cur.svars.size()) cur.svars[dim] = 1.0;
  }

  // Hourglass stiffness of the rectangle and the hexahedron; the hexahedron's flow block.
  if (type.ngp == 1 && nnodes > 3) {
    add_up_hourglass(w, mat, type, io.stress, conv, x_span, dstrain);
  }
  if (hexahedron) {
    fem::gaussian_interpolation(w.xi.first(dim * hex_flow_points), w.wt.first(hex_flow_points), ndim, hex_flow_points,
                                element_shape::hexahedral);
    for (std::size_t k = 0; k < static_cast<std::size_t>(hex_flow_points); ++k) {
      const std::span<const double> xk(w.xi.data() + k * dim, dim);
      fem::shape_function(w.Nu.first(snn), nnodes, xk, type.shape);
      std::array<double, max_dim> xk_ip{};
      for (std::size_t m = 0; m < snn; ++m)
        for (std::size_t c = 0; c < dim; ++c) xk_ip[c] += w.Nu[m] * w.X[m * dim + c];
      double dV8 = 0.0;
      (void)fem::get_upd_bmatrix(type, step.nlgeom, nnodes, nnodes, ndim, el.label, w.Nu.first(snn), xk, w.wt[k],
                                 std::span<const double>(xk_ip.data(), dim), w.u, w.du, w.X, dV8, w.dNp);
      for (std::size_t i = 0; i < snp; ++i)
        for (std::size_t j = 0; j < snp; ++j) {
          double kij = 0.0;
          for (std::size_t a = 0; a < dim; ++a)
            for (std::size_t b = 0; b < dim; ++b) kij += w.dNp[i * dim + a] * kappa[a * dim + b] * w.dNp[j * dim + b];
          w.Kww[i * snp + j] += kij * dV8;
          w.f_w[i] += kij * dV8 * w.p[j];
        }
    }
  }

  // Coupled system, solution procedure, node order.
  up_solve_and_scatter(w, el, step, mat);

  if (any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs))
    write_up_saturated_error_file(up_error_variant::stabilised, el, type, w, es, ie, istep, inc, iter);
}

}  // namespace radide
