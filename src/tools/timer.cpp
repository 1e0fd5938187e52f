#include "tools/timer.h"

#include <chrono>
#include <limits>

namespace radide {

timer_obj timer;

namespace {

struct clock_reading {
  std::int64_t count, rate, max;
};

clock_reading read_clock() {
  using clock = std::chrono::steady_clock;
  static_assert(clock::period::num == 1, "tick rate must be a whole number per second");
  return {static_cast<std::int64_t>(clock::now().time_since_epoch().count()),
          static_cast<std::int64_t>(clock::period::den), std::numeric_limits<std::int64_t>::max()};
}

}  // namespace

void timer_start_recorder(system_clock_obj& clock) {
  const clock_reading r = read_clock();
  clock.start_count = r.count;
  clock.start_rate = r.rate;
  clock.start_max = r.max;
}

void timer_end_recorder(system_clock_obj& clock) {
  const clock_reading r = read_clock();
  clock.end_count = r.count;
  clock.end_rate = r.rate;
  clock.end_max = r.max;
  // The start rate is the divisor; a stopwatch whose start found no clock adds nothing.
  clock.elapsed = clock.start_rate != 0
                      ? static_cast<double>(clock.end_count - clock.start_count) / static_cast<double>(clock.start_rate)
                      : 0.0;
  clock.total += clock.elapsed;
}

void timer_construct(timer_obj& t) {
  system_clock_obj* all[] = {
      &t.total_runtime,          &t.calculation,           &t.element_assembling,
      &t.load_assembling,        &t.contact_assembling,    &t.contact_stress_update,
      &t.contact_node_update,    &t.ebm_connectivity,      &t.ebm_initialization,
      &t.ebm_integration,        &t.contact_discretisation, &t.contact_scattering,
      &t.contact_scatter_matrix, &t.contact_scatter_prescribed, &t.mesh_coloring,
      &t.solving_process,        &t.linear_solver,         &t.convergence_evaluation,
      &t.output_writing,         &t.field_output,          &t.print_output,
      &t.input_reading,          &t.node_adding,           &t.restart_writing,
      &t.restart_reading,        &t.boundary_condition_init, &t.initial_assembly,
      &t.crs_transformation,     &t.contact_condition_init, &t.equation_init,
      &t.connector_element_init, &t.mass_point_init,       &t.element_connectivity_init,
      &t.index_sorting,          &t.converged_state_saving, &t.constraint_imposing};
  static_assert(sizeof(all) / sizeof(all[0]) == 36);
  static_assert(sizeof(timer_obj) == 36 * sizeof(system_clock_obj) + 3 * sizeof(double), "every stopwatch listed");
  for (system_clock_obj* c : all) {
    c->elapsed = 0.0;
    c->total = 0.0;
  }
}

}  // namespace radide
