// Element dispatcher: the single entry through which the assembly asks one element for its
// contributions. It selects the element formulation by the routine of the element's type row
// and hands it one call record: the element, its type, the step, the material, the counters and
// the degree-of-freedom counts of the type.
#pragma once
#include <string_view>

#include "elements/element_call.h"

namespace radide {

struct anti_hourglass_ty;

// Whether elements of the named type can advance in an explicit dynamic step. The explicit update
// divides by a lumped mass on every degree of freedom; pore pressures carry none (their balance
// is one of mass, not of momentum), so no type with pore-pressure degrees of freedom can. True
// for a name no formulation serves (the element reader rejects those).
bool explicit_dynamics_possible(std::string_view type_name);

// Whether the formulation of an element type adds hourglass stiffness (*HOURGLASS of the
// material) to its elements: the types integrated at one point that have more nodes than the
// linear simplex, and therefore hourglass modes without strain at that point.
bool hourglass_control_applies(const element_type_ty& type);

// Whether the pore pressure of an element type has hourglass modes that the material leaves
// without control: the one-point saturated u-p types whose pressure shares the 4 or 8 corner
// nodes, with a material whose *HOURGLASS gives no second value.
bool pressure_hourglass_uncontrolled(const element_type_ty& type, const anti_hourglass_ty& anti_hourglass);

// Where an evaluation stands: the element's position in the element container (0-based), the
// step number (1-based), the increment and the iteration.
struct evaluation_position {
  int ie = 0;
  int kstep = 0;
  int kinc = 0;
  int iter = 0;
};

// Evaluates one element: its matrix `lhs`, force vectors f_int, f_dyn and the body-force vector,
// critical time increment and integration-point records (Voigt order 11, 22, 33, 12, 13, 23).
// `at` places the evaluation; messages and error files name the element by its label. `status`
// is set to 0 and returns 1 when a material requested a cutback. A type that no formulation
// serves (a user element type) stops the run.
void element_master(element_base_ty& el, const element_type_ty& type, const step_ty& step, const material_ty& mat,
                    const evaluation_position& at, int& status);

}  // namespace radide
