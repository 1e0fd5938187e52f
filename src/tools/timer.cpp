/*
 * Measures wall-clock time per phase as tick differences divided by the tick rate. A start stores
 * the reading, and a stop turns the difference into seconds and adds it to the running total;
 * timer_readings does the same sum on a copy for stopwatches still running. Resetting and reading
 * walk the one table of member pointers, so a stopwatch has to be in it to be covered by both.
 */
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
  // Only with a numerator of 1 is the denominator the number of ticks per second. A period of 2/3
  // second would give 3 here, although 1.5 ticks pass in a second.
  static_assert(clock::period::num == 1, "tick rate must be a whole number per second");
  return {static_cast<std::int64_t>(clock::now().time_since_epoch().count()),
          static_cast<std::int64_t>(clock::period::den), std::numeric_limits<std::int64_t>::max()};
}

}  // namespace

// `elapsed` and `total` are left alone, so starting again after a stop goes on adding to the same
// total.
void timer_start_recorder(system_clock_obj& clock) {
  const clock_reading r = read_clock();
  clock.start_count = r.count;
  clock.start_rate = r.rate;
  clock.start_max = r.max;
  clock.running = true;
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
  // With a rate of 1000000000, a difference of 2500000000 ticks adds 2.5 seconds.
  clock.total += clock.elapsed;
  clock.running = false;
}

namespace {

// Every stopwatch of the time statistics.
constexpr system_clock_obj timer_obj::* all_clocks[] = {
    &timer_obj::total_runtime,          &timer_obj::calculation,
    &timer_obj::element_assembling,     &timer_obj::load_assembling,
    &timer_obj::contact_assembling,     &timer_obj::contact_stress_update,
    &timer_obj::contact_node_update,    &timer_obj::ebm_connectivity,
    &timer_obj::ebm_initialization,     &timer_obj::ebm_integration,
    &timer_obj::contact_discretisation, &timer_obj::contact_scattering,
    &timer_obj::contact_scatter_matrix, &timer_obj::contact_scatter_prescribed,
    &timer_obj::mesh_coloring,          &timer_obj::solving_process,
    &timer_obj::linear_solver,          &timer_obj::convergence_evaluation,
    &timer_obj::output_writing,         &timer_obj::field_output,
    &timer_obj::print_output,           &timer_obj::input_reading,
    &timer_obj::node_adding,            &timer_obj::restart_writing,
    &timer_obj::restart_reading,        &timer_obj::boundary_condition_init,
    &timer_obj::initial_assembly,       &timer_obj::crs_transformation,
    &timer_obj::contact_condition_init, &timer_obj::equation_init,
    &timer_obj::connector_element_init, &timer_obj::mass_point_init,
    &timer_obj::element_connectivity_init, &timer_obj::index_sorting,
    &timer_obj::converged_state_saving, &timer_obj::constraint_imposing};
static_assert(sizeof(all_clocks) / sizeof(all_clocks[0]) == 36);
// The 3 doubles are the CPU stamps. A stopwatch added to timer_obj changes its size and stops the
// build here until the list and both counts of 36 are brought up to date.
static_assert(sizeof(timer_obj) == 36 * sizeof(system_clock_obj) + 3 * sizeof(double), "every stopwatch listed");

}  // namespace

void timer_construct(timer_obj& t) {
  // `running` is not cleared either, so a stopwatch in progress can be stopped normally after the
  // reset.
  for (const auto clock : all_clocks) {
    (t.*clock).elapsed = 0.0;
    (t.*clock).total = 0.0;
  }
}

timer_obj timer_readings(const timer_obj& t) {
  timer_obj r = t;
  // One reading serves all stopwatches, so their totals refer to the same instant.
  const clock_reading now = read_clock();
  for (const auto clock : all_clocks) {
    system_clock_obj& c = r.*clock;
    // A stopwatch with a total of 3.0 that was started 2 seconds ago reads 5.0 in the copy. Its
    // `elapsed` still holds the last finished interval.
    if (c.running && c.start_rate != 0)
      c.total += static_cast<double>(now.count - c.start_count) / static_cast<double>(c.start_rate);
  }
  return r;
}

}  // namespace radide
