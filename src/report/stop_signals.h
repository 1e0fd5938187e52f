// A run ended by SIGTERM or SIGINT (kill, Ctrl-C) leaves a line in its log and status file that
// says so and names the step and increment it was in; the signal then takes its default action,
// so the exit status still tells the signal (143, 130).
#pragma once

namespace radide {

struct report_obj;

// Installs the handlers for SIGTERM and SIGINT, writing to the log and status files of `r` (as
// they are open now).
void install_stop_signal_handlers(const report_obj& r);

// The step (1-based; 0 before the first) and increment (0 before the first) the run is in.
void note_run_position(int step, int increment);

}  // namespace radide
