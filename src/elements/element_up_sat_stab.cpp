#include "elements/element_up_sat_stab.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/coupled_frame.h"
#include "elements/element_call.h"
#include "elements/point_kinematics.h"
#include "elements/point_state.h"
#include "elements/solution_procedure.h"
#include "elements/up_saturated_common.h"
#include "elements/up_terms.h"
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

double fpl_element_size(std::span<const double> X, int ndim, element_shape shape, std::span<const double> flow,
                        double pressure_scale) {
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
    // A gradient whose change over the element is round-off of the pressures has no direction.
    if (norm * (hi - lo) > fpl_gradient_noise * pressure_scale) return diagonal * (hi - lo);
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
  double scale = 0.0;
  for (std::size_t k = 0; k < np; ++k) {
    scale = std::max(scale, std::abs(w.p[k] - w.dp[k]));
    for (std::size_t c = 0; c < dim; ++c) grad_start[c] += w.dNp[k * dim + c] * (w.p[k] - w.dp[k]);
  }
  return fpl_element_size(w.X.first(dim * static_cast<std::size_t>(w.n.nnodes)), w.n.ndim, shape,
                          std::span<const double>(grad_start.data(), dim), scale);
}

namespace {

// Weight of a Voigt component in the tensor (Mandel) form of a tangent whose shear columns act on
// engineering strains: 1 for the normal components, sqrt 2 for the shear ones. In that form a
// rotation or a reflection of the model acts on the tangent as an orthogonal transformation.
double tensor_weight(std::size_t r) { return r < 3 ? 1.0 : std::numbers::sqrt2; }

// The size of a tangent that no turn or mirror of the model changes: the Frobenius norm of its
// tensor form over the root of its component count (for an isotropic tangent close to its
// largest entry).
double tangent_size(const mat66& tangent, int ntens) {
  const auto nt = static_cast<std::size_t>(ntens);
  double sum = 0.0;
  for (std::size_t r = 0; r < nt; ++r)
    for (std::size_t c = 0; c < nt; ++c) {
      const double d = tensor_weight(r) * tangent[r][c] * tensor_weight(c);
      sum += d * d;
    }
  return std::sqrt(sum / static_cast<double>(ntens));
}

}  // namespace

double fpl_constrained_modulus(const mat66& tangent, int ntens) {
  const auto nt = static_cast<std::size_t>(ntens);
  // Bulk modulus: I : D : I / 9, the normal block's sum.
  double normal_sum = 0.0, normal_trace = 0.0, shear_trace = 0.0;
  for (std::size_t r = 0; r < 3; ++r) {
    normal_trace += tangent[r][r];
    for (std::size_t c = 0; c < 3; ++c) normal_sum += tangent[r][c];
  }
  for (std::size_t r = 3; r < nt; ++r) shear_trace += tangent[r][r];
  const double K = normal_sum / 9.0;
  // Shear modulus: the trace of the tangent's tensor form on the deviatoric strains, over twice
  // their dimension (5 in 3D; 3 for the plane and axisymmetric components 11, 22, 33, 12).
  const double deviatoric_trace = normal_trace - normal_sum / 3.0 + 2.0 * shear_trace;
  const double G = deviatoric_trace / (2.0 * (ntens == 6 ? 5.0 : 3.0));
  return K + 4.0 / 3.0 * G;
}

double fpl_skeleton_modulus(const mat66& tangent, int ntens, const step_ty& step, double rho, double h) {
  const double M = std::max(fpl_constrained_modulus(tangent, ntens), fpl_least_modulus_share * tangent_size(tangent, ntens));
  const calculation_ty& kind = step.calculation;
  const double dt = step.time.dt;
  if ((kind.is_dynamic == 0 && kind.is_explicit == 0) || dt <= 0.0) return M;
  const double beta = step.dynamic.beta > 0.0 ? step.dynamic.beta : 1.0;
  return M + rho * h * h / (beta * dt * dt);
}

