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

// The flux faces of the types whose pore water has a displacement of its own (the u-p-U types).
// Their water balance is the divergence of the water's flux, so water crosses a face only by the
// water's own displacement there: a flux face is a face of the water, not a source of the
// pressures. Over an increment of dt the water of the face's nodes moves through the face, relative
// to the skeleton, by the increment g = (dW - dU) . n (n the outward normal of the current
// skeleton). The face loads the water with the pressure p that holds it there:
//   FLOW-W, outflow c per unit area: p = k (g - c dt / porosity), so that the face passes c;
//   DRAINAGE-W, coefficient c: p = porosity g / (c dt) while water leaves (the outflow c p), and
//   p = k g where it would enter (the face is then sealed);
// k = seal_stiffness the penalty of a sealed face, chosen by the caller against the pore water's
// bulk modulus (its reaction is the pore pressure; the face's flux then errs by about p / k). Each
// face node takes its share of the face's measure (times 2 pi r on axisymmetric types): the force
// -share p n on its water displacements and the derivative on its water and skeleton columns.
struct water_face {
  double porosity = 0.0;        // of the element at the start of the increment
  double seal_stiffness = 0.0;  // per unit area and unit displacement
  double dt = 0.0;              // the time increment
};
void get_water_face_flux_2d(const element_type_ty& type, int iface, double c, bool drainage, const water_face& face,
                            std::span<const double> current_coords, std::span<const double> increment,
                            std::span<double> load_vector, std::span<double> load_matrix);

}  // namespace radide
