// Convergence criteria, equilibrium-iteration, explicit-progress and contact-iteration blocks of
// the message file.
#include <cmath>
#include <string>

#include "database/calculation_database.h"
#include "database/model_database.h"
#include "report/report.h"
#include "run_report/run_report.h"
#include "run_report/report_lines.h"
#include "soe/convergence.h"
#include "tools/fformat.h"
#include "tools/strings.h"
#include "tools/timer.h"

namespace radide {

using report_lines::put;
using report_lines::put_free;

namespace {

// Does nothing for a unit that is not open, as put does, so the report functions here need no
// check of the message unit before they write.
void flush(std::FILE* unit) {
  // A null pointer would make fflush write out every open output stream of the process, so it must
  // not get that far.
  if (unit) std::fflush(unit);
}

// First 100 characters of the dashed increment title.
std::string increment_separator(int inc) {
  const std::string text = "- - - - - - - - - - - - - - - - - - - - Increment = " + integer4_to_string(inc) +
                           " - - - - - - - - - - - - - - - - - - - - - - - - -";
  // The cut at 100 characters keeps the title's width fixed: each further digit of the increment
  // number costs one character of the trailing dashes instead of widening the line.
  return "   " + text.substr(0, 100);
}

void criterion_line(std::FILE* u, std::string_view label, double value) {
  std::string l(label);
  // Pads short labels only; a label longer than 45 characters would keep its length and push its
  // value to the right. The longest one used here, the negligible solution increment, has 44
  // characters.
  if (l.size() < 45) l.resize(45, ' ');
  put(u, "       " + l + " " + ff::E(value, 9, 4));
}

// Prints the tolerances as they stand in `d`, without the relaxation factor applied. That happens
// in field_block, where they are compared with the values of an iteration.
void field_criteria(std::FILE* u, std::string_view title, const dof_ty& d) {
  put(u, "   " + std::string(title));
  criterion_line(u, "Criterion for unbalance energy:", d.tol_energy);
  criterion_line(u, "Criterion for degree of freedom increment:", d.tol_increment);
  criterion_line(u, "Criterion for unbalance force:", d.tol_force);
  criterion_line(u, "Criterion for negligible unbalance energy:", d.tol_negl_energy);
  criterion_line(u, "Criterion for negligible solution increment:", d.tol_negl_increment);
  criterion_line(u, "Relaxation factor for iiter > 9:", d.relaxation);
}

// Node label shown for a node position (0 when none is known yet).
int node_label(int position) {
  // The position is an index into mdb.nodes and not the label printed in the report. Both ends are
  // tested, so a negative or too large position gives 0 instead of a read outside the list.
  if (position < 0 || position >= static_cast<int>(mdb.nodes.size())) return 0;
  return mdb.nodes[static_cast<std::size_t>(position)].label;
}

// One row of a field's block: a value with its tolerance, then a reference value without one. An
// empty `node` still takes its 15 characters, so the tolerances of all rows stay in one column.
void field_row(std::FILE* u, std::string_view label, double value, std::string_view node, double tol,
               std::string_view label2, double value2) {
  put(u, "       " + ff::A(label, 25) + ff::E(value, 10, 3) + "   " + ff::A(node, 15) + "   !< " +
             ff::E(tol, 10, 2) + "   " + ff::A(label2, 25) + ff::E(value2, 10, 3));
}

// Prints one of two forms. With the estimated correction as criterion and the increment criterion
// off, there are two rows with plain tolerances and no residual row; otherwise three rows follow,
// the second naming the node of the largest correction.
void field_block(std::FILE* u, std::string_view title, const dof_ty& d, bool relaxed) {
  put(u, "     " + std::string(title));
  // Scales the energy and correction tolerances of the three-row form. With a tolerance of 0.01
  // and a relaxation factor of 5, a relaxed iteration shows 0.05 and an unrelaxed one 0.01.
  const double f = relaxed ? d.relaxation : 1.0;
  if (d.crit_estimated_correction != 0 && d.crit_increment == 0) {
    field_row(u, "- Norm unbalance energy  ", d.energy, "", d.tol_energy, "Norm initial energy      ",
              d.initial_energy);
    field_row(u, "- Max. estim. correction ", d.estimated_correction, "", d.tol_increment,
              "Max. increment           ", d.max_increment);
    return;
  }
  // The 25 blanks make sure that there are 15 characters to cut out below, whatever the length of
  // the label. "At node: " takes nine of them, which leaves six for the label.
  const std::string node = "At node: " + integer4_to_string(node_label(d.max_correction_node)) + std::string(25, ' ');
  field_row(u, "- Norm unbalance energy  ", d.energy, "", d.tol_energy * f, "Norm initial energy      ",
            d.initial_energy);
  field_row(u, "- Max. correction        ", d.max_correction, node.substr(0, 15), d.tol_increment * f,
            "Max. increment           ", d.max_increment);
  // The force criterion is never relaxed: its tolerance is printed as the check applies it.
  field_row(u, std::string("- L2norm residual          ").substr(0, 25), d.residual_norm, "", d.tol_force,
            "L2norm force             ", d.force_norm);
}

// The counterpart of field_row for the global criterion: it has no node column, and its numbers
// are in the general format.
void global_row(std::FILE* u, std::string_view label, double value, double tol, std::string_view label2,
                double value2) {
  put(u, "       " + ff::A(label, 25) + ff::G(value, 10, 3) + "   !< " + ff::G(tol, 10, 2) + "   " +
             ff::A(label2, 25) + ff::G(value2, 10, 3));
}

}  // namespace

// `istep` counts from 0 and is used as an index without a range check. The tolerances come from
// the shared `convergence` object and not from the step, so that object must already be set up for
// this step when this is called.
void report_convergence_criteria(report_obj& r, int istep) {
  std::FILE* u = r.msg_unit;
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const convergence_ty& cv = convergence;
  put(u, " ");
  put(u, "   " + std::string(100, '='));
  put(u, "-> Step = " + std::string(trim_right(step.name)));
  put(u, "   " + std::string(100, '='));
  put(u, "   Solver = " + std::string(trim_right(step.solver.name)));
  put(u, "   " + std::string(100, '-'));
  if (cv.global.active != 0) {
    put(u, "   GLOBAL CRITERION (AVERAGE OVER ALL DOFS)");
    criterion_line(u, "Criterion for unbalance force:", cv.global.tol_force);
    criterion_line(u, "Criterion for unbalance energy:", cv.global.tol_energy);
    criterion_line(u, "Criterion for negligible solution increment:", cv.global.tol_solution);
  }
  if (cv.dof_u.active != 0) field_criteria(u, "DISPLACEMENT:", cv.dof_u);
  if (cv.dof_pw.active != 0) field_criteria(u, "PORE WATER PRESSURE", cv.dof_pw);
  // Depends on the step's own control alone, so it is printed even when pore water pressure is not
  // an active field.
  if (step.controls.max_dpw.active != 0) {
    put(u, "   MAX-DPW (time increment scaling)");
    put(u, "       " + ff::A("Maximum pore water pressure increment:", 45) + " " +
               ff::E(step.controls.max_dpw.dpw_max, 9, 4));
    put(u, "       " + ff::A("Maximum scaling factor:", 45) + " " + ff::E(step.controls.max_dpw.max_scale, 9, 4));
  }
  if (cv.dof_pa.active != 0) field_criteria(u, "PORE AIR PRESSURE", cv.dof_pa);
  if (cv.dof_w.active != 0) field_criteria(u, "WATER DISPLACEMENT:", cv.dof_w);
  put(u, "   " + std::string(100, '-'));
  flush(u);
}

// Reads the values of the iteration from the shared `convergence` object, so it has to be called
// after they are evaluated and before the next iteration overwrites them. Iteration 0 is the
// initial guess.
void report_convergence(report_obj& r, int istep, int iter, int inc, int contact_iteration) {
  std::FILE* u = r.msg_unit;
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const convergence_ty& cv = convergence;
  put_free(u, "");
  if (iter == 0) {
    // The title opens an increment once: an initial guess made in a later contact iteration gets
    // its block without a second title.
    if (contact_iteration == 0) put(u, increment_separator(inc));
    put_free(u, "");
    put(u, "   CONVERGENCE FOR EQUILIBRIUM ITERATION: " + ff::I(iter, 2) + "  (INITIAL GUESS)");
  } else {
    put(u, "   CONVERGENCE FOR EQUILIBRIUM ITERATION: " + ff::I(iter, 2));
  }
  if (cv.global.active != 0) {
    const global_ty& g = cv.global;
    put(u, "     # Global");
    global_row(u, "L2norm unbalanced energy ", g.energy, g.tol_energy, "L2norm initial energy    ", g.initial_energy);
    global_row(u, "L2norm residual          ", g.residual_norm, g.tol_force, "L2norm force             ",
               g.force_norm);
    global_row(u, "L2norm correction        ", g.correction_norm, g.tol_solution, "L2norm solution increment",
               g.increment_norm);
  }
  // From this iteration on the displacement and pore pressure blocks show relaxed tolerances. With
  // max_iter 16, iteration 15 still prints the plain ones and iteration 16 the scaled ones.
  const int max_iter = step.controls.iterations.max_iter;
  if (cv.dof_u.active != 0) field_block(u, "# (Solid) Displacement (resultant)", cv.dof_u, iter >= max_iter);
  if (cv.dof_pw.active != 0) field_block(u, "# Pore water pressure", cv.dof_pw, iter >= max_iter);
  if (cv.dof_pa.active != 0) field_block(u, "# Pore air pressure", cv.dof_pa, iter >= max_iter);
  if (cv.dof_w.active != 0) field_block(u, "# Water displacement (resultant)", cv.dof_w, iter >= 12);
  // The verdict of the initial guess is not shown, except when the iteration's numbers were
  // unusable: the message then says why the increment is cut back.
  if (iter != 0 || cv.unusable()) {
    put(u, "   " + cv.message);
    // Belongs to the verdict, so it is left out together with it for a usable initial guess.
    if (step.line_search.active != 0)
      put(u, "   " + ff::A(" - Line search is active, correction to solution is scaled by ", 63) +
                 ff::G(step.line_search.eta_prev, 10, 3));
  }
  put_free(u, "");
  flush(u);
}

void report_explicit(report_obj& r, int istep, int inc) {
  std::FILE* u = r.msg_unit;
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  // Set before the early return, because report_increment tests the same field to decide on its
  // status line. It has to be current in increments that print nothing here as well.
  timer.cpu_elapsed = report_lines::cpu_seconds() - timer.cpu_start;
  // Prints in increment 1 and then once more than 60 s of processor time have passed since the
  // last report: with that at 120 s, 180 s is not enough and 181 s is. The time of the last report
  // is moved on by report_increment, not here; this function must therefore run first in an
  // increment for both files to get their lines together.
  if (!(timer.cpu_elapsed - timer.cpu_last_report > 60.0 || inc == 1)) return;
  put(u, increment_separator(inc));
  put_free(u, "");
  put(u, "       Critical time" + ff::G(step.time.dt_crit, 10, 2) + "   At element: " +
             ff::I(step.time.crit_element, 5));
  put_free(u, "");
  put(u, "     # Global");
  const global_ty& g = convergence.global;
  put(u, "       " + ff::A("L2norm unbalanced energy ", 25) + ff::G(g.energy, 10, 3) + "   " +
             ff::A("L2norm initial energy    ", 25) + ff::G(g.initial_energy, 10, 3));
  put(u, "       " + ff::A("L2norm residual          ", 25) + ff::G(g.residual_norm, 10, 3) + "   " +
             ff::A("L2norm force             ", 25) + ff::G(g.force_norm, 10, 3));
  put_free(u, "");
  flush(u);
}

void report_contact_iteration(report_obj& r, int contact_counter, int iter, int inc, int changed_sum,
                              int changed_closed_open, int changed_open_closed, double max_force_change,
                              int force_change_node, int forces_converged, double force_tolerance,
                              double max_penetration_error, int penetration_node, int n_exceeding_penetration,
                              double penetration_tolerance) {
  std::FILE* u = r.msg_unit;
  if (iter == 0) put(u, increment_separator(inc));
  put_free(u, "");
  // The counter is shown less one, and -1 is shown as 0 too: -1 and 1 both print 0, 3 prints 2.
  const int shown = contact_counter == -1 ? 0 : contact_counter - 1;
  put(u, " " + ff::A("CONTACT ITERATION ", 20) + ff::I(shown, 2) + "   " + ff::A(" IN ITERATION ", 20) +
             ff::I(iter, 2));
  if (changed_sum >= 1) {
    put(u, "    " + ff::A("Contact point changes in sum: ", 39) + ff::I(changed_sum, 5));
    put(u, "    " + ff::A("Points changed from closed to open: ", 39) + ff::I(changed_closed_open, 5));
    put(u, "    " + ff::A("Points changed from open to closed: ", 39) + ff::I(changed_open_closed, 5));
  }
  if (n_exceeding_penetration != 0)
    put(u, "     " + ff::A("Points exceeding tol. penetration: ", 38) + ff::I(n_exceeding_penetration, 5));
  put(u, std::string(16, ' ') + "Max. Contact force change: " + ff::E(max_force_change, 9, 3) + "   At node:   " +
             ff::I(force_change_node, 5) + "   <! " + ff::E(force_tolerance, 9, 3));
  // Needs a node as well as a count, so the count above can appear without this line. Error and
  // tolerance are printed as magnitudes, whatever their sign.
  if (n_exceeding_penetration != 0 && penetration_node != 0)
    put(u, std::string(11, ' ') + "Max. Contact penetration error: " + ff::E(std::abs(max_penetration_error), 9, 3) +
               "   At node:   " + ff::I(penetration_node, 5) + "   <! " +
               ff::E(std::abs(penetration_tolerance), 9, 3));
  // Unconverged forces are reported alone. Only when the forces have converged are the other
  // reasons named, and then both can appear; if neither applies, no verdict line is written.
  if (forces_converged == 0) {
    put(u, "          Contact forces have not converged");
  } else {
    if (changed_sum >= 1)
      put(u, "   " + ff::A("Contacts have not converged because contact points changed their state", 75));
    if (n_exceeding_penetration >= 1)
      put(u, "   " + ff::A("Contacts have not converged because nodes exceeding tolerated penetration", 77));
  }
  flush(u);
}

}  // namespace radide