double fpl_tau(const fpl_point& p) {
  const std::size_t dim = p.grad_p.size();
  double norm = 0.0;
  for (std::size_t c = 0; c < dim; ++c) norm += p.grad_p[c] * p.grad_p[c];
  norm = std::sqrt(norm);
  double kappa_d = 0.0;
  if (norm > 0.0 && norm * p.h > fpl_gradient_noise * p.pressure_scale)
    for (std::size_t i = 0; i < dim; ++i)
      for (std::size_t j = 0; j < dim; ++j)
        kappa_d += p.grad_p[i] / norm * p.kappa[i * dim + j] * p.grad_p[j] / norm;
  // Without the weight of the water the flow term has no scale and is left out; the storage
  // terms still keep the pressures of undrained loading smooth.
  const double flow = p.rho_w_g > 0.0 ? p.dt * kappa_d / p.rho_w_g : 0.0;
  // A point whose tangent has no stiffness at all (a stress returned to the apex) has no finite
  // compliance term: like a tau that is not positive, it adds no stabilisation.
  if (p.tangent_modulus == 0.0) return 0.0;
  return p.alpha * (p.Sw * p.h * p.Sw * p.h / (4.0 * p.tangent_modulus) + p.h * p.h * p.storage / 6.0 - flow);
}

