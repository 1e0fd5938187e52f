// The run's reports: status lines, convergence reports and the end-of-run report in the report
// files, and templated messages.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "report/report.h"

namespace radide {

struct workload_obj;

// Formats a message from a template and writes it to `unit` (the program's third unit).
// Each "%" ends a piece of text; the character after it takes the next value: "r" a real in
// G10.3, "i"/"I" an integer in I10, "s"/"S" a text. Flag 0 writes the message, -1 writes it as
// a warning, 1 as an error and ends the run (exit status 1); any other flag ends the run.
void reporting(int flag, std::string_view templ, std::span<const std::int32_t> ints,
               std::span<const double> reals, std::span<const std::string> texts, std::FILE* unit);

// ---- Status lines of the run (status file), convergence reports (message file) and the
// end-of-run report. Step indices are 0-based positions in cdb.steps; increments count from 1
// and iterations from 0.

// Start block with date, time and thread count into the log, status and message files, and the
// notices of the switches no-msg and no-sta.
void report_start_program(report_obj& r, int ncpus);
// Step header (mode "start") or closing block (mode "end") in the status file. With several
// threads the header lists the colours or partitions of `split` (none when it is null).
void report_step(report_obj& r, int istep, std::string_view mode, const workload_obj* split = nullptr);
// One increment line in the status file (with the column header at increment 1).
void report_increment(report_obj& r, int istep, int inc, int iterations, double total_time, double step_time,
                      double dt);
// One progress line per increment on standard output (step, step time, increment size,
// iterations, wall time since the start), only when standard output is a terminal, so that
// scripted runs keep their output unchanged; explicit steps at most one line per second.
void report_progress(int istep, int inc, int iterations, double step_time, double dt, bool cutback);
// The text of such a line; wall_seconds is the wall time since the start of the run.
std::string progress_line(int istep, std::string_view step_name, int inc, int iterations, double step_time, double dt,
                          double wall_seconds, bool cutback);
// Tolerances of the step's active criteria, at every step start (message file).
void report_convergence_criteria(report_obj& r, int istep);
// Measures and verdict of one equilibrium iteration of an implicit step (message file).
void report_convergence(report_obj& r, int istep, int iter, int inc, int contact_iteration);
// Progress block of an explicit dynamic step, at most about once per 60 CPU seconds.
void report_explicit(report_obj& r, int istep, int inc);
// Contact-iteration block of the contact convergence test (message file).
void report_contact_iteration(report_obj& r, int contact_counter, int iter, int inc, int changed_sum,
                              int changed_closed_open, int changed_open_closed, double max_force_change,
                              int force_change_node, int forces_converged, double force_tolerance,
                              double max_penetration_error, int penetration_node, int n_exceeding_penetration,
                              double penetration_tolerance);
// End mark, date and time into all three files, total run time into the log and the time
// table into the status and message files. `restart_step` >= 1 adds the restart-reading row.
void report_end_program(report_obj& r, int restart_step = 0);

}  // namespace radide
