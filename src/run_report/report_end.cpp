// End-of-run report: end marks and the time table of the run's stopwatches.
#include <string>

#include "report/report.h"
#include "run_report/run_report.h"
#include "run_report/report_lines.h"
#include "tools/fformat.h"
#include "tools/strings.h"
#include "tools/timer.h"

namespace radide {

using report_lines::put;
using report_lines::put_free;

namespace {

// Number format shared by the rows of the table. The column arithmetic of the row helpers below
// counts on its 11 characters.
std::string g(double v) { return ff::G(v, 11, 4); }

// The label starts after 3 + 11 + 11 = 25 characters, further left than in the rows below it,
// whose labels start after 40.
std::string top_row(double v, std::string_view label) { return "   " + g(v) + std::string(11, ' ') + std::string(label); }
// The prefix has 17 characters, so the label starts after 17 + 11 + 12 = 40.
std::string pre_row(double v, std::string_view label) {
  return "       |     ! + " + g(v) + std::string(12, ' ') + std::string(label);
}
// A shorter prefix of 16 characters and one more blank behind the number bring the label to the
// same 40 characters.
std::string group_row(double v, std::string_view label) {
  return std::string(13, ' ') + "! +" + g(v) + std::string(13, ' ') + std::string(label);
}
// The label starts after 37 characters plus the marker. The marker "  -" gives 40; the marker "-"
// gives 38, which is why the labels passed with it begin with two blanks. A new row has to keep to
// one of these pairs.
std::string sub_row(std::string_view marker, double v, std::string_view label) {
  return std::string(13, ' ') + "!    " + std::string(marker) + g(v) + std::string(8, ' ') + std::string(label);
}

// Prints the totals as they stand in `t` and adds nothing up, so the rows need not sum to the
// total runtime. The message file differs from the status file by one extra dashed rule only.
void time_table(std::FILE* u, const timer_obj& t, int restart_step, bool message_file) {
  const std::string eq = "  " + std::string(73, '=');
  const std::string dash = "  " + std::string(73, '-');
  put(u, eq);
  put(u, "-> Time Statistics");
  put(u, eq);
  put(u, "    Time [sec]      spent in: ");
  put(u, dash);
  put(u, top_row(t.total_runtime.total, "Total runtime"));
  put(u, dash);
  if (message_file) put(u, dash);
  put(u, "       |--> Preprocessing");
  put(u, pre_row(t.input_reading.total, "reading the input file and building the database"));
  put(u, pre_row(t.mesh_coloring.total, "group: coloring/blocking the mesh (only for cpus > 1)"));
  put(u, pre_row(t.node_adding.total, "adding additional nodes to the model"));
  // A restart step of 0 or less means that no restart file was read, and the row is left out.
  if (restart_step >= 1) put(u, top_row(t.restart_reading.total, "reading the restart file"));
  put(u, "       |--> Calculation (" + real8_to_string(t.calculation.total) + ")");
  put(u, group_row(t.element_assembling.total, "element assembling"));
  put(u, sub_row("-", t.initial_assembly.total, "  initial assembly (evaluate sparsity pattern)"));
  put(u, sub_row("  -", t.boundary_condition_init.total, "initialize boundary conditions"));
  put(u, sub_row("  -", t.contact_condition_init.total, "initialize contact conditions"));
  put(u, sub_row("  -", t.equation_init.total, "initialize equations"));
  put(u, sub_row("  -", t.connector_element_init.total, "initialize connector elements"));
  put(u, sub_row("  -", t.mass_point_init.total, "initialize mass points"));
  put(u, sub_row("  -", t.element_connectivity_init.total, "initialize element connectivity"));
  put(u, sub_row("  -", t.index_sorting.total, "sorting & merging indices"));
  put(u, sub_row("  -", t.crs_transformation.total, "transformation from sparse to crs/coo"));
  put(u, group_row(t.load_assembling.total, "external load assembling"));
  put(u, group_row(t.constraint_imposing.total, "imposing constraints (BC, MPC, Mass points, ...)"));
  // The total of the contact assembling decides for the whole block: at 1e-6 s or less its detail
  // rows are left out too, whatever they hold. This spares runs without contact a list of zeros.
  if (t.contact_assembling.total > 1e-6) {
    put(u, group_row(t.contact_assembling.total, "contact assembling"));
    put(u, sub_row("  -", t.contact_discretisation.total, "contact discretisation"));
    put(u, sub_row("  -", t.ebm_connectivity.total, "connectivity of ebm"));
    put(u, sub_row("  -", t.ebm_initialization.total, "initialization of ebm"));
    put(u, sub_row("  -", t.ebm_integration.total, "integration of ebm"));
    put(u, sub_row("  -", t.contact_stress_update.total, "updating contact stress"));
    put(u, sub_row("  -", t.contact_node_update.total, "updating contact at node"));
    put(u, sub_row("  -", t.contact_scattering.total, "contact scattering"));
  }
  put(u, group_row(t.converged_state_saving.total, "saving converged state"));
  put(u, group_row(t.solving_process.total, "solving process"));
  put(u, sub_row("-", t.linear_solver.total, "  solver"));
  put(u, group_row(t.convergence_evaluation.total, "evaluating convergence"));
  put(u, group_row(t.output_writing.total, "writing output to file"));
  // Each of these optional rows is tested by its own total, unlike the contact rows above.
  if (t.field_output.total > 1e-6) put(u, sub_row("-", t.field_output.total, "  field output"));
  if (t.print_output.total > 1e-6) put(u, sub_row("-", t.print_output.total, "  print output"));
  if (t.restart_writing.total > 1e-6) put(u, group_row(t.restart_writing.total, "writing restart data to file"));
  put(u, dash);
}

}  // namespace

// The log gets the end mark and two totals; the status and message files get the full time table
// with the end mark below it. A unit that is not open is passed over.
void report_end_program(report_obj& r, int restart_step) {
  // Read once, so that all the files carry the same end time.
  const report_lines::date_time d = report_lines::now();
  const std::string date = report_lines::date_text(d);
  // An error stop writes this report while the calculation is still being timed.
  const timer_obj t = timer_readings(timer);
  if (r.log_unit) {
    put(r.log_unit, " ");
    put(r.log_unit, "-> RADIDE *END*");
    put_free(r.log_unit, date);
    // Wall time and the processor time of all threads of the process (user and system).
    put_free(r.log_unit, "  Total wall time = " + ff::list(t.total_runtime.total) + " seconds");
    // Can be larger than the wall time: four threads busy for 10 s add up to about 40 s here.
    put_free(r.log_unit, "  Total CPU time = " + ff::list(report_lines::cpu_seconds()) + " seconds");
  }
  for (std::FILE* u : {r.sta_unit, r.msg_unit}) {
    if (!u) continue;
    time_table(u, t, restart_step, u == r.msg_unit);
    put_free(u, "");
    put_free(u, "");
    put(u, "-> RADIDE *END*");
    put_free(u, date);
  }
  // The test in the loop matters, since fflush on a null pointer would act on every open output
  // stream.
  for (std::FILE* u : {r.msg_unit, r.log_unit, r.sta_unit})
    if (u) std::fflush(u);
}

}  // namespace radide
