// Distributed loads: what one distributed-load record of a step contributes to one face of one
// element.
//
// The load assembly walks the faces a record acts on (distributed_load_face_count and
// distributed_load_face: the members of the element set with the record's face for the element
// labels, every listed element face of the surface for the surface labels, so that a surface
// listing one element with two faces loads both), zeroes an element vector (and matrix, where
// the kind's row says so), calls get_distributed_load and adds the result into the global
// system. Positions are 0-based (elements in element.no, entries of element arrays); face
// numbers 1-based.
#pragma once
#include <span>

#include "database/loads.h"
#include "database/step.h"

namespace radide {

struct soe_ty;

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
// current value, or one value per element node from the user load routine for a user load
// (*DLOAD, USER). `load_matrix` (ndof x ndof, row-major, empty when the assembly passes none) is
// filled by the flow, drainage and compliant base boundaries (cleared for "COMPLIANT0" and
// "COMPLIANT0-S", which act only through the vector). `solution` holds the element's values of
// the vector the kind's row names. An element shape that the kind does not accept writes a line
// and contributes nothing; "HPi" contributes nothing; a record of unknown kind sets the vector
// to zero. `system` gives the u-p-U flux and drainage faces the step's prescribed equations and
// the increment's displacements (without it they load the pressure rows).
void get_distributed_load(const distributed_load_ty& load, int step, load_face target,
                          std::span<const double> solution, std::span<double> load_vector,
                          std::span<double> load_matrix, const soe_ty* system = nullptr);

}  // namespace radide
