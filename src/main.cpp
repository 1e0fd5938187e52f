// radide: finite-element analysis of geotechnical boundary-value problems.
//
// The main program: start-up (command line, report, libraries, deck, model completion, system
// of equations), the analysis steps, and the shut-down.

#include "database/calculation_database.h"
#include "database/database_teardown.h"
#include "database/element_library.h"
#include "database/settings.h"
#include "input/command_line.h"
#include "input/read_input.h"
#include "materials/hydraulic_catalogues.h"
#include "materials/material_library.h"
#include "output/output_handler.h"
#include "output/restart.h"
#include "report/out_of_memory.h"
#include "report/report.h"
#include "report/stop_signals.h"
#include "run_report/run_report.h"
#include "run_report/report_lines.h"
#include "analysis/analysis_driver.h"
#include "initial/initial_state.h"
#include "soe/soe.h"
#include "solver/pardiso.h"
#include "tools/heap_policy.h"
#include "analysis/memory_estimate.h"
#include "tools/timer.h"
#include "workload/workload.h"

// Runs before the shared libraries are initialised, so that the thread libraries start with the
// run's settings (see start_with_library_thread_settings), and so that every thread any library starts
// keeps SIGTERM and SIGINT blocked for the watcher of install_stop_signal_handlers.
extern "C" void radide_preinit(int /*argc*/, char** argv, char** envp) {
  radide::block_stop_signals();
  radide::start_with_library_thread_settings(argv, envp);
}
__attribute__((section(".preinit_array"), used)) static void (*const radide_preinit_entry)(int, char**, char**) =
    radide_preinit;

int main(int argc, char** argv) {
  using namespace radide;

  keep_freed_memory();
  install_out_of_memory_stop();
  claim_blas_buffer();
  // The BLAS threads started with the library would poll through the input phase, which does no
  // BLAS work; the direct solver starts them again at its first factorisation.
  release_blas_threads();
  read_command_prompt(argc, argv);
  // The run: the command line's settings and the records its steps work on.
  analysis run(settings);
  report_construct(report, run.settings.output_name);
  install_stop_signal_handlers(report);
  report_start_program(report, run.threads());
  warn_threads_beyond_processors(run.threads());
  timer_start_recorder(timer.total_runtime);
  timer_start_recorder(timer.input_reading);

  lib.build_element_library();
  build_material_library();
  build_hydraulic_libraries();
  timer_construct(timer);
  record_program_image(run.memory);

  set_allocation_subject("the records of the deck being read");
  read_input_file(run.settings.input_name, run.settings.output_name, run.threads());

  set_allocation_subject("the element, point and node records of the model");
  complete_model(run);
  mark_initial_void_ratios();
  if (restart.restart_step == 0) check_unsaturated_void_ratios();
  run.output_handler.initialize(run.settings.output_name);
  run.output_handler.write_initial_mesh();
  timer_end_recorder(timer.input_reading);

  set_allocation_subject("the system of equations");
  construct_global_system(run);

  timer_start_recorder(timer.mesh_coloring);
  build_work_split(run);
  timer_end_recorder(timer.mesh_coloring);

  timer_start_recorder(timer.calculation);
  timer.cpu_start = report_lines::cpu_seconds();
  set_allocation_subject("the records of the analysis steps");
  run_steps(run);

  timer_end_recorder(timer.calculation);
  timer_end_recorder(timer.total_runtime);
  report_end_program(report, restart.restart_step);
  note_run_finished();
  destruct_soe(run.system, "all");
  workload_destruct(run.workload);
  destruct_database();
  run.output_handler.close_file();
  report_destruct(report);
  return 0;
}
