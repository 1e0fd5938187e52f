// Face pressures and global distributed loads: consistent nodal forces of a load per unit face
// area (per unit edge length in plane models, on the whole ring of axisymmetric ones) on one
// face of one element, integrated in the node coordinates as read and placed into the element
// vector through transform_traction.
//
// q holds one value for the whole face or one value per element node (user loads; each face node
// then acts with its own value at every point, the values are not interpolated). coords holds
// the element's node coordinates, coords[k * ndim + i], ndim the element type's dimension.
// Faces are numbered from 1; the face rules are 2 x 2 (linear) or 3 x 3 Gauss points on
// quadrilateral faces, 1 (linear) or 3 points on triangular faces, and 2 (1 when the element
// type has a single integration point) or 3 points on edges.
#pragma once
#include <span>
#include <string_view>

#include "database/element_library.h"

namespace radide {

// Pressure on a face of a hexahedron or tetrahedron: a positive value pushes against the face's
// outward normal, into the element. phase "SOLID" or "WATER" (transform_traction).
void get_pressure_3d(const element_type_ty& type, std::string_view phase, int iface, std::span<const double> q,
                     std::span<const double> coords, std::span<double> load_vector);
// The same on an edge of a plane or axisymmetric element.
void get_pressure_2d(const element_type_ty& type, std::string_view phase, int iface, std::span<const double> q,
                     std::span<const double> coords, std::span<double> load_vector);

// Pressure on a face (an edge of a plane or axisymmetric element) whose value varies over it: q
// holds one value per element node, interpolated at every point by the face's shape functions.
void get_pressure_interpolated(const element_type_ty& type, std::string_view phase, int iface,
                               std::span<const double> q, std::span<const double> coords,
                               std::span<double> load_vector);

// Load in global direction `direction` (1 .. ndim) on a face of a hexahedron or tetrahedron: a
// positive value acts in the positive direction, whatever the orientation of the face, per unit
// face area (not per projected area). Only the solid displacements receive it.
void get_global_distributed_load_3d(const element_type_ty& type, std::string_view phase, int iface, int direction,
                                    std::span<const double> q, std::span<const double> coords,
                                    std::span<double> load_vector);
// The same on an edge of a plane or axisymmetric element, with the same sign convention.
void get_global_distributed_load_2d(const element_type_ty& type, std::string_view phase, int iface, int direction,
                                    std::span<const double> q, std::span<const double> coords,
                                    std::span<double> load_vector);

}  // namespace radide
