// Distributed loads: what one distributed-load record of a step contributes to one face of one
// element.
//
// The load assembly walks the faces a record acts on (distributed_load_face_count and
// distributed_load_face: the members of the element set with the record's face for the element
// labels, every listed element face of the surface for the surface labels, so that a surface
// listing one element with two faces loads both), zeroes an element vector (and matrix, where
// distributed_load_assembly says so), calls get_distributed_load and adds the result into the
// global system. Positions are 0-based (elements in element.no, entries of element arrays);
// face numbers 1-based.
#pragma once
#include <span>
#include <string_view>

#include "database/loads.h"
#include "database/step.h"

namespace radide {

// Kind of a distributed load, from its stored label (exact, case-sensitive).
enum class dload_kind {
  pressure,               // "Pi": pressure on face i of the set's elements, solid phase
  pressure_water,         // "PiW": the same on the pore water
  pressure_surface,       // "P": pressure on the faces of a surface
  global,                 // "Di": load in a global direction on face i of the set's elements
  hydrostatic,            // "HPi": contributes nothing
  surface_water_pressure, // "SWP", "SWPi", "SWPiW"
  spring,                 // "SPRING-N", "SPRING-T"
  flow,                   // "FLOW-W", "DRAINAGE-W"
  compliant,              // "COMPLIANT", "COMPLIANT-S", "COMPLIANT0", "COMPLIANT0-S"
  unknown                 // any other label: a zero vector
};

dload_kind distributed_load_kind(std::string_view label);
// True for the labels whose faces come from a surface ("P", "SWP", "SPRING-N", "SPRING-T",
// "FLOW-W", "DRAINAGE-W", "COMPLIANT-S", "COMPLIANT0-S"); the record's `set` then indexes
// contact.surfaces, else mdb.elsets.
bool distributed_load_on_surface(std::string_view label);
// Global vector the assembly gathers into `solution` for a label, and whether it passes a matrix.
enum class dload_solution { zeros, total, converged_total, velocities, converged_velocities };
struct dload_assembly {
  dload_solution solution = dload_solution::zeros;
  bool matrix = false;
};
dload_assembly distributed_load_assembly(std::string_view label);

// One loaded face: element position and face number.
struct load_face {
  int element = -1;
  int face = 0;
};
int distributed_load_face_count(const distributed_load_ty& load);
load_face distributed_load_face(const distributed_load_ty& load, int k);

// Fills `load_vector` (the element's dofs, zeroed by the caller) with the record's contribution
// on the given face of the given element, at step `step` (position in cdb.steps). Pressures
// ("Pi", "PiW", "P") push into the element for positive values; global loads ("Di", direction
// in the record's `parameter`) act in the positive direction. The load value is the record's
// current value, or one value per element node from the user load routine when the record is
// of kind USER. `load_matrix` (ndof x ndof, row-major, empty when the assembly passes none) is
// filled by the flow, drainage and compliant base boundaries (cleared for "COMPLIANT0" and
// "COMPLIANT0-S", which act only through the vector). `solution` holds the element's values of
// the vector distributed_load_assembly names. An element shape that the label does not accept
// writes a line and contributes nothing; "HPi" contributes nothing; an unknown label sets the
// vector to zero.
void get_distributed_load(const distributed_load_ty& load, int step, load_face target,
                          std::span<const double> solution, std::span<double> load_vector,
                          std::span<double> load_matrix);

}  // namespace radide
