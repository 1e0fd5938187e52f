// A run ended by SIGTERM or SIGINT (kill, Ctrl-C) leaves a line in its log and status file that
// says so and names the step and increment it was in; the signal then takes its default action,
// so the exit status still tells the signal (143, 130).
//
// The two signals are blocked in every thread from the program's start and taken by a watcher
// thread of their own. No other thread ever runs a handler for them: the graph partitioner that
// orders the direct solvers' matrices installs its own SIGTERM handler for the length of each
// ordering, one that jumps back into the partitioner (which then carries on, the signal lost) or,
// taken on any other thread, jumps to nowhere. The watcher ends the run at once, or, when the
// signal comes while a hold is in force (stop_signal_hold: such a library call, or the first
// increment of the run until its start state is written), as soon as the last hold ends.
#pragma once

namespace radide {

struct report_obj;

// Blocks SIGTERM and SIGINT in the calling thread, which every thread started from it inherits.
// Called before any other thread exists (the program's pre-initialisation); allocates nothing.
void block_stop_signals();

// Starts the watcher that ends the run on SIGTERM or SIGINT, writing to the log and status files
// of `r` (as they are open now).
void install_stop_signal_handlers(const report_obj& r);

// The step (1-based; 0 before the first) and increment (0 before the first) the run is in.
void note_run_position(int step, int increment);

// The run has written its end to the log: a stop signal from here on is let pass, so that the
// program closes its files and ends as a finished run (its log and status file are about to be
// closed, and no line could be written to them). A signal taken before this call ends the run
// with its line first.
void note_run_finished();

// Held around a library call that replaces the handlers of SIGTERM or SIGINT while it runs (and
// around the work before the start state of the run is written): a stop signal that comes
// meanwhile ends the run once every hold has ended. Several threads may hold at once, and one
// thread may nest holds.
class stop_signal_hold {
 public:
  stop_signal_hold();
  ~stop_signal_hold();
  stop_signal_hold(const stop_signal_hold&) = delete;
  stop_signal_hold& operator=(const stop_signal_hold&) = delete;
};

// Test hook: when the environment variable RADIDE_TEST_SIGTERM_AT names `phase` ("assembly",
// "ordering" or "factorisation"), the first time the run reaches that phase it sends itself
// SIGTERM; at "ordering" with a handler of its own installed meanwhile, as the partitioner does.
// Lets the tests stop a run at a chosen point of its first increment; without the variable it
// does nothing.
void test_signal_at(const char* phase);

}  // namespace radide
