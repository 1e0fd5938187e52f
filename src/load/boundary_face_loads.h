// Face loads of plane, axisymmetric and hexahedral boundaries that follow the solution: the
// surface water pressure (the model's own pore pressure acting on a face), distributed boundary
// springs and the compliant base boundary (dashpots that absorb outgoing waves and feed an
// incoming velocity).
//
// Common conventions: faces are numbered from 1; coords holds the element's node coordinates as
// read (two per node in plane models, three for hexahedra); the element vectors and matrices are
// the element's dofs (row-major ndof x ndof), zeroed by the caller; only the loaded face's
// entries are written, and assigned (transform_traction, transform_traction_stiffness). Forces
// of plane elements are per unit thickness, those of axisymmetric elements over the whole ring.
#pragma once
#include <span>
#include <string_view>

#include "database/element_library.h"
#include "load/face_points.h"

namespace radide {

// Surface water pressure: the pore pressures p of the face's nodes in `solution` (negative values
// taken as 0) interpolated over the face and applied along the outward normal, +p n: the opposite
// sign of a face pressure of the same value. phase "SOLID" (SWP, SWPi) or "WATER" (SWPiW). A type
// without pore pressure writes a line on standard output and gets zeros on the face.
void surface_water_pressure_2d(const element_type_ty& type, std::string_view phase, int iface,
                               std::span<const double> solution, std::span<const double> coords,
                               std::span<double> load_vector);

// Boundary springs: stiffness c per unit face area acting on the component of the face
// displacement along the face normal ("SPRING-N") or tangent ("SPRING-T"), `along`, against it:
// f = -integral N c (u . d) d. `displacements` are the element's converged values. Element
// types without a spring rule stop the run.
void load_spring_2d(const element_type_ty& type, int iface, face_direction along, double c,
                    std::span<const double> displacements, std::span<const double> coords,
                    std::span<double> load_vector);

// Compliant base boundary in global direction `direction` (1 .. ndim): dashpots of coefficient c
// per unit face area, lumped at the face nodes; the force f_k = -c A_k (v_k - 2 v_in) pushes the
// face towards twice the incoming velocity v_in, and the matrix receives c alpha A_k on the
// loaded direction's diagonal (alpha: derivative of the velocity by the displacement increment,
// 0 for none). `velocities` are the element's nodal velocities. Element types without a rule
// stop the run.
void load_compliant_base_boundary_2d(const element_type_ty& type, int iface, int direction, double v_in, double c,
                                     std::span<const double> velocities, std::span<const double> coords,
                                     double alpha, std::span<double> load_vector, std::span<double> load_matrix);
// The same on a face of a hexahedral element.
void load_compliant_base_boundary_3d(const element_type_ty& type, int iface, int direction, double v_in, double c,
                                     std::span<const double> velocities, std::span<const double> coords,
                                     double alpha, std::span<double> load_vector, std::span<double> load_matrix);

}  // namespace radide
