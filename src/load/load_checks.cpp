/*
 * Goes through a step's loads and stops the run at the first one that cannot act. check_step_loads
 * tests what concerns a distributed load as a whole (direction, empty surface), then hands its
 * faces one by one to check_face, which asks refusal whether the kind suits the element's type and
 * only then tests the face number. Concentrated loads and loads that ramp over the step come last.
 * The model is read from the globals mdb, element and contact, so these must be filled before the
 * call.
 */
#include "load/load_checks.h"

#include <string>

#include "database/contact_records.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "load/distributed_load.h"
#include "load/flow_loads.h"
#include "load/load_library.h"
#include "report/report.h"
#include "soe/soe.h"

namespace radide {

namespace {

// A bare cast: a negative position would wrap to a huge index, so callers pass positions already
// known to be valid.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The label as the deck writes it ("P3", "D2", "P").
std::string deck_label(const distributed_load_ty& d) { return dload_deck_label(d.kind, d.face); }

// Why a load kind cannot act on an element type; empty when it can. The plane-only kinds (surface
// water pressure, springs, flow and drainage) act on the edges of plane and axisymmetric elements;
// the pressure and global loads on the faces of plane and solid elements whose face placement
// serves the phase; the compliant base on plane and hexahedral types that carry it; the kinds that
// read or load the pore pressure need one at the face's nodes.
std::string refusal(dload_kind kind, const element_type_ty& type) {
  const dload_kind_row& row = dload_row(kind);
  const bool solid = type.shape == element_shape::hexahedral || type.shape == element_shape::tetrahedral;
  const bool plane = type.shape == element_shape::rectangular || type.shape == element_shape::triangular;
  const std::string shape(shape_name(type.shape));
  // The shape is settled before the kind, so the switch below deals with plane and solid types
  // only.
  if (!plane && !solid) return "its shape (" + shape + ") has no faces for distributed loads";
  if (row.plane_only && !plane)
    return "it acts on the edges of plane and axisymmetric elements only, not on " + shape + " elements";
  const bool water_phase = row.phase == "WATER";
  // The switch lists the kinds without a default. Flow and drainage need no face placement, so
  // they pass through it and are judged by the pore-pressure test below.
  switch (kind) {
    case dload_kind::pressure:
    case dload_kind::pressure_surface:
    case dload_kind::pressure_water:
    case dload_kind::global:
    case dload_kind::surface_water_pressure:
    case dload_kind::surface_water_pressure_set:
    case dload_kind::surface_water_pressure_water:
      // traction_rule answers a missing placement with a negative group instead of stopping, which
      // lets the message name the load and its deck line. It reads the same tables as
      // transform_traction, so both agree on which types have a rule.
      if (traction_rule(water_phase ? traction_table::vector_water : traction_table::vector_solid, type).group < 0)
        return std::string("the type has no ") + (water_phase ? "pore-water" : "solid") + " face-load placement";
      break;
    case dload_kind::spring_normal:
    case dload_kind::spring_tangent:
      if (!type.spring_load) return "the type has no boundary-spring rule";
      break;
    case dload_kind::compliant:
    case dload_kind::compliant_surface:
    case dload_kind::compliant_converged:
    case dload_kind::compliant_converged_surface:
      // Tetrahedra are turned away even if their type record has the flag set.
      if (!type.compliant_base_load || type.shape == element_shape::tetrahedral)
        return "the type has no compliant-base rule (plane and hexahedral types carry it)";
      break;
    case dload_kind::flow:
    case dload_kind::drainage:
    case dload_kind::hydrostatic:
    case dload_kind::unknown: break;
  }
  // The surface water pressures must pass twice: they need a face placement above and a pore
  // pressure here. The plain water pressure load is not in this list, because its water placement
  // alone decides.
  const bool reads_pressure = kind == dload_kind::flow || kind == dload_kind::drainage ||
                              kind == dload_kind::surface_water_pressure ||
                              kind == dload_kind::surface_water_pressure_set ||
                              kind == dload_kind::surface_water_pressure_water;
  if (reads_pressure && !has_pore_pressure(type)) return "the type has no pore-water pressure";
  return {};
}

void check_face(const distributed_load_ty& d, const step_ty& step, int e, int face) {
  const element_base_ty& el = element.no[at(e)];
  const element_type_ty& type = element_type_of(el.itype);
  const std::string what = "The distributed load " + deck_label(d) + " on " + d.name + " in step " + step.name;
  const std::string why = refusal(d.kind, type);
  // The type is judged before the face number, so the range 1 to nfaces is quoted only for a type
  // that can bear the load.
  if (!why.empty())
    report_error(what + " acts on element " + std::to_string(el.label) + " of type " + type.name + ", but " + why + ".",
                 describe(d.place));
  if (face < 1 || face > type.nfaces)
    report_error(what + " names face " + std::to_string(face) + " of element " + std::to_string(el.label) +
                     " (type " + type.name + "), which has the faces 1 to " + std::to_string(type.nfaces) + ".",
                 describe(d.place));
}

template <class Load>
void check_ramp(const std::vector<Load>& list, const step_ty& step, const char* keyword) {
  // Amplitude 0 is the ramp over the step, which has no meaning without a duration. The negated
  // comparison also catches a step time that is not a number. Any list whose records have a name
  // and an amplitude can be passed.
  for (const Load& l : list)
    if (l.amplitude == 0 && !(step.time.t_end > 0.0))
      report_error("The " + std::string(keyword) + " on " + l.name + " in step " + step.name +
                   " ramps over the step (RAMP), but the step time is 0. Give the step a time period, or apply "
                   "the load with INSTANT or an amplitude.");
}

}  // namespace

void check_step_loads(const step_ty& step) {
  for (const distributed_load_ty& d : step.dloads) {
    if (d.kind == dload_kind::hydrostatic || d.kind == dload_kind::unknown) continue;
    // Directions count from 1, so in a plane model direction 3 stops here while 1 and 2 pass.
    if (dload_row(d.kind).has_direction && (d.parameter < 1 || d.parameter > mdb.ndim))
      report_error("The distributed load " + deck_label(d) + " on " + d.name + " in step " + step.name +
                   " acts in direction " + std::to_string(d.parameter) + "; the model has the directions 1 to " +
                   std::to_string(mdb.ndim) + ".");
    // For a surface label d.set is a position in contact.surfaces. The test comes before the face
    // loop, which can judge only the faces it is given and would say nothing about a surface that
    // has none.
    if (dload_row(d.kind).surface) {
      const surface_obj& s = contact.surfaces[at(d.set)];
      if (s.face_elements.empty())
        report_error("The distributed load " + deck_label(d) + " in step " + step.name +
                     " acts on surface " + d.name + ", which holds no element faces.");
    }
    const int n = distributed_load_face_count(d);
    for (int k = 0; k < n; ++k) {
      const load_face f = distributed_load_face(d, k);
      check_face(d, step, f.element, f.face);
    }
  }
  // Only the range is tested here. Whether each node of the set really has that degree of freedom
  // is found in assemble_concentrated_loads, which stops if one lacks it.
  for (const concentrated_load_ty& c : step.cloads)
    if (c.component < 1 || c.component > mdb.ndim)
      report_error("The concentrated load on node set " + c.name + " in step " + step.name + " acts in direction " +
                   std::to_string(c.component) + "; the model has the directions 1 to " + std::to_string(mdb.ndim) +
                   ".");
  // The ramp test is the only one that body forces, mass points and contact penalty factors get
  // here.
  check_ramp(step.dloads, step, "distributed load");
  check_ramp(step.cloads, step, "concentrated load");
  check_ramp(step.body_forces, step, "body force");
  check_ramp(step.mass_points, step, "mass point");
  check_ramp(step.penalty_factors, step, "contact penalty factor");
}

}  // namespace radide
