/*
 * Turns water pressure, springs and dashpots on one element face into nodal forces. Each load
 * takes the face's integration points and reads nodal values of the element, then fills small
 * arrays indexed by face node and direction, which transform_traction carries over to the element
 * vector. Water pressure and springs are integrated point by point, while the dashpots are lumped
 * at the nodes and can also fill a matrix. Type and direction checks come before these values are
 * used as indices.
 */
#include "load/boundary_face_loads.h"

#include <algorithm>
#include <string>

#include "fem/faces.h"
#include "load/face_points.h"
#include "load/flow_loads.h"
#include "load/load_library.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Stride of the element vector (dofs per node; the first ndim dofs of a node are its
// displacements) of a type the rule serves, or a stop naming the type.
int stride_of(bool served, const element_type_ty& type, std::string_view routine, std::string_view module) {
  // The caller combines its load flag with the model dimension in `served`, so a type made for the
  // other dimension stops here too.
  if (!served)
    report_error("Subroutine \"" + std::string(routine) + "\" has no rule for element type " +
                 std::string(trim_right(type.name)) +
                 ". If you define a new element type, make sure to define a rule how to integrate "
                 "distributed loads in module \"load\" -> \"" +
                 std::string(module) + "\"");
  return type.ndof_node;
}

// Lumped dashpots of a compliant base face: vector and diagonal blocks of the loaded direction.
void compliant_face(const element_type_ty& type, int iface, int stride, const face_integration_points& points,
                    int direction, double v_in, double c, std::span<const double> velocities, double alpha,
                    std::span<double> load_vector, std::span<double> load_matrix) {
  // Each node gets its own share of the face, so the dashpots don't couple nodes and their matrix
  // stays diagonal.
  const std::array<double, max_face_nodes> A = lumped_face_measures(points);
  const std::span<const int> nodes = fem::face_extraction_nodes(type.shape, type.interpolation, iface);
  const int d = direction - 1;
  // Entries other than the loaded direction stay zero, so the dashpots neither push nor stiffen
  // the face in the other directions.
  face_node_vectors f{};
  face_node_blocks K{};
  for (int k = 0; k < points.n; ++k) {
    // Face nodes are local indices from 0. With stride 4, local node 2 and direction 2 (d = 1),
    // the entry is 4 * 2 + 1 = 9.
    const std::size_t i = at(stride * nodes[at(k)] + d);
    // An entry beyond the end of the span counts as a node at rest.
    const double v = i < velocities.size() ? velocities[i] : 0.0;
    // With c = 10, A = 0.5 and v_in = 1, a node at rest gets +10, one moving at 2 gets 0 and one
    // moving at 3 gets -5.
    f[at(k)][at(d)] = -c * A[at(k)] * (v - 2.0 * v_in);
    // This is minus the derivative of the force above by the displacement increment, hence the
    // positive sign.
    K[at(k)][at(d)][at(d)] = c * alpha * A[at(k)];
  }
  transform_traction(type, iface, "SOLID", f, load_vector);
  // Callers that need forces only pass an empty matrix span.
  if (!load_matrix.empty()) transform_traction_stiffness(type, iface, "SOLID", K, load_matrix);
}

// Directions count from 1; compliant_face subtracts 1 and uses the result as an array index, so
// this check must come first.
void check_direction(std::string_view routine, int direction, int ndim) {
  if (direction < 1 || direction > ndim)
    report_error(std::string(routine) + " got the direction " + std::to_string(direction) + "; expected: 1 to " +
                 std::to_string(ndim));
}

}  // namespace

void surface_water_pressure_2d(const element_type_ty& type, std::string_view phase, int iface,
                               std::span<const double> solution, std::span<const double> coords,
                               std::span<double> load_vector) {
  std::array<double, 3> pw = extract_pore_water_pressure(type, iface, solution);
  // Suction is cut off at the nodes, before interpolation. On a linear edge with nodal values -20
  // and 40 the midpoint gets 20, not 10.
  for (double& p : pw) p = std::max(p, 0.0);
  // The kernel's edge normal points into the element; the water pressure acts along the outward one.
  const face_integration_points points = edge_points(type, iface, coords, face_direction::normal);
  face_node_vectors f{};
  for (int g = 0; g < points.m; ++g) {
    const face_integration_point& pt = points.point[at(g)];
    double p = 0.0;
    for (int k = 0; k < points.n; ++k) p += pt.N[at(k)] * pw[at(k)];
    // The minus sign turns the inward normal outward, so a positive pressure pushes the face away
    // from the element.
    for (int k = 0; k < points.n; ++k)
      for (int j = 0; j < 2; ++j) f[at(k)][at(j)] -= pt.N[at(k)] * p * pt.direction[at(j)] * pt.measure;
  }
  transform_traction(type, iface, phase, f, load_vector);
}

