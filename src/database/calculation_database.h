// Calculation database `cdb`: total time, the steps in deck order and the initial state.
#pragma once
#include <vector>

#include "database/initial_state.h"
#include "database/step.h"

namespace radide {

struct calculation_database {
  int user_bc = 0;          // a *UBOUNDARY was read: the user boundary-condition routine is loaded
  double time = 0.0;        // total time of the analysis over all steps
  double time_start = 0.0;  // total time at the start of the current increment
  int n_steps = 0;
  std::vector<step_ty> steps;  // in deck order
  radide::initial_state initial_state;

  // Counting pass: appends one step in the created state and counts it.
  void append_step();
  // Start of an increment of size dt: time_start takes the old time, time advances by dt, so
  // time - time_start is always the increment in progress.
  void begin_increment(double dt);
  // After a cutback the total time goes back to the start of the failed increment.
  void cut_back();
};

extern calculation_database cdb;

}  // namespace radide
