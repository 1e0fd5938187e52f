// Phase stopwatches on the monotonic wall clock, and the run's time statistics.
#pragma once
#include <cstdint>

namespace radide {

// One stopwatch. Counts are read from std::chrono::steady_clock as 64-bit ticks; the rate is
// ticks per second and 0 when no clock is available (the stop then adds nothing).
struct system_clock_obj {
  std::int64_t start_count = 0;
  std::int64_t start_rate = 0;
  std::int64_t start_max = 0;
  std::int64_t end_count = 0;
  std::int64_t end_rate = 0;
  std::int64_t end_max = 0;
  double elapsed = 0.0;  // seconds of the last start-stop interval
  double total = 0.0;    // seconds accumulated over all intervals
  bool running = false;  // started and not stopped since
};

// Reads the clock into the start fields; restarting a running stopwatch restarts its interval.
void timer_start_recorder(system_clock_obj& clock);
// Reads the clock into the end fields, sets `elapsed` from the last start and adds it to
// `total`. A second stop after one start adds the interval from that start again.
void timer_end_recorder(system_clock_obj& clock);

// The run's stopwatches (one per phase of the time table) and the CPU-time stamps that pace
// the progress reports of explicit dynamic steps.
struct timer_obj {
  system_clock_obj total_runtime;
  system_clock_obj calculation;
  system_clock_obj element_assembling;
  system_clock_obj load_assembling;
  system_clock_obj contact_assembling;
  system_clock_obj contact_stress_update;
  system_clock_obj contact_node_update;
  system_clock_obj ebm_connectivity;
  system_clock_obj ebm_initialization;
  system_clock_obj ebm_integration;
  system_clock_obj contact_discretisation;
  system_clock_obj contact_scattering;
  system_clock_obj contact_scatter_matrix;
  system_clock_obj contact_scatter_prescribed;
  system_clock_obj mesh_coloring;
  system_clock_obj solving_process;
  system_clock_obj linear_solver;
  system_clock_obj convergence_evaluation;
  system_clock_obj output_writing;
  system_clock_obj field_output;
  system_clock_obj print_output;
  system_clock_obj input_reading;
  system_clock_obj node_adding;
  system_clock_obj restart_writing;
  system_clock_obj restart_reading;
  system_clock_obj boundary_condition_init;
  system_clock_obj initial_assembly;
  system_clock_obj crs_transformation;
  system_clock_obj contact_condition_init;
  system_clock_obj equation_init;
  system_clock_obj connector_element_init;
  system_clock_obj mass_point_init;
  system_clock_obj element_connectivity_init;
  system_clock_obj index_sorting;
  system_clock_obj converged_state_saving;
  system_clock_obj constraint_imposing;
  double cpu_start = 0.0;        // process CPU seconds when the calculation starts
  double cpu_elapsed = 0.0;      // CPU seconds since cpu_start (explicit dynamic steps)
  double cpu_last_report = 0.0;  // cpu_elapsed at the last explicit progress line
};

extern timer_obj timer;

// Sets `elapsed` and `total` of every stopwatch to zero; start counts and CPU stamps stay, so a
// stopwatch started before still measures its full interval.
void timer_construct(timer_obj& t);

// The stopwatches as read at one instant: the `total` of each running stopwatch also holds the
// time since its start. `t` is left as it is, so a report that an error stop writes shows the
// time measured up to the stop, the phases that the stop interrupts included.
timer_obj timer_readings(const timer_obj& t);

}  // namespace radide