namespace {

// The hexahedron's Darcy flow block, integrated with 2 x 2 x 2 points: K_ww and its force with
// the nodal pressures. Overwrites the pressure gradients of w.
void add_hexahedron_flow(const element_call& c, up_work& w, std::span<const double> kappa) {
  const up_counts& n = w.n;
  const auto dim = static_cast<std::size_t>(n.ndim);
  const auto snp = static_cast<std::size_t>(n.np);
  const fem::shape_function_table& table = fem::shape_table(element_shape::hexahedral, n.nnodes, hex_flow_points);
  const fem::nodal_displacements nodes{w.X, w.u, w.du};
  for (int k = 0; k < hex_flow_points; ++k) {
    const fem::element_point pt = fem::point_at(table, k, w.X);
    fem::point_derivatives flow{0.0, w.dNp};
    (void)derivatives_at(c, pt, pt, nodes, flow);
    const double dV8 = flow.dvol;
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

// The pore water's mass balance at the point: storage, volume change of the skeleton, Darcy flow
// (the hexahedron's flow block apart, add_hexahedron_flow) and the fluid-pressure Laplacian.
void add_water_balance(const element_call& c, up_work& w, const up_point_fields& pf, const umat_io& io,
                       std::span<const double> kappa, double dV) {
  const up_counts& n = w.n;
  const auto snu = static_cast<std::size_t>(n.nu), snp = static_cast<std::size_t>(n.np);
  const double K_s = c.mat.grain_bulk_modulus, K_w = w.k.K_w;
  const bool hexahedron = c.type.shape == element_shape::hexahedral;
  const double storage = (1.0 - pf.n0) / K_s + pf.n / K_w;
  const std::span<const double> Np = w.Np.first(snp);
  for (std::size_t i = 0; i < snp; ++i) {
    w.f_w[i] += w.Np[i] * (storage * pf.pdot_ip + pf.evol_rate) * dV;
    // d(n / Kw)/d(volumetric strain) = (1 - n0) / Kw to first order.
    for (std::size_t j = 0; j < snu; ++j)
      w.Kws[i * snu + j] += w.Np[i] * w.mB[j] * (1.0 - pf.n0) / K_w * pf.pdot_ip * dV;
  }
  add_storage(w.Cww, Np, storage, dV);
  add_coupling_transposed(w.Cws, Np, w.mBv, 1.0, dV);
  const std::array<double, max_dim> no_gradient{};
  const auto dim = static_cast<std::size_t>(n.ndim);
  const std::span<const double> grad_p(pf.grad_p.data(), dim);
  add_darcy_flow(w, kappa, hexahedron ? std::span<const double>(no_gradient.data(), dim) : grad_p, dV, !hexahedron);

  // Fluid-pressure Laplacian.
  fpl_point fp;
  fp.alpha = c.mat.fpl_alpha;
  fp.h = fpl_element_size(w, c.type.shape);
  fp.tangent_modulus = fpl_skeleton_modulus(io.tangent, n.ntens, c.step, pf.rho, fp.h);
  fp.storage = (1.0 - pf.n) / K_s + pf.n / K_w;
  fp.dt = c.step.time.dt;
  fp.grad_p = grad_p;
  fp.kappa = kappa;
  fp.rho_w_g = w.k.rho_w * w.k.g;
  for (std::size_t k = 0; k < static_cast<std::size_t>(n.np); ++k) fp.pressure_scale = std::max(fp.pressure_scale, std::abs(w.p[k]));
  add_pressure_laplacian(w, fpl_tau(fp), dV);
}

}  // namespace

void element_up_sat_stab(const element_call& c) {
  if (c.nnodes != 3 && c.nnodes != 4 && c.nnodes != 8) {
    std::fputs(" ERROR: create mapping vector, UP-sat-stab\n", stdout);
    std::fflush(stdout);
    report_error("ERROR: create mapping vector, UP-sat-stab");
  }
  const bool hexahedron = c.type.shape == element_shape::hexahedral;
  up_work w = up_begin(c);
  const up_counts& n = w.n;
  const auto dim = static_cast<std::size_t>(n.ndim), snn = static_cast<std::size_t>(n.nnodes);
  const auto nt = static_cast<std::size_t>(n.ntens);
  coupled_block_map(n.ndim, n.nnodes, w.map);

  // The single point: the first of the type's rule; equal-order pressures.
  const fem::element_point pt = fem::point_at(fem::shape_table(c.type.shape, n.nnodes, n.ngp), 0, w.X);
  std::copy(pt.n.begin(), pt.n.end(), w.Nu.begin());
  std::copy_n(w.Nu.begin(), snn, w.Np.begin());
  const std::span<const double> x_span = pt.position();

  const integration_point_obj& conv = c.el.ip_conv[0];
  umat_io io = converged_point_io(c, 0, w.statev);
  voigt6 dstrain{};
  double dV = 0.0;
  std::array<double, max_dim> q{};
  std::array<double, max_dim * max_dim> kappa{};
  std::array<double, 36> tangent{};
  up_error_state es;
  es.point = 1;
  es.stress = std::span<const double>(io.stress.data(), nt);
  es.darcy = std::span<const double>(q.data(), dim);
  es.tangent = std::span<const double>(tangent.data(), nt * nt);
  fem::point_strain strain{0.0, w.dNu, w.B, {}, 0.0, w.mBv};
  const int status = strain_at(c, pt, {w.X, w.u, w.du}, io, strain);
  dV = strain.dvol;
  w.volume_change = strain.volume_change;
  for (std::size_t r = 0; r < nt; ++r) dstrain[r] = strain.dstrain[r];
  if (status != fem::strain_ok) {
    c.status = 1;
    return;
  }
  es.dV = dV;
  if (dV < 0.0) write_up_saturated_error_file(up_error_variant::stabilised, c, w, es);
  std::copy_n(w.dNu.begin(), dim * snn, w.dNp.begin());
  const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, io, dstrain, w.k.dynamic, w.k.rho_s, w.k.rho_w);

  material_master(io);
  if (io.cutback) {
    c.status = 1;
    return;
  }
  for (std::size_t r = 0; r < nt; ++r)
    for (std::size_t k = 0; k < nt; ++k) tangent[k * nt + r] = io.tangent[r][k];

  up_mobility(w, c.mat, pf.n0, 1.0, pf.a_ip, pf.grad_p, kappa, q);
  es.perm = std::span<const double>(w.perm.data(), dim * dim);

  // The one-point types weigh and move their mass on the full rule of their shape.
  const int mass_ngp = mass_rule_points(c.type);
  const double V0 = up_reference_volume(c, w, pt, dV);
  if (mass_ngp == n.ngp) add_mixture_momentum(w, io, dV, pf.p_ip, pf.rho_ref, V0, n.nnodes);
  else add_mixture_stress(w, io, dV, pf.p_ip, 1.0, 1.0);
  const std::span<const double> kappa_s(kappa.data(), dim * dim);
  add_water_balance(c, w, pf, io, kappa_s, dV);

  if (w.k.store_state) {
    integration_point_obj& cur = c.el.ip[0];
    store_point_state(cur, io, c.mat, n.ntens);
    cur.void_ratio = pf.e;
    for (std::size_t d = 0; d < dim && d < cur.svars.size(); ++d) cur.svars[d] = q[d];
    if (dim < cur.svars.size()) cur.svars[dim] = 1.0;
  }

  // Hourglass stiffness of the rectangle and the hexahedron; the hexahedron's flow block.
  if (c.type.ngp == 1 && n.nnodes > 3) {
    add_up_hourglass(w, c.mat, c.type, io.stress, conv, x_span, dstrain);
    add_up_pressure_hourglass(w, c.mat, c.type, x_span, (1.0 - pf.n0) / c.mat.grain_bulk_modulus + pf.n / w.k.K_w);
  }
  if (hexahedron) add_hexahedron_flow(c, w, kappa_s);
  if (mass_ngp != n.ngp) add_mixture_weight_on_rule(c, w, mass_ngp, pf.rho_ref, n.nnodes);

  // Coupled system, solution procedure, node order.
  up_solve_and_scatter(w, c.el, c.step, c.mat);
  if (any_nan(c.el.f_int) || any_nan(c.el.f_dyn) || any_nan(c.el.lhs))
    write_up_saturated_error_file(up_error_variant::stabilised, c, w, es);
}

}  // namespace radide
