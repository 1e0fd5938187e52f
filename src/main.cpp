// radide: finite-element analysis of geotechnical boundary-value problems.
//
// The main program: start-up (command line, report, libraries, deck, model completion, system
// of equations), the analysis steps, and the shut-down.
#include <vector>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/database_teardown.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "fem/extra_nodes.h"
#include "input/command_line.h"
#include "input/read_input.h"
#include "materials/material_library.h"
#include "output/output_handler.h"
#include "report/report.h"
#include "report/report_lines.h"
#include "soe/analysis_driver.h"
#include "soe/soe.h"
#include "tools/timer.h"

int main(int argc, char** argv) {
  using namespace radide;

  read_command_prompt(argc, argv);
  report_construct(report, settings.output_name);
  report_start_program(report, settings.ncpus);
  timer_start_recorder(timer.total_runtime);
  timer_start_recorder(timer.input_reading);

  lib.build_element_library();
  build_material_library();
  timer_construct(timer);

  read_input_file(settings.input_name);

  timer_start_recorder(timer.node_adding);
  if (mdb.n_converted_elements > 0)
    stop_not_yet_available("27-node elements defined by 20 or 8 nodes (program-created nodes)");
  timer_end_recorder(timer.node_adding);
  complete_database(settings.ncpus, report.log_unit);
  if (mdb.n_converted_elements > 0) coords_additional_nodes();
  {
    std::vector<int> first_dof(mdb.nodes.size());
    for (std::size_t i = 0; i < mdb.nodes.size(); ++i) first_dof[i] = mdb.nodes[i].first_dof;
    element_create_local_to_global_mapping(element, settings.ncpus, first_dof);
  }
  check_available_features();
  output_handler.initialize(settings.output_name);
  output_handler.write_initial_mesh();
  timer_end_recorder(timer.input_reading);

  soe.ndof = calculate_total_number_of_dofs(mdb, settings.ncpus);
  construct_soe(soe, "all");

  timer_start_recorder(timer.mesh_coloring);
  timer_end_recorder(timer.mesh_coloring);

  timer_start_recorder(timer.calculation);
  timer.cpu_start = report_lines::cpu_seconds();
  run_steps();

  timer_end_recorder(timer.calculation);
  timer_end_recorder(timer.total_runtime);
  report_end_program(report);
  destruct_soe(soe, "all");
  destruct_database();
  output_handler.close_file();
  report_destruct(report);
  return 0;
}
