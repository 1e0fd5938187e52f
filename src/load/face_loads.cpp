/*
 * Turns a load per unit area or edge length on one element face into consistent nodal forces. The
 * public functions check the element shape, and for global loads the direction, then hand over to
 * integrate_face with a load kind and an interpolation flag. There the face's coordinates and load
 * values are pulled out of the element arrays, a force per face node is summed over the Gauss
 * points, and transform_traction places the result into the element vector. No state is kept
 * between calls.
 */
#include "load/face_loads.h"

#include <cmath>
#include <numbers>
#include <string>

#include "fem/face_geometry.h"
#include "fem/faces.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "load/face_points.h"
#include "load/load_library.h"
#include "report/report.h"

namespace radide {

namespace {

// Face rule of an element kind: face shape, face nodes n, points m, and whether the area element
// is halved (triangular faces: the rule's weights sum to 1, the reference triangle's area is 1/2).
struct face_rule {
  element_shape face_shape;
  int dim;  // natural coordinates of the face
  int n;
  int m;
  bool halve;
};

// Every shape other than a hexahedron falls through to the triangular rule, so the caller must
// have established that the type is a solid.
face_rule face_rule_3d(const element_type_ty& t) {
  const int n = fem::face_node_count(t.shape, t.interpolation);
  if (t.shape == element_shape::hexahedral)
    return {element_shape::rectangular, 2, n, t.interpolation == element_interpolation::linear ? 4 : 9, false};
  return {element_shape::triangular, 2, n, t.interpolation == element_interpolation::linear ? 1 : 3, true};
}

// The point count comes from edge_point_count, so pressures and the loads built on edge_points use
// the same edge rule.
face_rule face_rule_2d(const element_type_ty& t) {
  const int n = t.interpolation == element_interpolation::linear ? 2 : 3;
  return {element_shape::beam, 1, n, edge_point_count(t), false};
}

enum class face_load { pressure, global };

// Integrates the load over face iface into the face vector f and places it: pressures along the
// inward normal (the kernel's face normal points into the element), global loads in column
// direction - 1.
void integrate_face(const element_type_ty& t, std::string_view phase, int iface, face_load kind, int direction,
                    std::span<const double> q, std::span<const double> coords, std::span<double> load_vector,
                    bool interpolate = false) {
  // The dimension follows from the shape alone: whatever is not a hexahedron or tetrahedron is
  // integrated along an edge in two coordinates.
  const bool solid = t.shape == element_shape::hexahedral || t.shape == element_shape::tetrahedral;
  const int ndim = solid ? 3 : 2;
  const face_rule r = solid ? face_rule_3d(t) : face_rule_2d(t);

  // These arrays are indexed by integration point although max_face_nodes sizes them. The largest
  // rule has 9 points, so that constant must not drop below 9.
  double xi[2 * max_face_nodes], w[max_face_nodes];
  fem::gaussian_interpolation(std::span<double>(xi, static_cast<std::size_t>(r.dim * r.m)),
                              std::span<double>(w, static_cast<std::size_t>(r.m)), r.dim, r.m, r.face_shape);
  // Packed coordinates of the face nodes only, xf[k * ndim + i], in the face's own node order.
  double xf[3 * max_face_nodes];
  const std::span<double> xfs(xf, static_cast<std::size_t>(ndim * r.n));
  if (solid)
    fem::transform_brick_to_face(iface, t.shape, t.interpolation, coords, ndim, xfs);
  else
    fem::transform_face_to_beam(iface, t.shape, t.interpolation, coords, ndim, xfs);
  // Face values: one for the whole face, or the values of the face's nodes.
  double qf[max_face_nodes];
  // More than one value means one per element node. They go through the same extraction as the
  // coordinates, with one component per node, so qf[k] and node k of xf belong together.
  if (q.size() > 1) {
    const std::span<double> qfs(qf, static_cast<std::size_t>(r.n));
    if (solid)
      fem::transform_brick_to_face(iface, t.shape, t.interpolation, q, 1, qfs);
    else
      fem::transform_face_to_beam(iface, t.shape, t.interpolation, q, 1, qfs);
  } else {
    // A single value is copied to each face node, so the point loop needs no separate case; an
    // empty q acts as a zero load.
    for (int k = 0; k < r.n; ++k) qf[k] = q.empty() ? 0.0 : q[0];
  }
  // Only pressures need the normals; a global load never reads this array.
  double normal[3 * max_face_nodes] = {};
  if (kind == face_load::pressure)
    fem::get_normal_vector_of_face({t.shape, t.interpolation, ndim, r.dim, r.m, r.n}, xfs,
                                   std::span<const double>(xi, static_cast<std::size_t>(r.dim * r.m)),
                                   std::span<double>(normal, static_cast<std::size_t>(ndim * r.m)));

  face_node_vectors f{};
  double shp[max_face_nodes], dn[2 * max_face_nodes];
  for (int g = 0; g < r.m; ++g) {
    const std::span<const double> xg(xi + g * r.dim, static_cast<std::size_t>(r.dim));
    fem::shape_function(std::span<double>(shp, static_cast<std::size_t>(r.n)), r.n, xg, r.face_shape);
    fem::shape_function_derivative(std::span<double>(dn, static_cast<std::size_t>(r.dim * r.n)), xg, r.dim, r.n,
                                   r.face_shape);
    // Tangents of the face at the point, the derivatives of position with respect to the natural
    // coordinates. An edge has only t1.
    double t1[3] = {}, t2[3] = {};
    for (int k = 0; k < r.n; ++k)
      for (int i = 0; i < ndim; ++i) {
        t1[i] += dn[k * r.dim] * xf[k * ndim + i];
        if (r.dim == 2) t2[i] += dn[k * r.dim + 1] * xf[k * ndim + i];
      }
    double da;
    if (solid) {
      // The length of the cross product scales natural to real area. On a flat 2 x 3 rectangle it
      // is 1 x 1.5 = 1.5 at each point, and four weights of 1 give the area 6.
      const double c[3] = {t1[1] * t2[2] - t1[2] * t2[1], t1[2] * t2[0] - t1[0] * t2[2], t1[0] * t2[1] - t1[1] * t2[0]};
      da = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) * w[g];
      // A right triangle with legs 2 and 3 has a cross product of length 6; with weights summing
      // to 1, the half gives its area 3.
      if (r.halve) da *= 0.5;
    } else {
      da = std::sqrt(t1[0] * t1[0] + t1[1] * t1[1]) * w[g];
      if (t.axisymmetric) {
        // The first coordinate is the radius, taken at the point and not averaged over the edge. A
        // radial edge from r = 1 to 3 has points at 2 -/+ 0.577, which sum to 8 pi, the area of
        // the ring.
        double radius = 0.0;
        for (int k = 0; k < r.n; ++k) radius += shp[k] * xf[k * ndim];
        da *= 2.0 * std::numbers::pi * radius;
      }
    }
    // The value at the point: the face nodes' values interpolated, or each node's own value.
    double q_point = 0.0;
    if (interpolate)
      for (int k = 0; k < r.n; ++k) q_point += shp[k] * qf[k];
    for (int k = 0; k < r.n; ++k) {
      // Both variants give the same total, since the shape functions sum to 1, but share it
      // differently. On a straight linear plane edge of length 2 with two points and node values 0
      // and 6, own values give forces 0 and 6, interpolated ones 2 and 4.
      const double a = shp[k] * (interpolate ? q_point : qf[k]) * da;
      if (kind == face_load::pressure)
        for (int j = 0; j < ndim; ++j) f[k][j] += a * normal[g * ndim + j];
      else
        f[k][direction - 1] += a;
    }
  }
  // Up to here f is ordered by face node and coordinate; phase has no influence on the integration
  // and is only passed on for the placement.
  transform_traction(t, iface, phase, f, load_vector);
}

bool solid_shape(const element_type_ty& t) {
  return t.shape == element_shape::hexahedral || t.shape == element_shape::tetrahedral;
}
bool plane_shape(const element_type_ty& t) {
  return t.shape == element_shape::rectangular || t.shape == element_shape::triangular;
}

// The direction becomes the column index direction - 1 in integrate_face, so it has to be tested
// before the integration starts.
void check_direction(const char* routine, const element_type_ty& t, int direction, int ndim) {
  if (direction < 1 || direction > ndim)
    report_error(std::string(routine) + " got the direction " + std::to_string(direction) + " for element type " + t.name +
                 "; expected: 1 to " + std::to_string(ndim));
}

}  // namespace