void load_spring_2d(const element_type_ty& type, int iface, face_direction along, double c,
                    std::span<const double> displacements, std::span<const double> coords,
                    std::span<double> load_vector) {
  // Stops for an unsuitable type before its stride is used to index the displacements.
  const int stride = stride_of(type.spring_load && type.ndim == 2, type, "load_spring_2D", "load_spring_");
  const face_integration_points points = edge_points(type, iface, coords, along);
  const std::span<const int> nodes = fem::face_extraction_nodes(type.shape, type.interpolation, iface);
  double u[max_face_nodes][2] = {};
  for (int k = 0; k < points.n; ++k)
    for (int j = 0; j < 2; ++j) {
      const std::size_t i = at(stride * nodes[at(k)] + j);
      // Displacements missing from the span count as zero and add no spring force.
      u[k][j] = i < displacements.size() ? displacements[i] : 0.0;
    }
  face_node_vectors f{};
  for (int g = 0; g < points.m; ++g) {
    const face_integration_point& pt = points.point[at(g)];
    double up[2] = {};
    for (int k = 0; k < points.n; ++k)
      for (int j = 0; j < 2; ++j) up[j] += pt.N[at(k)] * u[k][j];
    // Only the displacement along the spring counts: c = 100, u = (0.01, 0.02) and direction (0,
    // 1) give s = 2, and the 0.01 sideways has no effect.
    const double s = c * (up[0] * pt.direction[0] + up[1] * pt.direction[1]);
    // The direction enters twice, in s and here, so reversing it leaves the force unchanged;
    // unlike the water pressure, the spring needs no sign correction for the inward normal.
    for (int k = 0; k < points.n; ++k)
      for (int j = 0; j < 2; ++j) f[at(k)][at(j)] -= pt.N[at(k)] * s * pt.direction[at(j)] * pt.measure;
  }
  transform_traction(type, iface, "SOLID", f, load_vector);
}

void load_compliant_base_boundary_2d(const element_type_ty& type, int iface, int direction, double v_in, double c,
                                     std::span<const double> velocities, std::span<const double> coords,
                                     double alpha, std::span<double> load_vector, std::span<double> load_matrix) {
  // The same flag serves plane and solid types, so the dimension has to be tested with it.
  const int stride =
      stride_of(type.compliant_base_load && type.ndim == 2, type, "load_compliant_base_boundary_2D", "load_compliant_base_boundary_");
  check_direction("load_compliant_base_boundary_2D", direction, 2);
  // No face direction is chosen, because the dashpots act along a global axis whatever the slope
  // of the edge.
  const face_integration_points points = edge_points(type, iface, coords);
  compliant_face(type, iface, stride, points, direction, v_in, c, velocities, alpha, load_vector, load_matrix);
}

void load_compliant_base_boundary_3d(const element_type_ty& type, int iface, int direction, double v_in, double c,
                                     std::span<const double> velocities, std::span<const double> coords,
                                     double alpha, std::span<double> load_vector, std::span<double> load_matrix) {
  // Tested before the stride, so a plane element is reported by its shape rather than as a type
  // without a rule.
  if (type.shape != element_shape::hexahedral && type.shape != element_shape::tetrahedral)
    report_error("load_compliant_base_boundary_3D got wrong string for el_shape: " +
                 std::string(shape_name(type.shape)) + ", expected: tetrahedral or hexahedral");
  const int stride =
      stride_of(type.compliant_base_load && type.ndim == 3, type, "load_compliant_base_boundary_3D", "load_compliant_base_boundary_");
  // Direction 3 is allowed here, as solid elements have a third displacement at each node.
  check_direction("load_compliant_base_boundary_3D", direction, 3);
  const face_integration_points points = quadrilateral_face_points(type, iface, coords);
  compliant_face(type, iface, stride, points, direction, v_in, c, velocities, alpha, load_vector, load_matrix);
}

}  // namespace radide
