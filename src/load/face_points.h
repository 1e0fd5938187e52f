// Integration points of one element face in the node coordinates as read: for every point the
// face shape functions, the measure (edge length or face area times the weight, times 2 pi r on
// axisymmetric types) and, on request, the face normal or tangent. The face loads that act on
// single faces (surface water pressure, springs, compliant base, flow and drainage) share it.
//
// Edge rules (plane and axisymmetric elements): linear 2 face nodes and 2 Gauss points (1 when
// a plane element type has a single integration point), quadratic 3 nodes and 3 points. Quadrilateral
// faces of hexahedra: linear 4 nodes and 2 x 2 points, quadratic 8 and bi-quadratic 9 nodes with
// 3 x 3 points. Face nodes follow fem::face_extraction_nodes; faces are numbered from 1.
#pragma once
#include <array>
#include <span>

#include "database/element_library.h"
#include "load/load_library.h"

namespace radide {

struct face_integration_point {
  std::array<double, max_face_nodes> N{};  // face shape functions
  double measure = 0.0;                    // |t| w (edges, 2 pi r on axisymmetric types) or |t1 x t2| w
  std::array<double, 3> direction{};       // unit normal or tangent, when asked for
};

struct face_integration_points {
  int n = 0;  // face nodes
  int m = 0;  // points
  std::array<face_integration_point, 9> point{};
};

// What face_points computes besides shape functions and measures. The normal is the kernel's
// (fem::get_normal_vector_of_face: into the element); the tangent runs from face node 1 to 2.
enum class face_direction { none, normal, tangent };

// Gauss points of the edge rule. A plane element type with a single integration point takes one
// point: its edge integrands are linear, so one point gives the two-point result. On an
// axisymmetric type the radius makes them quadratic, and one point would share a uniform
// pressure out equally over the inner and the outer node of an edge; it takes two.
int edge_point_count(const element_type_ty& type);

// Points of edge iface of a rectangular or triangular element. coords: the element's node
// coordinates, two per node.
face_integration_points edge_points(const element_type_ty& type, int iface, std::span<const double> coords,
                                    face_direction direction = face_direction::none);

// Points of face iface of a hexahedral element (coords: three per node); the face normals are
// computed as a check of the face geometry (a face of zero size stops the run).
face_integration_points quadrilateral_face_points(const element_type_ty& type, int iface,
                                                  std::span<const double> coords);

// Integral of every face shape function over the face: the lumped face measure of each node.
std::array<double, max_face_nodes> lumped_face_measures(const face_integration_points& f);

}  // namespace radide
