/*
 * Tabulates shape functions and measures at the Gauss points of one element face, so that a face
 * load only has to sum over points. Both builders choose node count and rule, extract the face's
 * coordinates from the element's, then evaluate each point; lumped_face_measures reduces such a
 * table to one share per face node. Tables are returned by value, and entries beyond n and m stay
 * zero.
 */
#include "load/face_points.h"

#include <cmath>
#include <numbers>

#include "fem/face_geometry.h"
#include "fem/faces.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

}  // namespace

// The interpolation is tested first, so ngp matters for linear types only: with ngp = 1 a plane
// type gets 1 point and an axisymmetric one 2.
int edge_point_count(const element_type_ty& type) {
  if (type.interpolation != element_interpolation::linear) return 3;
  // For a radial edge from r = 1 to 3, one point would give both nodes 4 pi; two points give 10 pi
  // / 3 to the inner and 14 pi / 3 to the outer node, with the same sum 8 pi.
  return type.ngp == 1 && !type.axisymmetric ? 1 : 2;
}

face_integration_points edge_points(const element_type_ty& type, int iface, std::span<const double> coords,
                                    face_direction direction) {
  constexpr int ndim = 2;
  face_integration_points f;
  const bool linear = type.interpolation == element_interpolation::linear;
  f.n = linear ? 2 : 3;
  f.m = edge_point_count(type);
  std::array<double, 3> xi{}, w{};
  fem::gaussian_interpolation(std::span<double>(xi.data(), at(f.m)), std::span<double>(w.data(), at(f.m)), 1, f.m,
                              element_shape::beam);
  std::array<double, ndim * 3> x{};
  // A view of x taken before x is filled; it must not be read until transform_face_to_beam has
  // run.
  const std::span<const double> xs(x.data(), at(ndim * f.n));
  fem::transform_face_to_beam(iface, type.shape, type.interpolation, coords, ndim,
                              std::span<double>(x.data(), at(ndim * f.n)));
  // Stays zero for face_direction::none, and so does each point's direction.
  std::array<double, ndim * 3> dir{};
  const std::span<const double> xis(xi.data(), at(f.m));
  if (direction == face_direction::normal)
    fem::get_normal_vector_of_face({type.shape, type.interpolation, ndim, 1, f.m, f.n}, xs, xis,
                                   std::span<double>(dir.data(), at(ndim * f.m)));
  else if (direction == face_direction::tangent)
    fem::get_tangential_vector_of_face({type.shape, type.interpolation, ndim, 1, f.m, f.n}, xs, xis,
                                       std::span<double>(dir.data(), at(ndim * f.m)));
  for (int g = 0; g < f.m; ++g) {
    face_integration_point& p = f.point[at(g)];
    std::array<double, 3> dN{};
    const std::span<const double> xg(&xi[at(g)], 1);
    fem::shape_function(std::span<double>(p.N.data(), at(f.n)), f.n, xg, element_shape::beam);
    fem::shape_function_derivative(std::span<double>(dN.data(), at(f.n)), xg, 1, f.n, element_shape::beam);
    double t0 = 0.0, t1 = 0.0, r = 0.0;
    for (int k = 0; k < f.n; ++k) {
      t0 += dN[at(k)] * x[at(k * ndim)];
      t1 += dN[at(k)] * x[at(k * ndim + 1)];
      r += p.N[at(k)] * x[at(k * ndim)];
    }
    // A straight edge of length 4 with a centred middle node has a tangent of length 2 at each
    // point; the weights sum to 2, so the measures sum to 4.
    p.measure = std::sqrt(t0 * t0 + t1 * t1) * w[at(g)];
    if (type.axisymmetric) p.measure *= 2.0 * std::numbers::pi * r;
    p.direction = {dir[at(g * ndim)], dir[at(g * ndim + 1)], 0.0};
  }
  return f;
}

// Expects a hexahedral type, since the rectangular rule is applied without looking at the shape.
// The points' direction stays zero.
face_integration_points quadrilateral_face_points(const element_type_ty& type, int iface,
                                                  std::span<const double> coords) {
  constexpr int ndim = 3;
  face_integration_points f;
  f.n = fem::face_node_count(type.shape, type.interpolation);
  // Faces with 8 and with 9 nodes share the 3 x 3 rule; only n tells them apart.
  f.m = type.interpolation == element_interpolation::linear ? 4 : 9;
  std::array<double, 2 * 9> xi{};
  std::array<double, 9> w{};
  fem::gaussian_interpolation(std::span<double>(xi.data(), at(2 * f.m)), std::span<double>(w.data(), at(f.m)), 2,
                              f.m, element_shape::rectangular);
  std::array<double, ndim * max_face_nodes> x{};
  fem::transform_brick_to_face(iface, type.shape, type.interpolation, coords, ndim,
                               std::span<double>(x.data(), at(ndim * f.n)));
  // The normals only check the face: a face of zero size stops there.
  std::array<double, ndim * 9> normal{};
  fem::get_normal_vector_of_face({type.shape, type.interpolation, ndim, 2, f.m, f.n},
                                 std::span<const double>(x.data(), at(ndim * f.n)),
                                 std::span<const double>(xi.data(), at(2 * f.m)),
                                 std::span<double>(normal.data(), at(ndim * f.m)));
  for (int g = 0; g < f.m; ++g) {
    face_integration_point& p = f.point[at(g)];
    std::array<double, 2 * max_face_nodes> dN{};
    const std::span<const double> xg(&xi[at(2 * g)], 2);
    fem::shape_function(std::span<double>(p.N.data(), at(f.n)), f.n, xg, element_shape::rectangular);
    fem::shape_function_derivative(std::span<double>(dN.data(), at(2 * f.n)), xg, 2, f.n, element_shape::rectangular);
    double t1[3] = {}, t2[3] = {};
    for (int k = 0; k < f.n; ++k)
      for (int i = 0; i < ndim; ++i) {
        t1[i] += dN[at(2 * k)] * x[at(k * ndim + i)];
        t2[i] += dN[at(2 * k + 1)] * x[at(k * ndim + i)];
      }
    // Unlike a triangular face, the rectangular rule needs no halving: its weights already sum to
    // the reference square's area 4.
    const double c[3] = {t1[1] * t2[2] - t1[2] * t2[1], t1[2] * t2[0] - t1[0] * t2[2], t1[0] * t2[1] - t1[1] * t2[0]};
    p.measure = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) * w[at(g)];
  }
  return f;
}

// The shares add up to the whole face measure because the shape functions sum to 1 at each point.
// A straight quadratic edge of length 6 gives 1, 1 and 4 for the middle node. Shares can be
// negative: a flat rectangular 8-node face of area 12 gives -1 at each corner and 4 at each
// mid-side node.
std::array<double, max_face_nodes> lumped_face_measures(const face_integration_points& f) {
  std::array<double, max_face_nodes> A{};
  for (int g = 0; g < f.m; ++g)
    for (int k = 0; k < f.n; ++k) A[at(k)] += f.point[at(g)].N[at(k)] * f.point[at(g)].measure;
  return A;
}

}  // namespace radide
