#include "fem/bmatrix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "fem/jacobian.h"
#include "fem/kernel_stop.h"
#include "fem/integration_rules.h"
#include "fem/kinematics.h"
#include "fem/shape_functions.h"
#include "math/determinants_inverse.h"
#include "tools/strings.h"

namespace radide::fem {

namespace {

// Rows of one node's columns; B is cleared by the caller.
template <int NDIM>
void fill_b(double* B, const double* dndx, int nnodes, stress_state state, const double* shape_values, double radius) {
  const int ndof = NDIM * nnodes;
  for (int k = 0; k < nnodes; ++k) {
    const double dx = dndx[k * NDIM], dy = dndx[k * NDIM + 1];
    const int c = k * NDIM;
    B[0 * ndof + c] = dx;
    B[1 * ndof + c + 1] = dy;
    B[3 * ndof + c] = dy;
    B[3 * ndof + c + 1] = dx;
    if constexpr (NDIM == 2) {
      if (state.axisymmetric()) B[2 * ndof + c] = state.hoop(shape_values[k], radius);
    } else {
      const double dz = dndx[k * NDIM + 2];
      B[2 * ndof + c + 2] = dz;
      B[4 * ndof + c] = dz;  // 13
      B[4 * ndof + c + 2] = dx;
      B[5 * ndof + c + 1] = dz;  // 23
      B[5 * ndof + c + 2] = dy;
    }
  }
}

[[noreturn]] void inverted_element(int ie, double det_jac) {
  kernel_stop({"Element " + integer4_to_string(ie) +
                   " is inverted or degenerate: its Jacobian determinant at an integration point is " +
                   real8_to_string(det_jac) + ". Check the node order and the coordinates of its nodes."});
}

// Start (x0 = X + u - du), middle (xm = X + u - du/2) or end (x1 = X + u) configuration of
// the nodes of the shape values (the first ones of d) and the point position in it.
void configuration(const nodal_displacements& d, std::span<const double> shape_values, int ndim, double du_factor,
                   double* x, double* p) {
  const std::span<const double> coords = d.coords, u = d.u, du = d.du;
  const int nnodes = static_cast<int>(shape_values.size());
  for (int i = 0; i < ndim; ++i) p[i] = 0.0;
  for (int k = 0; k < nnodes; ++k)
    for (int i = 0; i < ndim; ++i) {
      const int m = k * ndim + i;
      x[m] = coords[m] + u[m] - du_factor * du[m];
      p[i] += shape_values[k] * x[m];
    }
}

// The work arrays hold elements of up to max_nodes nodes in up to 3 dimensions.
void check_size(int nnodes, int ndim) {
  if (nnodes < 1 || nnodes > max_nodes || ndim < 1 || ndim > 3)
    kernel_stop({"strain_increment got", std::to_string(nnodes), "nodes in", std::to_string(ndim),
                 "dimensions (at most 27 nodes in 1 to 3 dimensions)"});
}

// y = B x for a row-major ntens x ndof matrix that b_to_voigt filled: the terms of every row in
// column order, over the entries fill_b can set (the others are zero).
void multiply(std::span<const double> B, std::span<const double> x, int ntens, int ndof, std::span<double> y) {
  const auto nd = static_cast<std::size_t>(ndof);
  const auto at = [&](int r, std::size_t c) { return B[static_cast<std::size_t>(r) * nd + c]; };
  std::array<double, 6> s{};
  if (ntens == 6) {
    for (std::size_t c = 0; c + 2 < nd; c += 3) {
      const double ux = x[c], uy = x[c + 1], uz = x[c + 2];
      s[0] += at(0, c) * ux;
      s[1] += at(1, c + 1) * uy;
      s[2] += at(2, c + 2) * uz;
      s[3] += at(3, c) * ux;
      s[3] += at(3, c + 1) * uy;
      s[4] += at(4, c) * ux;
      s[4] += at(4, c + 2) * uz;
      s[5] += at(5, c + 1) * uy;
      s[5] += at(5, c + 2) * uz;
    }
  } else {
    for (std::size_t c = 0; c + 1 < nd; c += 2) {
      const double ux = x[c], uy = x[c + 1];
      s[0] += at(0, c) * ux;
      s[1] += at(1, c + 1) * uy;
      s[2] += at(2, c) * ux;
      s[3] += at(3, c) * ux;
      s[3] += at(3, c + 1) * uy;
    }
  }
  for (int r = 0; r < ntens; ++r) y[static_cast<std::size_t>(r)] = s[static_cast<std::size_t>(r)];
}

// Radial component sum_k N_k v(k, 1) of a nodal vector at the point (the first coordinate is the
// radius of axisymmetric types).
double radial_at(std::span<const double> shape_values, std::span<const double> v, int ndim) {
  double s = 0.0;
  for (std::size_t k = 0; k < shape_values.size(); ++k) s += shape_values[k] * v[k * static_cast<std::size_t>(ndim)];
  return s;
}

// Volume change without finite deformation: the trace of the strain increment and the volumetric
// row B^T m (the hoop row counts in axisymmetry).
void small_volume_change(std::span<const double> B, int ndof, point_strain& out) {
  out.volume_change = out.dstrain[0] + out.dstrain[1] + out.dstrain[2];
  if (out.volume_row.empty()) return;
  for (int j = 0; j < ndof; ++j) out.volume_row[j] = B[j] + B[ndof + j] + B[2 * ndof + j];
}

// One-point axisymmetric quadrilaterals take their gradients and hoop terms averaged over the
// element's ring volume instead of sampled at its centre. A uniform stress then gives the nodal
// forces of the exact integral, the forces a consistent face load balances: at the centre the
// axial derivatives of an element reaching the axis share a vertical stress equally between its
// inner and outer nodes, where the ring carries 1/3 and 2/3, and the difference drives the
// hourglass mode.
bool ring_averaged(const strain_context& ctx, int ndim) {
  return ndim == 2 && ctx.type.axisymmetric && ctx.type.ngp == 1 && ctx.type.shape == element_shape::rectangular;
}

// The ring averages on configuration x (nnodes nodes): dndx[k*2 + i] = (1/V) int dN_k/dx_i dV and
// hoop[k] = (1/V) int N_k / r dV with the 2 x 2 Gauss rule, V = int dV, and the smallest Jacobian
// determinant of the rule's points (the caller stops or cuts back on a non-positive one).
struct ring_volume {
  double volume = 0.0;
  double det = std::numeric_limits<double>::infinity();
};

ring_volume ring_average(const element_frame& frame, int nnodes, std::span<const double> x, double* dndx, double* hoop) {
  constexpr int ndim = 2, npoints = 4;
  std::array<double, ndim * npoints> xi{};
  std::array<double, npoints> w{};
  gaussian_interpolation(xi, w, ndim, npoints, element_shape::rectangular);
  const std::size_t n = static_cast<std::size_t>(ndim * nnodes);
  std::fill(dndx, dndx + n, 0.0);
  std::fill(hoop, hoop + nnodes, 0.0);
  ring_volume r;
  for (int g = 0; g < npoints; ++g) {
    const std::span<const double> xg(&xi[static_cast<std::size_t>(ndim * g)], ndim);
    double N[max_nodes], dn_dxi[3 * max_nodes], dndx_g[3 * max_nodes], pos[2] = {};
    shape_function(std::span<double>(N, static_cast<std::size_t>(nnodes)), nnodes, xg, element_shape::rectangular);
    shape_function_derivative(std::span<double>(dn_dxi, n), xg, ndim, nnodes, element_shape::rectangular);
    for (int k = 0; k < nnodes; ++k)
      for (int i = 0; i < ndim; ++i) pos[i] += N[k] * x[static_cast<std::size_t>(k * ndim + i)];
    double dvol = 0.0;
    const double det = global_derivatives(frame, std::span<const double>(dn_dxi, n), w[static_cast<std::size_t>(g)], x,
                                          pos[0], std::span<double>(dndx_g, n), dvol);
    r.det = std::min(r.det, det);
    if (!(det > 0.0) || !(pos[0] > 0.0)) continue;
    r.volume += dvol;
    for (std::size_t m = 0; m < n; ++m) dndx[m] += dndx_g[m] * dvol;
    for (int k = 0; k < nnodes; ++k) hoop[k] += N[k] / pos[0] * dvol;
  }
  if (r.volume > 0.0) {
    for (std::size_t m = 0; m < n; ++m) dndx[m] /= r.volume;
    for (int k = 0; k < nnodes; ++k) hoop[k] /= r.volume;
  }
  return r;
}

}  // namespace

void b_to_voigt(stress_state state, int nnodes, int ie, std::span<const double> dndx,
                std::span<const double> shape_values, double radius, std::span<double> Bvoigt) {
  const int ntens = state.voigt_size(), ndof = state.ndim() * nnodes;
  for (int i = 0; i < ntens * ndof; ++i) Bvoigt[i] = 0.0;
  if (state.ndim() == 2) {
    if (state.axisymmetric() && !(radius >= 1e-12))
      kernel_stop({"For element " + integer4_to_string(ie) + " an integration point lies either " +
                   "directly on the symmetry axis or maybe even negative translated to it. The horizontal coordinates " +
                   "were moved slightly to resolve this problem. Check that the model is correctly defined. Radius r = " +
                   real8_to_string(radius)});
    fill_b<2>(Bvoigt.data(), dndx.data(), nnodes, state, shape_values.data(), radius);
  } else {
    fill_b<3>(Bvoigt.data(), dndx.data(), nnodes, state, nullptr, 0.0);
  }
  for (int i = 0; i < ntens * ndof; ++i)
    if (std::isnan(Bvoigt[i])) kernel_stop({"BtoVoight reurns NaN for Bvoigt", "Element=", integer4_to_string(ie)});
}

int field_derivatives(const strain_context& ctx, const element_point& field, const element_point& geometry,
                      const nodal_displacements& d, point_derivatives& out) {
  const int ndim = geometry.ndim, nnodes_geo = geometry.nnodes();
  const int nnodes = static_cast<int>(field.dn_dxi.size()) / ndim;
  check_size(std::max(nnodes, nnodes_geo), ndim);
  const element_frame frame{ctx.type.shape, stress_state::of(ndim, ctx.type.axisymmetric), nnodes};
  for (int i = 0; i < nnodes * ndim; ++i) out.dndx[i] = 0.0;
  if (!ctx.nlgeom) {
    const double det = global_derivatives(frame, field.dn_dxi, field.weight, d.coords,
                                          frame.state.radius(geometry.position()), out.dndx, out.dvol);
    if (!(det > 0.0)) inverted_element(ctx.ie, det);
    return strain_ok;
  }
  // The configuration at the end of the increment, the one the stresses and pressures belong to.
  double x1[3 * max_nodes], p1[3];
  configuration(d, geometry.n, ndim, 0.0, x1, p1);
  const double det =
      global_derivatives(frame, field.dn_dxi, field.weight, std::span<const double>(x1, ndim * nnodes_geo),
                         frame.state.radius(p1), out.dndx, out.dvol);
  if (!(det > 0.0)) {
    const std::size_t n = static_cast<std::size_t>(ndim) * nnodes_geo;
    bool reference = true;
    for (std::size_t m = 0; m < n && reference; ++m) reference = d.u[m] == 0.0;
    if (reference) inverted_element(ctx.ie, det);
    return strain_cutback;
  }
  return strain_ok;
}

int strain_increment(const strain_context& ctx, const element_point& point, const nodal_displacements& d,
                     std::span<double> stress, mat33& defo_grad, point_strain& out) {
  const int nnodes = point.nnodes(), ndim = point.ndim, ie = ctx.ie;
  check_size(nnodes, ndim);
  const element_frame frame{ctx.type.shape, stress_state::of(ndim, ctx.type.axisymmetric), nnodes};
  const stress_state state = frame.state;
  const int ntens = state.voigt_size(), ndof = ndim * nnodes;
  const std::span<const double> shape_values = point.n, dn_dxi = point.dn_dxi, coords = d.coords, u = d.u, du = d.du;
  const std::span<double> dndx = out.dndx, Bvoigt = out.B;
  const std::span<double> dstrain(out.dstrain.data(), static_cast<std::size_t>(ntens));
  mat33 grad{}, rate{};
  const bool ring = ring_averaged(ctx, ndim);
  double hoop[max_nodes];
  const std::span<const double> hoop_values(hoop, static_cast<std::size_t>(nnodes));
  if (!ctx.nlgeom && ring) {
    const ring_volume r = ring_average(frame, nnodes, coords, dndx.data(), hoop);
    if (!(r.det > 0.0)) inverted_element(ie, r.det);
    out.dvol = r.volume;
    // The averaged hoop entries stand in the hoop row as N_k / r with r = 1.
    b_to_voigt(state, nnodes, ie, dndx, hoop_values, 1.0, Bvoigt);
    calculate_deformation_gradient({dndx, ndim, nnodes}, u, du, defo_grad, grad, rate, ctx.dtime, defgrad_mode::end);
  } else if (!ctx.nlgeom) {
    const double det =
        global_derivatives(frame, dn_dxi, point.weight, coords, state.radius(point.position()), dndx, out.dvol);
    if (!(det > 0.0)) inverted_element(ie, det);
    b_to_voigt(state, nnodes, ie, dndx, shape_values, point.x[0], Bvoigt);
    calculate_deformation_gradient({dndx, ndim, nnodes}, u, du, defo_grad, grad, rate, ctx.dtime, defgrad_mode::end);
  } else {
    // Three configurations: the start of the increment (x0), its middle (xm) and its end (x1).
    // The strain increment and the spin belong to the middle, the update of the deformation
    // gradient and the volume change to the start. B, the derivatives and dvol are those of the
    // configuration the stress is balanced on, x1, the one the stress belongs to (balanced on x0
    // the equilibrium lags an increment behind the motion: a body that turns by large angles
    // drifts off its equilibrium path).
    double x0[3 * max_nodes], xm[3 * max_nodes], x1[3 * max_nodes], p0[3], pm[3], p1[3];
    double dndx_mid[3 * max_nodes], dndx0[3 * max_nodes];
    const std::size_t n = static_cast<std::size_t>(ndim) * nnodes;
    configuration(d, shape_values, ndim, 1.0, x0, p0);
    configuration(d, shape_values, ndim, 0.5, xm, pm);
    configuration(d, shape_values, ndim, 0.0, x1, p1);
    double dvol_mid, dvol0, hoop_mid[max_nodes], hoop0[max_nodes];
    double det_mid = 0.0, det0 = 0.0, det = 0.0;
    if (ring) {
      det_mid = ring_average(frame, nnodes, std::span<const double>(xm, n), dndx_mid, hoop_mid).det;
      det0 = ring_average(frame, nnodes, std::span<const double>(x0, n), dndx0, hoop0).det;
      const ring_volume r1 = ring_average(frame, nnodes, std::span<const double>(x1, n), dndx.data(), hoop);
      det = r1.det;
      out.dvol = r1.volume;
    } else {
      det_mid = global_derivatives(frame, dn_dxi, point.weight, std::span<const double>(xm, n), state.radius(pm),
                                   std::span<double>(dndx_mid, n), dvol_mid);
      det0 = global_derivatives(frame, dn_dxi, point.weight, std::span<const double>(x0, n), state.radius(p0),
                                std::span<double>(dndx0, n), dvol0);
      det = global_derivatives(frame, dn_dxi, point.weight, std::span<const double>(x1, n), state.radius(p1), dndx,
                               out.dvol);
    }
    if (!(det0 > 0.0) || !(det_mid > 0.0) || !(det > 0.0)) {
      bool reference = true;
      for (std::size_t m = 0; m < n && reference; ++m) reference = u[m] - du[m] == 0.0;
      if (reference && !(det0 > 0.0)) inverted_element(ie, det0);
      return strain_cutback;
    }
    mat33 f_mid{};
    calculate_deformation_gradient({std::span<const double>(dndx_mid, n), ndim, nnodes}, u, du, f_mid, grad, rate,
                                   ctx.dtime, defgrad_mode::nlgeom_mid);
    const mat33 spin = calculate_strain_spin(grad);
    mat33 g_end, r_end;
    calculate_deformation_gradient({std::span<const double>(dndx0, n), ndim, nnodes}, u, du, defo_grad, g_end, r_end,
                                   ctx.dtime, defgrad_mode::nlgeom_end);
    // Ring-averaged elements carry the hoop terms averaged over the ring as N_k / r with r = 1.
    const std::span<const double> hoop_n0 = ring ? std::span<const double>(hoop0, static_cast<std::size_t>(nnodes))
                                                 : shape_values;
    const std::span<const double> hoop_n1 = ring ? hoop_values : shape_values;
    const double hoop_r0 = ring ? 1.0 : p0[0];
    if (state.axisymmetric()) {
      // The hoop stretch of the increment, r_end / r_start, on the third row of I + grad du.
      const double stretch = 1.0 + radial_at(hoop_n0, du, ndim) / hoop_r0;
      for (int j = 0; j < 3; ++j) defo_grad[2][j] *= stretch;
    }
    if (!(det3x3_r8(defo_grad) > 0.0)) return strain_cutback;
    rotate_stress_rate(spin, stress, ntens);
    // The strain increment is the symmetric part of the mid-increment displacement gradient,
    // the same gradient whose skew part rotates the stress: a rigid rotation then gives no
    // strain.
    double b_mid[6 * 3 * max_nodes];
    if (ring)
      b_to_voigt(state, nnodes, ie, std::span<const double>(dndx_mid, n),
                 std::span<const double>(hoop_mid, static_cast<std::size_t>(nnodes)), 1.0,
                 std::span<double>(b_mid, ntens * ndof));
    else
      b_to_voigt(state, nnodes, ie, std::span<const double>(dndx_mid, n), shape_values, pm[0],
                 std::span<double>(b_mid, ntens * ndof));
    multiply(std::span<const double>(b_mid, ntens * ndof), du, ntens, ndof, dstrain);
    b_to_voigt(state, nnodes, ie, dndx, hoop_n1, ring ? 1.0 : p1[0], Bvoigt);
    // The volume change of the increment relative to the end volume, (V1 - V0) / V1 = 1 - 1 / J:
    // times dvol it is exactly the change V1 - V0, and the row its derivative over dvol, the
    // divergence row of x1 (the increment's row J times that row, taken apart by J).
    const double J = 1.0 + increment_volume_change(std::span<const double>(dndx0, n), hoop_n0, du, ndim,
                                                   state.axisymmetric(), hoop_r0, out.volume_row);
    out.volume_change = 1.0 - 1.0 / J;
    for (double& v : out.volume_row) v /= J;
    return strain_ok;
  }
  // The hoop stretch: current over reference radius.
  if (state.axisymmetric()) defo_grad[2][2] = 1.0 + radial_at(shape_values, u, ndim) / point.x[0];
  multiply(Bvoigt, du, ntens, ndof, dstrain);
  small_volume_change(Bvoigt, ndof, out);
  return strain_ok;
}

double increment_volume_change(std::span<const double> dndx0, std::span<const double> shape_values,
                               std::span<const double> du, int ndim, bool axisymmetric, double r0,
                               std::span<double> row) {
  const int nnodes = static_cast<int>(shape_values.size());
  mat33 a{};
  for (int i = 0; i < 3; ++i) a[i][i] = 1.0;
  for (int k = 0; k < nnodes; ++k)
    for (int i = 0; i < ndim; ++i)
      for (int j = 0; j < ndim; ++j) a[i][j] += du[k * ndim + i] * dndx0[k * ndim + j];
  if (axisymmetric) a[2][2] += radial_at(shape_values, du, ndim) / r0;
  const double J = det3x3_r8(a);
  if (!row.empty()) {
    const mat33 ainv = matinv3x3_r8(a);
    for (int k = 0; k < nnodes; ++k)
      for (int i = 0; i < ndim; ++i) {
        double s = 0.0;
        for (int j = 0; j < ndim; ++j) s += ainv[j][i] * dndx0[k * ndim + j];
        if (axisymmetric && i == 0) s += ainv[2][2] * shape_values[k] / r0;
        row[k * ndim + i] = J * s;
      }
  }
  return J - 1.0;
}

namespace {

// A = I - grad du on the end configuration (see volume_change_per_end).
mat33 inverse_increment_gradient(std::span<const double> dndx1, std::span<const double> shape_values,
                                 std::span<const double> du, int ndim, bool axisymmetric, double r1) {
  const int nnodes = static_cast<int>(shape_values.size());
  mat33 a{};
  for (int i = 0; i < 3; ++i) a[i][i] = 1.0;
  for (int k = 0; k < nnodes; ++k)
    for (int i = 0; i < ndim; ++i)
      for (int j = 0; j < ndim; ++j) a[i][j] -= du[k * ndim + i] * dndx1[k * ndim + j];
  if (axisymmetric) a[2][2] -= radial_at(shape_values, du, ndim) / r1;
  return a;
}

}  // namespace

double volume_change_per_end(std::span<const double> dndx1, std::span<const double> shape_values,
                             std::span<const double> du, int ndim, bool axisymmetric, double r1,
                             std::span<double> row) {
  const mat33 a = inverse_increment_gradient(dndx1, shape_values, du, ndim, axisymmetric, r1);
  const double det = det3x3_r8(a);
  if (!row.empty()) {
    const int nnodes = static_cast<int>(shape_values.size());
    const mat33 ainv = matinv3x3_r8(a);
    for (int k = 0; k < nnodes; ++k)
      for (int i = 0; i < ndim; ++i) {
        double s = 0.0;
        for (int j = 0; j < ndim; ++j) s += ainv[j][i] * dndx1[k * ndim + j];
        if (axisymmetric && i == 0) s += ainv[2][2] * shape_values[k] / r1;
        row[k * ndim + i] = det * s;
      }
  }
  return 1.0 - det;
}

double volume_change_per_start(std::span<const double> dndx1, std::span<const double> shape_values,
                               std::span<const double> du, int ndim, bool axisymmetric, double r1,
                               std::span<double> row) {
  const mat33 a = inverse_increment_gradient(dndx1, shape_values, du, ndim, axisymmetric, r1);
  const double J = 1.0 / det3x3_r8(a);
  if (!row.empty()) {
    const int nnodes = static_cast<int>(shape_values.size());
    for (int k = 0; k < nnodes; ++k)
      for (int i = 0; i < ndim; ++i) {
        double s = dndx1[k * ndim + i];
        if (axisymmetric && i == 0) s += shape_values[k] / r1;
        row[k * ndim + i] = J * s;
      }
  }
  return J - 1.0;
}

double reference_volume(const strain_context& ctx, const element_point& point, std::span<const double> coords) {
  const int nnodes = point.nnodes(), ndim = point.ndim;
  check_size(nnodes, ndim);
  const element_frame frame{ctx.type.shape, stress_state::of(ndim, ctx.type.axisymmetric), nnodes};
  double dndx[3 * max_nodes], dvol = 0.0;
  const double det = global_derivatives(frame, point.dn_dxi, point.weight, coords, frame.state.radius(point.position()),
                                        std::span<double>(dndx, static_cast<std::size_t>(ndim * nnodes)), dvol);
  if (!(det > 0.0)) inverted_element(ctx.ie, det);
  return dvol;
}

}  // namespace radide::fem
