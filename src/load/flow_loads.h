// Face loads on the pore-water pressure of plane and axisymmetric elements: the placement of a
// face flux at the pressure degrees of freedom of a face's nodes, the face's pore pressures, a
// prescribed water flux across a face (FLOW-W) and a drainage-only face (DRAINAGE-W) that lets
// water out in proportion to the positive part of the pressure.
//
// Pressure positions: the pore-water slot of every node (the pressure-only types P3, P4, P6, P8
// hold only that one; the coupled types hold it at every node, read or written at the corners). Faces are numbered from 1; face nodes follow fem::face_extraction_nodes (the two
// corners, then the middle node of quadratic faces), and a face the shape lacks stops the run.
#pragma once
#include <array>
#include <span>

#include "database/element_library.h"

namespace radide {

// Whether the type is a pressure-only flow type (P3, P4, P6, P8).
bool is_pressure_only_type(const element_type_ty& type);
// Whether the type's nodes carry a pore-water pressure dof.
bool has_pore_pressure(const element_type_ty& type);

// Assigns flux[k] to the pressure entry of face node k in element_vector (length ndof) and, when
// dflux is not empty, dflux[k] to the diagonal of element_matrix (ndof x ndof row-major) there.
// Other entries stay. A derivative without a matrix, or a matrix without a derivative, stops.
void transform_flux(const element_type_ty& type, int iface, std::span<const double> flux,
                    std::span<double> element_vector, std::span<const double> dflux = {},
                    std::span<double> element_matrix = {});

// Pore pressures of the face's nodes from the element's dof values: the two corners and, on a
// quadratic face, the middle node (the mean of the corners for a type whose middle nodes do not
// interpolate the pressure, U8P4 and the like). A type without pore pressure writes a line on
// standard output and gives zeros.
std::array<double, 3> extract_pore_water_pressure(const element_type_ty& type, int iface,
                                                  std::span<const double> solution);

// FLOW-W: flux c per unit face length (times 2 pi r on axisymmetric types) out of the element (a
// positive c drains it), shared to the face's pressure entries by the integrals of the pressure's
// face shape functions: consistent shares where every face node carries the pressure, the linear
// corner shares where only the corners do. The matrix receives zeros at those entries.
void get_flow_2d(const element_type_ty& type, int iface, double c, std::span<const double> coords,
                 std::span<double> load_vector, std::span<double> load_matrix);

// DRAINAGE-W: outflow c <p> from the face pressures p of `solution`, node by node with the shares
// of FLOW-W, and its derivative -c share where p > 0 on the matrix diagonal.
void get_drainage_only_2d(const element_type_ty& type, int iface, double c, std::span<const double> solution,
                          std::span<const double> coords, std::span<double> load_vector,
                          std::span<double> load_matrix);

}  // namespace radide
