/*
 * Grows the step list and moves the total time, keeping one saved start so cut_back undoes the
 * last begin_increment.
 */
#include "database/calculation_database.h"

namespace radide {

calculation_database cdb;

void calculation_database::append_step() {
  steps.emplace_back();
  n_steps = static_cast<int>(steps.size());
}

void calculation_database::begin_increment(double dt) {
  time_start = time;
  time += dt;
}

void calculation_database::cut_back() { time = time_start; }

}  // namespace radide