void get_pressure_3d(const element_type_ty& type, std::string_view phase, int iface, std::span<const double> q,
                     std::span<const double> coords, std::span<double> load_vector) {
  if (!solid_shape(type))
    report_error("get_pressure_3D got wrong string for el_shape: " + std::string(shape_name(type.shape)) +
                 ", expected: tetrahedral or hexahedral");
  // The direction 0 is a placeholder that the pressure branch does not read.
  integrate_face(type, phase, iface, face_load::pressure, 0, q, coords, load_vector);
}

// Accepts solids and plane types alike, as integrate_face picks the face rule from the shape. With
// a single value in q the result equals that of the uniform pressure functions, because the
// interpolated value is then the same at each point.
void get_pressure_interpolated(const element_type_ty& type, std::string_view phase, int iface,
                               std::span<const double> q, std::span<const double> coords,
                               std::span<double> load_vector) {
  if (!solid_shape(type) && !plane_shape(type))
    report_error("get_pressure_interpolated got wrong string for el_shape: " + std::string(shape_name(type.shape)));
  integrate_face(type, phase, iface, face_load::pressure, 0, q, coords, load_vector, true);
}

void get_pressure_2d(const element_type_ty& type, std::string_view phase, int iface, std::span<const double> q,
                     std::span<const double> coords, std::span<double> load_vector) {
  if (!plane_shape(type))
    report_error("get_pressure_2D got wrong string for el_shape: " + std::string(shape_name(type.shape)) +
                 ", expected: rectangular or triangular");
  integrate_face(type, phase, iface, face_load::pressure, 0, q, coords, load_vector);
}

void get_global_distributed_load_3d(const element_type_ty& type, std::string_view phase, int iface, int direction,
                                    std::span<const double> q, std::span<const double> coords,
                                    std::span<double> load_vector) {
  if (!solid_shape(type))
    report_error("get_global_distributed_load_3D got wrong string for el_shape: " + std::string(shape_name(type.shape)) +
                 ", expected: tetrahedral or hexahedral");
  check_direction("get_global_distributed_load_3D", type, direction, 3);
  // No normal enters a global load, so reversing the face's node order leaves the forces
  // unchanged.
  integrate_face(type, phase, iface, face_load::global, direction, q, coords, load_vector);
}

void get_global_distributed_load_2d(const element_type_ty& type, std::string_view phase, int iface, int direction,
                                    std::span<const double> q, std::span<const double> coords,
                                    std::span<double> load_vector) {
  if (!plane_shape(type))
    report_error("get_global_distributed_load_2D got wrong string for el_shape: " + std::string(shape_name(type.shape)) +
                 ", expected: rectangular or triangular");
  // Plane and axisymmetric types have two columns only, so direction 3 is reported here while the
  // solid version accepts it.
  check_direction("get_global_distributed_load_2D", type, direction, 2);
  integrate_face(type, phase, iface, face_load::global, direction, q, coords, load_vector);
}

}  // namespace radide
