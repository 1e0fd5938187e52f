/*
 * Routes one element evaluation to its formulation and answers questions about element types from
 * the same routine codes. The dispatcher packs references to the caller's objects and the type's
 * field counts into one call record, which the chosen formulation reads and writes through. The
 * three predicates only inspect the type, its name or the material's hourglass data and change
 * nothing.
 */
#include "elements/element_master.h"

#include <string>

#include "database/element_library.h"
#include "database/element_records.h"
#include "elements/element_call.h"
#include "elements/element_p.h"
#include "elements/element_up.h"
#include "elements/element_up_occluded_air.h"
#include "elements/element_up_sat_stab.h"
#include "elements/element_up_saturated.h"
#include "elements/element_up_stab.h"
#include "elements/element_up_swelling.h"
#include "elements/element_upp.h"
#include "elements/element_upu_saturated.h"
#include "elements/element_us.h"
#include "elements/element_uu_saturated.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

bool explicit_dynamics_possible(std::string_view type_name) {
  const auto routine = routine_of_name(type_name);
  // An unknown name passes here, so this result alone does not prove that the type exists.
  if (!routine) return true;
  return *routine == element_routine::us || *routine == element_routine::u ||
         *routine == element_routine::uu_saturated;
}

bool hourglass_control_applies(const element_type_ty& type) {
  // One integration point and more nodes than the simplex are both required: in 2D a 3-node
  // triangle fails (3 <= 3), a 4-node quadrilateral passes (4 > 3).
  if (type.ngp != 1 || type.nnodes <= type.ndim + 1) return false;
  switch (type.routine) {
    case element_routine::us:
    case element_routine::u:
    case element_routine::uu_saturated:
      // These displacement formulations also need the type's reduced flag; the pore-pressure ones
      // below qualify by the one-point rule alone.
      return type.reduced;
    case element_routine::up_saturated:
    case element_routine::up_sat_stab:
    case element_routine::up_stab:
    case element_routine::up_stab_swelling:
      return true;
    default:
      return false;
  }
}

bool pressure_hourglass_uncontrolled(const element_type_ty& type, const anti_hourglass_ty& anti_hourglass) {
  // np_nodes must equal nnodes, so a type whose pressure sits on only some of its nodes is not
  // reported.
  if (type.ngp != 1 || (type.nnodes != 4 && type.nnodes != 8) || type.counts.np_nodes != type.nnodes) return false;
  if (type.routine != element_routine::up_saturated && type.routine != element_routine::up_sat_stab) return false;
  // Control of the pressure needs stiffness or scaling to be set and at least two property values;
  // with a single value the answer is still true.
  return !(anti_hourglass.stiffness || anti_hourglass.scaling) || anti_hourglass.props.size() < 2;
}

void element_master(element_base_ty& el, const element_type_ty& type, const step_ty& step, const material_ty& mat,
                    const evaluation_position& at, int& status) {
  // Cleared before the call, so a cutback request left from an earlier evaluation cannot be taken
  // for a new one.
  status = 0;
  const field_counts& n = type.counts;
  // The record's status refers to the caller's variable, so a formulation's request reaches the
  // assembly without being copied back. Dimension, dof and node counts come from the element,
  // field counts from its type.
  element_call c{.el = el,
                 .type = type,
                 .step = step,
                 .mat = mat,
                 .ie = at.ie,
                 .kstep = at.kstep,
                 .kinc = at.kinc,
                 .iter = at.iter,
                 .ndim = el.ndim,
                 .ndof = el.ndof,
                 .nnodes = el.nnodes,
                 .nu = n.nu,
                 .np = n.np,
                 .nbubble_dof = n.nbubble_dof,
                 .np_nodes = n.np_nodes,
                 .nbubble_nodes = n.nbubble_nodes,
                 .status = status};
  // Each served routine returns from its case; only a type without a formulation reaches the error
  // below, which keeps such an element from silently contributing nothing.
  switch (type.routine) {
    case element_routine::us: element_us(c); return;
    case element_routine::u: element_u(c); return;
    case element_routine::uu_saturated: element_uu_saturated(c); return;
    case element_routine::upu_saturated: element_upu_saturated(c); return;
    case element_routine::upp: element_upp(c); return;
    case element_routine::p: element_p(c); return;
    case element_routine::up: element_up(c); return;
    case element_routine::up_occluded_air: element_up_occluded_air(c); return;
    case element_routine::up_saturated: element_up_saturated(c); return;
    case element_routine::up_sat_stab: element_up_sat_stab(c); return;
    case element_routine::up_stab: element_up_stab(c); return;
    case element_routine::up_stab_swelling: element_up_stab_swelling(c); return;
    case element_routine::up_swelling: element_up_swelling(c); return;
    case element_routine::user: break;
  }
  report_error("Subroutine element_master : Could not find the defined element type: " +
               std::string(trim_right(type.name)));
}

}  // namespace radide
