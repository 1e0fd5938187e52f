// What the contact code works on, passed in rather than reached for: the model, the step list and
// the step evaluated, the elements, the system of equations, the element and material catalogue,
// the user libraries, the equilibrium-convergence record, the timers, the report files, the
// contact records, and what the contact code keeps between its calls (contact_work_obj). The
// owner of the run builds the context where the contact step starts and hands it through the
// driver, the discretisations, the laws and the convergence test.
#pragma once
#include <vector>

#include "contacts/contact_convergence.h"
#include "contacts/contact_segments.h"

namespace radide {

struct model_database;
struct calculation_database;
struct step_ty;
struct element_ty;
struct soe_ty;
struct library_obj;
namespace user_ {
struct user_obj;
}
struct convergence_ty;
struct timer_obj;
struct report_obj;
struct contact_obj;
struct contact_context;

// The contact discretisations that the driver calls per surface pair. The program's own are put
// in by default (program_contact_services); tests put stubs in; a missing one stops the run
// before the analysis.
struct contact_discretisations {
  // Segment-to-segment contact of one surface pair for the current iteration; it adds residual
  // and tangent to the global system and may demand a contact iteration.
  void (*segment_mortar)(const contact_context& ctx, int istep, int inc, int iter, int slave, int master,
                         int pairing, int& contact_iteration) = nullptr;
  // Node-to-segment and node-to-node contact of one surface pair for the current iteration.
  void (*element_mortar)(const contact_context& ctx, int istep, int inc, int iter, int slave, int master,
                         int pairing) = nullptr;
};

// The discretisations of this program (contact_driver.cpp).
contact_discretisations program_contact_services();

// What the contact code keeps from call to call, owned with the run: the discretisations it
// calls, the segments of the segment-to-segment pair being integrated, the contact-convergence
// bookkeeping of every pairing, and the label lists of the two surfaces of a segment-to-segment
// pair (refilled per pair, kept so that their storage is reused).
struct contact_work_obj {
  contact_discretisations contact_services = program_contact_services();
  segment_obj segment;
  contact_convergence_obj contact_convergence;
  std::vector<int> slave_nodes, master_nodes, slave_corners, master_corners;
  // Set (atomically, from the parallel contact loops) by a soil-interface law whose band could
  // not follow the increment; the cause is noted through note_cutback_cause. The analysis cuts
  // the increment back and clears it.
  int band_cutback = 0;
};

struct contact_context {
  model_database& model;
  const calculation_database& calculation;
  const step_ty& step;  // the step evaluated
  element_ty& elements;
  soe_ty& system;
  const library_obj& library;
  const user_::user_obj& user_libraries;
  const convergence_ty& equilibrium;  // the Newton iteration's convergence record (its cutback)
  timer_obj& timers;
  report_obj& messages;  // the log and message files
  contact_obj& records;
  contact_work_obj& work;
  int threads = 1;
};

}  // namespace radide
