// The analysis driver: the checks of what a deck asks that this version cannot do yet, the loop
// over the steps, time increments and Newton iterations, and the solve of one iteration.
//
// Step indices are 0-based positions in the run's step list; messages and the element routine
// see the step number (position + 1). Increments count from 1, iterations from 0.
#pragma once
#include <cstdint>
#include <vector>

#include "analysis/memory_estimate.h"
#include "contacts/contact_context.h"
#include "database/settings.h"
#include "elements/assembly.h"
#include "output/output_handler.h"
#include "workload/workload.h"

namespace radide {

struct calculation_database;
struct convergence_ty;

// The state of one run: the settings of its command line, the records its steps work on and
// what the driver keeps from one step to the next. main owns one; the driver builds the
// assembly's context from it.
struct analysis {
  // The run of the given command-line settings on the program's model, step list, element list
  // and system of equations.
  explicit analysis(const settings_obj& command_line);

  settings_obj settings;              // the command line; settings.ncpus is the thread count
  model_database& model;
  calculation_database& calculation;  // the steps and the total time
  element_ty& elements;
  soe_ty& system;
  convergence_ty& acceptance;        // the convergence records, which a restart set carries in part
  element_routine_fn evaluate;        // the element routine: element_master unless a test puts another in
  bool initial_results_written = false;     // the increment-0 results are written once per run
  bool read_state_results_pending = false;  // a state read waits for its residual to be written
  std::vector<char> rayleigh_ignored_warned;  // per material: its *DAMPING ignored by an explicit step
  std::vector<double> start_residual;       // residual of the start state, for the reactions of
                                            // increment 0
  std::vector<std::uint8_t> row_fields;      // the field of every equation, for the iterative solvers
  std::int64_t reported_solver_bytes = -1;  // direct solver storage the log's last run table counts;
                                            // -1 before the first solve
  output_handler_obj output_handler;        // the field, history and user output of the run
  workload_obj workload;                    // the element colouring or partitioning, when asked for
  memory_obj memory;                        // the storage estimates written to the log
  // What the contact code keeps between its calls; the contact context hands it on, also from a
  // run taken as const, as it hands on the records above.
  mutable contact_work_obj contact_work;

  // The run's thread count (at least 1): the OpenMP teams of every parallel loop and the BLAS
  // threads of the direct solver.
  int threads() const;
  // The context of an assembly of step istep (0-based).
  assembly_context assembly(int istep) const;
  // The context of the contact code in step istep (0-based; before the first step of a run
  // without steps, an empty step).
  contact_context contacts(int istep) const;
};

// Stops (error stop) when the model or a step asks for something this version does not contain
// yet: contacts, constraints, mass points, reaction forces, restart, submodels, line search,
// termination requests on other than strain components; and for loads and initial conditions
// that cannot act on the model (check_step_loads, check_initial_conditions).
void check_available_features(const analysis& run);

// Completes the model read from the deck: the nodes of 27-node conversions, database completion with the
// degree-of-freedom numbering, every element's local-to-global map, and the feature checks.
void complete_model(const analysis& run);

// Opens the user libraries the model needs, writes the memory estimate of the model database to
// the log, counts the global degrees of freedom and constructs the system of equations.
void construct_global_system(analysis& run);

// Builds the element colouring or partitioning when the command line asks for it.
void build_work_split(analysis& run);

// Runs every step in order (Overview of the driver: step start, increments, iterations, end of
// step).
void run_steps(analysis& run);

// One step: its start, the increment loop and its end.
void run_step(analysis& run, int istep);

// Hands the assembled, constrained system to the step's linear solver; the correction is left in
// the system's c.
void solve_system(analysis& run, int istep, int inc, int iter);

// Termination test of the step: sets convergence.terminate when a strain component of a point
// of the step's element set reaches the threshold.
void test_termination(const analysis& run, int istep);

}  // namespace radide
