// The analysis driver: the checks of what a deck asks that this version cannot do yet, the loop
// over the steps, time increments and Newton iterations, and the solve of one iteration.
//
// Step indices are 0-based positions in cdb.steps; messages and the element routine see the
// step number (position + 1). Increments count from 1, iterations from 0.
#pragma once

namespace radide {

// Stops (error stop) when the model or a step asks for something this version does not contain
// yet: contacts, constraints, mass points, reaction forces, restart, submodels, line search,
// termination requests on other than strain components; and for loads and initial conditions
// that cannot act on the model (check_step_loads, check_initial_conditions).
void check_available_features();

// Completes the model read from the deck: the nodes of 27-node conversions, database completion with the
// degree-of-freedom numbering, every element's local-to-global map, and the feature checks.
void complete_model(int ncpus);

// Opens the user libraries the model needs, writes the memory estimate of the model database to
// the log, counts the global degrees of freedom and constructs the system of equations `soe`.
void construct_global_system(int ncpus);

// Builds the element colouring or partitioning when the command line asks for it.
void build_work_split(int ncpus);

// Runs every step of cdb in order (Overview of the driver: step start, increments, iterations,
// end of step).
void run_steps();

// One step: its start, the increment loop and its end.
void run_step(int istep);

// Hands the assembled, constrained system of soe to the step's linear solver; the correction is
// left in soe.c.
void solve_system(int istep, int inc, int iter);

// Termination test of the step: sets convergence.terminate when a strain component of a point
// of the step's element set reaches the threshold.
void test_termination(int istep);

}  // namespace radide
